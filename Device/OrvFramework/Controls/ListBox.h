#pragma once
// LListBox: the framework's list ("Framework.ListBox", "Framework.listboxNoScroll"). A vertical
// list of entries shown by a small pool of row controls (LListBoxItem children), only as many as
// the tallest visible area needs; scrolling binds other entries to the same rows. A selection
// that clicks and keys keep to one entry (callers of SelectRange may extend it), keyboard
// navigation, activation, sorting by text, and a drop-down mode in which the list is the open
// part of a combo box or a popup menu (the row under the pointer becomes current, a release over
// a row activates it).
//
// The rows come either from the skin's "templateItem" sub-control (rows "ItemControl1",
// "ItemControl2" ... derived from it as the visible area needs them) or from predefined
// "item1", "item2" ... children, one entry each.
//
// Derived lists (checked list box, tree view, popup menu) keep their own entry records, which
// begin with ListBoxEntry, and override the entry slots (GetItemCount, GetEntry, InsertEntry,
// RemoveEntry, SwapItems) to reach them; every other operation goes through those slots.
//
// Lifetime: the rows are children of the list and go with its child list; `rows` holds their
// positions in that list, rebuilt from the children whenever the list changed. UI thread only.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/InputPayloads.h"
#include "Controls/ScrollView.h"
#include "Controls/ShownEntryIndex.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/Array.h"
#include "ObjectBase/TaggableObject.h"

namespace Orv {

class LControlDescriptor;
class LListBoxItem;
class LStringTable;

// One entry of a list box.
struct ListBoxEntry
{
    RCPtr<LTaggableObject> tag;   // the entry's data; its ToString is the text; null = empty text
    double selectionValue = 0.0;  // 1.0 selected, 0.0 not; selected means >= 0.5
    bool marked = false;          // the row shows its marked looks
    bool separator = false;       // the row shows no text and the separator look
    bool hidden = false;          // the entry takes no row and no height
};

// The payload of "NID_ITEM_HOVER_CONDITION_CHANGE" and "NID_ITEM_LEFT_DRAG_CONDITION_CHANGE": the
// row's condition change, then which entry the row shows, its first look with weight (-1 when
// none) and its own hover flag. A new one for every notification.
class LItemConditionsParam : public LConditionsParam
{
public:
    int32_t itemIndex = -1;
    int32_t firstVisibleLook = -1;
    bool rowHover = false;
};

class LListBox : public LScrollView
{
public:
    static constexpr int32_t kDefaultRowHeight = 14;  // pixels, when the template has no height
    // The largest entry number "ITEM.<n>" a string table may give: a larger (or negative) one is
    // skipped, so a hostile table cannot make the list allocate without bound.
    static constexpr int32_t kMaxStringTableItem = 65535;

    LListBox(const RCPtr<LControl>& parent, const WideString& name);
    ~LListBox() override;

