// The product's context menu drawn by GDI+: a right click on the owner opens its strings' menu at
// the pointer, with a row, a separator and a check mark in their colours; the PNG stays in the
// build folder.

#include <gtest/gtest.h>

#include "PixelRig.h"
#include "PopupMenuRig.h"

namespace {

using namespace ControlLibraryTest;

class PopupMenuPixels : public PopupMenuRigOf<PixelRig>
{
};

// A point of a row, in the window: x pixels from the menu's left edge, y from the row's top.
PointL InRow(LPopupMenu& menu, int32_t index, int32_t x, int32_t y)
{
    const Orv::PointD origin = menu.GetWindowOrigin();
    const Orv::RectD row = menu.GetItemRect(index);
    return PointL{static_cast<int32_t>(origin.x + row.x) + x,
                  static_cast<int32_t>(origin.y + row.y) + y};
}

TEST_F(PopupMenuPixels, ARightClickDrawsTheMenuAtThePointerWithRowSeparatorAndCheckMark)
{
    OpenPainted(u"menus", PointL{400, 300});
    owner = Find<MenuOwner>("owner");
    ASSERT_TRUE(owner);
    owner->answers["NID_CHECK"] = [](MenuItemInfo& state) { state.checked = 1; };
    const RCPtr<ProbeMenu> menu = RightClickOwner(PointL{150, 90});
    ASSERT_TRUE(menu);
    // Away from the menu: nothing hovered but the pointer's row.
    Move(PointL{390, 290});
    Paint();
    WritePng("controllib-popupmenu-context.png");

    EXPECT_EQ(menu->GetWindowOrigin().x, 150);
    EXPECT_EQ(menu->GetWindowOrigin().y, 90);
    // Between the check box (2..14) and the label (from 18): the row's own colour. "Go" in its
    // normal look, "More" in its marked look (it has sub-items).
    EXPECT_EQ(Probe(InRow(*menu, 0, 16, 2)), 0xFFFFFFu);
    EXPECT_EQ(Probe(InRow(*menu, 2, 16, 2)), 0xFFF0C0u);
    // The separator row in the separator look, 6 pixels high.
    EXPECT_EQ(Probe(InRow(*menu, 1, 16, 3)), 0x606060u);
    EXPECT_EQ(Probe(InRow(*menu, 1, 60, 3)), 0x606060u);
    // The checked item's check box in its checked look; an unchecked one in its plain look.
    EXPECT_EQ(Probe(InRow(*menu, 4, 8, 7)), 0x10C010u);
    EXPECT_EQ(Probe(InRow(*menu, 0, 8, 7)), 0xF0F0F0u);
    // The owner shows beside the menu, the page below both.
    EXPECT_EQ(Probe(PointL{120, 60}), 0x408040u);
    EXPECT_EQ(Probe(PointL{390, 10}), 0x202020u);
    // The label's ink lies somewhere in the "Check" row.
    bool ink = false;
    for (int32_t x = 18; x < 50 && !ink; ++x) {
        for (int32_t y = 2; y < 12 && !ink; ++y) {
            const uint32_t pixel = Probe(InRow(*menu, 4, x, y));
            ink = (pixel & 0xFF) < 0x80 && ((pixel >> 8) & 0xFF) < 0x80;
        }
    }
    EXPECT_TRUE(ink);
}

}  // namespace
