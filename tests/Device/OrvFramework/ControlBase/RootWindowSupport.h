#pragma once
// A host window that records what the root window asks of it, an application whose platform
// answers tests set, and a control that records the input it gets and hit-tests to a chosen
// control.

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "Application/FrameworkApp.h"
#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/WindowOSServices.h"
#include "ControlTestSupport.h"

namespace RootWindowTest {

using Orv::LControl;
using Orv::PointL;
using Orv::RCPtr;
using Orv::RectL;

// Only calls that change the window go through Log; queries such as IsModal, HasFocus and
// GetMouseButtons read fields and leave `calls` untouched.
class RecordingServices : public Orv::IWindowOSServices
{
public:
    Orv::ORVRESULT SetTitle(const Orv::WideString&) override { return Log("SetTitle"); }
    Orv::ORVRESULT InvalidateAll() override { return Log("InvalidateAll"); }
    // Both `invalidated` and `calls` grow, so a test can check the rectangle and also count the
    // call by name.
    Orv::ORVRESULT InvalidateRect(const RectL& rect) override
    {
        invalidated.push_back(rect);
        return Log("InvalidateRect");
    }
    // `client` holds width and height as a PointL; the rectangle always starts at 0,0, so the
    // default is {0, 0, 1024, 768}.
    Orv::ORVRESULT GetClientRect(RectL& rect) override
    {
        rect = RectL{0, 0, client.x, client.y};
        return S_OK;
    }
    // `origin` is the client area's place on the screen: with origin (100, 50), screen (150, 80)
    // becomes client (50, 30), and ClientToScreen adds it back.
    Orv::ORVRESULT ScreenToClient(PointL& out, const PointL& screen) override
    {
        out = PointL{screen.x - origin.x, screen.y - origin.y};
        return S_OK;
    }
    Orv::ORVRESULT ClientToScreen(PointL& out, const PointL& point) override
    {
        out = PointL{point.x + origin.x, point.y + origin.y};
        return S_OK;
    }
    Orv::ORVRESULT SetClientRect(const RectL&) override { return Log("SetClientRect"); }
    bool Show(int32_t) override { return true; }
    Orv::ORVRESULT UpdateNow() override { return Log("UpdateNow"); }
    Orv::ORVRESULT BringToTop() override { return Log("BringToTop"); }
    Orv::ORVRESULT SetTopmost(bool) override { return Log("SetTopmost"); }
    Orv::ORVRESULT EndModal(int32_t result) override
    {
        endModalResults.push_back(result);
        return Log("EndModal");
    }
    int32_t RunModal() override { return 0; }
    bool IsModal() override { return modal; }
    bool IsActive() override { return active; }
    bool HasFocus() override { return focused; }
    Orv::ORVRESULT SetFocus() override { return Log("SetFocus"); }
    // Swaps in the new cursor and returns the one it replaces, so a test can follow a sequence of
    // cursor changes.
    HCURSOR SetCursor(HCURSOR next) override
    {
        HCURSOR previous = cursor;
        cursor = next;
        return previous;
    }
    Orv::ORVRESULT GetCursorPosition(PointL& point) override
    {
        point = pointer;
        return S_OK;
    }
    int32_t GetMouseButtons() override { return buttons; }
    HWND GetNativeHandle() override { return nullptr; }
    Orv::ORVRESULT SetTextInputActive(bool active, void* data) override
    {
        textInput.push_back({active, data});
        return Log("SetTextInputActive");
    }

    // Counts exact matches of the call name, in a linear pass over `calls`.
    int Count(const std::string& call) const
    {
        int count = 0;
        for (const std::string& entry : calls) {
            count += entry == call ? 1 : 0;
        }
        return count;
    }

    std::vector<std::string> calls;
    std::vector<RectL> invalidated;
    std::vector<int32_t> endModalResults;
    std::vector<std::pair<bool, void*>> textInput;  // SetTextInputActive's arguments
    PointL client{1024, 768};
    PointL origin{100, 50};
    PointL pointer{0, 0};
    HCURSOR cursor = nullptr;
    int32_t buttons = 0;
    bool active = true;
    bool modal = false;
    bool focused = true;

private:
    // Always returns S_OK, so no mutating call ever reports failure to the window.
    Orv::ORVRESULT Log(const char* call)
    {
        calls.emplace_back(call);
        return S_OK;
    }
};

// Records the input it receives as "name:call"; HitTest answers hitTarget for every point.
class InputProbe : public LControl
{
public:
    // `log` may be null, in which case the probe records nothing.
    InputProbe(const RCPtr<LControl>& parent, const char16_t* name, std::vector<std::string>* log)
        : LControl(parent, name), log(log)
    {
    }

