// The list box: its entries, loading them from a string table, and its creation. The selection
// is in ListBoxSelection.cpp, input in ListBoxInput.cpp, the rows, metrics and scrolling in
// ListBoxRows.cpp, sorting in ListBoxSort.cpp.

#include "Controls/ListBox.h"

#include <algorithm>
#include <cstdint>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/StringTable.h"
#include "Controls/ListBoxItem.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/WideChar.h"
#include "ObjectBase/WrapperStringable.h"

namespace Orv {

namespace {

constexpr const char16_t* kItemPrefix = u"ITEM.";
// Must equal the character count of kItemPrefix: ParseItemNumber skips exactly this many
// characters before it reads the number.
constexpr int32_t kItemPrefixLength = 5;

// "ITEM.<n>" strings give entry n only for a number the list can hold; anything else is skipped.
bool ParseItemNumber(const WideString& id, int32_t& number)
{
    // An ID no longer than the prefix has no number after it to read.
    if (id.GetLength() < kItemPrefixLength) {
        return false;
    }
    // _wtoi reads the leading digits after the prefix, so "ITEM.12" gives 12 and "ITEM.01" gives
    // 1.
    const int value = _wtoi(id.GetText() + kItemPrefixLength);
    // Negative numbers and numbers above kMaxStringTableItem are skipped, which also bounds how
    // far LoadItemsFromStringTable resizes its text list.
    if (value < 0 || value > LListBox::kMaxStringTableItem) {
        return false;
    }
    number = value;
    return true;
}

}  // namespace

LListBox::LListBox(const RCPtr<LControl>& parent, const WideString& name)
    : LScrollView(parent, name)
{
}

LListBox::~LListBox()
{
    handler = nullptr;
}

// An entry without a tag has the empty text.
WideString LListBox::TextOf(const ListBoxEntry& entry)
{
    return entry.tag ? entry.tag->ToString() : WideString();
}

// Walks every entry, so it costs one pass over the list; the shown index is only flagged stale
// here and is rebuilt on the next GetShownIndex.
void LListBox::RecountHiddenEntries()
{
    int32_t hidden = 0;
    const int32_t count = GetItemCount();
    for (int32_t index = 0; index < count; ++index) {
        hidden += GetEntry(index).hidden ? 1 : 0;
    }
    hiddenCount = hidden;
    shownIndexValid = false;
}

// Rebuilt lazily when flagged stale or when its count no longer matches the entries; the predicate
// marks each entry that is not hidden.
const ShownEntryIndex& LListBox::GetShownIndex()
{
    const int32_t count = GetItemCount();
    if (!shownIndexValid || shownIndex.GetCount() != count) {
        shownIndex.Build(count, [this](int32_t index) { return !GetEntry(index).hidden; });
        shownIndexValid = true;
    }
    return shownIndex;
}

// Example: with 4 entries before, an add at index 4 that leaves 5 appends one flag, and a removal
// of index 3 that leaves 3 drops the last flag. A failed insert leaves the count at 4, so atEnd is
// false and the index goes stale.
void LListBox::NoteEntryAtEnd(int32_t countBefore, int32_t index, bool added)
{
    // Entries filled or emptied from the end keep the counts; any other change (or a derived
    // list's removal that took more than the one entry) takes them again when next needed.
    const int32_t count = GetItemCount();
    const bool atEnd = added ? index == countBefore && count == countBefore + 1
                             : index == countBefore - 1 && count == countBefore - 1;
    if (!shownIndexValid || !atEnd || shownIndex.GetCount() != countBefore) {
        shownIndexValid = false;
        return;
    }
    if (added) {
        shownIndex.Append(!GetEntry(index).hidden);
    } else {
        shownIndex.RemoveLast();
    }
}

// Counts the shown entries before index, clamped to 0 .. count: index 7 in a list of 5 counts from
// 5. With no hidden entries that clamped index is the answer, and the shown index is never built.
int32_t LListBox::ShownBefore(int32_t index)
{
    const int32_t end = std::clamp(index, 0, GetItemCount());
    return hiddenCount == 0 ? end : GetShownIndex().ShownBefore(end);
}

// --- The entry slots

int32_t LListBox::GetItemCount() const
{
    return static_cast<int32_t>(entries.size());
}

// No range check: every caller checks the index first.
ListBoxEntry& LListBox::GetEntry(int32_t index)
{
    return entries[static_cast<size_t>(index)];
}

// InsertEntry and RemoveEntry only touch the vector; the callers keep hiddenCount, the shown
// index, anchor and caret.
ORVRESULT LListBox::InsertEntry(int32_t index)
{
    entries.insert(entries.begin() + index, ListBoxEntry{});
    return S_OK;
}

ORVRESULT LListBox::RemoveEntry(int32_t index)
{
    entries.erase(entries.begin() + index);
    return S_OK;
}

// E_INVALIDARG when either index is outside the list; swapping an entry with itself changes
// nothing.
ORVRESULT LListBox::SwapItems(int32_t first, int32_t second)
{
    const int32_t count = GetItemCount();
    if (first < 0 || second < 0 || first >= count || second >= count) {
        return E_INVALIDARG;
    }
    if (first != second) {
        std::swap(GetEntry(first), GetEntry(second));
        NoteEntriesSwapped(first, second);
    }
    return S_OK;
}

// Runs after the swap, so first already holds the entry that came from second. If a shown entry
// landed at first and a hidden one at second, first gains 1 and second loses 1; two shown or two
// hidden entries leave the counts as they were.
void LListBox::NoteEntriesSwapped(int32_t first, int32_t second)
{
    // The shown count changes only at the two positions, and only when one of them is hidden.
    if (!shownIndexValid || shownIndex.GetCount() != GetItemCount()) {
        shownIndexValid = false;
        return;
    }
    const bool firstShown = !GetEntry(first).hidden;
    if (firstShown != !GetEntry(second).hidden) {
        shownIndex.Add(first, firstShown ? 1 : -1);
        shownIndex.Add(second, firstShown ? -1 : 1);
    }
}

// Every entry is selectable here.
bool LListBox::IsItemSelectable(int32_t)
{
    return true;
}

void LListBox::OnSelectionChanged() {}

void LListBox::OnItemActivated() {}

// True when SortRange's result is not negative.
bool LListBox::Sort()
{
    return SortRange(0, GetItemCount()) >= 0;
}

// --- Entries

ORVRESULT LListBox::InsertItem(int32_t index, const RCPtr<LTaggableObject>& tag)
{
    // index may equal the count, which appends.
    if (index < 0 || index > GetItemCount()) {
        return E_INVALIDARG;
    }
    // A listener reached from the refresh may let the list go; this reference keeps it alive until
    // the return.
    const RCPtr<LControl> self = HoldSelf();
    const int32_t before = GetItemCount();
    const ORVRESULT inserted = InsertEntry(index);
    // Called before the failure check: a failed insert leaves the count unchanged, and the call
    // then only marks the shown index stale.
    NoteEntryAtEnd(before, index, true);
    if (ORV_FAILED(inserted)) {
        return inserted;
    }
    GetEntry(index).tag = tag;
    // The anchor and caret stay on the entries they named.
    if (anchor >= index) {
        ++anchor;
    }
    if (caret >= index) {
        ++caret;
    }
    // A successful insert returns the entry's index, not S_OK.
    if (updatesSuspended) {
        // The end of the suspension lays out, refreshes and measures once.
        return index;
    }
    FillRows();
    RefreshRows(index);
    UpdateClientExtent();
    NoteWidthAdded(MeasureItemWidth(index));
    // In drop-down mode the content height follows the new entry count.
    if (dropDownMode) {
        SetContentHeight(GetContentHeight());
    }
    return index;
}

ORVRESULT LListBox::SetItemText(int32_t index, const RCPtr<LTaggableObject>& tag)
{
    // An index outside the list is ignored and still reports S_OK.
    if (index < 0 || index >= GetItemCount()) {
        return S_OK;
    }
    if (updatesSuspended) {
        // The end of the suspension measures every entry once.
        GetEntry(index).tag = tag;
        RefreshItem(index);
        return S_OK;
    }
    // Measured before the tag is replaced: NoteWidthRemoved needs the width the entry had.
    const int32_t oldWidth = MeasureItemWidth(index);
    GetEntry(index).tag = tag;
    RefreshItem(index);
    const int32_t newWidth = MeasureItemWidth(index);
    if (newWidth != oldWidth) {
        // The new width first: an entry that grows past the widest needs no walk.
        NoteWidthAdded(newWidth);
        NoteWidthRemoved(oldWidth);
    }
    return S_OK;
}

// widestCount counts the entries known to have widestItemWidth, and widestCountWidth names the
// width that count belongs to, so a count left over from an older widest width is never reused.
// Example: widest 80 with count 1, adding 80 gives count 2; adding 90 then gives count 1 at 90.
void LListBox::NoteWidthAdded(int32_t width)
{
    if (updatesSuspended) {
        return;
    }
    if (width > widestItemWidth) {
        widestCount = 1;
        widestCountWidth = width;
        SetWidestItemWidth(width);
    } else if (width == widestItemWidth && widestCountWidth == widestItemWidth) {
        ++widestCount;
    }
}

// Example: widest 90 shared by 2 entries, removing one leaves count 1 with no walk; removing the
// last one calls RecomputeWidestItemWidth, which measures the entries again.
void LListBox::NoteWidthRemoved(int32_t width)
{
    // Widths are never negative: an entry of width 0 cannot have been the only widest one.
    if (updatesSuspended || width != widestItemWidth || width <= 0) {
        return;
    }
    if (widestCountWidth == widestItemWidth && widestCount > 1) {
        --widestCount;
        return;
    }
    RecomputeWidestItemWidth();
}

WideString LListBox::GetItemText(int32_t index)
{
    if (index < 0 || index >= GetItemCount()) {
        return WideString();
    }
    return TextOf(GetEntry(index));
}

// Replaces the tag, selection value, mark and separator flag, but leaves the hidden flag and the
// widest width untouched.
ORVRESULT LListBox::SetEntry(int32_t index, const RCPtr<LTaggableObject>& tag,
                             double selectionValue, bool marked, bool separator)
{
    if (index < 0 || index >= GetItemCount()) {
        return S_OK;
    }
    ListBoxEntry& entry = GetEntry(index);
    entry.tag = tag;
    entry.selectionValue = selectionValue;
    entry.marked = marked;
    entry.separator = separator;
    RefreshItem(index);
    return S_OK;
}

// 1 when the entry exists and was updated, 0 when the index is outside the list.
int32_t LListBox::SetItemMarked(int32_t index, bool marked)
{
    if (index < 0 || index >= GetItemCount()) {
        return 0;
    }
    GetEntry(index).marked = marked;
    int32_t row = -1;
    UpdateItemControl(index, row);
    return 1;
}

int32_t LListBox::SetItemSeparator(int32_t index, bool separator)
{
    if (index < 0 || index >= GetItemCount()) {
        return 0;
    }
    GetEntry(index).separator = separator;
    int32_t row = -1;
    UpdateItemControl(index, row);
    return 1;
}

bool LListBox::IsItemMarked(int32_t index)
{
    return index >= 0 && index < GetItemCount() && GetEntry(index).marked;
}

bool LListBox::IsItemHidden(int32_t index)
{
    return index >= 0 && index < GetItemCount() && GetEntry(index).hidden;
}

// Every out-of-range index gets the same static default entry, so callers need no range check.
const ListBoxEntry& LListBox::GetEntryOrEmpty(int32_t index)
{
    static const ListBoxEntry kBlank{};
    if (index < 0 || index >= GetItemCount()) {
        return kBlank;
    }
    return GetEntry(index);
}

// Passes the mode to every row control present; AdoptRow gives it to rows adopted later.
void LListBox::SetDropDownMode(bool dropDown)
{
    dropDownMode = dropDown;
    for (uint32_t row = 0; row < GetRowCount(); ++row) {
        if (const RCPtr<LListBoxItem> control = GetRowControl(static_cast<int32_t>(row))) {
            control->SetDropDownMode(dropDown);
        }
    }
}

// Returns the new count on success. If an insert fails while growing, the result is the negated
// count reached: growing to 10 that fails with 6 entries gives -6.
ORVRESULT LListBox::SetItemCount(int32_t count)
{
    if (count < 0) {
        return E_INVALIDARG;
    }
    const int32_t current = GetItemCount();
    if (count == current) {
        return count;
    }
    const RCPtr<LControl> self = HoldSelf();
    // The previous suspension is restored afterwards, so a bulk call nested in another leaves the
    // layout to the outermost one.
    const bool wasSuspended = updatesSuspended;
    updatesSuspended = true;
    ORVRESULT result = count;
    while (GetItemCount() < count) {
        if (ORV_FAILED(InsertItem(GetItemCount(), RCPtr<LTaggableObject>()))) {
            result = -GetItemCount();
            break;
        }
    }
    // Removed from the last one down, so each index stays valid and each removal is at the end,
    // where the shown index is kept up to date.
    for (int32_t index = GetItemCount() - 1; index >= count; --index) {
        RemoveItem(index);
    }
    updatesSuspended = wasSuspended;
    LayOutAfterBulkChange();
    return result;
}

// Does nothing while updates are suspended; the outermost bulk operation calls it again once it
// ends.
void LListBox::LayOutAfterBulkChange()
{
    if (updatesSuspended) {
        return;
    }
    FillRows();
    if (dropDownMode) {
        SetContentHeight(GetContentHeight());
    }
    // The bar's range first, so that the scroll lands within it.
    UpdateClientExtent();
    const int32_t remaining = GetItemCount();
    if (remaining > 0) {
        // The top entry is clamped to the last entry that still exists.
        ScrollToItem(std::min(topItem, remaining - 1));
    }
    RefreshRows(topItem);
    RecomputeWidestItemWidth();
}

// Returns the count of entries left. In bulk the width is not measured: 0 is ignored by
// NoteWidthRemoved, and the layout at the end takes the widest width again.
ORVRESULT LListBox::RemoveItem(int32_t index)
{
    const int32_t count = GetItemCount();
    if (index < 0 || index >= count) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self = HoldSelf();
    const bool bulk = updatesSuspended;
    const int32_t width = bulk ? 0 : MeasureItemWidth(index);
    DeselectItem(index);
    if (GetEntry(index).hidden) {
        --hiddenCount;
    }
    RemoveEntry(index);
    NoteEntryAtEnd(count, index, false);
    // Both past the removed entry shift down by one; when only one is past it, both are cleared;
    // both at or before it stay as they are. Example: anchor 5 and caret 2 with index 3 removed
    // become -1 and -1.
    if (anchor > index && caret > index) {
        --anchor;
        --caret;
    } else if ((anchor > index) != (caret > index)) {
        anchor = -1;
        caret = -1;
    }
    if (bulk) {
        // Inside SetItemCount or RemoveAllItems: the end lays out, scrolls and refreshes once.
        return GetItemCount();
    }
    FillRows();
    RefreshRows(std::max(index, topItem));
    NoteWidthRemoved(width);
    if (dropDownMode) {
        SetContentHeight(GetContentHeight());
    }
    const int32_t remaining = GetItemCount();
    if (remaining > 0) {
        ScrollToItem(std::min(topItem, remaining - 1));
    }
    // The content is a row shorter: the bar's range follows.
    UpdateClientExtent();
    return remaining;
}

ORVRESULT LListBox::RemoveAllItems()
{
    // An empty list reports 1 and does nothing.
    if (GetItemCount() == 0) {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    ORVRESULT result = S_OK;
    // One removal at a time would measure what remains whenever the widest went: the layout
    // and the widest width are taken once, at the end.
    const bool wasSuspended = updatesSuspended;
    updatesSuspended = true;
    for (int32_t index = GetItemCount() - 1; index >= 0; --index) {
        if (ORV_FAILED(RemoveItem(index))) {
            result = E_FAIL;
            break;
        }
    }
    updatesSuspended = wasSuspended;
    // Nothing is left to anchor to, whatever RemoveItem left in them.
    anchor = -1;
    caret = -1;
    LayOutAfterBulkChange();
    return result;
}

// E_INVALIDARG outside the list; 1 when the flag was already as asked, with no refresh; S_OK when
// it changed.
ORVRESULT LListBox::SetItemHidden(int32_t index, bool hidden)
{
    if (index < 0 || index >= GetItemCount()) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self = HoldSelf();
    const ORVRESULT result = SetHiddenFlag(index, hidden);
    if (result == S_OK) {
        // The rows from the entry down show other entries now, and the content changed height.
        RefreshRows(index);
        UpdateClientExtent();
        KeepTopEntryInView();
    }
    return result;
}

ORVRESULT LListBox::SetHiddenFlag(int32_t index, bool hidden)
{
    ListBoxEntry& entry = GetEntry(index);
    if (entry.hidden == hidden) {
        return 1;
    }
    if (!hidden) {
        entry.hidden = false;
        --hiddenCount;
        if (shownIndexValid) {
            shownIndex.Add(index, 1);
        }
        return S_OK;
    }
    // A hidden entry is deselected before it is hidden.
    DeselectItem(index);
    GetEntry(index).hidden = true;
    ++hiddenCount;
    if (shownIndexValid) {
        shownIndex.Add(index, -1);
    }
    return S_OK;
}

ORVRESULT LListBox::LoadItemsFromStringTable(const RCPtr<LStringTable>& table)
{
    if (!table) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self = HoldSelf();
    RemoveAllItems();
    // The text pointers below point into this array, which stays unchanged until the texts are
    // set.
    Array<Pair<WideString, WideString>> strings;
    table->CollectPrefixedStrings(WideString(kItemPrefix), strings);
    std::vector<const WideString*> texts;
    for (uint32_t index = 0; index < strings.GetCount(); ++index) {
        const Pair<WideString, WideString>& pair = strings.GetAt(index);
        int32_t number = 0;
        if (!ParseItemNumber(pair.first, number)) {
            continue;
        }
        // The list grows to the highest number seen: IDs "ITEM.0" and "ITEM.2" give three entries,
        // and entry 1 gets an empty text.
        if (static_cast<size_t>(number) >= texts.size()) {
            texts.resize(static_cast<size_t>(number) + 1, nullptr);
        }
        // IDs come in ascending order: of two IDs naming one number ("ITEM.1", "ITEM.01") the
        // later wins, as the table's walk would have written it last.
        texts[static_cast<size_t>(number)] = &pair.second;
    }
    SetItemCount(static_cast<int32_t>(texts.size()));
    // Each text replaced while the widest width stands would measure every entry again: the
    // widest is taken once, after the last.
    const bool wasSuspended = updatesSuspended;
    updatesSuspended = true;
    for (size_t number = 0; number < texts.size(); ++number) {
        SetItemText(static_cast<int32_t>(number),
                    MakeStringTag(texts[number] ? *texts[number] : WideString()));
    }
    updatesSuspended = wasSuspended;
    LayOutAfterBulkChange();
    return S_OK;
}

// --- Creation

ORVRESULT LListBox::AdoptRow(const RCPtr<LListBoxItem>& row)
{
    // The three subscriptions are tried in turn, each only while the earlier ones succeeded; the
    // drop-down mode and drag threshold are applied to the row either way.
    if (!row || !handler) {
        return E_FAIL;
    }
    const RCPtr<LNotificationDistributor> source(row);
    ORVRESULT result = handler->AddHandler(&LListBox::OnRowMouseDown, source, u"NID_MOUSE_DOWN");
    if (ORV_SUCCEEDED(result)) {
        result = handler->AddHandler(&LListBox::OnRowLeftDragChange, source,
                                     u"NID_LEFT_DRAG_CONDITION_CHANGE");
    }
    if (ORV_SUCCEEDED(result)) {
        result =
            handler->AddHandler(&LListBox::OnRowHoverChange, source, u"NID_HOVER_CONDITION_CHANGE");
    }
    row->SetDropDownMode(dropDownMode);
    row->SetDragThreshold(rowDragThreshold);
    return ORV_FAILED(result) ? result : S_OK;
}

ORVRESULT LListBox::Initialize()
{
    const ORVRESULT result = LScrollView::Initialize();
    // The handler is created even when the base failed, so OnNotification and Unregister always
    // have it to pass on.
    handler = RCPtr<LNotificationHandler<LListBox>>(new LNotificationHandler<LListBox>(this));
    if (ORV_FAILED(result)) {
        return result;
    }
    const RCPtr<LControl> self = HoldSelf();
    SetAutoClientExtent(0, 0, 0);
    // With a template row, its descriptor is kept, its settings are applied and it is closed; the
    // entries then come from the string table, and the rows are filled at once for the size the
    // list already has.
    if (const RCPtr<LControl> templateRow = FindChild(u"templateItem")) {
        templateDescriptor = templateRow->GetDescriptor();
        ApplyTemplateItem(templateRow);
        templateRow->Close();
        SetLineMode(0, 1, 1);
        SetLineMode(1, 1, rowHeight);
        UpdateBars();
        LoadItemsFromStringTable(GetStringTable());
        // The list has its size already: the rows for it come now, not at the next resize.
        FillRows();
        RefreshRows(topItem);
        return result;
    }
    // Without a template, the predefined children "item1", "item2" and so on each become an entry
    // with their own text, stopping at the first missing name or a child that is not an
    // LListBoxItem; only the first is applied as the template.
    for (int32_t number = 1;; ++number) {
        const WideString name = WideString::Format(u"item%d", number);
        const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(FindChild(name).Get()));
        if (!row) {
            break;
        }
        if (number == 1) {
            ApplyTemplateItem(RCPtr<LControl>(row));
        }
        // Each row is kept as its child index in insertion order.
        rows.push_back(static_cast<uint32_t>(
            IndexOfChild(RCPtr<LControl>(row), ChildControlList::kInsertionOrder)));
        predefinedRowCount = number;
        InsertEntry(number - 1);
        // InsertEntry bypasses NoteEntryAtEnd, so the shown index is marked stale here.
        shownIndexValid = false;
        SetItemText(number - 1, MakeStringTag(row->GetText()));
        AdoptRow(row);
    }
    rowsTakenAt = GetChildren().GetChangeCount();
    if (predefinedRowCount > 0) {
        RefreshRows(0);
        if (dropDownMode) {
            SetContentHeight(GetContentHeight());
        }
        UpdateClientExtent();
    }
    return result;
}

int LListBox::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                             const RCPtr<LNotification>& notification)
{
    // The list's own handler, the scroll view's and the base's are all handed to
    // NotificationForwarder; Unregister below passes the same three.
    return NotificationForwarder(IsCreated(), sender, notification, handler, GetScrollViewHandler(),
                                 GetNotificationHandler());
}

ORVRESULT LListBox::Unregister(const RCPtr<LNotificationDistributor>& source,
                               const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, handler, GetScrollViewHandler(),
                               GetNotificationHandler());
}

}  // namespace Orv
