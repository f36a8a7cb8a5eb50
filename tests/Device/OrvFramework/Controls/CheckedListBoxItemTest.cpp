// The checked list's row under a plain parent (the fixture skin's "checkedRows": "boxed" with a
// 16 x 16 check box at (4, 2), "bare" without one): the check box's settings from the row's
// Initialize, the row's hover look while the pointer is on its check box, the icon over every
// look of the check box, and the check-box operations of a row that has none.

#include <gtest/gtest.h>

#include <string>

#include "CheckedListFixture.h"
#include "ControlBase/Look.h"
#include "Controls/Button.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/Color.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LBitmap;
using Orv::LCheckedListBoxItem;

class CheckedListBoxItem : public WithCheckedListFixture<ControlLibraryRig>
{
protected:
    void SetUp() override
    {
        WithCheckedListFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Open(u"checkedRows");
        boxed = Find<LCheckedListBoxItem>("boxed");
        bare = Find<LCheckedListBoxItem>("bare");
        ASSERT_TRUE(boxed && bare);
        box = boxed->GetCheckBox();
        ASSERT_TRUE(box);
    }

    void TearDown() override
    {
        boxed = bare = nullptr;
        box = nullptr;
        WithCheckedListFixture::TearDown();
    }

    // The bitmap each look of the check box shows over its face; null where it shows none.
    std::vector<const LBitmap*> Overlays() const
    {
        std::vector<const LBitmap*> shown;
        const Orv::RCPtrArray<Orv::LLook>& looks = box->GetLooks();
        for (uint32_t index = 0; index < looks.GetCount(); ++index) {
            const Orv::ConstRCPtr<Orv::LVisualPart>& overlay = looks.GetData()[index]->GetOverlay();
            shown.push_back(overlay ? overlay->GetBitmap().Get() : nullptr);
        }
        return shown;
    }

    RCPtr<LCheckedListBoxItem> boxed;
    RCPtr<LCheckedListBoxItem> bare;
    RCPtr<LControl> box;
};

// The check box never takes the focus (whatever its skin says) and shows the row's tool tip; a
// row without one has no check box to find.
TEST_F(CheckedListBoxItem, InitializeSetsUpTheCheckBox)
{
    EXPECT_TRUE(box->IsNotFocusable());
    EXPECT_TRUE(box->UsesParentToolTip());
    EXPECT_TRUE(Orv::DynamicRCPtrCast<Orv::LButton>(box));
    EXPECT_FALSE(bare->GetCheckBox());
    // The row's own Initialize result is the control's: the row is created and takes
    // notifications.
    EXPECT_TRUE(boxed->IsCreated());
}

// The pointer's way over the row and its check box: the row shows its hover look while the
// pointer is on the check box (where the row itself is not hovered), and forgets it when the
// pointer goes, whichever way.
TEST_F(CheckedListBoxItem, RowHoversWhileThePointerIsOnItsCheckBox)
{
    const Orv::PointD rowOrigin = boxed->GetWindowOrigin();
    const PointL onRow{static_cast<int32_t>(rowOrigin.x) + 100,
                       static_cast<int32_t>(rowOrigin.y) + 10};
    const PointL onBox = CentreOf(box);
    const PointL away{350, 250};
    struct Step
    {
        const char* what;
        PointL at;
        bool forced;
        int32_t rowLook;
    };
    const Step steps[] = {
        {"away", away, false, 0},
        {"on the row", onRow, false, 1},
        {"onto the check box", onBox, true, 1},
        {"back on the row", onRow, false, 1},
        {"onto the check box again", onBox, true, 1},
        {"straight away from the check box", away, false, 0},
    };
    for (const Step& step : steps) {
        Move(step.at);
        EXPECT_EQ(boxed->IsForcedHover(), step.forced) << step.what;
        EXPECT_EQ(boxed->FirstVisibleLookIndex(), step.rowLook) << step.what;
    }
    // The selected variant of the hover look while on the check box.
    boxed->SetValue(1.0);
    Move(onBox);
    EXPECT_EQ(boxed->FirstVisibleLookIndex(), 8);
}

