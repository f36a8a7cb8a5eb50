#pragma once
// LPopupMenu: the cascading menu of the control library ("Framework.PopupMenu"). A checked list
// in drop-down mode whose rows (LMenuListBoxItem) show the items of a menu description: the row
// under the pointer is current, a release or Enter activates it. An item with sub-items opens a
// submenu, another LPopupMenu made at run time as a child of this one from the same skin
// description under the name "submenu", beside the row. Activating a leaf hands the item's
// command (a notification whose id is the item's key, with an LMenuActivationParam) straight to
// the command target, which is the explicit target or else the control the menu belongs to.
// Each time the menu is shown, that control may enable, check or relabel every item
// (QueryCommandState).
//
// The rows' list entries hold the item descriptors as their data, the has-sub-items flag as the
// marked flag and the separator flag, and the item's checked flag as the entry's; the rows choose
// their check boxes' looks from it. Enabled is read from the items.
//
// With its own closing off (a combo menu's or a menu bar's menu), the chain never closes itself
// after a command: its top menu announces every choice made anywhere in the chain with
// "NID_ITEM_ACTIVATED", and the owner hides it. Escape hides the top menu, which takes its
// submenus with it.
//
// Lifetime: the menu shows its own deep copy of the description given to it; a submenu shows its
// parent's item itself. A top-level menu that closes is hidden and handed to its parent, which
// drops it at the next idle pass; submenus are closed so by their parent menu. A command's
// target may close the menu or its owner while the command runs: ExecuteItem holds both until it
// returns. UI thread only.

#include <cstdint>

#include "ControlBase/IPopupMenu.h"
#include "ControlBase/MenuDescriptor.h"
#include "ControlBase/MenuItemUpdater.h"
#include "Controls/CheckedListBox.h"

namespace Orv {

class LMenuListBoxItem;

class LPopupMenu : public LCheckedListBox, public IPopupMenu
{
public:
    // How long the pointer rests on a row before its submenu opens (or an open one closes).
    static constexpr uint32_t kSubmenuDelayMilliseconds = 250;

    LPopupMenu(const RCPtr<LControl>& parent, const WideString& name);
    ~LPopupMenu() override;

    // --- Overrides of the control's slots, in slot order
    // Ends the submenu's closing; the base takes the focus.
    ORVRESULT SetFocus(bool first) override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    bool SetVisible(bool visible) override;
    ORVRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    // A click never moves the focus to the menu.
    ORVRESULT RequestFocusOnClick(const RCPtr<LControl>& clicked) override;
    void OnMouseMoveHook(const RCPtr<LPointWithModifiersParam>& point) override;
    ORVRESULT OnKeyHook(const RCPtr<LKeyParam>& key) override;
    void OnTick() override;
    ORVRESULT Initialize() override;
    ORVRESULT OnCreated() override;

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    // --- Overrides of the list's slots, in slot order
    void OnSelectionChanged() override;
    void OnItemActivated() override;
    ORVRESULT CreateItemControl() override;
    ORVRESULT UpdateItemControl(int32_t index, int32_t& row) override;
    // Separators at their own height, every other item at the row height.
    int32_t GetContentHeight() override;
    // Enabled and not a separator.
    bool IsItemSelectable(int32_t index) override;
    // E_NOTIMPL: menus are never sorted.
    ORVRESULT SwapItems(int32_t first, int32_t second) override;

    // --- The menu's own slot
    // The row's label in the row's font plus its hot-key text in the hot-key label's font, plus
    // the row chrome; 0 without menu or row.
    virtual int32_t MeasureRowWidth(int32_t index);

    // --- The pop-up (IPopupMenu)
    // E_INVALIDARG for null; else the submenu closes, the menu shows a deep copy with its hot-key
    // texts, and the rows are rebuilt (RebuildRows' result).
    ORVRESULT SetMenuDescriptor(const RCPtr<LMenuDescriptor>& descriptor) override;
    ORVRESULT Open() override;
    const RCPtr<LMenuDescriptor>& GetMenuDescriptor() const override { return menu; }

    // E_INVALIDARG for null, E_FAIL when a target is set already; else kept (and the hot-key
    // texts follow it). 0.
    ORVRESULT SetNotificationTarget(const RCPtr<LNotificationReceiver>& receiver);
    // The control whose QueryCommandState answers for the items; by default the command target's.
    void SetStateSource(const RCPtr<LMenuItemUpdater>& source) { stateSource = source; }
    // Off: the menu stays open after a command, on Escape and when it loses the focus.
    void SetAutoClose(bool close) { autoClose = close; }
    bool GetAutoClose() const { return autoClose; }

    // E_INVALIDARG for a row without sub-items, E_FAIL when the submenu cannot be made (nothing
    // opens then); else the submenu is open beside the row. 0.
    ORVRESULT OpenSubmenu(int32_t row);
    void CloseSubmenu();
    // The whole chain of menus closes, from the top-level one. The parent's answer.
    ORVRESULT CloseMenuChain();
    // Delivers the item's command and closes the chain. 0.
    ORVRESULT ExecuteItem(const RCPtr<LMenuItemDescriptor>& item);

