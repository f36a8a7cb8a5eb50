// The menu bar painted by GDI+ on a headless window: its run-time buttons File and Edit in their
// looks, File's menu open below it with its rows, the bar and the page behind. The PNG stays
// beside the test program.

#include <gtest/gtest.h>

#include <string>

#include "MainMenuRig.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;

// The fixture skins' colours (mainmenu-skin.xml's button looks, popupmenu-skin.xml's rows,
// owner and page).
constexpr uint32_t kButtonNormal = 0xA0B8E0;  // look 0
constexpr uint32_t kButtonOpen = 0x5078C8;    // look 2
constexpr uint32_t kRow = 0xFFFFFF;           // row look 0
constexpr uint32_t kBar = 0x408040;           // the bar ("Owner.Fixture")
constexpr uint32_t kPage = 0x202020;

class MainMenuPixels : public MainMenuRigOf<PixelRig>
{
};

TEST_F(MainMenuPixels, TheBarWithFilesMenuOpen)
{
    OpenPainted(u"barPage", PointL{400, 300});
    const RCPtr<Orv::LMainMenu> bar = Find<Orv::LMainMenu>("bar");
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->GetMenuCount(), 2);
    const RCPtr<Orv::LComboMenu> file = bar->GetMenuAt(0);
    const RCPtr<Orv::LComboMenu> edit = bar->GetMenuAt(1);
    Paint();
    WritePng("controllib-mainmenu-closed.png");
    EXPECT_EQ(Probe(PointL{12, 2}), kButtonNormal) << "File closed";
    EXPECT_EQ(Probe(PointL{72, 2}), kButtonNormal) << "Edit";
    EXPECT_EQ(Probe(PointL{12, 40}), kPage) << "no menu below File yet";

    ASSERT_EQ(file->ShowDropDown(true), S_OK);
    Paint();
    WritePng("controllib-mainmenu-open.png");
    const RCPtr<Orv::LPopupMenu> menu = file->GetPopupMenu();
    ASSERT_TRUE(menu->IsVisible(true));
    EXPECT_EQ(menu->GetItemCount(), 2);
    const Orv::PointD menuAt = menu->GetWindowOrigin();
    EXPECT_EQ(menuAt.x, 10);
    EXPECT_EQ(menuAt.y, 20);
    struct Spot
    {
        PointL at;
        uint32_t colour;
        const char* what;
    };
    const RCPtr<LControl> row0(menu->GetRowControl(menu->GetRowOfItem(0)));
    const Orv::PointD rowAt = row0->GetWindowOrigin();
    for (const Spot& spot : {
             Spot{PointL{12, 2}, kButtonOpen, "File open"},
             Spot{PointL{72, 2}, kButtonNormal, "Edit closed"},
             Spot{PointL{200, 10}, kBar, "the bar beside its buttons"},
             Spot{PointL{static_cast<int32_t>(rowAt.x) + 70, static_cast<int32_t>(rowAt.y) + 1},
                  kRow, "Open's row"},
             Spot{PointL{200, 150}, kPage, "the page"},
         }) {
        EXPECT_EQ(Probe(spot.at), spot.colour) << spot.what;
    }
    // The captions and the rows' labels are drawn in ink.
    EXPECT_GT(InkPixels(10, 0, 70, 20, 0x50), 5) << "\"File\"";
    EXPECT_GT(InkPixels(static_cast<int32_t>(rowAt.x), static_cast<int32_t>(rowAt.y),
                        static_cast<int32_t>(rowAt.x) + 80,
                        static_cast<int32_t>(rowAt.y + row0->GetRect().height), 0x50),
              5)
        << "\"Open\"";
}

}  // namespace
