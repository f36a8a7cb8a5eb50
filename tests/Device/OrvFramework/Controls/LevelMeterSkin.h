#pragma once
// The level meter's fixture skin (levelmeter-skin.xml), read as a second skin beside the rig's,
// whose button looks its clip lights use, and made the current one. Its overlays and peak markers
// are panels.

#include <gtest/gtest.h>

#include <string>

#include "Application/ControlCreateFunction.h"
#include "ControlBase/ControlFactory.h"
#include "ControlLibraryRig.h"
#include "Controls/Panel.h"

namespace ControlLibraryTest {

inline void LoadLevelMeterSkin(Orv::LControlFactory& factory)
{
    factory.RegisterControlCreateFunction(u"Framework.Panel",
                                          &Orv::ControlCreateFunction<Orv::LPanel>);
    const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/levelmeter-skin.xml";
    ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), S_OK)
        << Narrow(factory.GetLastErrorText());
    ASSERT_EQ(factory.GetSkins().GetCount(), 2u);
    factory.currentSkinIndex = 1;
}

}  // namespace ControlLibraryTest