    // --- Overrides of the control's and the scroll view's slots, in slot order
    void OnClientRectChanged() override;
    void OnScrollOffsetChanged(const PointD& oldOffset, const PointD& newOffset) override;
    bool OnChildRectChanged(const RCPtr<LControl>& child) override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    ORVRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    void OnLeftButtonUp(const RCPtr<LMouseButtonParam>& button) override;
    void OnMouseMoveHook(const RCPtr<LPointWithModifiersParam>& point) override;
    ORVRESULT OnKeyHook(const RCPtr<LKeyParam>& key) override;
    ORVRESULT Initialize() override;
    ORVRESULT AttachChild(const RCPtr<LControl>& child,
                          const RCPtr<LControlDescriptor>& descriptor) override;
    void OnScrollBarShownChanged(bool vertical) override;

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    // --- The list's own slots, after the scroll view's last one (derived lists override them)
    /* 1 */ virtual int32_t GetItemCount() const;
    // The count, or minus the count reached when adding stopped early. Layout once at the end.
    /* 2 */ virtual ORVRESULT SetItemCount(int32_t count);
    // The new count; E_INVALIDARG outside the entries.
    /* 3 */ virtual ORVRESULT RemoveItem(int32_t index);
    // 1 when already empty, E_FAIL when a removal failed, else 0.
    /* 4 */ virtual ORVRESULT RemoveAllItems();
    /* 5 */ virtual bool Sort();
    // Row height and text inset from the template row; the list's X layout again. 0.
    /* 6 */ virtual ORVRESULT ApplyTemplateItem(const RCPtr<LControl>& templateRow);
    /* 7 */ virtual void OnSelectionChanged();
    /* 8 */ virtual void OnItemActivated();
    // The entry a row control shows, -1 for none (or a control that is no row).
    /* 9 */ virtual int32_t GetItemIndexOfRowControl(const RCPtr<LControl>& row);
    // E_INVALIDARG outside the entries, 1 unchanged, else 0.
    /* 10 */ virtual ORVRESULT SetItemHidden(int32_t index, bool hidden);
    // Adds one row control below the last. 0; E_FAIL when the factory made no row.
    /* 11 */ virtual ORVRESULT CreateItemControl();
    // Copies the entry into the row showing it (row = that row); 1 with row = -1 when none.
    /* 12 */ virtual ORVRESULT UpdateItemControl(int32_t index, int32_t& row);
    // The row showing the entry, -1 when none.
    /* 13 */ virtual int32_t GetRowOfItem(int32_t index);
    // The entry's text width in row 0's font plus the text inset; 0 without entry or rows.
    /* 14 */ virtual int32_t MeasureItemWidth(int32_t index);
    // Shown entries x rowHeight, pixels.
    /* 15 */ virtual int32_t GetContentHeight();
    /* 16 */ virtual bool IsItemSelectable(int32_t index);
    // Exchanges every field of the two entries. 0; E_INVALIDARG outside the entries.
    /* 17 */ virtual ORVRESULT SwapItems(int32_t first, int32_t second);
    // Sorts [first, first + count) by text, case-blind. 0; 1 for an empty range; E_INVALIDARG
    // for a range outside the entries.
    /* 18 */ virtual ORVRESULT SortRange(int32_t first, int32_t count);
    // The entry record; the caller has checked the index.
    /* 19 */ virtual ListBoxEntry& GetEntry(int32_t index);
    // A blank entry before index (index == count appends). 0.
    /* 20 */ virtual ORVRESULT InsertEntry(int32_t index);
    // Erases the entry. 0.
    /* 21 */ virtual ORVRESULT RemoveEntry(int32_t index);

    // --- Entries
    // Reorders [first, first + sources.size()): the entry at first + k comes from sources[k], a
    // permutation of that range (E_INVALIDARG otherwise, nothing moved). The entries move only
    // through SwapItems, the anchor and caret move with them, nothing is measured (the widest
    // width stands) and the rows are refreshed once. 0.
    ORVRESULT PermuteRange(int32_t first, const std::vector<int32_t>& sources);
    // The index; E_INVALIDARG for an index beyond the count (the count itself appends).
    ORVRESULT InsertItem(int32_t index, const RCPtr<LTaggableObject>& tag);
    // Replaces the entry's data. 0 (also for an index outside the entries, which is ignored).
    ORVRESULT SetItemText(int32_t index, const RCPtr<LTaggableObject>& tag);
    // ToString of the entry's tag; empty without tag or entry.
    WideString GetItemText(int32_t index);
    // Every field of an existing entry (ignored beyond the count); the selection bookkeeping is
    // left alone. 0.
    ORVRESULT SetEntry(int32_t index, const RCPtr<LTaggableObject>& tag, double selectionValue,
                       bool marked, bool separator);
    // 1 when the index is an entry (flag set, row refreshed), else 0.
    int32_t SetItemMarked(int32_t index, bool marked);
    int32_t SetItemSeparator(int32_t index, bool separator);
    bool IsItemMarked(int32_t index);
    bool IsItemHidden(int32_t index);
    // The entry, or a shared blank entry for an index outside the entries.
    const ListBoxEntry& GetEntryOrEmpty(int32_t index);
    void SetDropDownMode(bool dropDown);
    // The most content pixels the list grows to with its entries in drop-down mode (its owner's
    // room to open it); 0 for none.
    void SetDropDownHeightLimit(int32_t pixels) { dropDownHeightLimit = std::max(pixels, 0); }
    bool IsDropDownMode() const { return dropDownMode; }
    // Reads the "ITEM.<n>" strings: entry n has that text, missing numbers give empty entries.
    // E_INVALIDARG for a null table (entries unchanged); else 0.
    ORVRESULT LoadItemsFromStringTable(const RCPtr<LStringTable>& table);

