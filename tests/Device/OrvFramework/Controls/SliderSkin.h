#pragma once
// The slider's fixture skin (slider-skin.xml), read as a second skin beside the rig's, whose
// button looks its thumbs use, and made the current one.

#include <gtest/gtest.h>

#include <string>

#include "Application/ControlCreateFunction.h"
#include "ControlBase/ControlFactory.h"
#include "ControlLibraryRig.h"
#include "Controls/Slider.h"

namespace ControlLibraryTest {

inline void LoadSliderSkin(Orv::LControlFactory& factory)
{
    factory.RegisterControlCreateFunction(u"Framework.Slider",
                                          &Orv::ControlCreateFunction<Orv::LSlider>);
    const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/slider-skin.xml";
    ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), S_OK)
        << Narrow(factory.GetLastErrorText());
    ASSERT_EQ(factory.GetSkins().GetCount(), 2u);
    factory.currentSkinIndex = 1;
}

}  // namespace ControlLibraryTest
