// The checked combo box on its fixture skin under a root window: the second range of looks while
// an entry is checked, the list's check changes relayed (also to an owner that closes the combo
// box as it hears one), its own check box showing the selected entry's state and icon, and a
// drop-down list that is no checked list.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CheckedComboBoxRig.h"
#include "ControlBase/Look.h"
#include "Controls/IndexedDataParam.h"

namespace {

using namespace ControlLibraryTest;

// Writes "<sender> <index> <value>" for each check change it hears.
class CheckChangeLog : public Orv::LNotificationClient
{
public:
    // The sender's name is logged if the sender is a control, otherwise "?". The index and value,
    // with one decimal, are added when the parameter carries them. onChange runs only after the
    // entry is logged, so a close inside it cannot lose the entry.
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>& sender,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        std::string entry = "?";
        if (auto* control = dynamic_cast<LControl*>(sender.Get())) {
            entry = Narrow(control->GetName());
        }
        if (auto* param =
                dynamic_cast<Orv::LIndexedDataWithValueParam*>(notification->parameter.Get())) {
            char text[48];
            // snprintf writes no more than the buffer holds.
            std::snprintf(text, sizeof text, " %d %.1f", param->index, param->value);
            entry += text;
        }
        log.push_back(entry);
        if (onChange) {
            onChange();
        }
        return 0;
    }

    Names log;
    std::function<void()> onChange;
};

class CheckedComboBox : public CheckedComboRig
{
protected:
    void SetUp() override
    {
        CheckedComboRig::SetUp();
        // The log is created after the rig's SetUp, so each test starts with an empty log and no
        // onChange.
        changes = RCPtr<CheckChangeLog>(new CheckChangeLog());
    }
    void TearDown() override
    {
        // Registrations are dropped before the rig tears down the controls, so no registration
        // outlives the combo boxes it listens to.
        changes->UnregisterAll();
        changes = nullptr;
        CheckedComboRig::TearDown();
    }
    void Listen(const RCPtr<LControl>& combo)
    {
        // A null answer from Register ends the test at this point.
        ASSERT_NE(changes->Register(RCPtr<Orv::LNotificationDistributor>(combo),
                                    u"NID_ITEM_CHECK_CHANGE", 0),
                  nullptr);
    }
    // The combo box neither focused nor hovered.
    void FocusElsewhere() { Click(CentreOf(Find("other"))); }

    RCPtr<CheckChangeLog> changes;
};

// The icon each look of the check box shows; null for none.
std::vector<const Orv::LBitmap*> IconsOf(const RCPtr<LControl>& box)
{
    // One entry per look, in look order, so a test can compare all looks against a single expected
    // icon.
    std::vector<const Orv::LBitmap*> icons;
    const Orv::RCPtrArray<Orv::LLook>& looks = box->GetLooks();
    for (uint32_t index = 0; index < looks.GetCount(); ++index) {
        const Orv::ConstRCPtr<Orv::LVisualPart>& overlay = looks.GetData()[index]->GetOverlay();
        icons.push_back(overlay ? overlay->GetBitmap().Get() : nullptr);
    }
    return icons;
}

TEST_F(CheckedComboBox, CheckingTheFirstEntrySwitchesToTheCheckedLooksAndUncheckingBack)
{
    Open(u"comboBoxes");
    const RCPtr<ProbeCheckedCombo> combo = ComboWith("checkedCombo", {"Alpha", "Beta", "Gamma"});
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->initializeResult, S_OK);
    Listen(RCPtr<LControl>(combo));
    FocusElsewhere();
    // Unchecked and neither focused nor hovered gives look 0.
    EXPECT_EQ(Look(combo), 0);

    CheckEntry(*combo, 0, true);
    EXPECT_EQ(Look(combo), 7);
    // The count is taken after the first check, so only the second check is measured.
    const int32_t updates = combo->lookUpdates;
    // A second check changes no range: the look is not selected again.
    CheckEntry(*combo, 2, true);
    EXPECT_EQ(combo->lookUpdates, updates);
    EXPECT_EQ(Look(combo), 7);
    CheckEntry(*combo, 2, false);
    // Entry 0 is still checked, so the range stays the same.
    EXPECT_EQ(Look(combo), 7);
    CheckEntry(*combo, 0, false);
    EXPECT_EQ(Look(combo), 0);
    // Each check change is relayed by the combo box itself, with the entry's index and its new
    // value.
    EXPECT_EQ(changes->log, (Names{"checkedCombo 0 1.0", "checkedCombo 2 1.0", "checkedCombo 2 0.0",
                                   "checkedCombo 0 0.0"}));
}

