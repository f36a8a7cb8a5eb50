// The checked combo boxes painted by GDI+ on a headless window: one open with its first entry
// checked (the checked range's open look, a check mark in the list), and the combo box with icons
// closed, its own check box showing the selected entry's icon. The PNG stays beside the test
// program.

#include <gtest/gtest.h>

#include "CheckedComboBoxRig.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;

// The fixture skins' colours: the library's button looks, the checked list's boxes and icons.
constexpr uint32_t kLookCheckedOpen = 0xC06C68;  // look 11
constexpr uint32_t kLookNormal = 0x1040C0;       // look 0
constexpr uint32_t kBoxChecked = 0x10A010;
constexpr uint32_t kBoxUnchecked = 0xC8C8C8;
constexpr uint32_t kIconBlue = 0x2020E0;

class CheckedComboPixels : public CheckedComboRigOf<PixelRig>
{
};

TEST_F(CheckedComboPixels, AnOpenCheckedComboShowsTheCheckedLookAndTheCheckMark)
{
    OpenPainted(u"comboBoxes", PointL{400, 300});
    const RCPtr<ProbeCheckedCombo> combo = ComboWith("checkedCombo", {"Alpha", "Beta", "Gamma"});
    const RCPtr<ProbeCheckedCombo> icons = ComboWith("iconCombo", {"Red", "Blue"});
    ASSERT_TRUE(combo && icons);
    EXPECT_EQ(icons->SetSelectedIndex(1), 1);
    CheckEntry(*combo, 0, true);
    ASSERT_EQ(combo->ShowDropDown(true), S_OK);
    Move(PointL{390, 290});
    Paint();
    WritePng("controllib-checkedcombo.png");

    EXPECT_EQ(Probe(PointL{12, 12}), kLookCheckedOpen);
    EXPECT_EQ(Probe(PointL{202, 12}), kLookNormal);
    // The list below the combo box: row 0's check box checked, row 1's not.
    LCheckedListBox& list = *combo->GetCheckedList();
    for (int32_t entry = 0; entry < 2; ++entry) {
        const RCPtr<LControl> box = list.GetRowControl(list.GetRowOfItem(entry))->GetCheckBox();
        const Orv::PointD origin = box->GetWindowOrigin();
        EXPECT_EQ(origin.y, 30 + 20 * entry + 2);
        EXPECT_EQ(
            Probe(PointL{static_cast<int32_t>(origin.x) + 2, static_cast<int32_t>(origin.y) + 2}),
            entry == 0 ? kBoxChecked : kBoxUnchecked)
            << "entry " << entry;
    }
    // The icon combo box's own check box (x 330..346) shows entry 1's blue icon at its centre.
    EXPECT_EQ(Probe(PointL{338, 20}), kIconBlue);
}

}  // namespace
