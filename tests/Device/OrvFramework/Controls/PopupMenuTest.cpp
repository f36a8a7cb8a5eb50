// The pop-up menu on its fixture skin under a root window with a virtual clock: the context menu
// a right click opens, rows and their heights, item states, hot-key texts, submenus and their
// timer, keys, activation and the faults around them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Application/FrameworkApp.h"
#include "ApplicationTest/StatusBarSeam.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "Controls/Label.h"
#include "Controls/StatusBar.h"
#include "PopupMenuRig.h"
#include "Renderer/Renderer.h"
#include "Renderer/Text/MeasurementRendererSource.h"
#include "System/GlobalHotKeyManager.h"
#include "win32/Input.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LMenuItemDescriptor;
using Orv::MenuItemInfo;
using Orv::RectD;
using Orv::WideString;

// Builds a menu descriptor from labels in the order given. A label of "-" becomes a separator, and
// any other label becomes an item whose key is "NID_" followed by the label. For example, {u"A",
// u"-", u"B"} gives item A (key NID_A), a separator, then item B (key NID_B). Tests that set owner
// answers for "NID_A" and similar keys rely on this naming.
RCPtr<LMenuDescriptor> Items(const std::vector<const char16_t*>& labels)
{
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    for (const char16_t* label : labels) {
        // Each entry is inserted at the current count, so every label is appended after the
        // previous one and the input order is kept.
        const uint32_t at = menu->GetItems().GetCount();
        if (WideString(label) == u"-") {
            menu->InsertSeparator(at);
        } else {
            menu->AddItem(at, label, WideString(u"NID_") + label, 1, 0);
        }
    }
    return menu;
}

class PopupMenu : public PopupMenuRig
{
};

// Shows that a menu built from the skin without a string table is filled later, by
// ShowContextMenu, and not by its Initialize.
TEST_F(PopupMenu, AContextMenuWithoutStringTableInitialisesWithOneAndNoRows)
{
    OpenMenus();
    // "other" has no strings of its own, so no context menu either; it is given one.
    const RCPtr<MenuOwner> other = Find<MenuOwner>("other");
    ASSERT_TRUE(other);
    // ShowContextMenu hands the menu its items after construction, so the rows below come from
    // this descriptor.
    ASSERT_EQ(other->ShowContextMenu(Items({u"One"})), S_OK);
    const RCPtr<ProbeMenu> menu =
        Orv::DynamicRCPtrCast<ProbeMenu>(other->FindChild(u"contextMenu"));
    ASSERT_TRUE(menu);
    // ProbeMenu stored what LPopupMenu::Initialize answered. It is 1 when there is no string
    // table, where the bareMenu test below expects S_OK.
    EXPECT_EQ(menu->initializeResult, 1);
    // Zero items at the end of Initialize shows the "One" row below arrived only afterwards.
    EXPECT_EQ(menu->itemsAfterInitialize, 0);
    EXPECT_EQ(RowTexts(*menu), (Names{"One"}));
}

// A menu without rows (never created) still keeps its items when one is relabelled: the rows
// it cannot measure yet are no reason to drop the records.
TEST(PopupMenuWithoutRows, ARelabelledItemKeepsEveryEntry)
{
    // The menu gets a null parent and is never created, so it has items but no row controls to
    // measure.
    const RCPtr<Orv::LPopupMenu> popup(new Orv::LPopupMenu(nullptr, u"menu"));
    ASSERT_GE(popup->SetMenuDescriptor(Items({u"One", u"Two"})), 0);
    ASSERT_EQ(popup->GetItemCount(), 2);
    MenuItemInfo state;
    state.enabled = 1;
    state.checked = 1;
    state.label = u"One*";
    // Changing the label of item 0 must leave item 1 in place even though no row exists to
    // re-measure.
    ASSERT_GE(popup->SetItemState(0, state), 0);
    EXPECT_EQ(Narrow(popup->GetItemText(0)), "One*");
    EXPECT_EQ(Narrow(popup->GetItemText(1)), "Two");
}

TEST_F(PopupMenu, AMenuWithAStringTableShowsTheMenuItDescribes)
{
    OpenMenus();
    // Made straight from the factory under the owner, so the menu's own string table is what fills
    // it during Initialize.
    const RCPtr<ProbeMenu> menu = Orv::DynamicRCPtrCast<ProbeMenu>(factory->CreateControl(
        factory->FindSubControlDescriptor(u"bareMenu"), RCPtr<LControl>(owner)));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->initializeResult, S_OK);
    // The separator has no text, so RowTexts gives an empty string in its place.
    EXPECT_EQ(RowTexts(*menu), (Names{"Alpha", "", "Beta"}));
    EXPECT_EQ(Narrow(menu->GetItem(0)->statusText), "First letter");
    EXPECT_EQ(Narrow(menu->GetItem(0)->key), "NID_ALPHA");
    EXPECT_EQ(menu->GetSeparatorCount(), 1);
    menu->Close();
}

TEST_F(PopupMenu, ARightClickOpensTheStringsMenuAtThePointerWithItsHotKeyAndStatusTexts)
{
    OpenMenus();
    // The menu opens at the click point (120, 70), not at the (110, 60) that OpenMenus put into
    // services.pointer, so the click sets the pointer the menu opens at.
    const RCPtr<ProbeMenu> menu = RightClickOwner(PointL{120, 70});
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->IsVisible(true));
    EXPECT_TRUE(menu->HasFocus());
    const Orv::PointD origin = menu->GetWindowOrigin();
    EXPECT_EQ(origin.x, 120);
    EXPECT_EQ(origin.y, 70);
    // Rows 2 and 3, "More" and "Wide", have sub-items. Row 4, "Check", is a leaf.
    EXPECT_EQ(RowTexts(*menu), (Names{"Go", "", "More", "Wide", "Check"}));
    const RCPtr<LMenuItemDescriptor> go = menu->GetItem(0);
    EXPECT_EQ(Narrow(go->statusText), "Goes there");
    // The owner's local key for its command.
    EXPECT_EQ(Narrow(go->furtherText), "F5");
    // The same key text appears on the row's hot-key label as well as in the item's furtherText.
    EXPECT_EQ(Narrow(RowOf(*menu, 0)->GetHotKeyLabel()->GetText()), "F5");
    // Rows with sub-items show the marked looks.
    EXPECT_TRUE(RowOf(*menu, 2)->IsMarked());
    EXPECT_FALSE(RowOf(*menu, 0)->IsMarked());
}

