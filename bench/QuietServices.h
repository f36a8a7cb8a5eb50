/*
 * Stands in for a host window in benchmarks. Every call succeeds with no side effect, and the
 * client area is fixed at 1024 x 768. Screen and client coordinates coincide, and the window
 * reports itself active but unfocused and never modal. No mouse buttons are down and there is no
 * native handle. The cursor position is always the point given at construction, so hit tests land
 * at one chosen spot.
 */
#pragma once
// An active host of 1024 x 768 for benchmarks that answers without side effects, the pointer
// resting where the benchmark puts it.

#include "ControlBase/WindowOSServices.h"

namespace BenchSupport {

class QuietServices : public Orv::IWindowOSServices
{
public:
    explicit QuietServices(Orv::PointL pointer = Orv::PointL{0, 0}) : pointer(pointer) {}

    Orv::ORVRESULT SetTitle(const Orv::WideString&) override { return S_OK; }
    Orv::ORVRESULT InvalidateAll() override { return S_OK; }
    Orv::ORVRESULT InvalidateRect(const Orv::RectL&) override { return S_OK; }
    Orv::ORVRESULT GetClientRect(Orv::RectL& rect) override
    {
        rect = Orv::RectL{0, 0, 1024, 768};
        return S_OK;
    }
    Orv::ORVRESULT ScreenToClient(Orv::PointL& out, const Orv::PointL& screen) override
    {
        // Identity mapping: a screen point of 100, 100 is client point 100, 100.
        out = screen;
        return S_OK;
    }
    Orv::ORVRESULT ClientToScreen(Orv::PointL& out, const Orv::PointL& point) override
    {
        out = point;
        return S_OK;
    }
    Orv::ORVRESULT SetClientRect(const Orv::RectL&) override { return S_OK; }
    bool Show(int32_t) override { return true; }
    Orv::ORVRESULT UpdateNow() override { return S_OK; }
    Orv::ORVRESULT BringToTop() override { return S_OK; }
    Orv::ORVRESULT SetTopmost(bool) override { return S_OK; }
    Orv::ORVRESULT EndModal(int32_t) override { return S_OK; }
    int32_t RunModal() override { return 0; }
    bool IsModal() override { return false; }
    bool IsActive() override { return true; }
    bool HasFocus() override { return false; }
    Orv::ORVRESULT SetFocus() override { return S_OK; }
    // Returns the cursor it was given, so no previous cursor is tracked.
    HCURSOR SetCursor(HCURSOR cursor) override { return cursor; }
    Orv::ORVRESULT GetCursorPosition(Orv::PointL& point) override
    {
        point = pointer;
        return S_OK;
    }
    int32_t GetMouseButtons() override { return 0; }
    HWND GetNativeHandle() override { return nullptr; }
    Orv::ORVRESULT SetTextInputActive(bool, void*) override { return S_OK; }

private:
    Orv::PointL pointer;
};

}  // namespace BenchSupport