// Each state's look is its unchecked look plus 7. Here that means unfocused 7, hovered 9, open and
// hovered 12, open 11, focused 8, focused and hovered 10, and disabled 13.
TEST_F(CheckedComboBox, WithAnEntryCheckedEveryStateShowsItsLookSevenFurtherOn)
{
    Open(u"comboBoxes");
    const RCPtr<ProbeCheckedCombo> combo = ComboWith("checkedCombo", {"Alpha", "Beta"});
    CheckEntry(*combo, 1, true);
    FocusElsewhere();
    const PointL away{380, 150};
    Move(away);
    EXPECT_EQ(Look(combo), 7);
    Move(CentreOf(combo));
    EXPECT_EQ(Look(combo), 9);
    ASSERT_EQ(combo->ShowDropDown(true), S_OK);
    EXPECT_EQ(Look(combo), 12);
    Move(away);
    EXPECT_EQ(Look(combo), 11);
    ASSERT_EQ(combo->ShowDropDown(false), S_OK);
    ASSERT_TRUE(combo->HasFocus() || combo->ContainsFocus());
    EXPECT_EQ(Look(combo), 8);
    Move(CentreOf(combo));
    EXPECT_EQ(Look(combo), 10);
    combo->SetEnabled(false);
    EXPECT_EQ(Look(combo), 13);
    // Nothing checked: the combo box's own disabled look.
    combo->GetCheckedList()->SetItemChecked(1, false);
    combo->UpdateLook();
    EXPECT_EQ(Look(combo), 6);
}

TEST_F(CheckedComboBox, FewerEntriesDroppingTheCheckedOneSwitchBackToTheFirstRange)
{
    Open(u"comboBoxes");
    const RCPtr<ProbeCheckedCombo> combo = ComboWith("checkedCombo", {"Alpha", "Beta", "Gamma"});
    FocusElsewhere();
    CheckEntry(*combo, 2, true);
    EXPECT_EQ(Look(combo), 7);
    // Cutting to two entries drops entry 2, the only checked one, so the checked count falls to 0
    // and the look returns to 0.
    ASSERT_GE(combo->SetItemCount(2), 0);
    EXPECT_EQ(combo->GetCheckedList()->GetCheckedCount(), 0);
    EXPECT_EQ(Look(combo), 0);
}

TEST_F(CheckedComboBox, ItsCheckBoxShowsTheSelectedEntrysStateAndIcon)
{
    Open(u"comboBoxes");
    const RCPtr<ProbeCheckedCombo> combo = ComboWith("iconCombo", {"Red", "Blue", "Red again"});
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->initializeResult, S_OK);
    // The list has icons: the owner chooses the check box's look.
    EXPECT_TRUE(combo->GetCheckBoxLookFromOwner());
    EXPECT_FALSE(Find<ProbeCheckedCombo>("checkedCombo")->GetCheckBoxLookFromOwner());
    const RCPtr<LControl> box = combo->GetCheckBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->UsesParentToolTip());
    LCheckedListBox& list = *combo->GetCheckedList();
    const Orv::LBitmap* red = list.GetItemIcon(0).Get();
    const Orv::LBitmap* blue = list.GetItemIcon(1).Get();
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    ASSERT_NE(red, blue);
    // The number of looks is taken once, to build the expected one-icon-per-look vectors.
    const size_t looks = box->GetLooks().GetCount();
    CheckEntry(*combo, 1, true);

    // Entry 1 is checked, so the box's value becomes 1.0 and every look shows entry 1's blue icon.
    EXPECT_EQ(combo->SetSelectedIndex(1), 1);
    EXPECT_EQ(box->GetValuePosition(), 1.0);
    EXPECT_EQ(IconsOf(box), std::vector<const Orv::LBitmap*>(looks, blue));
    // Entry 2, "Red again", is unchecked and shows the same bitmap as entry 0.
    EXPECT_EQ(combo->SetSelectedIndex(2), 2);
    EXPECT_EQ(box->GetValuePosition(), 0.0);
    EXPECT_EQ(IconsOf(box), std::vector<const Orv::LBitmap*>(looks, red));
    EXPECT_EQ(combo->SetSelectedIndex(1), 1);

    // Nothing selected: no icon, the value as it was.
    EXPECT_EQ(combo->SetSelectedIndex(-1), -1);
    EXPECT_EQ(IconsOf(box), std::vector<const Orv::LBitmap*>(looks, nullptr));
    EXPECT_EQ(box->GetValuePosition(), 1.0);
    // Past the entries: the same.
    EXPECT_EQ(combo->SetSelectedIndex(1), 1);
    // Index 3 is past the three entries, so it is answered with -1 and the box is treated as
    // having nothing selected.
    EXPECT_EQ(combo->SetSelectedIndex(3), -1);
    EXPECT_EQ(IconsOf(box), std::vector<const Orv::LBitmap*>(looks, nullptr));
    EXPECT_EQ(box->GetValuePosition(), 1.0);
}

