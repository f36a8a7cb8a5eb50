// The checked lists painted by GDI+ on a headless window: the check marks of checked entries, the
// icons over the check boxes of the list with icons (red, blue, red ...), and rows past the last
// entry without either. The PNG stays beside the test program.

#include <gtest/gtest.h>

#include <string>

#include "CheckedListFixture.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LCheckedListBox;

// The fixture skin's colours (tests/fixtures/skins/checkedlist-skin.xml and its icons).
constexpr uint32_t kBoxUnchecked = 0xC8C8C8;
constexpr uint32_t kBoxChecked = 0x10A010;
constexpr uint32_t kRowNormal = 0x303048;
constexpr uint32_t kRowSelected = 0x2050A0;
constexpr uint32_t kRowDisabled = 0x282828;
constexpr uint32_t kIconRed = 0xE02020;
constexpr uint32_t kIconBlue = 0x2020E0;

class CheckedListBoxPixels : public WithCheckedListFixture<PixelRig>
{
protected:
    // A point of a row's check box in the window: its corner (outside any 8 x 8 icon) or its
    // centre (under the icon).
    static PointL BoxPoint(const RCPtr<LCheckedListBox>& list, int32_t row, bool centre)
    {
        const RCPtr<LControl> box(list->GetRowControl(row)->GetCheckBox());
        const Orv::PointD origin = box->GetWindowOrigin();
        const int32_t inset = centre ? 8 : 1;
        return PointL{static_cast<int32_t>(origin.x) + inset,
                      static_cast<int32_t>(origin.y) + inset};
    }

    // A point of the row right of its check box.
    static PointL RowPoint(const RCPtr<LCheckedListBox>& list, int32_t row)
    {
        const RCPtr<LControl> control(list->GetRowControl(row));
        const Orv::PointD origin = control->GetWindowOrigin();
        return PointL{static_cast<int32_t>(origin.x) + 170, static_cast<int32_t>(origin.y) + 2};
    }
};

TEST_F(CheckedListBoxPixels, CheckMarksAndIconsAreDrawn)
{
    OpenPainted(u"checkedLists", PointL{400, 300});
    const RCPtr<LCheckedListBox> checked = Find<LCheckedListBox>("checked");
    const RCPtr<LCheckedListBox> icons = Find<LCheckedListBox>("icons");
    ASSERT_TRUE(checked && icons);
    FillEntries(*checked, {"Input 1", "Input 2", "Input 3"});
    checked->SetItemChecked(1, true);
    FillEntries(*icons, {"Red", "Blue", "Red again", "Blue again"});
    Click(CentreOf(RCPtr<LControl>(checked->GetRowControl(2)->GetCheckBox())));
    ASSERT_TRUE(checked->IsItemChecked(2));
    Move(PointL{395, 295});  // the row shows its selected look, not the hovered one
    Paint();
    WritePng("controllib-checkedlistbox.png");

    struct ProbeRow
    {
        const char* what;
        PointL at;
        uint32_t colour;
    };
    const ProbeRow probes[] = {
        {"unchecked box", BoxPoint(checked, 0, false), kBoxUnchecked},
        {"unchecked box's centre", BoxPoint(checked, 0, true), kBoxUnchecked},
        {"checked box", BoxPoint(checked, 1, false), kBoxChecked},
        {"box checked by a click", BoxPoint(checked, 2, true), kBoxChecked},
        {"unselected row", RowPoint(checked, 1), kRowNormal},
        {"row selected by the click", RowPoint(checked, 2), kRowSelected},
        {"row past the end, no box", BoxPoint(checked, 3, true), kRowDisabled},
        {"last row past the end", BoxPoint(checked, 4, false), kRowDisabled},
        {"icon of entry 0", BoxPoint(icons, 0, true), kIconRed},
        {"icon of entry 1", BoxPoint(icons, 1, true), kIconBlue},
        {"icon of entry 2", BoxPoint(icons, 2, true), kIconRed},
        {"icon of entry 3", BoxPoint(icons, 3, true), kIconBlue},
        {"no icon past the end", BoxPoint(icons, 4, true), kRowDisabled},
    };
    for (const ProbeRow& probe : probes) {
        EXPECT_EQ(Probe(probe.at), probe.colour)
            << probe.what << " at " << probe.at.x << ", " << probe.at.y;
    }
}

}  // namespace