    // --- Selection
    // Selects [first, last] (last < 0: first alone); exclusive deselects the rest. first, or
    // E_INVALIDARG when first or last lies outside the entries.
    ORVRESULT SelectRange(int32_t first, int32_t last, bool exclusive);
    // 0, or 1 when the entry does not exist or is not selected.
    ORVRESULT DeselectItem(int32_t index);
    void DeselectAll();
    // Stores the value and refreshes the row; no notification. 0.
    ORVRESULT SetItemSelectionValue(int32_t index, double value);
    double GetItemSelectionValue(int32_t index);
    bool IsItemSelected(int32_t index);
    // The indices of the selected entries, ascending, in the list's own buffer.
    const Array<uint32_t>& GetSelectedItems();
    int32_t GetSelectedCount() const { return selectedCount; }
    void ActivateItem(int32_t index);
    // The last entry whose text equals the text, -1 when none.
    int32_t FindItemByText(const WideString& text, bool caseSensitive);
    // The first match after afterIndex, wrapping round, selected alone; -1 when none.
    int32_t SelectItemByText(const WideString& text, int32_t afterIndex, bool caseSensitive);
    int32_t GetAnchor() const { return anchor; }
    int32_t GetCaret() const { return caret; }

    // --- Rows
    uint32_t GetRowCount();
    // The row control of that row, null beyond the rows.
    RCPtr<LListBoxItem> GetRowControl(int32_t row);
    // The entry under a point of the list's coordinates, -1 when none.
    int32_t HitTestItem(const PointD& point);
    // The rectangle (content coordinates) of the row showing the entry; all zero when none.
    RectD GetItemRect(int32_t index);
    // y + height of the row, 0 beyond the rows.
    double GetRowBottom(int32_t row);
    // 1 when the entry has no row, else 0.
    ORVRESULT SetRowForcedHover(int32_t index, bool forced);
    ORVRESULT SelectRowLook(int32_t index, uint32_t look);
    // Rewrites the row showing the entry.
    void RefreshItem(int32_t index);
    // Adds rows until they cover the visible area. 0; 1 without template.
    ORVRESULT FillRows();
    // Rewrites the rows from the row of that entry to the last. 1 without rows.
    ORVRESULT RefreshRows(int32_t first);
    // 1 while updates are suspended, else SetClientExtent's answer.
    ORVRESULT UpdateClientExtent();

    // --- Metrics
    int32_t GetRowHeight() const { return rowHeight; }
    int32_t GetTextInset() const { return textInset; }
    int32_t GetWidestItemWidth() const { return widestItemWidth; }
    // 1 when suspended or unchanged, else 0.
    ORVRESULT SetWidestItemWidth(int32_t width);
    ORVRESULT RecomputeWidestItemWidth();
    // Makes the control's client area that wide (X size "Self").
    static ORVRESULT SetClientWidth(const RCPtr<LControl>& control, double width);
    // Makes the client area that tall (Y size "Self"); 1 while suspended.
    ORVRESULT SetContentHeight(int32_t height);
    // Height limits and height in whole rows.
    ORVRESULT SnapHeightToRows();
    // Leading rows whose bottom lies within the visible area.
    int32_t GetFullyVisibleRowCount();

