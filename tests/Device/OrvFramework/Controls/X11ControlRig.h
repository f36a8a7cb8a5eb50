#pragma once
// The library's controls in a host window on an X server of the test program's own (Xvfb, found
// with -displayfd), with the application, its control factory and the virtual clock around them:
// real input goes in through XTest, what the window shows comes back from the server. A test
// suite starts the server once (StartServer in its SetUpTestSuite), loads its skin after
// SetUp and opens its window with OpenHost; a fixture holding controls of its own drops them
// before it calls TearDown.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gdiplus.h>
#include <windows.h>

#include "Application/FrameworkApp.h"
#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/OSWindow.h"
#include "ControlBase/RootWindow.h"
#include "Registry/MachineRegistry.h"
#include "Win32Test/SleepClock.h"
#include "Win32Test/Windowing.h"
#include "XvfbSuite.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above; a file including
// this rig includes it after the framework's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

class X11ControlRig : public ::testing::Test
{
protected:
    static void StartServer(const char* screen)
    {
        Server().Start(screen);
        tester = Server().Tester();
    }

    static void StopServer()
    {
        Server().Stop();
        tester = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(Server().Failure().empty())
            << "no X server for the test: " << Server().Failure();
        Platform::Registry::MachineRegistry::Instance().Open({});
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr), Gdiplus::Ok);
        // The controls' timing (tips, repeats, the caret's blink) runs on the virtual clock: it
        // moves only where the test says, so the X server's pace cannot change what is computed.
        Win32Test::UseVirtualSleepClock();
        winApp = std::make_unique<CWinApp>(u"Quorvel");
        app = Orv::RCPtr<Orv::LFrameworkApp>(new Orv::Test::FrameworkTestApp());
        app->GetTimeSeconds();
        factory = Orv::RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        app->SetControlFactory(factory);
    }

    void TearDown() override
    {
        root = nullptr;
        window = nullptr;
        if (host != nullptr && CWnd::FromHandlePermanent(handle) == host) {
            delete host;
        }
        host = nullptr;
        if (app) {
            Pump();
            app->SetControlFactory(nullptr);
        }
        factory = nullptr;
        app = nullptr;
        winApp.reset();
        Gdiplus::GdiplusShutdown(gdiplusToken);
        Win32Test::ResetSleepClock();
        EXPECT_EQ(Orv::LControl::GetLiveCount(), 0);
    }

    // The top-level control of that name in a host window at (left, top) of that client size.
    void OpenHost(const char16_t* name, int left, int top, int width, int height)
    {
        this->left = left;
        this->top = top;
        this->width = width;
        this->height = height;
        host = new Orv::OSWindow();
        ASSERT_TRUE(host->CreateEx(0, nullptr, u"Quorvel", WS_POPUP | WS_VISIBLE, left, top, width,
                                   height, nullptr, nullptr));
        handle = host->m_hWnd;
        ASSERT_EQ(host->CreateRenderer(Orv::kRendererGdiPlus), S_OK);
        window = host->GetRootWindow();
        ASSERT_EQ(window->SetRootControlByName(name), S_OK);
        window->OnClientSizeChanged(Orv::PointL{width, height});
        root = window->GetRootControl();
        ASSERT_TRUE(root);
        native = static_cast<Window>(Win32Test::GetNativeWindow(handle));
        ASSERT_NE(native, 0u);
        SetActiveWindow(handle);
        SetForegroundWindow(handle);
        ::SetFocus(handle);
        Settle();
    }

    // Messages dispatched, then one idle pass of the application; the clock does not move.
    void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        app->OnIdle(true);
    }

    // Pumps until the condition holds (true) or 5 s of real time pass: the X server answers at
    // its own pace.
    bool PumpUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            XSync(tester, False);
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Until the X server has taken every request and the window has painted what is dirty.
    void Settle()
    {
        XSync(tester, False);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
        UpdateWindow(handle);
        XSync(tester, False);
    }

    // A control's box in window client pixels.
    static Orv::RectL BoxOf(const Orv::RCPtr<Orv::LControl>& control)
    {
        const Orv::PointD at = control->GetPositionInRoot();
        return Orv::RectL{static_cast<int32_t>(at.x), static_cast<int32_t>(at.y),
                          static_cast<int32_t>(control->GetRect().width),
                          static_cast<int32_t>(control->GetRect().height)};
    }
    static Orv::PointL CentreOf(const Orv::RCPtr<Orv::LControl>& control)
    {
        const Orv::RectL box = BoxOf(control);
        return Orv::PointL{box.x + box.width / 2, box.y + box.height / 2};
    }

    // Real pointer input through the X server, in window client pixels.
    void MoveTo(Orv::PointL at) const
    {
        XTestFakeMotionEvent(tester, -1, left + at.x, top + at.y, CurrentTime);
        XFlush(tester);
    }
    static void LeftButton(bool down)
    {
        XTestFakeButtonEvent(tester, 1, down ? True : False, CurrentTime);
        XFlush(tester);
    }

    static XvfbSuite& Server()
    {
        static XvfbSuite server;
        return server;
    }

    static inline Display* tester = nullptr;

    ULONG_PTR gdiplusToken = 0;
    std::unique_ptr<CWinApp> winApp;
    Orv::RCPtr<Orv::LFrameworkApp> app;
    Orv::RCPtr<Orv::LControlFactory> factory;
    Orv::OSWindow* host = nullptr;
    HWND handle = nullptr;
    Window native = 0;
    Orv::RCPtr<Orv::LRootWindow> window;
    Orv::RCPtr<Orv::LControl> root;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