TEST_F(CheckedComboBox, TheRowSelectedAtCreationShowsItsIconOnTheCheckBox)
{
    Open(u"comboBoxes");
    const RCPtr<ProbeCheckedCombo> combo = Find<ProbeCheckedCombo>("iconCombo");
    ASSERT_TRUE(combo);
    LCheckedListBox& list = *combo->GetCheckedList();
    // The two entries and the selection of row 0 come from the fixture skin itself. FillEntries is
    // not called here.
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(combo->GetSelectedIndex(), 0);
    EXPECT_EQ(Narrow(combo->GetText()), "Red");
    const Orv::LBitmap* red = list.GetItemIcon(0).Get();
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(IconsOf(combo->GetCheckBox()),
              std::vector<const Orv::LBitmap*>(combo->GetCheckBox()->GetLooks().GetCount(), red));
}

TEST_F(CheckedComboBox, ADropDownListThatIsNoCheckedListFailsInitialize)
{
    Open(u"comboBoxes");
    const RCPtr<ProbeCheckedCombo> combo = Find<ProbeCheckedCombo>("plainListCombo");
    ASSERT_TRUE(combo);
    // A child named "listBox" exists, but it is no checked list, so Initialize answers E_FAIL and
    // no checked list is handed out.
    EXPECT_TRUE(combo->FindChild(u"listBox"));
    EXPECT_EQ(combo->initializeResult, E_FAIL);
    EXPECT_FALSE(combo->GetCheckedList());
    // Without a checked list, selecting answers nothing other than what GetSelectedIndex reports.
    EXPECT_EQ(combo->SetSelectedIndex(0), combo->GetSelectedIndex());
}

TEST_F(CheckedComboBox, AnOwnerThatClosesTheComboBoxAsItHearsACheckChangeLeavesNoFault)
{
    Open(u"comboBoxes");
    RCPtr<ProbeCheckedCombo> combo = ComboWith("checkedCombo", {"Alpha", "Beta"});
    Listen(RCPtr<LControl>(combo));
    LCheckedListBox& list = *combo->GetCheckedList();
    const RCPtr<LControl> checkBox = list.GetRowControl(list.GetRowOfItem(0))->GetCheckBox();
    // A raw pointer, so the callback holds no reference that would keep the combo box alive.
    LControl* closing = combo.Get();
    changes->onChange = [&]() {
        // The pointer is cleared before Close, so a notification arriving during the close does
        // not close the combo box a second time.
        if (closing != nullptr) {
            LControl* was = closing;
            closing = nullptr;
            was->Close();
        }
    };
    // Once the test's reference is dropped, only the control tree keeps the combo box alive.
    combo = nullptr;
    // The tree lets the combo box go while it relays; only the row's check box is held here.
    checkBox->SetValue(1.0);
    // The single change is logged before the owner closes the combo box.
    EXPECT_EQ(changes->log, (Names{"checkedCombo 0 1.0"}));
    // The close took effect: the tree no longer finds the combo box.
    EXPECT_FALSE(Find("checkedCombo"));
}

}  // namespace