    // The item's state from the record: E_INVALIDARG for a row outside the menu, 1 when the
    // record matches the item, else 0 (the rows are rebuilt when the label changed).
    ORVRESULT SetItemState(int32_t row, const MenuItemInfo& state);
    // Asks the state source for every leaf item, rebuilding the rows once at the end.
    void RefreshItemStates();
    // 1 when the list has no row to measure with; 0.
    ORVRESULT RebuildRows();

    // The explicit target, else the first ancestor that is no menu; null when none.
    RCPtr<LNotificationReceiver> GetCommandTarget() const;
    // The control that menu is, or lies in, one of this menu's open submenus or ancestor menus.
    bool IsInMenuChain(const LPopupMenu* other) const;

    const RCPtr<LPopupMenu>& GetSubmenu() const { return submenu; }
    const RCPtr<LMenuItemDescriptor>& GetSubmenuItem() const { return submenuItem; }
    int32_t GetSeparatorHeight() const { return separatorHeight; }
    int32_t GetSeparatorCount() const { return separatorCount; }
    bool IsTimerActive() const { return timerActive; }
    bool IsChainClosed() const { return chainClosed; }
    // The item the entry shows, null outside the menu.
    RCPtr<LMenuItemDescriptor> GetItem(int32_t index) const;

protected:
    // The submenu shows the parent's item of that row itself. E_INVALIDARG unless the parent is
    // a menu, the row one of its items and that item has sub-items.
    ORVRESULT SetMenuFromParentItem(int32_t row);
    // E_FAIL without descriptor or command target, or with an explicit target while the menu is
    // in no window; else the leaves without a hot-key text get one. 0.
    ORVRESULT FillHotKeyTexts(const RCPtr<LMenuDescriptor>& descriptor);
    // Width limits from the skin or the current width, height limits from the skin or one row;
    // the row chrome is measured again.
    void ApplySizeLimits();
    // The string table's (ID, text) pairs as a menu tree; 1 without a table.
    ORVRESULT LoadItemsFromStringTable();
    int OnItemHoverChanged(const RCPtr<LNotificationDistributor>& sender,
                           const RCPtr<LNotification>& notification);

private:
    LPopupMenu* ParentMenu() const;
    // The first menu of the chain this one belongs to (this one when it is no submenu).
    LPopupMenu* TopMenu();
    // Escape: the chain closes; with the closing off, its top menu is hidden (and its submenus
    // with it), for the owner keeps it as a part.
    void LeaveMenuChain();
    // A menu of a menu bar gives the focus back to where it was before the bar took it, so that
    // a command finds the control it was meant for.
    void ReturnFocusToMenuBar();
    RCPtr<LMenuListBoxItem> MenuRow(int32_t row);
    // The state record applied; labelChanged tells whether the rows must be rebuilt.
    ORVRESULT ApplyItemState(int32_t row, const MenuItemInfo& state, bool& labelChanged);
    void StartTimer();
    void StopTimer();
    // The pointer lies inside the row control showing that entry.
    bool PointerInRow(int32_t index);
    void MeasureRowChrome(LMenuListBoxItem& row);
    // The menu's own visible flag (its ancestors and size aside).
    bool IsShownFlagSet() const;
    // The rows measured and the width set, when the rows changed since they were last measured.
    void MeasurePendingRowWidths();
    // The row's check box shows that look alone, its first look when it has no such one.
    static void SelectCheckLook(LMenuListBoxItem& row, uint32_t look);
    void MeasureSeparatorHeight(LMenuListBoxItem& row);
    void PlaceSubmenu(int32_t row);
    RCPtr<LMenuItemUpdater> FetchStateSource();

    RCPtr<LNotificationHandler<LPopupMenu>> handler;
    RCPtr<LMenuDescriptor> menu;
    RCPtr<LPopupMenu> submenu;
    RCPtr<LMenuItemDescriptor> submenuItem;
    RCPtr<LNotificationReceiver> target;
    RCPtr<LMenuItemUpdater> stateSource;
    bool timerActive = false;
    uint32_t timerStart = 0;  // application milliseconds
    bool closingSubmenu = false;
    bool autoClose = true;
    bool chainClosed = false;
    int32_t separatorHeight = 0;  // pixels
    int32_t separatorCount = 0;
    // An item with sub-items was activated: the list's hiding that follows the activation hook is
    // skipped, so that the menu and its submenu stay open.
    bool keepShownAfterActivation = false;
    // The rows changed while the menu was hidden and are not measured yet.
    bool rowWidthsPending = false;
    // An idle request of this menu's own stands for the pending measurement.
    bool measureOnIdle = false;
};

}  // namespace Orv