// The icon goes over every look of the check box at once, a second icon replaces it, the same
// icon again changes nothing (no new part, no repaint), and null takes it away everywhere.
TEST_F(CheckedListBoxItem, IconCoversEveryLookOfTheCheckBox)
{
    const uint32_t lookCount = box->GetLooks().GetCount();
    ASSERT_EQ(lookCount, 14u);
    const RCPtr<LBitmap> red = LBitmap::CreateFilledBitmap(8, 8, Orv::ColorT(1, 0, 0, 1));
    const RCPtr<LBitmap> blue = LBitmap::CreateFilledBitmap(8, 8, Orv::ColorT(0, 0, 1, 1));
    ASSERT_TRUE(red && blue);

    EXPECT_EQ(Overlays(), std::vector<const LBitmap*>(lookCount, nullptr));
    boxed->SetIcon(Orv::ConstRCPtr<LBitmap>(red));
    EXPECT_EQ(Overlays(), std::vector<const LBitmap*>(lookCount, red.Get()));
    const Orv::LVisualPart* firstPart = box->GetLooks().GetData()[0]->GetOverlay().Get();
    EXPECT_EQ(box->GetLooks().GetData()[13]->GetOverlay().Get(), firstPart)
        << "one part serves every look";
    EXPECT_EQ(firstPart->GetResizeType(), Orv::LVisualPart::kCenter) << "icons keep their size";

    boxed->SetIcon(Orv::ConstRCPtr<LBitmap>(red));
    EXPECT_EQ(box->GetLooks().GetData()[0]->GetOverlay().Get(), firstPart) << "same icon again";

    boxed->SetIcon(Orv::ConstRCPtr<LBitmap>(blue));
    EXPECT_EQ(Overlays(), std::vector<const LBitmap*>(lookCount, blue.Get()));

    boxed->SetIcon(Orv::ConstRCPtr<LBitmap>());
    EXPECT_EQ(Overlays(), std::vector<const LBitmap*>(lookCount, nullptr));
}

// SetChecked and SetCheckBoxVisible reach the check box; the row's and the check box's look
// selection weigh exclusively or beside the others, and refuse looks that do not exist.
TEST_F(CheckedListBoxItem, CheckBoxAndLookOperations)
{
    boxed->SetChecked(true);
    EXPECT_EQ(box->GetValuePosition(), 1.0);
    EXPECT_EQ(box->FirstVisibleLookIndex(), 7);
    boxed->SetChecked(false);
    EXPECT_EQ(box->GetValuePosition(), 0.0);

    boxed->SetCheckBoxVisible(false);
    EXPECT_FALSE(box->IsVisible(false));
    boxed->SetCheckBoxVisible(true);
    EXPECT_TRUE(box->IsVisible(false));

    EXPECT_TRUE(boxed->SelectRowLook(5, true));
    EXPECT_EQ(boxed->FirstVisibleLookIndex(), 5);
    EXPECT_TRUE(boxed->SelectRowLook(9, false));
    EXPECT_EQ(boxed->GetLookWeights().GetAt(5), 1.0f) << "not exclusive: look 5 stays";
    EXPECT_EQ(boxed->GetLookWeights().GetAt(9), 1.0f);
    EXPECT_FALSE(boxed->SelectRowLook(14, true));

    EXPECT_EQ(boxed->SelectCheckBoxLook(3, true), S_OK);
    EXPECT_EQ(box->FirstVisibleLookIndex(), 3);
    EXPECT_EQ(boxed->SelectCheckBoxLook(10, false), S_OK);
    EXPECT_EQ(box->GetLookWeights().GetAt(3), 1.0f);
    EXPECT_EQ(box->GetLookWeights().GetAt(10), 1.0f);
    EXPECT_EQ(boxed->SelectCheckBoxLook(14, true), E_INVALIDARG);
}

// A row without check box: every check-box operation does nothing and says so where it answers.
TEST_F(CheckedListBoxItem, RowWithoutCheckBox)
{
    const RCPtr<LBitmap> red = LBitmap::CreateFilledBitmap(8, 8, Orv::ColorT(1, 0, 0, 1));
    bare->SetChecked(true);
    bare->SetCheckBoxVisible(false);
    bare->SetIcon(Orv::ConstRCPtr<LBitmap>(red));
    EXPECT_EQ(bare->SelectCheckBoxLook(7, true), 1);
    EXPECT_EQ(bare->GetValuePosition(), 0.0) << "the row's own value is not the check box's";
    EXPECT_TRUE(bare->IsVisible(false));
}

// A row not yet created selects no check-box look: the row's skin may still be on its way.
TEST_F(CheckedListBoxItem, CheckBoxLookWaitsForCreation)
{
    RCPtr<LCheckedListBoxItem> fresh(new LCheckedListBoxItem(root, u"fresh"));
    RCPtr<LControl> freshBox(new Orv::LButton(RCPtr<LControl>(fresh), u"checkBox"));
    EXPECT_EQ(fresh->SelectCheckBoxLook(0, true), 1);
    fresh->SetCreated();
    EXPECT_EQ(fresh->SelectCheckBoxLook(0, true), E_INVALIDARG) << "created: the box answers";
    fresh->Close();
}

}  // namespace
