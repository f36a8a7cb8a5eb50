// The combo menus painted by GDI+ on a headless window: the open button in its open look with its
// menu under it, a closed button beside it, a disabled one, and the wide menu moved inside the
// window's right edge, also when its owner widens it as it shows. The PNGs stay beside the test
// program.

#include <gtest/gtest.h>

#include "ComboMenuRig.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;

// The fixture skins' colours: the library's button looks 0-3, the pop-up menu's rows and page.
constexpr uint32_t kLookNormal = 0x1040C0;
constexpr uint32_t kLookOpen = 0x3048B0;
constexpr uint32_t kLookDisabled = 0x404CA8;
constexpr uint32_t kRowNormal = 0xFFFFFF;
constexpr uint32_t kPage = 0x202020;

class ComboMenuPixels : public ComboMenuRigOf<PixelRig>
{
};

TEST_F(ComboMenuPixels, TheOpenButtonShowsItsLookAndItsMenuUnderIt)
{
    OpenPainted(u"menuBar", PointL{400, 300});
    const RCPtr<ProbeComboMenu> file = Combo("file");
    const RCPtr<ProbeComboMenu> wide = Combo("wide");
    const RCPtr<ProbeComboMenu> disabled = Combo("wrongPopup");
    ASSERT_TRUE(file && wide && disabled);
    disabled->SetEnabled(false);
    ASSERT_EQ(wide->ShowDropDown(true), S_OK);
    ASSERT_EQ(wide->ShowDropDown(false), S_OK);
    ASSERT_EQ(file->ShowDropDown(true), S_OK);
    Move(PointL{390, 290});
    Paint();
    WritePng("controllib-combomenu.png");

    // "file" open, "edit" closed beside it, "wrongPopup" disabled.
    EXPECT_EQ(Probe(PointL{15, 5}), kLookOpen);
    EXPECT_EQ(Probe(PointL{85, 5}), kLookNormal);
    EXPECT_EQ(Probe(PointL{85, 205}), kLookDisabled);
    // The menu under "file": its first row right of the check box, from y 20.
    const RCPtr<LPopupMenu> menu = file->GetPopupMenu();
    const PointL row = RowCentre(*menu, 0);
    EXPECT_EQ(row.y > 20 && row.y < 40, true);
    EXPECT_EQ(Probe(PointL{10 + 16, row.y - 2}), kRowNormal);
    // The menu (80 wide) ends before "edit" ends; nothing where the closed wide menu was.
    EXPECT_EQ(Probe(PointL{120, 30}), kPage);
    EXPECT_EQ(Probe(PointL{390, 130}), kPage);
}

TEST_F(ComboMenuPixels, TheWideMenuEndsAtTheWindowsRightEdge)
{
    OpenPainted(u"menuBar", PointL{400, 300});
    const RCPtr<ProbeComboMenu> wide = Combo("wide");
    ASSERT_EQ(wide->ShowDropDown(true), S_OK);
    Move(PointL{10, 290});
    Paint();
    WritePng("controllib-combomenu-wide.png");
    // The menu spans x 200..400 below the button (y 120 on).
    EXPECT_EQ(Probe(PointL{398, 124}), kRowNormal);
    EXPECT_EQ(Probe(PointL{216, 124}), kRowNormal);
    EXPECT_EQ(Probe(PointL{196, 124}), kPage);
}

// The owner relabels an item as the menu shows, which widens it: it still ends at the right edge.
TEST_F(ComboMenuPixels, TheMenuWidenedAsItShowsEndsAtTheWindowsRightEdge)
{
    OpenPainted(u"menuBar", PointL{400, 300});
    const RCPtr<ProbeComboMenu> wide = Combo("wide");
    const RCPtr<LPopupMenu> menu = wide->GetPopupMenu();
    menu->SetStateSource(wide->GetContextMenuUpdater());
    wide->relabel["NID_SAVE"] = u"Save under a name far longer than this menu is wide, and more";
    ASSERT_EQ(wide->ShowDropDown(true), S_OK);
    Move(PointL{10, 290});
    Paint();
    WritePng("controllib-combomenu-widened.png");
    const int32_t width = static_cast<int32_t>(menu->GetRect().width);
    ASSERT_GT(width, 200);
    ASSERT_LT(width, 390);
    const int32_t left = 400 - width;
    EXPECT_EQ(Probe(PointL{398, 124}), kRowNormal);
    EXPECT_EQ(Probe(PointL{left + 16, 124}), kRowNormal);
    EXPECT_EQ(Probe(PointL{left - 4, 124}), kPage);
}

}  // namespace
