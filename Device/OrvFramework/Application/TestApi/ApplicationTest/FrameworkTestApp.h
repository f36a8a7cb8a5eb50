/*
 * A test double of LFrameworkApp whose overrides return fixed values or read Win32 state at call
 * time. Only two overrides keep state between calls: GetTimeSeconds keeps the last timer reading
 * and the seconds summed so far, and ShowCursor keeps a display count.
 */
#pragma once
// FrameworkTestApp: an application object for tests of the layers below the Windows application
// layer. It answers the platform operations from the Win32 layer directly (keys, cursors, work
// area, the millisecond timer) and everything about settings, folders and windows with "none":
// no settings store, no main window, no message loop. A test overrides what it needs.

#include <windows.h>

#include "Application/FrameworkApp.h"
#include "Application/SystemCursors.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/StringTable.h"
#include "win32/SystemParameters.h"
#include "win32/Time.h"

namespace Orv::Test {

class FrameworkTestApp : public LFrameworkApp
{
public:
    // last is read at construction, so GetTimeSeconds counts from the object's creation. Null
    // factory and string table are passed on to the base as they are.
    explicit FrameworkTestApp(const RCPtr<LControlFactory>& factory = nullptr,
                              const RCPtr<LStringTable>& frameworkStrings = nullptr)
        : LFrameworkApp(factory, frameworkStrings, NarrowString()), last(timeGetTime())
    {
    }

    WideString GetCompanyName() override { return WideString(u"Tervolt"); }
    WideString GetProductName() override { return WideString(u"Quorvel"); }
    WideString GetProductVersion() override { return WideString(); }
    WideString GetSettingsVersion() override { return WideString(); }
    WideString GetApplicationName() override { return GetProductName(); }
    WideString GetMainControlName() override { return WideString(u"mainControl"); }
    // Unknown names therefore give the arrow cursor, never a null handle.
    HCURSOR GetCursor(const WideString& name) override { return LoadNamedSystemCursor(name); }
    uint32_t GetLanguageId() override { return 0x0409; }
    ORVRESULT GetSystemFont(WideString& face, float& size, int32_t& style) override
    {
        face = WideString(u"Arial");
        size = 9.0f;
        style = 0;
        return S_OK;
    }
    // On failure the rectangle is all zeros. Otherwise Win32 right and bottom edges become width
    // and height: left 100, right 1920 give width 1820.
    RectL GetWorkArea() override
    {
        RECT area{0, 0, 0, 0};
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
            return RectL{0, 0, 0, 0};
        }
        return RectL{static_cast<int32_t>(area.left), static_cast<int32_t>(area.top),
                     static_cast<int32_t>(area.right - area.left),
                     static_cast<int32_t>(area.bottom - area.top)};
    }
    WideString GetFolder(int32_t) override { return WideString(); }
    double GetTimeSeconds() override
    {
        const uint32_t now = timeGetTime();
        // Unsigned subtraction wraps, so a timer rollover between calls still gives the elapsed
        // milliseconds. For example, last 4294967000 and now 200 give 496 ms, adding 0.496 s.
        seconds += static_cast<int32_t>(now - last) / 1000.0;
        last = now;
        return seconds;
    }
    uint32_t GetTimeMilliseconds() const override { return timeGetTime(); }
    ORVRESULT GetSystemTime(SystemTimeRecord& record) override
    {
        // The record is value-initialised and success is reported, whatever the real time is.
        record = SystemTimeRecord{};
        return S_OK;
    }
    ORVRESULT GetKeyState(int32_t virtualKey, bool& down, bool& toggled) override
    {
        // The SHORT result is taken as unsigned so the high bit reads as "down" and the low bit as
        // "toggled".
        const auto state = static_cast<uint16_t>(::GetKeyState(virtualKey));
        down = (state & 0x8000) != 0;
        toggled = (state & 1) != 0;
        return S_OK;
    }
    int32_t ShowMessageBox(const WideString&, const WideString&, uint32_t) override
    {
        return 1;  // IDOK
    }
    IPraxen* GetSettingsManager() override { return nullptr; }
    int32_t GetSettingsFile(int32_t) override { return 0; }
    RCPtr<LControl> CreateControl(const WideString&) override { return nullptr; }
    ORVRESULT RunModalRootWindow(const RCPtr<LControl>&, bool) override { return E_FAIL; }
    int32_t OpenRootWindow(const RCPtr<LControl>&, bool, bool, bool) override { return E_FAIL; }
    // Only counts: each show adds one, each hide subtracts one, and the new count is returned. Two
    // hides from the start give -2, and the real cursor is never touched.
    int32_t ShowCursor(bool show) override { return cursorCount += show ? 1 : -1; }
    ORVRESULT SetCursorPos(int32_t x, int32_t y) override
    {
        return ::SetCursorPos(x, y) ? S_OK : E_FAIL;
    }
    int32_t GetRendererType() override { return 1; }
    LRESULT OnPowerBroadcast(WPARAM, LPARAM) override { return 1; }
    ORVRESULT CreateMainWindow(int32_t) override { return E_FAIL; }
    void RunMessageLoop() override {}

private:
    uint32_t last;
    double seconds = 0.0;
    int32_t cursorCount = 0;
};

}  // namespace Orv::Test
