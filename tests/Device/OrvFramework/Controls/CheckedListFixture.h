#pragma once
// The checked list's fixture on top of a control-library rig: its skin (tests/fixtures/skins/
// checkedlist-skin.xml, read after the library's and made the current skin; its images are read
// from the fixture folder) and the classes the skin names.

#include <gtest/gtest.h>

#include <string>

#include "Application/ControlCreateFunction.h"
#include "ControlLibraryRig.h"
#include "Controls/CheckedListBoxItem.h"

namespace ControlLibraryTest {

template <class Rig>
class WithCheckedListFixture : public Rig
{
protected:
    void SetUp() override
    {
        Rig::SetUp();
        if (this->HasFatalFailure()) {
            return;
        }
        Orv::LControlFactory& factory = *this->factory;
        factory.RegisterControlCreateFunction(
            u"Framework.CheckedListBoxItem", &Orv::ControlCreateFunction<Orv::LCheckedListBoxItem>);
        // The skin names its images relative to the folder it is read from.
        const std::string folder = std::string(ORV_CONTROLS_FIXTURES) + "/";
        factory.SetBasePath(Orv::WideString(folder.c_str()));
        const std::string skin = folder + "checkedlist-skin.xml";
        ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), 0)
            << Narrow(factory.GetLastErrorText());
        ASSERT_EQ(factory.GetSkins().GetCount(), 2u);
        factory.currentSkinIndex = 1;
    }
};

}  // namespace ControlLibraryTest
