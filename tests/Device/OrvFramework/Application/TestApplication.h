#pragma once
// A test application on the framework's Windows layer: the product's answers a test needs, and
// hooks for its idle pass and its message loop.

#include <functional>

#include "Application/ApplicationBaseWin.h"
#include "ControlBase/ControlFactory.h"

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

}  // namespace Orv::Test