    // --- Scrolling
    int32_t GetTopItem() const { return topItem; }
    // 0, 1 when nothing can be shown, E_INVALIDARG beyond the entries.
    ORVRESULT ScrollToItem(int32_t index);
    // The top entry that shows the last k + 1 shown entries.
    int32_t GetLastTopItem(int32_t shownBefore);
    // The nearest shown entry above, -1 when none.
    int32_t PreviousShownItem(int32_t index);
    // The nearest shown entry below, -1 when none.
    int32_t NextShownItem(int32_t index);

protected:
    const RCPtr<LNotificationHandler<LListBox>>& GetListBoxHandler() const { return handler; }
    const RCPtr<LControlDescriptor>& GetTemplateDescriptor() const { return templateDescriptor; }
    // OnSelectionChanged, then "NID_SELECTION_CHANGE" unless in drop-down mode.
    void NotifySelectionChanged();
    // The three row notifications, and the row's drop-down flag and drag threshold.
    ORVRESULT AdoptRow(const RCPtr<LListBoxItem>& row);
    // The row callbacks ("NID_MOUSE_DOWN", "NID_LEFT_DRAG_CONDITION_CHANGE",
    // "NID_HOVER_CONDITION_CHANGE"). 0.
    int OnRowMouseDown(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification);
    int OnRowLeftDragChange(const RCPtr<LNotificationDistributor>& sender,
                            const RCPtr<LNotification>& notification);
    int OnRowHoverChange(const RCPtr<LNotificationDistributor>& sender,
                         const RCPtr<LNotification>& notification);
    // A left press on a row (list coordinates): the entry alone selected, then the double-click.
    void HandleItemClick(const RCPtr<LListBoxItem>& row, const RCPtr<LMouseButtonParam>& press);
    // A right press on a row: "NID_ITEM_RIGHT_CLICK" with the entry.
    void HandleItemRightClick(const RCPtr<LListBoxItem>& row,
                              const RCPtr<LMouseButtonParam>& press);
    // The entry shown r rows below the top entry, -1 past the entries.
    int32_t EntryOfRow(int32_t row);
    // While entries are hidden: the counts of shown entries by position, taken from the entries
    // when they are stale.
    const ShownEntryIndex& GetShownIndex();
    // Shown entries before the index (clamped to the entries).
    int32_t ShownBefore(int32_t index);
    // An entry was added at or removed from `index` of a list of countBefore entries.
    void NoteEntryAtEnd(int32_t countBefore, int32_t index, bool added);
    // rows again from the child list when it changed since they were last taken.
    void SyncRows();
    // The text of an entry record.
    static WideString TextOf(const ListBoxEntry& entry);
    // Counts the hidden entries again: for a derived list that writes the flag through GetEntry
    // rather than SetItemHidden, before it lays out or scrolls.
    void RecountHiddenEntries();
    // After entries came or went while updates were suspended: rows, height, the bar's range,
    // the top entry and the widest width, once.
    void LayOutAfterBulkChange();
    // The widest width's bookkeeping for an entry of that width that came or went; nothing while
    // updates are suspended, whose end measures every entry once.
    void NoteWidthAdded(int32_t width);
    void NoteWidthRemoved(int32_t width);
    // Sets the hidden flag with its bookkeeping (selection, count, top entry) but refreshes no
    // row: for a pass over many entries that refreshes once after. 1 unchanged, else 0.
    ORVRESULT SetHiddenFlag(int32_t index, bool hidden);
    // After entries were hidden or shown (the content's height already taken): the top entry
    // becomes the nearest shown one when it was hidden (above it first), is kept within the last
    // page, and the scroll offset is set to the one that shows it.
    void KeepTopEntryInView();
    // The top entry a vertical scroll offset shows, taken into topItem with the rows when it
    // differs.
    void TakeTopEntryFromOffset(double y);
    // The entry a vertical scroll offset shows at the top.
    int32_t TopEntryAtOffset(double y);
    // Entries moved or were replaced other than through this class's own operations: the shown
    // counts by position are taken again when next needed.
    void InvalidateShownIndex() { shownIndexValid = false; }
    // The entries at the two positions were exchanged (a derived list's SwapItems too): the
    // shown counts follow in O(log n) rather than being taken again.
    void NoteEntriesSwapped(int32_t first, int32_t second);

    RCPtr<LNotificationHandler<LListBox>> handler;
    int32_t widestItemWidth = 0;  // pixels
    // How many entries measure widestCountWidth; it counts only while that is the widest width
    // (a derived list may set the widest itself). A relabel or removal at the widest width then
    // measures every entry again only when it was the last one there.
    int32_t widestCount = 0;
    int32_t widestCountWidth = -1;
    std::vector<ListBoxEntry> entries;
    // The row controls, as insertion positions in the child list; row r shows the r-th shown
    // entry from the top entry.
    std::vector<uint32_t> rows;
    RCPtr<LControlDescriptor> templateDescriptor;
    int32_t anchor = -1;
    int32_t caret = -1;
    bool dropDownMode = false;
    int32_t dropDownHeightLimit = 0;        // pixels, 0 none
    int32_t rowHeight = kDefaultRowHeight;  // pixels
    Array<uint32_t> selectedItems;
    int32_t selectedCount = 0;
    int32_t rowDragThreshold = 1;  // pixels
    int32_t topItem = 0;
    bool applyingDescriptor = false;
    bool templateApplied = false;
    bool updatesSuspended = false;
    int32_t textInset = 0;  // pixels the row's look takes around its text
    // "item<n>" rows found by Initialize: a re-attached child named "item<n>" is a row only for
    // n in 1..this.
    int32_t predefinedRowCount = 0;
    // Entries with the hidden flag; the row walks skip their scan while it is 0. The flag
    // changes through SetItemHidden (and leaves with RemoveItem); a list that writes it
    // otherwise calls RecountHiddenEntries.
    int32_t hiddenCount = 0;
    // Read only while hiddenCount is not 0, so that walks over long runs of hidden entries cost
    // O(log n); dropped whenever entries come, go or move.
    ShownEntryIndex shownIndex;
    bool shownIndexValid = false;
    // The child list's change count when rows were last taken from it.
    int32_t rowsTakenAt = 0;
};

}  // namespace Orv