TEST_F(PopupMenu, TheShownCopyIgnoresLaterChangesToTheCallersDescriptor)
{
    OpenMenus();
    // The caller keeps this descriptor and changes it after the menu is shown.
    const RCPtr<LMenuDescriptor> given = Items({u"Cut", u"Copy"});
    ASSERT_EQ(owner->ShowContextMenu(given), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    // Both a relabel and an insert on the caller's copy must leave the shown rows unchanged.
    given->GetItems().GetData()[0]->label = u"Changed";
    given->AddItem(2, u"Paste", u"NID_PASTE", 1, 0);
    EXPECT_EQ(RowTexts(*menu), (Names{"Cut", "Copy"}));
    // The menu holds a descriptor object of its own, not the one it was given.
    EXPECT_NE(menu->GetMenuDescriptor().Get(), given.Get());
    // A null descriptor is refused, and the menu keeps its current items.
    EXPECT_EQ(menu->SetMenuDescriptor(nullptr), E_INVALIDARG);
}

TEST_F(PopupMenu, SeparatorsHaveTheirOwnHeightAndAreNeverCurrent)
{
    OpenMenus();
    ASSERT_EQ(owner->ShowContextMenu(Items({u"A", u"-", u"B", u"-", u"C"})), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    // Both heights come from the skin. The assertions only require 0 < separator < row.
    const int32_t separator = menu->GetSeparatorHeight();
    const int32_t row = menu->GetRowHeight();
    ASSERT_GT(separator, 0);
    ASSERT_LT(separator, row);
    EXPECT_EQ(menu->GetSeparatorCount(), 2);
    // The content height is the sum of row and separator heights. With three items and two
    // separators it is 2·s + 3·r. For example, s = 5 and r = 20 gives 70, and the client height
    // matches it.
    EXPECT_EQ(menu->GetContentHeight(), 2 * separator + 3 * row);
    EXPECT_EQ(menu->GetClientRect(-1).height, 2 * separator + 3 * row);
    // The rows lie one below the other at those heights.
    EXPECT_EQ(menu->GetItemRect(2).y, row + separator);
    EXPECT_EQ(menu->GetItemRect(4).y, 2 * row + 2 * separator);

    Move(RowCentre(*menu, 0));
    EXPECT_EQ(menu->GetCaret(), 0);
    // The pointer over the separator does not make it current. The caret stays where the previous
    // move left it.
    Move(RowCentre(*menu, 1));
    EXPECT_NE(menu->GetCaret(), 1);
    // The arrow keys skip separators. Down goes 0→2→4 and up goes 4→2, never landing on 1 or 3.
    Key(VK_DOWN);
    EXPECT_EQ(menu->GetCaret(), 2);
    Key(VK_DOWN);
    EXPECT_EQ(menu->GetCaret(), 4);
    Key(VK_UP);
    EXPECT_EQ(menu->GetCaret(), 2);
    EXPECT_FALSE(menu->IsItemSelectable(1));
    // A release over a separator activates nothing.
    Click(RowCentre(*menu, 3));
    EXPECT_TRUE(log.empty());
}

// Each placement case gives the window size and pointer position, and says on which axes the menu
// is pushed back to the window edge instead of opening at the pointer.
struct PlacementCase
{
    const char* name;
    PointL window;
    PointL pointer;
    bool endsAtRight;   // x = window width - menu width
    bool endsAtBottom;  // y = window height - menu height
};

class PopupMenuPlacement : public PopupMenuRig, public ::testing::WithParamInterface<PlacementCase>
{
};

TEST_P(PopupMenuPlacement, TheMenuEndsAtTheWindowEdgeAndNeverAtANegativePosition)
{
    // The suite name makes GetParam return the case for this instantiation. Its name field becomes
    // the test's suffix.
    const PlacementCase& row = GetParam();
    OpenMenus(row.window);
    // This overrides the default pointer that OpenMenus set, because the menu opens at
    // services.pointer.
    services.pointer = row.pointer;
    ASSERT_EQ(owner->ShowContextMenu(Items({u"One", u"Two", u"Three"})), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    const Orv::PointD origin = menu->GetWindowOrigin();
    const RectD& box = menu->GetRect();
    // If the window is smaller than the menu this value is negative. The expected origin below
    // clamps it with max(..., 0).
    const double right = row.window.x - box.width;
    const double bottom = row.window.y - box.height;
    // On each axis the origin is either the pointer position or the clamped far edge. Both axes
    // must also end up non-negative.
    EXPECT_EQ(origin.x, row.endsAtRight ? std::max(right, 0.0) : row.pointer.x);
    EXPECT_EQ(origin.y, row.endsAtBottom ? std::max(bottom, 0.0) : row.pointer.y);
    EXPECT_GE(origin.x, 0);
    EXPECT_GE(origin.y, 0);
}

// At (30, 40) the three rows fit, so the menu opens at the pointer. At (399, 299) it is pushed
// back on both axes. At (395, 10) it is pushed back only horizontally, since three rows fit below
// y = 10 in a 300-pixel window. In a 20×20 window both axes clamp to 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, PopupMenuPlacement,
    ::testing::Values(PlacementCase{"AtThePointer", {400, 300}, {30, 40}, false, false},
                      PlacementCase{"BottomRightCorner", {400, 300}, {399, 299}, true, true},
                      PlacementCase{"RightEdgeOnly", {400, 300}, {395, 10}, true, false},
                      PlacementCase{"WindowSmallerThanTheMenu", {20, 20}, {15, 15}, true, true}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
        return std::string(info.param.name);
    });

// Each case gives the pointer x that places the main menu, the row whose submenu opens, and the
// side the submenu is expected on.
struct SubmenuSideCase
{
    const char* name;
    int32_t pointerX;
    int32_t row;  // 2 "More" (narrow), 3 "Wide" (wider than the window leaves)
    const char* side;
};

class PopupMenuSubmenuSide : public PopupMenuRig,
                             public ::testing::WithParamInterface<SubmenuSideCase>
{
};

TEST_P(PopupMenuSubmenuSide, ASubmenuThatDoesNotFitOpensToTheLeftUnlessThatLeavesTheWindow)
{
    const SubmenuSideCase& row = GetParam();
    OpenMenus();
    // The pointer's x decides where the main menu opens. At x = 395 it ends at the right edge,
    // which leaves no room for the submenu on that side.
    services.pointer = PointL{row.pointerX, 20};
    ASSERT_EQ(owner->ShowContextMenu(owner->GetContextMenu()), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    // OpenSubmenu is called directly, so no hover timer is involved.
    ASSERT_EQ(menu->OpenSubmenu(row.row), S_OK);
    const RCPtr<LPopupMenu> submenu = menu->GetSubmenu();
    ASSERT_TRUE(submenu);
    EXPECT_TRUE(submenu->IsVisible(true));
    const RectD rowBox = menu->GetItemRect(row.row);
    const RectD& box = submenu->GetRect();
    // The submenu's rect is compared with the row's rect. "right" means it starts at the row's
    // right edge, truncated to whole pixels. "left" means its x is minus its own width, so it ends
    // where the menu begins. Anything else is reported as "elsewhere".
    const std::string side = box.x == std::trunc(rowBox.x + rowBox.width) ? "right"
                             : box.x == -box.width                        ? "left"
                                                                          : "elsewhere";
    EXPECT_EQ(side, row.side);
    // Whatever the side, the submenu's top lines up with the row's top, truncated.
    EXPECT_EQ(box.y, std::trunc(rowBox.y));
}

// Row 2 fits to the right when the menu is at x = 0 and flips left when the menu is at the right
// edge. Row 3's submenu is wide enough that opening left would leave the window, so it stays
// right.
INSTANTIATE_TEST_SUITE_P(
    Rows, PopupMenuSubmenuSide,
    ::testing::Values(SubmenuSideCase{"FitsToTheRight", 0, 2, "right"},
                      SubmenuSideCase{"FlipsLeftAtTheRightEdge", 395, 2, "left"},
                      SubmenuSideCase{"RightAgainWhenTheLeftLeavesTheWindow", 0, 3, "right"}),
    [](const ::testing::TestParamInfo<SubmenuSideCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(PopupMenu, ASubmenuNearTheBottomIsMovedUpInsideTheWindow)
{
    // The window is only 120 pixels high. With the pointer at y = 110, the menu must be pushed up
    // to end at the bottom edge.
    OpenMenus(PointL{400, 120});
    services.pointer = PointL{10, 110};
    const RCPtr<LMenuDescriptor> given = Items({u"A", u"B", u"Sub"});
    LMenuItemDescriptor& sub = *given->GetItems().GetData()[2];
    // Five sub-items, each appended at the end, make the submenu taller than the space left below
    // row 2.
    for (uint32_t index = 0; index < 5; ++index) {
        sub.AddItem(index, u"Deep", u"NID_DEEP", 1, 0);
    }
    ASSERT_EQ(owner->ShowContextMenu(given), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    // The menu itself ends at the bottom edge.
    EXPECT_EQ(menu->GetWindowOrigin().y + menu->GetRect().height, 120);
    ASSERT_EQ(menu->OpenSubmenu(2), S_OK);
    const RCPtr<LPopupMenu> submenu = menu->GetSubmenu();
    ASSERT_TRUE(submenu);
    // This precondition makes sure the submenu would overflow the bottom if it were placed at its
    // row's top.
    ASSERT_GT(submenu->GetRect().height, menu->GetRect().height - menu->GetItemRect(2).y);
    // The submenu is moved up so that it ends exactly at the window's bottom, without going above
    // 0.
    EXPECT_EQ(submenu->GetWindowOrigin().y + submenu->GetRect().height, 120);
    EXPECT_GE(submenu->GetWindowOrigin().y, 0);
}

TEST_F(PopupMenu, TheSubmenuTimerRunsOnThePumpOnlyWhileThePointerIsInTheRow)
{
    OpenMenus();
    const RCPtr<ProbeMenu> menu = RightClickOwner(PointL{110, 60});
    ASSERT_TRUE(menu);
    // Keyboard moves onto a row with sub-items start nothing.
    Key(VK_DOWN);
    Key(VK_DOWN);
    ASSERT_EQ(menu->GetCaret(), 2);
    EXPECT_FALSE(menu->IsTimerActive());
    // Even half a second of pumping opens nothing while the timer is off.
    PumpFor(500);
    EXPECT_FALSE(menu->GetSubmenu());

    // The pointer resting on the row opens its submenu once 250 ms have passed.
    Move(RowCentre(*menu, 3));
    ASSERT_EQ(menu->GetCaret(), 3);
    EXPECT_TRUE(menu->IsTimerActive());
    // 231 ms in 33 ms steps is seven ticks, still under the 250 ms delay, so no submenu yet.
    PumpFor(231, 33);
    EXPECT_FALSE(menu->GetSubmenu());
    // Two more ticks bring the total to 297 ms, past 250, so the submenu of row 3 ("Wide") opens
    // and the timer stops.
    PumpFor(66, 33);
    ASSERT_TRUE(menu->GetSubmenu());
    EXPECT_EQ(Narrow(menu->GetSubmenuItem()->label), "Wide");
    EXPECT_FALSE(menu->IsTimerActive());
    // The timer runs on the pump, and no idle request is left behind once it fires.
    EXPECT_EQ(menu->GetIdleRequestCount(), 0);

    // A leaf hovered while a submenu is open closes it 250 ms later.
    Move(RowCentre(*menu, 4));
    // Hovering leaf row 4 restarts the timer. The submenu stays open until the timer fires.
    EXPECT_TRUE(menu->IsTimerActive());
    EXPECT_TRUE(menu->GetSubmenu());
    // After 297 ms the submenu is closed, and only the submenu: the main menu is still visible.
    PumpFor(297, 33);
    EXPECT_FALSE(menu->GetSubmenu());
    EXPECT_TRUE(menu->IsVisible(true));
}

TEST_F(PopupMenu, EscapeInASubmenuClosesTheChainAndLeftOnlyTheSubmenu)
{
    OpenMenus();
    RCPtr<ProbeMenu> menu = RightClickOwner(PointL{110, 60});
    ASSERT_TRUE(menu);
    // Hovering row 2 then pressing VK_RIGHT opens its submenu at once, without waiting for the
    // timer, and gives it the focus with its first row current.
    Move(RowCentre(*menu, 2));
    Key(VK_RIGHT);
    RCPtr<LPopupMenu> submenu = menu->GetSubmenu();
    ASSERT_TRUE(submenu);
    EXPECT_TRUE(submenu->HasFocus());
    EXPECT_EQ(submenu->GetCaret(), 0);
    // VK_LEFT closes only the submenu and hands the focus back to the parent menu.
    Key(VK_LEFT);
    EXPECT_FALSE(menu->GetSubmenu());
    EXPECT_FALSE(submenu->IsVisible(false));
    EXPECT_TRUE(menu->IsVisible(true));
    EXPECT_TRUE(menu->HasFocus());
    // The closed submenu is detached from the tree only once the pump runs. The main menu stays as
    // the owner's child.
    Pump();
    EXPECT_FALSE(submenu->GetParent());
    EXPECT_TRUE(Menu());

    Key(VK_RIGHT);
    submenu = menu->GetSubmenu();
    ASSERT_TRUE(submenu);
    // Escape in the submenu closes the whole chain. Both menus are hidden, and the owner gets the
    // focus back.
    Key(VK_ESCAPE);
    EXPECT_TRUE(menu->IsChainClosed());
    EXPECT_FALSE(menu->IsVisible(false));
    EXPECT_FALSE(submenu->IsVisible(false));
    // The keyboard is the owner's again.
    EXPECT_EQ(window->GetFocusControl().Get(), static_cast<LControl*>(owner.Get()));
    // After the pump the menu is gone from the owner. Since nothing was activated, no command was
    // logged.
    Pump();
    EXPECT_FALSE(Menu());
    EXPECT_TRUE(log.empty());
}

TEST_F(PopupMenu, ActivationSendsItsNotificationThenTheCommandWithMenuAndRowThenCloses)
{
    OpenMenus();
    const RCPtr<ProbeMenu> menu = RightClickOwner(PointL{110, 60});
    ASSERT_TRUE(menu);
    // The recorder writes into the same log as the owner, so the order of the menu's notification
    // and the owner's command can be read from that log.
    const RCPtr<SequenceRecorder> sequence(new SequenceRecorder(log));
    ASSERT_NE(
        sequence->Register(RCPtr<Orv::LNotificationDistributor>(menu), u"NID_ITEM_ACTIVATED", 0),
        nullptr);
    bool visibleAtCommand = true;
    // This records the menu's visibility at the moment the command arrives. False means the menu
    // was hidden before the command was delivered.
    owner->onCommand = [&] { visibleAtCommand = menu->IsVisible(false); };
    Click(RowCentre(*menu, 4));
    ASSERT_GE(log.size(), 2u);
    // The menu's own NID_ITEM_ACTIVATED comes first, sent from the control named "contextMenu".
    // The owner's command follows, carrying the row index 4.
    EXPECT_EQ(log[0], "contextMenu:NID_ITEM_ACTIVATED");
    EXPECT_EQ(log[1], "command NID_CHECK row 4");
    ASSERT_EQ(owner->commandMenus.size(), 1u);
    // The command's parameter carries the menu's own copy of the descriptor, not the one the owner
    // supplied.
    EXPECT_EQ(owner->commandMenus[0].Get(), menu->GetMenuDescriptor().Get());
    EXPECT_FALSE(visibleAtCommand);
    EXPECT_TRUE(menu->IsChainClosed());
    // The recorder is unregistered before the pump removes the menu.
    sequence->UnregisterAll();
    Pump();
    EXPECT_FALSE(Menu());
}

TEST_F(PopupMenu, ActivatingAnItemWithSubItemsKeepsTheMenuAndItsSubmenuOpen)
{
    OpenMenus();
    const RCPtr<ProbeMenu> menu = RightClickOwner(PointL{110, 60});
    ASSERT_TRUE(menu);
    // A click on a row with sub-items opens its submenu immediately and makes the submenu's first
    // row current, without running any command.
    Click(RowCentre(*menu, 2));
    ASSERT_TRUE(menu->GetSubmenu());
    EXPECT_TRUE(menu->IsVisible(true));
    EXPECT_TRUE(menu->GetSubmenu()->IsVisible(true));
    EXPECT_EQ(menu->GetSubmenu()->GetCaret(), 0);
    // Enter on the same row leaves the open submenu as it is.
    const LPopupMenu* opened = menu->GetSubmenu().Get();
    // Focus goes back to the parent menu. The same submenu object stays open, and no command is
    // logged.
    menu->SetFocus(true);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(menu->GetSubmenu().Get(), opened);

    // The submenu's leaf runs the command and closes the whole chain.
    const RCPtr<LPopupMenu> submenu = menu->GetSubmenu();
    // A click on the submenu's row 1 sends NID_DEEPER with that submenu row index. No recorder is
    // registered, so only the owner's entry appears.
    Click(RowCentre(*submenu, 1));
    EXPECT_EQ(log, (std::vector<std::string>{"command NID_DEEPER row 1"}));
    // The leaf's command closes the main menu as well as the submenu, and the pump then removes
    // them.
    EXPECT_TRUE(menu->IsChainClosed());
    Pump();
    EXPECT_FALSE(Menu());
}

TEST_F(PopupMenu, ACommandThatClosesTheMenusOwnerLeavesNothingDangling)
{
    OpenMenus();
    ASSERT_EQ(owner->ShowContextMenu(owner->GetContextMenu()), S_OK);
    // Only the tree holds the menu and its owner: the owner closes itself (and the menu with
    // it) while the menu runs the command. The command arrives once, the menu finishes its
    // steps on live objects (the address sanitizer watches), and both are gone afterwards.
    ProbeMenu* menu = Menu().Get();
    ASSERT_NE(menu, nullptr);
    // The window's focus would hold them too: it goes to another control first.
    menu->SetAutoClose(false);
    const RCPtr<MenuOwner> other = Find<MenuOwner>("other");
    // "other" is made focusable so it can take the focus away from the menu and the owner.
    other->SetNotFocusable(false);
    ASSERT_GE(other->SetFocus(true), 0);
    ASSERT_EQ(window->GetFocusControl().Get(), other.Get());
    // The lambda captures a raw pointer, so it does not add a reference. That leaves the tree as
    // the only holder once `owner` is cleared below.
    MenuOwner* raw = owner.Get();
    owner->onCommand = [raw] { raw->Close(); };
    owner = nullptr;
    // This live control count is compared after the pump to show the owner and the menu were
    // really released.
    const int32_t before = LControl::GetLiveCount();
    // ExecuteItem is called directly, with no row clicked, so the command carries row -1.
    EXPECT_EQ(menu->ExecuteItem(menu->GetItem(0)), S_OK);
    Pump();
    EXPECT_EQ(log, (std::vector<std::string>{"command NID_GO row -1"}));
    // The owner closed itself inside its command handler, and the pump removed it from the root.
    EXPECT_FALSE(root->FindChild(u"owner"));
    EXPECT_LT(LControl::GetLiveCount(), before);
}

// Each case gives the row to set, the state record to apply, the expected result, and the item's
// enabled and checked flags afterwards.
struct StateCase
{
    const char* name;
    int32_t row;
    MenuItemInfo state;
    Orv::ORVRESULT expected;
    uint8_t enabledAfter;
    uint8_t checkedAfter;
};

class PopupMenuItemState : public PopupMenuRig, public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(PopupMenuItemState, TheRecordAppliesWhereTheItemTakesIt)
{
    const StateCase& row = GetParam();
    OpenMenus();
    ASSERT_EQ(owner->ShowContextMenu(owner->GetContextMenu()), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->SetItemState(row.row, row.state), row.expected);
    // Out-of-range rows have no item, so for them only the checked count is verified below.
    if (const RCPtr<LMenuItemDescriptor> item = menu->GetItem(row.row)) {
        EXPECT_EQ(item->enabled, row.enabledAfter);
        EXPECT_EQ(item->checked, row.checkedAfter);
        // The check mark is the checked list's entry flag, counted, and on the row's check box.
        EXPECT_EQ(menu->IsItemChecked(row.row), row.checkedAfter != 0);
        // The check box's value position is 1.0 when checked and 0.0 when not.
        EXPECT_EQ(RowOf(*menu, row.row)->GetCheckBox()->GetValuePosition(),
                  row.checkedAfter != 0 ? 1.0 : 0.0);
    }
    // The checked count can only be 0 or 1 here, because at most the one set row can end up
    // checked.
    EXPECT_EQ(menu->GetCheckedCount(), row.checkedAfter != 0 ? 1 : 0);
}

// Builds a MenuItemInfo from an enabled flag, a checked flag and a label.
MenuItemInfo State(uint8_t enabled, uint8_t checked, const char16_t* label)
{
    MenuItemInfo info;
    info.enabled = enabled;
    info.checked = checked;
    info.label = label;
    return info;
}

// The strings menu has five items, 0 to 4, so -1 and 5 are both E_INVALIDARG. A record equal to
// the current state answers 1 rather than S_OK. A separator accepts the record but keeps enabled 1
// and checked 0. An item with sub-items takes the disable but never the check.
INSTANTIATE_TEST_SUITE_P(
    Rows, PopupMenuItemState,
    ::testing::Values(StateCase{"NegativeRow", -1, State(1, 0, u"Go"), E_INVALIDARG, 0, 0},
                      StateCase{"PastTheEnd", 5, State(1, 0, u"Go"), E_INVALIDARG, 0, 0},
                      StateCase{"Unchanged", 0, State(1, 0, u"Go"), 1, 1, 0},
                      StateCase{"DisabledAndChecked", 0, State(0, 1, u"Go"), S_OK, 0, 1},
                      StateCase{"SeparatorKeepsItsFlags", 1, State(0, 1, u""), S_OK, 1, 0},
                      StateCase{"SubmenuIsNeverChecked", 2, State(0, 1, u"More"), S_OK, 0, 0}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// Each row: which items of a five-item menu are checked, then which the menu shows next.
struct CheckMarkCase
{
    const char* name;
    // Five flags, one for each item A to E.
    std::vector<bool> first;
    std::vector<bool> second;
};

class PopupMenuCheckMarks : public PopupMenuRig, public ::testing::WithParamInterface<CheckMarkCase>
{
protected:
    // Builds the five-item menu A to E and copies each flag into its item's checked field as 1 or
    // 0.
    static RCPtr<LMenuDescriptor> Checked(const std::vector<bool>& flags)
    {
        const RCPtr<LMenuDescriptor> menu = Items({u"A", u"B", u"C", u"D", u"E"});
        for (uint32_t index = 0; index < flags.size(); ++index) {
            menu->GetItems().GetData()[index]->checked = flags[index] ? 1 : 0;
        }
        return menu;
    }

    // Entry flags, count, check-box values and looks all follow the items.
    static void ExpectShows(LPopupMenu& menu, const std::vector<bool>& flags)
    {
        int32_t count = 0;
        for (uint32_t index = 0; index < flags.size(); ++index) {
            SCOPED_TRACE("item " + std::to_string(index));
            const int32_t entry = static_cast<int32_t>(index);
            EXPECT_EQ(menu.IsItemChecked(entry), flags[index]);
            const RCPtr<LControl> box = RowOf(menu, entry)->GetCheckBox();
            ASSERT_TRUE(box);
            EXPECT_EQ(box->GetValuePosition(), flags[index] ? 1.0 : 0.0);
            // Look index 7 is the box's checked look and 0 its unchecked one, as the skin is used
            // in these tests.
            EXPECT_EQ(box->FirstVisibleLookIndex(), flags[index] ? 7 : 0);
            count += flags[index] ? 1 : 0;
        }
        EXPECT_EQ(menu.GetCheckedCount(), count);
    }
};

TEST_P(PopupMenuCheckMarks, TheItemsCheckMarksAreTheCheckedListsEntries)
{
    const CheckMarkCase& row = GetParam();
    OpenMenus();
    services.pointer = PointL{10, 10};
    ASSERT_EQ(owner->ShowContextMenu(Checked(row.first)), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    {
        SCOPED_TRACE("first");
        ExpectShows(*menu, row.first);
    }
    // Replacing the descriptor on the open menu must bring every row's flags and looks in line
    // with the new items, including rows that go from checked to unchecked.
    ASSERT_EQ(menu->SetMenuDescriptor(Checked(row.second)), S_OK);
    {
        SCOPED_TRACE("second");
        ExpectShows(*menu, row.second);
    }
}

// The cases cover all-clear to some checked, all checked to none, and a partly overlapping change
// where items B and E switch while D stays checked.
INSTANTIATE_TEST_SUITE_P(Rows, PopupMenuCheckMarks,
                         ::testing::Values(CheckMarkCase{"NoneThenSome",
                                                         {false, false, false, false, false},
                                                         {true, false, true, false, false}},
                                           CheckMarkCase{"AllThenNone",
                                                         {true, true, true, true, true},
                                                         {false, false, false, false, false}},
                                           CheckMarkCase{"SomeThenOthers",
                                                         {false, true, false, true, false},
                                                         {true, false, false, true, true}}),
                         [](const ::testing::TestParamInfo<CheckMarkCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PopupMenu, ACheckBoxValueChangeReachesTheMenuAsTheCheckedListsChange)
{
    OpenMenus();
    services.pointer = PointL{10, 10};
    ASSERT_EQ(owner->ShowContextMenu(Items({u"A", u"B", u"C"})), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    const RCPtr<SequenceRecorder> sequence(new SequenceRecorder(log));
    ASSERT_NE(
        sequence->Register(RCPtr<Orv::LNotificationDistributor>(menu), u"NID_ITEM_CHECK_CHANGE", 0),
        nullptr);
    // The menu's own notification level does not take the check box's value change: it goes on
    // to the checked list's, which follows it.
    RowOf(*menu, 1)->GetCheckBox()->SetValue(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"contextMenu:NID_ITEM_CHECK_CHANGE"}));
    EXPECT_TRUE(menu->IsItemChecked(1));
    EXPECT_EQ(menu->GetCheckedCount(), 1);
    EXPECT_EQ(menu->GetCaret(), 1);
    // A value the menu writes itself is no change of the user's.
    log.clear();
    // Checking through SetItemState raises no change notification, but the checked count still
    // goes from 1 to 2.
    ASSERT_EQ(menu->SetItemState(2, State(1, 1, u"C")), S_OK);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(menu->GetCheckedCount(), 2);
    sequence->UnregisterAll();
}

// Each row: whether the owner relabels the items at the showing, whether the menu is visible when
// it is given its items, whether an idle pass comes before the showing, and how many rows are
// measured once it has its items, after the idle pass and after the showing.
struct MeasureCase
{
    // Each case sets whether the owner relabels items, whether the menu is visible before it gets
    // its items, and whether an idle pass runs before it is shown. It then gives the ProbeMenu
    // measure counts expected after setting the items, after the idle pass and after showing.
    const char* name;
    bool relabel;
    bool shownFirst;
    bool idleFirst;
    int32_t measuredAtSet;
    int32_t measuredAfterIdle;
    int32_t measuredAfterShowing;
};

class PopupMenuMeasuring : public PopupMenuRig, public ::testing::WithParamInterface<MeasureCase>
{
};

TEST_P(PopupMenuMeasuring, RowsAreMeasuredOnceWhenTheMenuIsShown)
{
    const MeasureCase& row = GetParam();
    OpenMenus();
    // Each answer appends " relabelled" to the label of the item whose key is NID_A to NID_D, and
    // those keys come from Items. The owner's answers only apply when the menu asks for state.
    if (row.relabel) {
        for (const char* key : {"NID_A", "NID_B", "NID_C", "NID_D"}) {
            owner->answers[key] = [](MenuItemInfo& state) {
                state.label = state.label + u" relabelled";
            };
        }
    }
    // The menu is made directly from the factory, so it starts hidden and is not opened by
    // ShowContextMenu.
    const RCPtr<ProbeMenu> menu = Orv::DynamicRCPtrCast<ProbeMenu>(factory->CreateControl(
        factory->FindSubControlDescriptor(u"contextMenu"), RCPtr<LControl>(owner)));
    ASSERT_TRUE(menu);
    if (row.shownFirst) {
        menu->SetVisible(true);
    }
    // The counter is reset, so only measurements caused by SetMenuDescriptor and later steps are
    // counted.
    menu->measured = 0;
    ASSERT_EQ(menu->SetMenuDescriptor(Items({u"A", u"B", u"C", u"D"})), S_OK);
    EXPECT_EQ(menu->measured, row.measuredAtSet);
    if (row.idleFirst) {
        Pump();
        EXPECT_EQ(menu->measured, row.measuredAfterIdle);
        // Measured while hidden: whoever places it before showing it finds its width.
        int32_t widest = 0;
        for (int32_t index = 0; index < 4; ++index) {
            // These calls go through ProbeMenu and add 4 to `measured` themselves.
            widest = std::max(widest, menu->MeasureRowWidth(index));
        }
        EXPECT_EQ(menu->GetWidestItemWidth(), widest);
        // This undoes the four measurements the test just made, so the count after showing
        // reflects only the menu's own work.
        menu->measured = row.measuredAfterIdle;
    }
    menu->SetVisible(true);
    // Hidden menus measure nothing at SetMenuDescriptor and 4 rows when shown. A menu already
    // visible measures its 4 rows at once. A hidden menu given an idle pass measures 4 rows then.
    // If the owner relabels at the showing after that, all 4 are measured again, 4 + 4 = 8.
    EXPECT_EQ(menu->measured, row.measuredAfterShowing);
    Pump();
    // A later pump measures nothing more and leaves no idle request pending.
    EXPECT_EQ(menu->measured, row.measuredAfterShowing);
    EXPECT_EQ(menu->GetIdleRequestCount(), 0);
    // Whenever it was measured, the width is the widest row's.
    const std::string last = row.relabel ? "D relabelled" : "D";
    EXPECT_EQ(Narrow(menu->GetItemText(3)), last);
    int32_t widest = 0;
    for (int32_t index = 0; index < 4; ++index) {
        widest = std::max(widest, menu->MeasureRowWidth(index));
    }
    EXPECT_EQ(menu->GetWidestItemWidth(), widest);
    // The skin's 60 pixels are the least width.
    EXPECT_EQ(menu->GetClientRect(-1).width, std::max(widest, 60));
    menu->Close();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PopupMenuMeasuring,
    ::testing::Values(MeasureCase{"HiddenThenShown", false, false, false, 0, 0, 4},
                      MeasureCase{"HiddenThenShownAndRelabelled", true, false, false, 0, 0, 4},
                      MeasureCase{"GivenWhileShown", false, true, false, 4, 4, 4},
                      MeasureCase{"HiddenMeasuredAtTheNextIdlePass", false, false, true, 0, 4, 4},
                      MeasureCase{"HiddenMeasuredAtIdleThenRelabelled", true, false, true, 0, 4,
                                  8}),
    [](const ::testing::TestParamInfo<MeasureCase>& info) { return std::string(info.param.name); });

TEST_F(PopupMenu, AMenuWhoseOwnerLengthensItsLabelsAtTheOpeningStillEndsInsideTheWindow)
{
    OpenMenus();
    // At x = 330 in a 400-wide window, only 70 pixels remain to the right of the pointer.
    services.pointer = PointL{330, 20};
    owner->answers["NID_A"] = [](MenuItemInfo& state) {
        state.label = u"A label far longer than the one the menu was given";
    };
    ASSERT_EQ(owner->ShowContextMenu(Items({u"A", u"B"})), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    // The owner's longer label makes the menu wider than those 70 pixels.
    ASSERT_GT(menu->GetRect().width, 400 - 330);
    // Placed at the size the owner's answers gave it.
    EXPECT_EQ(menu->GetWindowOrigin().x + menu->GetRect().width, 400);
    EXPECT_EQ(menu->GetWindowOrigin().y, 20);
}

TEST_F(PopupMenu, TheRowsCheckBoxButtonsShowTheLooksTheMenuChoosesNeverTheirOwn)
{
    OpenMenus();
    // "buttonMenu" is a skin menu whose rows use buttons as check boxes.
    const RCPtr<ProbeMenu> menu = Orv::DynamicRCPtrCast<ProbeMenu>(factory->CreateControl(
        factory->FindSubControlDescriptor(u"buttonMenu"), RCPtr<LControl>(owner)));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->GetCheckBoxesLookFromRow());
    const RCPtr<LMenuDescriptor> items = Items({u"A", u"B", u"C"});
    items->GetItems().GetData()[0]->checked = 1;
    ASSERT_EQ(menu->SetMenuDescriptor(items), S_OK);
    services.pointer = PointL{10, 10};
    ASSERT_EQ(menu->Open(), S_OK);
    auto button = [&](int32_t index) {
        return Orv::DynamicRCPtrCast<Orv::LButton>(RowOf(*menu, index)->GetCheckBox());
    };
    // Every row, also those made after the menu was initialised, hands its box's look to the
    // menu.
    ASSERT_GE(menu->GetRowCount(), 3u);
    for (int32_t index = 0; index < 3; ++index) {
        ASSERT_TRUE(button(index));
        EXPECT_TRUE(button(index)->externalLook);
    }
    // The hovered checked row's box shows the menu's checked-and-hovered look although the box
    // itself is not hovered; the button's own look rule would pick its plain checked look.
    Move(RowCentre(*menu, 0));
    ASSERT_EQ(menu->GetCaret(), 0);
    // Look 8 is shown on the hovered, checked row's button. It must survive the button's own
    // UpdateLook, so the menu's choice of look is not overridden.
    EXPECT_EQ(button(0)->FirstVisibleLookIndex(), 8);
    button(0)->UpdateLook();
    EXPECT_EQ(button(0)->FirstVisibleLookIndex(), 8);
    // Row 1 is neither checked nor current, so its button keeps look 0.
    EXPECT_EQ(button(1)->FirstVisibleLookIndex(), 0);
    menu->Close();
}

TEST_F(PopupMenu, TheOwnerAnswersForEveryLeafAndAllLabelsChangedRebuildTheRowsOnce)
{
    OpenMenus();
    // `labels` holds c_str pointers into `names`. `names` is filled completely in the first loop,
    // before any pointer is taken, so no reallocation can leave those pointers dangling.
    std::vector<const char16_t*> labels;
    std::vector<std::u16string> names;
    for (int index = 0; index < 30; ++index) {
        names.push_back(u"Item" + std::u16string(1, static_cast<char16_t>(u'A' + index)));
    }
    for (const std::u16string& name : names) {
        labels.push_back(name.c_str());
        // Every item's answer appends "!" to its label, so every label changes at the opening.
        owner->answers["NID_" + Narrow(WideString(name.c_str()))] = [](MenuItemInfo& state) {
            state.label = state.label + u"!";
        };
    }
    // ItemA's answer is replaced by one that disables and checks it without touching the label,
    // which is why it reads "ItemA" below.
    owner->answers["NID_ItemA"] = [](MenuItemInfo& state) {
        state.enabled = 0;
        state.checked = 1;
    };
    services.pointer = PointL{10, 10};
    const RCPtr<LMenuDescriptor> given = Items(labels);
    // Hidden, filled and measured once; the opening asks and rebuilds once more.
    ASSERT_EQ(owner->ShowContextMenu(given), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    // The owner is asked exactly once per leaf: 30 queries for 30 items.
    EXPECT_EQ(owner->queries, 30);
    // Measuring stays within two passes over the 30 rows plus 4.
    EXPECT_LE(menu->measured, 2 * 30 + 4);
    EXPECT_EQ(Narrow(menu->GetItemText(1)), "ItemB!");
    EXPECT_EQ(Narrow(menu->GetItemText(0)), "ItemA");
    // The disabled item is not selectable, its row is disabled, and its box shows the checked look
    // 7.
    EXPECT_FALSE(menu->IsItemSelectable(0));
    EXPECT_FALSE(RowOf(*menu, 0)->IsEnabled(false));
    const RCPtr<LControl> box = RowOf(*menu, 0)->GetCheckBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->FirstVisibleLookIndex(), 7);
    EXPECT_EQ(RowOf(*menu, 1)->GetCheckBox()->FirstVisibleLookIndex(), 0);
    // The caller's descriptor is not touched by the answers.
    EXPECT_EQ(Narrow(given->GetItems().GetData()[1]->label), "ItemB");
}

struct HotKeyCase
{
    const char* name;
    // Which receiver, if any, the menu's notifications are sent to before the hot-key texts are
    // filled.
    int target;  // 0 none (the owner), 1 the window's posting receiver, 2 another receiver
    const char* expected;
};

class PopupMenuHotKeys : public PopupMenuRig, public ::testing::WithParamInterface<HotKeyCase>
{
};

class Receiver : public Orv::LNotificationClient
{
};

TEST_P(PopupMenuHotKeys, TheCommandTargetChoosesWhereTheKeyTextComesFrom)
{
    const HotKeyCase& row = GetParam();
    OpenMenus();
    // The window gets Ctrl+G and the application-wide table gets F7, both bound to NID_GO, so the
    // source of the key text can be told from which text appears.
    ASSERT_EQ(window->GetHotKeys()->GetHotKeys().AddHotKey(Orv::KeyCode::Parse(u"Ctrl+VKEY_G"),
                                                           u"NID_GO"),
              0);
    Orv::HotKeyTable& global = application->GetHotKeyManager()->GetHotKeys();
    ASSERT_EQ(global.AddHotKey(Orv::KeyCode::Parse(u"VKEY_F7"), u"NID_GO"), 0);
    const RCPtr<LControl> created = factory->CreateControl(
        factory->FindSubControlDescriptor(u"contextMenu"), RCPtr<LControl>(owner));
    const RCPtr<ProbeMenu> menu = Orv::DynamicRCPtrCast<ProbeMenu>(created);
    ASSERT_TRUE(menu);
    const RCPtr<Receiver> other(new Receiver());
    if (row.target == 1) {
        ASSERT_EQ(menu->SetNotificationTarget(
                      RCPtr<Orv::LNotificationReceiver>(window->GetPostingReceiver())),
                  S_OK);
    } else if (row.target == 2) {
        ASSERT_EQ(menu->SetNotificationTarget(RCPtr<Orv::LNotificationReceiver>(other)), S_OK);
    }
    // A second target is accepted only while none has been set. Once one is set, another is
    // refused with E_FAIL, and null is always E_INVALIDARG.
    EXPECT_EQ(menu->SetNotificationTarget(RCPtr<Orv::LNotificationReceiver>(other)),
              row.target == 0 ? S_OK : E_FAIL);
    EXPECT_EQ(menu->SetNotificationTarget(nullptr), E_INVALIDARG);
    if (row.target == 0) {
        // Set back: the owner is the target of the rows below.
        menu->Close();
        return;
    }
    // Setting the descriptor again fills the key texts for the chosen target. The window's posting
    // receiver gives the window's Ctrl+G, and any other receiver gives the global F7.
    ASSERT_EQ(menu->SetMenuDescriptor(owner->GetContextMenu()), S_OK);
    EXPECT_EQ(Narrow(menu->GetItem(0)->furtherText), row.expected);
    // Removes the entries this test added to the application's hot-key table.
    global.RemoveAll();
    menu->Close();
}

INSTANTIATE_TEST_SUITE_P(Rows, PopupMenuHotKeys,
                         ::testing::Values(HotKeyCase{"TargetsRefusedTwice", 0, ""},
                                           HotKeyCase{"PostingReceiverOfTheWindow", 1, "Ctrl+G"},
                                           HotKeyCase{"AnyOtherTarget", 2, "F7"}),
                         [](const ::testing::TestParamInfo<HotKeyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PopupMenu, AContextMenuShowsTheOwnersLocalKeyThenTheWindowsThenTheGlobalOne)
{
    OpenMenus();
    // These keys are added before the menu is shown, so the key texts the menu fills at the
    // showing can use them.
    window->GetHotKeys()->GetHotKeys().AddHotKey(Orv::KeyCode::Parse(u"Ctrl+VKEY_G"), u"NID_GO");
    window->GetHotKeys()->GetHotKeys().AddHotKey(Orv::KeyCode::Parse(u"Ctrl+VKEY_K"), u"NID_CHECK");
    Orv::HotKeyTable& global = application->GetHotKeyManager()->GetHotKeys();
    global.AddHotKey(Orv::KeyCode::Parse(u"VKEY_F7"), u"NID_GO");
    global.AddHotKey(Orv::KeyCode::Parse(u"VKEY_F8"), u"NID_CHECK");
    global.AddHotKey(Orv::KeyCode::Parse(u"VKEY_F9"), u"NID_DEEP");
    ASSERT_EQ(owner->ShowContextMenu(owner->GetContextMenu()), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    // Go has the owner's local F5, which wins over both the window's Ctrl+G and the global F7.
    EXPECT_EQ(Narrow(menu->GetItem(0)->furtherText), "F5");
    // Check has no local key, so the window's Ctrl+K is used ahead of the global F8.
    EXPECT_EQ(Narrow(menu->GetItem(4)->furtherText), "Ctrl+K");
    const RCPtr<LMenuItemDescriptor> more = menu->GetItem(2);
    // The first sub-item of "More" has only the global F9. The second has no key at any level and
    // gets an empty text.
    EXPECT_EQ(Narrow(more->GetItems().GetData()[0]->furtherText), "F9");
    EXPECT_EQ(Narrow(more->GetItems().GetData()[1]->furtherText), "");
    global.RemoveAll();
}

TEST_F(PopupMenu, ASubmenuThatCannotBeMadeFailsAndOpensNothing)
{
    // This is set after SetUp, which clears the flag. With the flag set, the skin's pop-up class
    // makes a plain control in place of the submenu.
    refuseSubmenus = true;
    OpenMenus();
    ASSERT_EQ(owner->ShowContextMenu(owner->GetContextMenu()), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    // Row 0 is a leaf and row 99 does not exist, so both are E_INVALIDARG. Row 2 has sub-items,
    // but its submenu cannot be made, so it fails with E_FAIL.
    EXPECT_EQ(menu->OpenSubmenu(0), E_INVALIDARG);
    EXPECT_EQ(menu->OpenSubmenu(99), E_INVALIDARG);
    EXPECT_EQ(menu->OpenSubmenu(2), E_FAIL);
    EXPECT_FALSE(menu->GetSubmenu());
    EXPECT_FALSE(menu->GetSubmenuItem());
    // No half-made "submenu" child is left under the menu after the failure.
    EXPECT_FALSE(menu->FindChild(u"submenu"));
    Move(RowCentre(*menu, 2));
    // Neither the right arrow nor the 250 ms hover timer opens anything either, and the menu stays
    // visible.
    Key(VK_RIGHT);
    PumpFor(400);
    EXPECT_FALSE(menu->GetSubmenu());
    EXPECT_TRUE(menu->IsVisible(true));
}

TEST_F(PopupMenu, ARowTemplateWithoutItsPartsCountsThemAsNoWidth)
{
    OpenMenus();
    const RCPtr<ProbeMenu> bare = Orv::DynamicRCPtrCast<ProbeMenu>(factory->CreateControl(
        factory->FindSubControlDescriptor(u"bareMenu"), RCPtr<LControl>(owner)));
    ASSERT_TRUE(bare);
    // The same items are set twice, so the second call replaces a descriptor the menu already
    // holds.
    ASSERT_EQ(bare->SetMenuDescriptor(Items({u"Wider text", u"W"})), S_OK);
    ASSERT_EQ(bare->SetMenuDescriptor(Items({u"Wider text", u"W"})), S_OK);
    // Rows are measured when the menu is shown.
    bare->SetVisible(true);
    const RCPtr<Orv::LListBoxItem> row = bare->GetRowControl(0);
    ASSERT_TRUE(row);
    const RCPtr<Orv::LMeasurementRenderer> measurer = Orv::GetMeasurementRenderer();
    ASSERT_TRUE(measurer);
    const double text = measurer->MeasureText(u"Wider text", row->GetFont()).width;
    // A row's width is the rounded text width plus the 20-pixel text inset. For example, text
    // measuring 61.4 pixels gives 61 + 20 = 81.
    EXPECT_EQ(bare->MeasureRowWidth(0), static_cast<int32_t>(std::round(text)) + 20);
    EXPECT_EQ(bare->GetTextInset(), 20);
    EXPECT_EQ(bare->GetWidestItemWidth(), bare->MeasureRowWidth(0));
    // Index 2 is past the two items and -1 is before them. Both measure as 0 instead of failing.
    EXPECT_EQ(bare->MeasureRowWidth(2), 0);
    EXPECT_EQ(bare->MeasureRowWidth(-1), 0);
    bare->Close();
}

TEST_F(PopupMenu, AHoveredRowShowsItsStatusTextAndLeavingItRestoresTheLine)
{
    OpenMenus();
    const RCPtr<Orv::LStatusBar> bar = Find<Orv::LStatusBar>("status");
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bar->GetLabel());
    // The process's status bar is set for this test and cleared again at its end.
    Orv::Test::SetProcessStatusBar(bar);
    EXPECT_EQ(Narrow(bar->GetDefaultText()), "Ready");
    const RCPtr<ProbeMenu> menu = RightClickOwner(PointL{110, 60});
    ASSERT_TRUE(menu);
    Move(RowCentre(*menu, 0));
    // The status text is shown after the pump runs.
    Pump();
    EXPECT_EQ(Narrow(bar->GetLabel()->GetText()), "Goes there");
    // "Check" has no status text: leaving "Go" puts the resting text back, nothing replaces it.
    Move(RowCentre(*menu, 4));
    Pump();
    EXPECT_EQ(Narrow(bar->GetLabel()->GetText()), "Ready");
    Orv::Test::SetProcessStatusBar(nullptr);
}

TEST_F(PopupMenu, ADragFromTheMenuIntoItsSubmenuReleasesOverTheSubmenusRow)
{
    OpenMenus();
    const RCPtr<ProbeMenu> menu = RightClickOwner(PointL{110, 60});
    ASSERT_TRUE(menu);
    Move(RowCentre(*menu, 2));
    // 300 ms passes the 250 ms delay, so hovering row 2 has opened its submenu.
    PumpFor(300);
    const RCPtr<LPopupMenu> submenu = menu->GetSubmenu();
    ASSERT_TRUE(submenu);
    // Pressed on the menu's row, dragged over the submenu: the submenu takes the pointer, and
    // the release there activates its row.
    Press(RowCentre(*menu, 2));
    const PointL target = RowCentre(*submenu, 1);
    const PointL start = RowCentre(*menu, 2);
    // The drag to the target goes in four equal steps, computed with whole-number division. Each
    // Move lets the submenu take the pointer as it crosses into it.
    for (int step = 1; step <= 4; ++step) {
        Move(PointL{start.x + (target.x - start.x) * step / 4,
                    start.y + (target.y - start.y) * step / 4});
    }
    // While the button is still held, the submenu row under the pointer becomes current.
    EXPECT_EQ(submenu->GetCaret(), 1);
    Release(target);
    // Releasing over the submenu's row 1 runs NID_DEEPER with row 1 and closes the whole chain.
    EXPECT_EQ(log, (std::vector<std::string>{"command NID_DEEPER row 1"}));
    EXPECT_TRUE(menu->IsChainClosed());
}

TEST_F(PopupMenu, AReskinKeepsTheMenuAndClearsTheCurrentRow)
{
    OpenMenus();
    const RCPtr<ProbeMenu> menu = RightClickOwner(PointL{110, 60});
    ASSERT_TRUE(menu);
    Move(RowCentre(*menu, 4));
    ASSERT_EQ(menu->GetCaret(), 4);
    // Applying the menu's own descriptor again rebuilds its rows from the skin.
    ASSERT_GE(menu->ApplyDescriptor(menu->GetDescriptor()), 0);
    // The rebuild clears the current row to -1, but the items, the hot-key text and the separator
    // all survive in the new rows.
    EXPECT_EQ(menu->GetCaret(), -1);
    EXPECT_EQ(RowTexts(*menu), (Names{"Go", "", "More", "Wide", "Check"}));
    ASSERT_TRUE(RowOf(*menu, 4));
    EXPECT_EQ(Narrow(RowOf(*menu, 4)->GetText()), "Check");
    EXPECT_EQ(Narrow(RowOf(*menu, 0)->GetHotKeyLabel()->GetText()), "F5");
    EXPECT_TRUE(RowOf(*menu, 1)->IsSeparator());
}

TEST_F(PopupMenu, MenusAreNeverSorted)
{
    OpenMenus();
    ASSERT_EQ(owner->ShowContextMenu(Items({u"b", u"A"})), S_OK);
    const RCPtr<ProbeMenu> menu = Menu();
    ASSERT_TRUE(menu);
    // Swapping items is not implemented, and Sort leaves the items as given, so "b" stays ahead of
    // "A".
    EXPECT_EQ(menu->SwapItems(0, 1), E_NOTIMPL);
    menu->Sort();
    EXPECT_EQ(RowTexts(*menu), (Names{"b", "A"}));
}

}  // namespace
