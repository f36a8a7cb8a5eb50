// The combo menu on its fixture skin under a root window: the menu a press opens and the press
// handed over to it, the open menu moving between sibling buttons as the pointer (or a drag out
// of the menu) enters them, the menu kept inside the top-level control, choosing an item, the
// looks, and buttons whose menu is missing or of another class.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ComboMenuRig.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/MenuDescriptor.h"
#include "ControlBase/RootWindow.h"

namespace {

using namespace ControlLibraryTest;

constexpr uint32_t kVkDown = 0x28;
constexpr uint32_t kVkReturn = 0x0D;
constexpr uint32_t kVkEscape = 0x1B;
constexpr uint32_t kVkRight = 0x27;

class ComboMenu : public ComboMenuRig
{
};

// "Save", then "More" with a submenu of "Deep" and "Deeper".
RCPtr<Orv::LMenuDescriptor> MenuWithSubmenu()
{
    const RCPtr<Orv::LMenuDescriptor> items = Orv::LMenuDescriptor::Create();
    items->AddItem(0, u"Save", u"NID_SAVE", 1, 0);
    items->AddItem(1, u"More", u"NID_MORE", 1, 0);
    Orv::LMenuItemDescriptor& more = *items->GetItems().GetData()[1];
    more.AddItem(0, u"Deep", u"NID_DEEP", 1, 0);
    more.AddItem(1, u"Deeper", u"NID_DEEPER", 1, 0);
    return items;
}

bool IsOpen(const RCPtr<ProbeComboMenu>& combo)
{
    return combo->IsDropDownOpen() && combo->GetPopupMenu() &&
           combo->GetPopupMenu()->IsVisible(true);
}

TEST_F(ComboMenu, APressOpensTheMenuAndHandsItThePressSoThatAReleaseOnAnItemChoosesIt)
{
    Open(u"menuBar");
    const RCPtr<ProbeComboMenu> file = Combo("file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->initializeResult, S_OK);
    const RCPtr<LPopupMenu> menu = file->GetPopupMenu();
    EXPECT_FALSE(menu->GetAutoClose());
    EXPECT_EQ(menu->GetItemCount(), 3);
    EXPECT_EQ(Look(file), 0);

    Press(CentreOf(file));
    ASSERT_TRUE(IsOpen(file));
    EXPECT_EQ(Look(file), 2);
    EXPECT_EQ(window->GetCaptureControl().Get(), static_cast<LControl*>(menu.Get()));
    EXPECT_TRUE(menu->HasFocus());
    // Under the button, where the skin puts it.
    EXPECT_EQ(menu->GetWindowOrigin().x, 10);
    EXPECT_EQ(menu->GetWindowOrigin().y, 20);

    // Dragged down onto "Save" and released there.
    const PointL save = RowCentre(*menu, 1);
    Move(PointL{save.x, save.y - 3});
    Move(save);
    Release(save);
    EXPECT_EQ(commands->log, (Names{"NID_SAVE row 1"}));
    EXPECT_FALSE(IsOpen(file));
    EXPECT_EQ(Look(file), 0);
}

TEST_F(ComboMenu, ChoosingAnItemByClickHidesTheMenuThoughItsOwnClosingIsOff)
{
    Open(u"menuBar");
    const RCPtr<ProbeComboMenu> file = Combo("file");
    // A click opens the menu; the release over the button keeps it open.
    Click(CentreOf(file));
    ASSERT_TRUE(IsOpen(file));
    const RCPtr<LPopupMenu> menu = file->GetPopupMenu();
    Move(RowCentre(*menu, 2));
    Click(RowCentre(*menu, 2));
    EXPECT_EQ(commands->log, (Names{"NID_QUIT row 2"}));
    EXPECT_FALSE(IsOpen(file));
    EXPECT_FALSE(menu->IsChainClosed());
    // The button opens it again.
    Press(CentreOf(file));
    EXPECT_TRUE(IsOpen(file));
}

TEST_F(ComboMenu, APressOnTheOpenButtonClosesItsMenuAndTheNextPressOpensItAgain)
{
    Open(u"menuBar");
    const RCPtr<ProbeComboMenu> file = Combo("file");
    ASSERT_EQ(file->ShowDropDown(true), S_OK);
    ASSERT_TRUE(IsOpen(file));
    Click(CentreOf(file));
    EXPECT_FALSE(IsOpen(file));
    EXPECT_TRUE(file->IsClosedByFocus());
    EXPECT_EQ(Look(file), 1);
    Press(CentreOf(file));
    EXPECT_TRUE(IsOpen(file));
    EXPECT_EQ(Look(file), 2);
}

TEST_F(ComboMenu, ThePointerEnteringASiblingMovesTheOpenMenuThere)
{
    Open(u"menuBar");
    const RCPtr<ProbeComboMenu> file = Combo("file");
    const RCPtr<ProbeComboMenu> edit = Combo("edit");
    ASSERT_EQ(file->ShowDropDown(true), S_OK);
    ASSERT_TRUE(IsOpen(file));

    Move(CentreOf(edit));
    EXPECT_FALSE(IsOpen(file));
    EXPECT_EQ(Look(file), 0);
    EXPECT_TRUE(IsOpen(edit));
    EXPECT_EQ(Look(edit), 2);
    EXPECT_TRUE(edit->GetPopupMenu()->HasFocus());

    // Off the bar and back onto the open button: only its look could change, and it stays open.
    Move(PointL{390, 290});
    EXPECT_TRUE(IsOpen(edit));
    EXPECT_EQ(Look(edit), 2);
    Move(CentreOf(edit));
    EXPECT_TRUE(IsOpen(edit));
    EXPECT_FALSE(IsOpen(file));
    EXPECT_EQ(Look(edit), 2);

    // With every menu closed, hovering only shows the hover look.
    ASSERT_EQ(edit->ShowDropDown(false), S_OK);
    EXPECT_EQ(Look(edit), 1);
    Move(CentreOf(file));
    EXPECT_FALSE(IsOpen(file));
    EXPECT_FALSE(IsOpen(edit));
    EXPECT_EQ(Look(file), 1);
    EXPECT_EQ(Look(edit), 0);
}

// The pointer leaving the open button and coming back, while the user is in the submenu of its
// menu's second row: the menu is not opened again, so the submenu, the keyboard in it and both
// current rows stay as they were.
TEST_F(ComboMenu, ThePointerBackOnTheOpenButtonKeepsItsSubmenuAndCurrentRow)
{
    Open(u"menuBar");
    const RCPtr<ProbeComboMenu> edit = Combo("edit");
    const RCPtr<LPopupMenu> menu = edit->GetPopupMenu();
    ASSERT_EQ(menu->SetMenuDescriptor(MenuWithSubmenu()), S_OK);
    Move(CentreOf(edit));
    Click(CentreOf(edit));
    ASSERT_TRUE(IsOpen(edit));
    Key(kVkDown);
    Key(kVkDown);
    Key(kVkRight);
    const RCPtr<LPopupMenu> submenu = menu->GetSubmenu();
    ASSERT_TRUE(submenu);
    Key(kVkDown);
    ASSERT_EQ(menu->GetCaret(), 1);
    ASSERT_EQ(submenu->GetCaret(), 1);
    ASSERT_TRUE(submenu->HasFocus());

    Move(PointL{390, 290});
    Move(CentreOf(edit));
    EXPECT_TRUE(IsOpen(edit));
    EXPECT_EQ(Look(edit), 2);
    EXPECT_EQ(menu->GetSubmenu().Get(), submenu.Get());
    EXPECT_TRUE(submenu->IsVisible(true));
    EXPECT_TRUE(submenu->HasFocus());
    EXPECT_EQ(menu->GetCaret(), 1);
    EXPECT_EQ(submenu->GetCaret(), 1);
}

TEST_F(ComboMenu, ADragOutOfTheMenuOntoASiblingButtonOpensTheSiblingsMenuWhichTakesTheRelease)
{
    Open(u"menuBar");
    const RCPtr<ProbeComboMenu> file = Combo("file");
    const RCPtr<ProbeComboMenu> edit = Combo("edit");
    Press(CentreOf(file));
    ASSERT_TRUE(IsOpen(file));
    const RCPtr<LPopupMenu> fileMenu = file->GetPopupMenu();
    Move(RowCentre(*fileMenu, 0));
    // Back over its own button the menu keeps the drag.
    Move(CentreOf(file));
    EXPECT_EQ(window->GetCaptureControl().Get(), static_cast<LControl*>(fileMenu.Get()));
    EXPECT_TRUE(IsOpen(file));

    Move(CentreOf(edit));
    EXPECT_FALSE(IsOpen(file));
    ASSERT_TRUE(IsOpen(edit));
    const RCPtr<LPopupMenu> editMenu = edit->GetPopupMenu();
    EXPECT_EQ(window->GetCaptureControl().Get(), static_cast<LControl*>(editMenu.Get()));
    const PointL open = RowCentre(*editMenu, 0);
    Move(PointL{open.x, open.y - 2});
    Move(open);
    Release(open);
    EXPECT_EQ(commands->log, (Names{"NID_OPEN row 0"}));
    EXPECT_FALSE(IsOpen(edit));
}

// How the user ends the menu chain of a button: Enter on the current row or Escape, in the
// button's own menu or in the submenu of its second item.
struct ChainEnd
{
    const char* name;
    bool inSubmenu;
    uint32_t key;
    Names commands;
};

class ComboMenuChainEnd : public ComboMenuRig, public testing::WithParamInterface<ChainEnd>
{
};

// The menu's own closing is off: the button closes the whole chain whichever way it ends, shows
// its closed look (the pointer rests on it) and holds the keyboard, as after a choice in its own
// menu; its menu stays its part, ready to open again.
TEST_P(ComboMenuChainEnd, TheWholeChainClosesAndTheButtonTakesTheKeyboard)
{
    const ChainEnd& row = GetParam();
    Open(u"menuBar");
    const RCPtr<ProbeComboMenu> file = Combo("file");
    const RCPtr<LPopupMenu> menu = file->GetPopupMenu();
    ASSERT_EQ(menu->SetMenuDescriptor(MenuWithSubmenu()), S_OK);

    Click(CentreOf(file));
    ASSERT_TRUE(IsOpen(file));
    Key(kVkDown);
    ASSERT_EQ(menu->GetCaret(), 0);
    RCPtr<LPopupMenu> submenu;
    if (row.inSubmenu) {
        Key(kVkDown);
        Key(kVkRight);
        submenu = menu->GetSubmenu();
        ASSERT_TRUE(submenu);
        ASSERT_TRUE(submenu->HasFocus());
        ASSERT_EQ(submenu->GetCaret(), 0);
    }
    Key(row.key);
    EXPECT_EQ(commands->log, row.commands);
    EXPECT_FALSE(IsOpen(file));
    EXPECT_FALSE(menu->GetSubmenu());
    if (submenu) {
        EXPECT_FALSE(submenu->IsVisible(false));
    }
    EXPECT_EQ(Look(file), 1);
    EXPECT_EQ(window->GetFocusControl().Get(), static_cast<LControl*>(file.Get()));
    Pump();
    if (submenu) {
        EXPECT_FALSE(submenu->GetParent());
    }
    EXPECT_EQ(file->GetPopupMenu().Get(), menu.Get());
    EXPECT_FALSE(menu->IsChainClosed());
    Press(CentreOf(file));
    EXPECT_TRUE(IsOpen(file));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ComboMenuChainEnd,
    testing::Values(ChainEnd{"ChoiceInTheMenu", false, kVkReturn, Names{"NID_SAVE row 0"}},
                    ChainEnd{"ChoiceInTheSubmenu", true, kVkReturn, Names{"NID_DEEP row 0"}},
                    ChainEnd{"EscapeInTheMenu", false, kVkEscape, Names{}},
                    ChainEnd{"EscapeInTheSubmenu", true, kVkEscape, Names{}}),
    [](const testing::TestParamInfo<ChainEnd>& info) { return std::string(info.param.name); });

// The button's menu asks its owner for the items' states when it shows; a longer label makes it
// wider, and it is kept inside the top-level control at that width.
TEST_F(ComboMenu, AMenuRelabelledAsItShowsIsPlacedAtItsNewWidth)
{
    Open(u"menuBar");
    const RCPtr<ProbeComboMenu> wide = Combo("wide");
    const RCPtr<LPopupMenu> menu = wide->GetPopupMenu();
    menu->SetStateSource(wide->GetContextMenuUpdater());
    wide->relabel["NID_SAVE"] = u"Save under a name far longer than this menu is wide, and more";
    ASSERT_EQ(wide->ShowDropDown(true), S_OK);
    ASSERT_EQ(Narrow(menu->GetItemText(1)), Narrow(wide->relabel["NID_SAVE"]));
    ASSERT_GT(menu->GetRect().width, 200);
    ASSERT_LT(menu->GetRect().width, 400);
    EXPECT_EQ(menu->GetWindowOrigin().x + menu->GetRect().width, 400);
    EXPECT_EQ(menu->GetLayout()->xPosition.abs, 400 - 250 - menu->GetRect().width);
}

struct Placement
{
    const char* name;
    const char16_t* top;
    int32_t windowWidth;
    double menuWindowX;  // where the 200-wide menu starts in the window
    double menuLocalX;   // its layout position, in the button's coordinates
};

class ComboMenuPlacement : public ComboMenuRig, public testing::WithParamInterface<Placement>
{
};

TEST_P(ComboMenuPlacement, TheMenuIsKeptInsideTheTopLevelControl)
{
    const Placement& row = GetParam();
    Open(row.top, PointL{row.windowWidth, 300});
    const RCPtr<ProbeComboMenu> wide = Combo("wide");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->GetRecordedPopupX(), 0);
    ASSERT_EQ(wide->ShowDropDown(true), S_OK);
    const RCPtr<LPopupMenu> menu = wide->GetPopupMenu();
    EXPECT_EQ(menu->GetRect().width, 200);
    EXPECT_EQ(menu->GetLayout()->xPosition.abs, row.menuLocalX);
    EXPECT_EQ(menu->GetWindowOrigin().x, row.menuWindowX);
    // Closed and opened again, it lands in the same place.
    ASSERT_EQ(wide->ShowDropDown(false), S_OK);
    ASSERT_EQ(wide->ShowDropDown(true), S_OK);
    EXPECT_EQ(menu->GetLayout()->xPosition.abs, row.menuLocalX);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ComboMenuPlacement,
    testing::Values(
        // At x 250 of 400 the menu would end 50 beyond the right edge: moved 50 to the left.
        Placement{"EndingBeyondTheRightEdge", u"menuBar", 400, 200, -50},
        // The top-level control is narrower than the menu: it starts at its left edge.
        Placement{"WiderThanTheTopLevel", u"narrowBar", 150, 0, -50},
        // A top-level control of no width: the left edge, never a NaN.
        Placement{"TopLevelOfNoWidth", u"zeroBar", 0, 0, 0}),
    [](const testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

TEST_F(ComboMenu, AMenuPositionThatIsNoNumberOpensAtTheButtonsLeftEdge)
{
    Open(u"menuBar");
    const RCPtr<ProbeComboMenu> file = Combo("file");
    const RCPtr<LPopupMenu> menu = file->GetPopupMenu();
    Orv::AxisPositionSpec position;
    Orv::AxisSizeSpec size;
    menu->GetLayout()->GetAxisPlacement(0, position, size);
    position.abs = std::numeric_limits<double>::quiet_NaN();
    menu->GetLayout()->SetAxisPlacement(0, position, size);
    ASSERT_EQ(file->OnCreated(), S_OK);
    ASSERT_EQ(file->ShowDropDown(true), S_OK);
    EXPECT_EQ(menu->GetLayout()->xPosition.abs, 0);
    EXPECT_EQ(menu->GetWindowOrigin().x, 10);
}

TEST_F(ComboMenu, ADisabledButtonShowsLookThreeAndAPressOpensNothing)
{
    Open(u"menuBar");
    const RCPtr<ProbeComboMenu> file = Combo("file");
    file->SetEnabled(false);
    EXPECT_EQ(Look(file), 3);
    Move(CentreOf(file));
    Click(CentreOf(file));
    EXPECT_FALSE(IsOpen(file));
    EXPECT_EQ(Look(file), 3);
    file->SetEnabled(true);
    EXPECT_EQ(Look(file), 1);
}

TEST_F(ComboMenu, ADisabledButtonDoesNotTakeOverTheOpenMenuOfASibling)
{
    Open(u"menuBar");
    const RCPtr<ProbeComboMenu> file = Combo("file");
    const RCPtr<ProbeComboMenu> edit = Combo("edit");
    edit->SetEnabled(false);
    ASSERT_EQ(file->ShowDropDown(true), S_OK);
    ASSERT_TRUE(IsOpen(file));
    Move(CentreOf(edit));
    EXPECT_TRUE(IsOpen(file));
    EXPECT_FALSE(IsOpen(edit));
    EXPECT_EQ(Look(edit), 3);
}

class ComboMenuWithoutMenu : public ComboMenuRig, public testing::WithParamInterface<const char*>
{
};

TEST_P(ComboMenuWithoutMenu, InitializeFailsAndInputOpensNothing)
{
    Open(u"menuBar");
    const RCPtr<ProbeComboMenu> combo = Combo(GetParam());
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->initializeResult, E_FAIL);
    EXPECT_FALSE(combo->GetPopupMenu());
    Move(CentreOf(combo));
    Click(CentreOf(combo));
    Key(kVkDown);
    Key(kVkReturn);
    Press(CentreOf(combo));
    Move(PointL{CentreOf(combo).x + 30, CentreOf(combo).y + 40});
    Release(PointL{CentreOf(combo).x + 30, CentreOf(combo).y + 40});
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(combo->ShowDropDown(true), E_FAIL);
    EXPECT_FALSE(combo->IsDropDownOpen());
    // Nor does it take over a sibling's open menu.
    const RCPtr<ProbeComboMenu> file = Combo("file");
    ASSERT_EQ(file->ShowDropDown(true), S_OK);
    ASSERT_TRUE(IsOpen(file));
    Move(CentreOf(combo));
    EXPECT_TRUE(IsOpen(file));
}

INSTANTIATE_TEST_SUITE_P(Parts, ComboMenuWithoutMenu, testing::Values("noPopup", "wrongPopup"));

}  // namespace
