// The pop-up menu's submenus (opening beside their row, the 250 ms timer on idle ticks, closing
// the chain), its keys and the pointer capture passed along the chain while the button drags.

#include <cmath>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/ControlHost.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/RootWindow.h"
#include "Controls/MenuHosts.h"
#include "Controls/MenuListBoxItem.h"
#include "Controls/PopupMenu.h"
#include "System/FrameworkServices.h"
#include "win32/Input.h"

namespace Orv {

namespace {

// The name under which OpenSubmenu asks the factory to derive a submenu's descriptor from this
// menu's own.
constexpr const char16_t* kSubmenuName = u"submenu";

// Builds a key-down code for a virtual key; OnKeyHook only uses it to test the hooked key with
// Matches.
KeyCode PressOf(int virtualKey)
{
    return KeyCode(static_cast<uint32_t>(virtualKey), true, false, 0);
}

// A row can open a submenu only when its item has at least one child item; OpenSubmenu,
// SetMenuFromParentItem, OnSelectionChanged and OnTick all make this check.
bool HasSubItems(const LMenuItemDescriptor& item)
{
    return item.GetItems().GetCount() > 0;
}

uint32_t NowMilliseconds()
{
    return FrameworkTimeMilliseconds();
}

}  // namespace

// --- Opening and closing

ORVRESULT LPopupMenu::OpenSubmenu(int32_t row)
{
    // A bad row or an item without sub-items gives E_INVALIDARG before anything changes, so any
    // open submenu stays open.
    const RCPtr<LMenuItemDescriptor> item = GetItem(row);
    if (!item || !HasSubItems(*item)) {
        return E_INVALIDARG;
    }
    // Holds this menu so that it is not freed by the closes, creates and showings below, which can
    // run other code.
    const RCPtr<LControl> self = HoldSelf();
    // The old submenu closes before its replacement is made, so at most one submenu hangs from
    // this menu; a later failure leaves none open.
    CloseSubmenu();
    IControlHost* application = GetControlHost();
    const RCPtr<LControlFactory> factory =
        application != nullptr ? application->GetControlFactory() : RCPtr<LControlFactory>();
    const RCPtr<LControlDescriptor>& own = GetDescriptor();
    if (!factory || !own || !GetLayout()) {
        return E_FAIL;
    }
    // The submenu is built from this menu's descriptor and a copy of its layout, so it takes this
    // menu's skin.
    const RCPtr<LControlDescriptor> derived =
        factory->DeriveDescriptor(own, GetLayout()->Clone(), kSubmenuName);
    CloseOwnedControls();
    const RCPtr<LControl> created =
        derived ? factory->CreateControl(derived, self) : RCPtr<LControl>();
    // The factory may build any class under the name; only an LPopupMenu that became this menu's
    // child is kept.
    const RCPtr<LPopupMenu> opened(dynamic_cast<LPopupMenu*>(created.Get()));
    if (!opened || opened->GetParent().Get() != this) {
        // Another class under the name, or a menu that did not join: nothing stays open.
        if (created && created->GetParent().Get() == this) {
            created->Close();
        }
        return E_FAIL;
    }
    // Recorded before the showing, so that a CloseSubmenu run by the showing finds and closes it;
    // the identity check after SetVisible depends on this.
    submenu = opened;
    submenuItem = item;
    // The submenu reads its rows from this menu's item at the row, and takes this menu's target,
    // autoClose and stateSource.
    opened->SetMenuFromParentItem(row);
    opened->target = target;
    opened->autoClose = autoClose;
    opened->stateSource = stateSource;
    // Shown first: the owner's answers at the showing may relabel its items, and it is placed at
    // the size they give it.
    opened->SetVisible(true);
    // The submenu may have been closed by what its showing ran.
    if (submenu.Get() != opened.Get()) {
        return E_FAIL;
    }
    // Placed only after showing, so PlaceSubmenu reads the submenu's final width and height.
    PlaceSubmenu(row);
    return S_OK;
}

// Runs on the new submenu: the row indexes the parent's items, not this menu's own rows.
ORVRESULT LPopupMenu::SetMenuFromParentItem(int32_t row)
{
    LPopupMenu* parentMenu = ParentMenu();
    const RCPtr<LMenuItemDescriptor> item =
        parentMenu != nullptr ? parentMenu->GetItem(row) : RCPtr<LMenuItemDescriptor>();
    if (!item || !HasSubItems(*item)) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self = HoldSelf();
    CloseSubmenu();
    // The parent's item itself becomes this menu's descriptor; the hotkey texts are filled in
    // before RebuildRows so the rebuilt rows carry them.
    menu = RCPtr<LMenuDescriptor>(item);
    FillHotKeyTexts(menu);
    return RebuildRows();
}

void LPopupMenu::PlaceSubmenu(int32_t row)
{
    const RCPtr<LPopupMenu> opened = submenu;
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (!opened || !opened->GetLayout()) {
        return;
    }
    const RectD rowBox = GetItemRect(row);
    const PointD inRoot = GetPositionInRoot();
    const PointL rootSize = window ? window->GetWindowSize() : PointL{0, 0};
    const double width = opened->GetRect().width;
    const double height = opened->GetRect().height;
    // The submenu opens at the row's right edge, in this menu's coordinates: a row at x 0 and 120
    // wide gives x = 120.
    double x = std::trunc(rowBox.x + rowBox.width);
    // Running past the window's right edge flips it to this menu's left side; if that runs off the
    // left edge it goes back to the right. Menu at root x 700, submenu 200 wide, window 900: 200 +
    // 120 + 700 > 900, so x = -200, and 700 - 200 = 500 stays.
    if (window && width + x + inRoot.x > rootSize.x) {
        x = -width;
    }
    if (inRoot.x + x < 0) {
        x = std::trunc(rowBox.x + rowBox.width);
    }
    double y = std::trunc(rowBox.y);
    // The top aligns with the row's, moved up so the bottom meets the window's bottom but never
    // above the window's top. Root y 500, row y 80, height 300, window 700: 300 + 80 + 500 > 700,
    // so y = 700 - 500 - 300 = -100.
    if (window && height + y + inRoot.y > rootSize.y) {
        y = rootSize.y - inRoot.y - height;
    }
    if (inRoot.y + y < 0) {
        y = 0;
    }
    // Only the absolute position on each axis (0 horizontal, 1 vertical) changes; the rest of each
    // axis spec is kept.
    const double wanted[2] = {std::trunc(x), std::trunc(y)};
    for (int axis = 0; axis < 2; ++axis) {
        AxisPositionSpec position;
        AxisSizeSpec size;
        opened->GetLayout()->GetAxisPlacement(axis, position, size);
        position.abs = wanted[axis];
        opened->SetAxisLayout(axis, position, size);
    }
}

void LPopupMenu::CloseSubmenu()
{
    // The timer stops even with no submenu open, so a pending delayed open is cancelled as well.
    StopTimer();
    if (!submenu) {
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    const RCPtr<LPopupMenu> closing = submenu;
    closingSubmenu = true;
    // The keyboard comes back here before the submenu that holds it goes.
    if (ContainsFocus() && IsVisible(true)) {
        SetFocus(true);
    }
    // Depth first: the submenu closes its own submenu before it hides, so every menu below this
    // one goes.
    closing->CloseSubmenu();
    closing->SetVisible(false);
    // Hidden now but destroyed only later, so code still running on the submenu during this call
    // is not freed under it.
    CloseChildLater(RCPtr<LControl>(closing));
    submenu = nullptr;
    submenuItem = nullptr;
}

ORVRESULT LPopupMenu::CloseMenuChain()
{
    const RCPtr<LControl> self = HoldSelf();
    // Every menu from here up to the top is marked closed; only the top menu does the closing,
    // taking its submenus with it.
    chainClosed = true;
    if (LPopupMenu* parentMenu = ParentMenu()) {
        return parentMenu->CloseMenuChain();
    }
    StopTimer();
    CloseSubmenu();
    const RCPtr<LControl> owner = GetParent();
    // A top menu without an owner is only hidden.
    if (!owner) {
        SetVisible(false);
        return S_OK;
    }
    return owner->CloseChildLater(self);
}

void LPopupMenu::LeaveMenuChain()
{
    const RCPtr<LControl> self = HoldSelf();
    // With autoClose the chain closes once; chainClosed makes a second Escape do nothing. Without
    // it the top menu is only hidden, not closed.
    if (autoClose) {
        if (!chainClosed) {
            ReturnFocusToMenuBar();
            CloseMenuChain();
        }
        return;
    }
    // Back where the keyboard was before a menu bar took it, before the menu that holds the
    // keyboard hides (which would give it to the menu's owner).
    ReturnFocusToMenuBar();
    const RCPtr<LPopupMenu> top(TopMenu());
    top->SetVisible(false);
}

bool LPopupMenu::IsInMenuChain(const LPopupMenu* other) const
{
    if (other == nullptr) {
        return false;
    }
    // Each menu has at most one submenu, so walking down the submenus and then up the parents
    // visits the whole chain and nothing else.
    for (const LPopupMenu* at = this; at != nullptr; at = at->submenu.Get()) {
        if (at == other) {
            return true;
        }
    }
    for (const LPopupMenu* at = ParentMenu(); at != nullptr; at = at->ParentMenu()) {
        if (at == other) {
            return true;
        }
    }
    return false;
}

// --- The submenu timer

void LPopupMenu::StartTimer()
{
    // Each call restarts the delay from now; idle ticks are requested only when the timer goes
    // from off to on, so RequestIdle and ReleaseIdle stay paired through timerActive.
    timerStart = NowMilliseconds();
    if (!timerActive) {
        timerActive = true;
        RequestIdle();
    }
}

void LPopupMenu::StopTimer()
{
    if (timerActive) {
        timerActive = false;
        ReleaseIdle();
    }
}

// Takes an item index, maps it to its visible row, and tests the cursor against that row's box in
// window coordinates: left and top edges inside, right and bottom edges outside.
bool LPopupMenu::PointerInRow(int32_t index)
{
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    const RCPtr<LListBoxItem> row = GetRowControl(GetRowOfItem(index));
    if (!window || !row) {
        return false;
    }
    const PointL pointer = window->GetCursorPosition();
    const PointD origin = row->GetWindowOrigin();
    const RectD& box = row->GetRect();
    return pointer.x >= origin.x && pointer.y >= origin.y && pointer.x < origin.x + box.width &&
           pointer.y < origin.y + box.height;
}

void LPopupMenu::OnSelectionChanged()
{
    const RCPtr<LControl> self = HoldSelf();
    LCheckedListBox::OnSelectionChanged();
    // In a submenu, the parent's caret is put back on the row that owns this submenu, and the
    // parent's timer stops, so the parent does not close or replace this submenu while the pointer
    // is here.
    if (LPopupMenu* parentMenu = ParentMenu()) {
        // The row that owns this submenu stays current in the parent while the pointer is here.
        const RCPtr<LControl> parentHold(parentMenu);
        if (parentMenu->submenu.Get() == this && parentMenu->submenuItem && parentMenu->menu) {
            const int32_t owner =
                parentMenu->menu->GetItems().IndexOf(parentMenu->submenuItem.Get());
            if (owner >= 0 && parentMenu->caret != owner) {
                parentMenu->SelectRange(owner, owner, true);
            }
        }
        parentMenu->StopTimer();
    }
    const RCPtr<LMenuItemDescriptor> item = GetItem(caret);
    if (!item) {
        return;
    }
    // Caret on the item whose submenu is open: no timer. On another item with sub-items: the timer
    // starts only when the pointer is on that row, so keyboard moves alone open nothing. On a leaf
    // while a submenu is open: the timer starts, and when it fires, OnTick closes the submenu.
    if (HasSubItems(*item)) {
        if (submenuItem.Get() == item.Get()) {
            StopTimer();
        } else if (PointerInRow(caret)) {
            StartTimer();
        }
    } else if (submenu) {
        StartTimer();
    }
}

void LPopupMenu::OnTick()
{
    LCheckedListBox::OnTick();
    // Pending row widths are measured on every tick, whether or not the timer runs.
    if (measureOnIdle) {
        MeasurePendingRowWidths();
    }
    // Fires only once the delay has been strictly exceeded; CloseSubmenu then stops the timer, so
    // each start fires at most once.
    if (!timerActive || NowMilliseconds() - timerStart <= kSubmenuDelayMilliseconds) {
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    CloseSubmenu();
    const RCPtr<LMenuItemDescriptor> item = GetItem(caret);
    if (item && HasSubItems(*item)) {
        OpenSubmenu(caret);
    }
}

// --- Keys and the pointer

ORVRESULT LPopupMenu::OnKeyHook(const RCPtr<LKeyParam>& key)
{
    if (!key) {
        // A null key is not handled here and returns 1.
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    const KeyCode& pressed = key->key;
    // Left closes this menu through its parent, which first takes the keyboard back; in the top
    // menu Left does nothing, yet the key counts as handled.
    if (pressed.Matches(PressOf(VK_LEFT))) {
        if (LPopupMenu* parentMenu = ParentMenu()) {
            const RCPtr<LControl> parentHold(parentMenu);
            parentMenu->CloseSubmenu();
        }
        return S_OK;
    }
    if (pressed.Matches(PressOf(VK_RIGHT))) {
        const RCPtr<LMenuItemDescriptor> item = GetItem(caret);
        // Right opens the caret row's submenu, selects in it from row 0 and gives it the keyboard;
        // on a leaf it does nothing but is still handled.
        if (item && HasSubItems(*item) && ORV_SUCCEEDED(OpenSubmenu(caret)) && submenu) {
            const RCPtr<LPopupMenu> opened = submenu;
            opened->SelectRange(0, -1, true);
            opened->SetFocus(true);
        }
        return S_OK;
    }
    if (pressed.Matches(PressOf(VK_ESCAPE))) {
        // Escape leaves the whole chain, not only this level.
        LeaveMenuChain();
        return S_OK;
    }
    return LCheckedListBox::OnKeyHook(key);
}

void LPopupMenu::OnMouseMoveHook(const RCPtr<LPointWithModifiersParam>& point)
{
    const RCPtr<LControl> self = HoldSelf();
    LListBox::OnMouseMoveHook(point);
    // Acts only while the left button drags and the pointer is outside this menu's box; inside,
    // the base list box alone handles the move.
    if (!point || (ComputeConditions() & kConditionLeftDrag) == 0) {
        return;
    }
    const RectD& box = GetRect();
    if (point->x >= 0 && point->y >= 0 && point->x < box.width && point->y < box.height) {
        return;
    }
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (!window) {
        return;
    }
    const PointD origin = GetWindowOrigin();
    // The point becomes window coordinates, rounded to whole pixels, for the hit test.
    const PointL windowPoint{static_cast<int32_t>(std::lround(origin.x + point->x)),
                             static_cast<int32_t>(std::lround(origin.y + point->y))};
    RCPtr<LControl> found;
    PointL local{0, 0};
    window->HitTest(found, windowPoint, local, false);
    // Another menu-bar button under the drag takes it over and opens its own menu; the button
    // this menu chain drops from would only hand the press straight back.
    if (auto* button = dynamic_cast<IMenuBarButton*>(found.Get())) {
        // The hit button is left alone when it is one of this menu's ancestors.
        for (LControl* at = GetParent().Get(); at != nullptr; at = at->GetParent().Get()) {
            if (at == found.Get()) {
                return;
            }
        }
        button->TakeMenuDrag(windowPoint);
        return;
    }
    // Walks up from the hit control to the nearest popup menu; if it is another menu of this
    // chain, the capture moves to it with the point in its own coordinates. The first popup menu
    // found ends the search either way.
    for (LControl* at = found.Get(); at != nullptr; at = at->GetParent().Get()) {
        auto* other = dynamic_cast<LPopupMenu*>(at);
        if (other == nullptr) {
            continue;
        }
        if (other != this && IsInMenuChain(other)) {
            const PointD otherOrigin = other->GetWindowOrigin();
            other->BeginCapture(1, windowPoint.x - static_cast<int32_t>(otherOrigin.x),
                                windowPoint.y - static_cast<int32_t>(otherOrigin.y));
        }
        break;
    }
}

}  // namespace Orv
