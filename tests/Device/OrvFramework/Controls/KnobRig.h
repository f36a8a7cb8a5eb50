#pragma once
// The knob's tests over the control library's rig (headless, or in pixel mode): its fixture skin
// (tests/fixtures/skins/knob-skin.xml) read after the rig's and made current, and an application
// whose key state a test sets (Ctrl held or not), since the knob asks the application for it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlLibraryRig.h"
#include "Controls/Knob.h"

namespace ControlLibraryTest {

// The test's keyboard: only the keys in `down` are held; every question is kept.
class KeyStateApp : public Orv::Test::FrameworkTestApp
{
public:
    Orv::ORVRESULT GetKeyState(int32_t virtualKey, bool& isDown, bool& toggled) override
    {
        asked.push_back(virtualKey);
        isDown = false;
        for (int32_t key : down) {
            isDown = isDown || key == virtualKey;
        }
        toggled = false;
        return S_OK;
    }

    std::vector<int32_t> down;
    std::vector<int32_t> asked;
};

// Registers the knob and reads its skin after those already read, making it current.
inline void LoadKnobSkin(Orv::LControlFactory& factory)
{
    factory.RegisterControlCreateFunction(u"Framework.Knob",
                                          &Orv::ControlCreateFunction<Orv::LKnob>);
    const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/knob-skin.xml";
    ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), S_OK)
        << Narrow(factory.GetLastErrorText());
    factory.currentSkinIndex = static_cast<int32_t>(factory.GetSkins().GetCount()) - 1;
}

template <class Rig>
class KnobRigOf : public Rig
{
protected:
    void SetUp() override
    {
        Rig::SetUp();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        this->application->SetControlFactory(nullptr);
        this->application = nullptr;
        keys = new KeyStateApp();
        this->application = RCPtr<Orv::LFrameworkApp>(keys);
        this->application->SetControlFactory(this->factory);
        this->application->GetTimeSeconds();
        LoadKnobSkin(*this->factory);
    }

    RCPtr<Orv::LKnob> KnobNamed(const std::string& name) const
    {
        return this->template Find<Orv::LKnob>(name);
    }

    // Where a point of the knob's own coordinates lies in the window.
    static PointL At(const RCPtr<Orv::LKnob>& knob, int32_t x, int32_t y)
    {
        const Orv::PointD origin = knob->GetWindowOrigin();
        return PointL{static_cast<int32_t>(origin.x) + x, static_cast<int32_t>(origin.y) + y};
    }

    void HoldCtrl(bool held)
    {
        keys->down = held ? std::vector<int32_t>{0x11} : std::vector<int32_t>{};
    }

    KeyStateApp* keys = nullptr;  // owned by the rig's application pointer
};

}  // namespace ControlLibraryTest
