/*
 * Supplies the pieces for host-window tests on the headless windowing model with a virtual sleep
 * clock. RecordingApp is the framework application and keeps the time of each idle pass, each
 * remote command line and each notification id. Probe is a root control that writes "name:call"
 * lines into a log the fixture owns and claims every point inside the root window's size. HostApp
 * is the MFC application: its first idle call of a phase runs the framework's idle pass, and it
 * hands each message to onMessage before it is translated. HostWindows resets windowing, starts
 * GDI+ and builds both applications in SetUp; Open wires each window to a fresh Probe and the
 * shared log; TearDown deletes the windows it still owns in reverse order before releasing the
 * applications and checking that no control is left alive.
 */
#pragma once
// Host windows on the headless windowing model and the virtual clock: an application that
// records what the windows hand it, a control that records the input it gets, and a fixture that
// opens host windows and takes away what a test left.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "Application/FrameworkApp.h"
#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/OSWindow.h"
#include "ControlBase/RootWindow.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "Registry/MachineRegistry.h"
#include "Win32Test/SleepClock.h"
#include "Win32Test/Windowing.h"
#include "gdiplus.h"

namespace HostWindowTest {

using Orv::LControl;
using Orv::PointL;
using Orv::RCPtr;
using Orv::RectL;

// Lower-case hex with no prefix or padding, e.g. 255 gives "ff"; the probe uses it for modifier
// masks, key codes and side masks.
inline std::string Hex(uint32_t value)
{
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

// Every idle pass and every command line handed over, with the clock when it ran.
class RecordingApp : public Orv::Test::FrameworkTestApp
{
public:
    bool OnIdle(bool sendIdle) override
    {
        // The time is taken before onIdle runs, so a hook that moves the clock does not change
        // this pass's entry.
        idlePasses.push_back(timeGetTime());
        if (onIdle) {
            onIdle();
        }
        // More idle is asked for when the base class wants it or when a test sets moreIdle; the
        // base pass runs after the test's hook.
        return Orv::Test::FrameworkTestApp::OnIdle(sendIdle) || moreIdle;
    }
    Orv::ORVRESULT OnRemoteCommandLine(const Orv::WideString& text) override
    {
        // Kept as a narrow string so tests compare against plain literals; the call always reports
        // S_OK.
        commandLines.push_back(text.ToNarrow().GetText());
        return S_OK;
    }
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        // Only the notification's id is kept; the distributor is ignored and 0 is returned.
        notifications.push_back(Orv::WideString(notification->id).ToNarrow().GetText());
        return 0;
    }

    // Whatever the test chose, 1 unless it changed powerAnswer.
    LRESULT OnPowerBroadcast(WPARAM, LPARAM) override { return powerAnswer; }

    std::vector<DWORD> idlePasses;
    LRESULT powerAnswer = 1;
    std::vector<std::string> commandLines;
    std::vector<std::string> notifications;
    std::function<void()> onIdle;
    bool moreIdle = false;
};

// Records its input as "name:call ..."; hit-tests to itself everywhere.
class Probe : public LControl
{
public:
    Probe(const RCPtr<LControl>& parent, const char16_t* name, std::vector<std::string>* log)
        : LControl(parent, name), log(log)
    {
    }

