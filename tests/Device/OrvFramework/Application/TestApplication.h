#pragma once
// A test application on the framework's Windows layer: the product's answers a test needs, and
// hooks for its idle pass and its message loop.

#include <functional>

#include <windows.h>

#include "Application/ApplicationBaseWin.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/WindowOSServices.h"

namespace Orv::Test {

class TestApplication : public LApplicationBase<TestApplication>
{
public:
    TestApplication(const RCPtr<LControlFactory>& factory, const RCPtr<LStringTable>& strings,
                    const WideString& commandLine)
        : LApplicationBase<TestApplication>(factory, strings, commandLine)
    {
    }
    WideString GetSettingsVersion() override { return WideString(u"1_0_0"); }
    WideString GetMainControlName() override { return WideString(u"mainControl"); }
    int32_t GetSettingsFile(int32_t) override { return 0; }
    int32_t GetRendererType() override { return kRendererGdiPlus; }
    bool CanExit() override { return true; }
    bool OnIdle(bool firstPass) override
    {
        if (onIdle) {
            onIdle();
        }
        const bool pending = LApplicationBase<TestApplication>::OnIdle(firstPass);
        return busy || pending;
    }
    void RunMessageLoop() override
    {
        if (loop) {
            loop();
        } else {
            LApplicationBase<TestApplication>::RunMessageLoop();
        }
    }

    std::function<void()> onIdle;
    std::function<void()> loop;
    bool busy = false;
};

// Dispatches every message left in the thread's queue, dropping a quit: what a test's windows
// left behind them.
inline void DrainMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT) {
            DispatchMessageW(&message);
        }
    }
}

// Closes every root window as its user would (WM_CLOSE), the last opened first, and shuts the
// application down: the end of a test that ran one.
template <class Application>
void CloseWindowsAndShutDown(Application& application)
{
    for (int32_t index = application.GetRootWindowCount() - 1; index >= 0; --index) {
        const RCPtr<LRootWindow> window = application.GetRootWindow(index);
        IWindowOSServices* services = window ? window->GetOSServices() : nullptr;
        if (services != nullptr && services->GetNativeHandle() != nullptr) {
            SendMessageW(services->GetNativeHandle(), WM_CLOSE, 0, 0);
        }
    }
    application.Shutdown();
}

}  // namespace Orv::Test
