#pragma once
// The checked combo box's rig: the checked list's fixture (its skin's row, check-box, list and
// icon looks) with the checked combo box's own skin (tests/fixtures/skins/checkedcombo-skin.xml)
// read after it with its strings, a combo box class that keeps what its Initialize answered and
// counts its look updates, and helpers that check an entry through its row's check box as a click
// does.

#include <string>
#include <vector>

#include "CheckedListFixture.h"
#include "Controls/CheckedComboBox.h"
#include "Controls/ListBox.h"

namespace ControlLibraryTest {

using Orv::LCheckedComboBox;
using Orv::LCheckedListBox;

class ProbeCheckedCombo : public LCheckedComboBox
{
public:
    using LCheckedComboBox::LCheckedComboBox;

    Orv::ORVRESULT Initialize() override
    {
        initializeResult = LCheckedComboBox::Initialize();
        return initializeResult;
    }
    Orv::ORVRESULT UpdateLook() override
    {
        ++lookUpdates;
        return LCheckedComboBox::UpdateLook();
    }

    Orv::ORVRESULT initializeResult = -12345;
    int32_t lookUpdates = 0;
};

template <class Base>
class CheckedComboRigOf : public WithCheckedListFixture<Base>
{
protected:
    void SetUp() override
    {
        WithCheckedListFixture<Base>::SetUp();
        if (this->HasFatalFailure()) {
            return;
        }
        Orv::LControlFactory& factory = *this->factory;
        factory.RegisterControlCreateFunction(u"Framework.ListBox",
                                              &Orv::ControlCreateFunction<Orv::LListBox>);
        factory.RegisterControlCreateFunction(u"Framework.CheckedComboBox",
                                              &Orv::ControlCreateFunction<ProbeCheckedCombo>);
        factory.RegisterControlCreateFunction(u"Framework.ComboBoxWithIcons",
                                              &Orv::ControlCreateFunction<ProbeCheckedCombo>);
        const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/checkedcombo-skin.xml";
        ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), 0)
            << Narrow(factory.GetLastErrorText());
        factory.currentSkinIndex = static_cast<int32_t>(factory.GetSkins().GetCount()) - 1;
        const std::string strings =
            std::string(ORV_CONTROLS_FIXTURES) + "/checkedcombo-strings.xml";
        ASSERT_EQ(factory.LoadStringTables(Orv::WideString(strings.c_str()),
                                           Orv::WideString((strings + "-none").c_str()), 0x0009),
                  0);
    }

    // The combo box of that name with entries of these texts.
    RCPtr<ProbeCheckedCombo> ComboWith(const std::string& name,
                                       const std::vector<std::string>& texts)
    {
        const RCPtr<ProbeCheckedCombo> combo = this->template Find<ProbeCheckedCombo>(name);
        if (combo && combo->GetCheckedList()) {
            FillEntries(*combo->GetCheckedList(), texts);
        }
        return combo;
    }

    // The entry's row check box takes that value, as a click on it does.
    static void CheckEntry(LCheckedComboBox& combo, int32_t entry, bool checked)
    {
        LCheckedListBox& list = *combo.GetCheckedList();
        const RCPtr<Orv::LCheckedListBoxItem> row = list.GetRowControl(list.GetRowOfItem(entry));
        ASSERT_TRUE(row) << "entry " << entry;
        ASSERT_TRUE(row->GetCheckBox());
        row->GetCheckBox()->SetValue(checked ? 1.0 : 0.0);
    }

    static int32_t Look(const RCPtr<LControl>& control) { return control->FirstVisibleLookIndex(); }
};

using CheckedComboRig = CheckedComboRigOf<ControlLibraryRig>;

}  // namespace ControlLibraryTest