    RCPtr<LControl>& HitTest(RCPtr<LControl>& result, const PointL& point, bool, PointL& local,
                             int32_t&) override
    {
        // The whole client area, nothing outside it.
        const RCPtr<Orv::LRootWindow> root = GetRootWindowRef();
        // With no root window the size is 0x0, so no point is inside and the result is empty.
        const PointL size = root ? root->GetWindowSize() : PointL{0, 0};
        // Half-open bounds: with a 600x480 client, 599,479 hits and 600,0 misses.
        const bool inside = point.x >= 0 && point.y >= 0 && point.x < size.x && point.y < size.y;
        result = inside ? RCPtr<LControl>(this) : RCPtr<LControl>();
        // The probe treats the given point as its own coordinates, so local is that point
        // unchanged.
        local = point;
        return result;
    }
    Orv::ORVRESULT OnMouseEnter() override { return Log("enter"); }
    Orv::ORVRESULT OnMouseLeave() override { return Log("leave"); }
    Orv::ORVRESULT OnMouseMove(const RCPtr<Orv::LPointWithModifiersParam>& p) override
    {
        return Log("move " + std::to_string(p->x) + "," + std::to_string(p->y));
    }
    Orv::ORVRESULT OnMouseDown(const RCPtr<Orv::LMouseButtonParam>& b) override
    {
        return Log("down " + std::to_string(b->button) + " at " + std::to_string(b->x) + "," +
                   std::to_string(b->y) + " mod " + Hex(static_cast<uint32_t>(b->modifiers)) +
                   (b->doubleClick != 0 ? " double" : ""));
    }
    Orv::ORVRESULT OnMouseUp(const RCPtr<Orv::LMouseButtonParam>& b) override
    {
        return Log("up " + std::to_string(b->button));
    }
    Orv::ORVRESULT OnMouseWheel(const RCPtr<Orv::LMouseWheelParam>& w) override
    {
        Log("wheel " + std::to_string(w->wheelCode) + " at " + std::to_string(w->x) + "," +
            std::to_string(w->y));
        return S_OK;
    }
    Orv::ORVRESULT OnMouseHWheel(const RCPtr<Orv::LMouseWheelParam>& w) override
    {
        Log("hwheel " + std::to_string(w->wheelCode));
        return S_OK;
    }
    Orv::ORVRESULT OnCaptureLost() override { return Log("capture lost"); }
    void OnKey(const RCPtr<Orv::LKeyParam>& key) override
    {
        // A key that was already down is logged with " repeat".
        Log("key " + Hex(key->key.code) + " side " + Hex(key->key.sideMask) +
            (key->key.wasDown ? " repeat" : ""));
    }
    Orv::ORVRESULT SetFocus(bool) override
    {
        // The root window's focus changes before "focus" is logged.
        if (const RCPtr<Orv::LRootWindow> root = GetRootWindowRef()) {
            root->SetFocusControl(RCPtr<LControl>(this));
        }
        return Log("focus");
    }
    Orv::ORVRESULT OnRelayout(const PointL& size) override
    {
        Log("relayout " + std::to_string(size.x) + "x" + std::to_string(size.y));
        // The size is logged before the base layout runs, so the entry holds the size that was
        // asked for.
        return LControl::OnRelayout(size);
    }
    Orv::ORVRESULT Draw(Orv::LRenderer&, const Orv::RectRegion&, Orv::RCPtrArray<LControl>&,
                        bool) override
    {
        // Only counts calls; nothing is painted.
        ++draws;
        return S_OK;
    }

