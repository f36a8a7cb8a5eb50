#pragma once
// The checked list's fixture on top of a control-library rig: its skin (tests/fixtures/skins/
// checkedlist-skin.xml, read after the library's and made the current skin; its images are read
// from the fixture folder) and strings, the classes the skin names, and a class derived from the
// checked list as the popup menu and the tree view are.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "ControlLibraryRig.h"
#include "Controls/CheckedListBox.h"
#include "Controls/CheckedListBoxItem.h"
#include "ObjectBase/WrapperStringable.h"

namespace ControlLibraryTest {

// A list derived from the checked list, as the popup menu and the tree view are.
class DerivedCheckedList : public Orv::LCheckedListBox
{
public:
    DerivedCheckedList(const RCPtr<LControl>& parent, const Orv::WideString& name)
        : LCheckedListBox(parent, name)
    {
    }
};

// Fills a list with entries of these texts, replacing what it held.
inline void FillEntries(Orv::LListBox& list, const std::vector<std::string>& texts)
{
    list.RemoveAllItems();
    for (const std::string& text : texts) {
        ASSERT_GE(
            list.InsertItem(list.GetItemCount(), Orv::MakeStringTag(Orv::WideString(text.c_str()))),
            0);
    }
}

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
        factory.RegisterControlCreateFunction(u"Framework.CheckedListBox",
                                              &Orv::ControlCreateFunction<Orv::LCheckedListBox>);
        factory.RegisterControlCreateFunction(u"Framework.ListBoxWithIcons",
                                              &Orv::ControlCreateFunction<Orv::LCheckedListBox>);
        factory.RegisterControlCreateFunction(u"Test.DerivedCheckedList",
                                              &Orv::ControlCreateFunction<DerivedCheckedList>);
        // The skin names its images relative to the folder it is read from.
        const std::string folder = std::string(ORV_CONTROLS_FIXTURES) + "/";
        factory.SetBasePath(Orv::WideString(folder.c_str()));
        const std::string skin = folder + "checkedlist-skin.xml";
        ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), 0)
            << Narrow(factory.GetLastErrorText());
        ASSERT_EQ(factory.GetSkins().GetCount(), 2u);
        factory.currentSkinIndex = 1;
        const std::string strings = folder + "checkedlist-strings.xml";
        ASSERT_EQ(factory.LoadStringTables(Orv::WideString(strings.c_str()),
                                           Orv::WideString((strings + "-none").c_str()), 0x0009),
                  0);
    }
};

}  // namespace ControlLibraryTest