    // Ignores where the point falls: every hit goes to `hitTarget` (null if unset), the local
    // point is the point as given, and the last out parameter is left untouched.
    RCPtr<LControl>& HitTest(RCPtr<LControl>& result, const PointL& point, bool, PointL& localPoint,
                             int32_t&) override
    {
        result = hitTarget;
        localPoint = point;
        return result;
    }
    Orv::ORVRESULT OnMouseEnter() override { return Log("enter"); }
    Orv::ORVRESULT OnMouseLeave() override { return Log("leave"); }
    Orv::ORVRESULT OnMouseMove(const RCPtr<Orv::LPointWithModifiersParam>& point) override
    {
        // Kept so tests can check which pointer the window reported.
        lastPointerIndex = point->pointerIndex;
        return Log("move " + std::to_string(point->x) + "," + std::to_string(point->y));
    }
    // The entry is logged before `onDown` runs, so whatever the hook does is logged after "down";
    // the result is S_OK whatever the hook does.
    Orv::ORVRESULT OnMouseDown(const RCPtr<Orv::LMouseButtonParam>& button) override
    {
        lastDoubleClick = button->doubleClick;
        lastPointerIndex = button->pointerIndex;
        Log("down " + std::to_string(button->button));
        if (onDown) {
            onDown(*this);
        }
        return S_OK;
    }
    Orv::ORVRESULT OnMouseUp(const RCPtr<Orv::LMouseButtonParam>& button) override
    {
        lastDoubleClick = button->doubleClick;
        return Log("up " + std::to_string(button->button));
    }
    // Logs first, then returns the answer the test chose, so a test can make the wheel look
    // handled or unhandled.
    Orv::ORVRESULT OnMouseWheel(const RCPtr<Orv::LMouseWheelParam>&) override
    {
        Log("wheel");
        return wheelAnswer;
    }
    Orv::ORVRESULT OnCaptureLost() override { return Log("capture lost"); }
    void OnKey(const RCPtr<Orv::LKeyParam>&) override { Log("key"); }
    Orv::ORVRESULT SetFocus(bool first) override
    {
        return Log(first ? "focus first" : "focus last");
    }
    Orv::ORVRESULT ReleaseFocus() override { return Log("release focus"); }
    Orv::ORVRESULT ShowToolTip(bool show) override { return Log(show ? "tip on" : "tip off"); }
    const Orv::WideString& GetToolTipText() const override { return tip; }

    RCPtr<LControl> hitTarget;
    Orv::ORVRESULT wheelAnswer = S_OK;
    // The starting values -1 and -100 let a test tell whether a button or move event has set these
    // fields yet.
    int32_t lastDoubleClick = -1;
    int32_t lastPointerIndex = -100;
    Orv::WideString tip;
    // A plain function pointer, so hooks cannot capture state and work only through the probe
    // passed to them.
    void (*onDown)(InputProbe&) = nullptr;

private:
    Orv::ORVRESULT Log(const std::string& call)
    {
        if (log != nullptr) {
            log->push_back(ControlTest::Narrow(GetName()) + ":" + call);
        }
        return S_OK;
    }
    std::vector<std::string>* log;
};

// The platform answers of an application, set by the test.
class TestApp : public Orv::Test::FrameworkTestApp
{
public:
    // Only the key code held in `shiftKey` can read as down, and only while `shiftDown` is set; no
    // key is ever reported toggled.
    Orv::ORVRESULT GetKeyState(int32_t key, bool& down, bool& toggled) override
    {
        down = key == shiftKey ? shiftDown : false;
        toggled = false;
        return S_OK;
    }

    int32_t shiftKey = 0x10;
    bool shiftDown = false;
};

// A root window with a public constructor for tests that need no self link.
inline RCPtr<Orv::LRootWindow> MakeWindow(const RCPtr<Orv::LRenderer>& renderer,
                                          Orv::IWindowOSServices* services)
{
    // `services` is kept as a raw pointer and may be null; the caller keeps it alive for the
    // window's lifetime.
    return Orv::LRootWindow::Create(renderer, services);
}

}  // namespace RootWindowTest