    int draws = 0;

private:
    Orv::ORVRESULT Log(const std::string& call)
    {
        if (log != nullptr) {
            // An entry reads like "left:down 1 at 5,6 mod 0"; with a null log nothing is kept.
            log->push_back(GetName().ToNarrow().GetText() + std::string(":") + call);
        }
        return S_OK;
    }
    std::vector<std::string>* log;
};

// The MFC host's loop as the application runs it: its first idle call of a phase is the
// framework's idle pass; every message it takes is logged first.
class HostApp : public CWinApp
{
public:
    HostApp() : CWinApp(u"Quorvel") {}
    BOOL OnIdle(LONG count) override
    {
        // Only count 0 runs the framework pass, so one MFC idle phase of rising counts gives
        // exactly one framework idle pass.
        if (count == 0) {
            if (Orv::LFrameworkApp* app = Orv::GetFrameworkApp()) {
                app->OnIdle(true);
            }
        }
        return CWinApp::OnIdle(count);
    }
    BOOL PreTranslateMessage(MSG* message) override
    {
        if (onMessage) {
            onMessage(*message);
        }
        // No message is ever claimed, so each one still goes on to translation and dispatch.
        return FALSE;
    }
    std::function<void(const MSG&)> onMessage;
};

class HostWindows : public testing::Test
{
protected:
    void SetUp() override
    {
        // The reset comes before the headless model and the virtual clock are chosen, so no window
        // from an earlier test carries over.
        Win32Test::ResetWindowing();
        Win32Test::UseHeadless();
        Win32Test::UseVirtualSleepClock();
        // A 1280x1024 screen whose work area is 40 pixels shorter at the bottom.
        Win32Test::SetScreen(RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984});
        Platform::Registry::MachineRegistry::Instance().Open({});
        Gdiplus::GdiplusStartupInput input;
        // The token is kept for GdiplusShutdown in TearDown.
        ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr), Gdiplus::Ok);
        winApp = std::make_unique<HostApp>();
        winApp->SetRegistryKey(u"Corvane");
        app = RCPtr<RecordingApp>(new RecordingApp());
    }

    void TearDown() override
    {
        // The last opened first: a child goes before its parent takes its window.
        for (auto at = opened.rbegin(); at != opened.rend(); ++at) {
            // A window that is already gone, or whose handle now maps to another object, is not
            // deleted again.
            if (CWnd::FromHandlePermanent(at->first) == at->second) {
                delete at->second;
            }
        }
        opened.clear();
        probes.clear();
        if (app) {
            // Unregistering first lets the count check catch a root window that a deleted host
            // failed to remove.
            app->UnregisterAll();
            EXPECT_EQ(app->GetRootWindowCount(), 0) << "a host left its root window listed";
        }
        app = nullptr;
        winApp.reset();
        Gdiplus::GdiplusShutdown(gdiplusToken);
        // Checked after windows, probes and both applications are released, so a reference held
        // anywhere shows up here.
        EXPECT_EQ(LControl::GetLiveCount(), 0);
        Win32Test::ResetWindowing();
        Win32Test::ResetSleepClock();
    }

    // A host window with the GDI+ renderer and a probe as its root control, active and focused.
    Orv::OSWindow* Open(const char16_t* name, int x, int y, int width, int height,
                        HWND parent = nullptr, const char16_t* className = nullptr,
                        DWORD style = WS_POPUP | WS_VISIBLE)
    {
        auto* window = new Orv::OSWindow();
        // On failure the window is deleted and null returned after a non-fatal failure, so callers
        // must check the result.
        if (!window->CreateEx(0, className, u"host", style, x, y, width, height, parent, nullptr)) {
            ADD_FAILURE() << "CreateEx";
            delete window;
            return nullptr;
        }
        // Recorded before the renderer is created, so TearDown frees the window even when a later
        // step fails.
        opened.emplace_back(window->m_hWnd, window);
        EXPECT_EQ(window->CreateRenderer(Orv::kRendererGdiPlus), S_OK);
        // The probe has no parent and logs into the fixture's shared log under the given name.
        const RCPtr<Probe> probe(new Probe(nullptr, name, &log));
        probes.push_back(probe);
        window->GetRootWindow()->SetRootControl(RCPtr<LControl>(probe.Get()));
        SetActiveWindow(window->m_hWnd);
        ::SetFocus(window->m_hWnd);
        // Draining and then clearing keeps the messages from creation, activation and focus out of
        // the test's log.
        Drain();
        log.clear();
        return window;
    }

    // Dispatches what the queue holds now, through the application's pump.
    static void Drain()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // WM_QUIT is posted again and draining stops, so a later message loop still sees
                // the quit.
                PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    static bool Alive(HWND handle, Orv::OSWindow* window)
    {
        // True only while the handle is a window and still maps to this very object.
        return IsWindow(handle) && CWnd::FromHandlePermanent(handle) == window;
    }

    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        // Swapping hands back everything logged so far and leaves the log empty for the next step.
        taken.swap(log);
        return taken;
    }

    ULONG_PTR gdiplusToken = 0;
    std::unique_ptr<HostApp> winApp;
    RCPtr<RecordingApp> app;
    // Handle and object are kept in opening order so TearDown can go through them in reverse.
    std::vector<std::pair<HWND, Orv::OSWindow*>> opened;
    std::vector<RCPtr<Probe>> probes;
    std::vector<std::string> log;
};

}  // namespace HostWindowTest
