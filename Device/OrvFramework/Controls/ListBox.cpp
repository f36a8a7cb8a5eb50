// The list box: entries, selection, input, notifications and loading from a string table. The
// rows, metrics and scrolling are in ListBoxRows.cpp, sorting in ListBoxSort.cpp.

#include "Controls/ListBox.h"

#include <algorithm>
#include <cstdint>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/StringTable.h"
#include "Controls/ListBoxItem.h"
#include "Controls/Scrollbar.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/Holder.h"
#include "ObjectBase/WrapperStringable.h"
#include "System/KeyCode.h"
#include "Utilities/Storage/WideChar.h"
#include "win32/Input.h"

namespace Orv {

namespace {

constexpr int32_t kLeftButton = 1;
constexpr int32_t kRightButton = 4;
constexpr const char16_t* kItemPrefix = u"ITEM.";
constexpr int32_t kItemPrefixLength = 5;
// Up and down compare the whole key word: the key-down bit, the key, Shift or nothing else.
constexpr uint32_t kKeyUp = 0x20260000;
constexpr uint32_t kKeyShiftUp = 0x22260000;
constexpr uint32_t kKeyDown = 0x20280000;
constexpr uint32_t kKeyShiftDown = 0x22280000;

KeyCode PressOf(int virtualKey)
{
    return KeyCode(static_cast<uint32_t>(virtualKey), true, false, 0);
}

// "ITEM.<n>" strings give entry n only for a number the list can hold; anything else is skipped.
bool ParseItemNumber(const WideString& id, int32_t& number)
{
    if (id.GetLength() < kItemPrefixLength) {
        return false;
    }
    const int value = _wtoi(id.GetText() + kItemPrefixLength);
    if (value < 0 || value > LListBox::kMaxStringTableItem) {
        return false;
    }
    number = value;
    return true;
}

// The owners whose drop-down list hides on a release outside it: the combo boxes and the combo
// menu, by the skin classes that make them.
bool IsDropDownOwner(const LControl& owner)
{
    static const char16_t* const kOwnerClasses[] = {
        u"Framework.ComboBox", u"Framework.ComboTextBox", u"Framework.CheckedComboBox",
        u"Framework.ComboBoxWithIcons", u"Framework.ComboMenu"};
    const RCPtr<LControlDescriptor>& descriptor = owner.GetDescriptor();
    if (!descriptor) {
        return false;
    }
    return std::any_of(std::begin(kOwnerClasses), std::end(kOwnerClasses),
                       [&](const char16_t* name) { return descriptor->className == name; });
}

bool TextsEqual(const WideString& a, const WideString& b, bool caseSensitive)
{
    if (a.GetText() == b.GetText()) {
        return true;
    }
    return caseSensitive ? a == b : _wcsicmp(a.GetText(), b.GetText()) == 0;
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

WideString LListBox::TextOf(const ListBoxEntry& entry)
{
    return entry.tag ? entry.tag->ToString() : WideString();
}

// --- The entry slots

int32_t LListBox::GetItemCount() const
{
    return static_cast<int32_t>(entries.size());
}

ListBoxEntry& LListBox::GetEntry(int32_t index)
{
    return entries[static_cast<size_t>(index)];
}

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

ORVRESULT LListBox::SwapItems(int32_t first, int32_t second)
{
    const int32_t count = GetItemCount();
    if (first < 0 || second < 0 || first >= count || second >= count) {
        return E_INVALIDARG;
    }
    if (first != second) {
        std::swap(GetEntry(first), GetEntry(second));
    }
    return S_OK;
}

bool LListBox::IsItemSelectable(int32_t)
{
    return true;
}

void LListBox::OnSelectionChanged() {}

void LListBox::OnItemActivated() {}

bool LListBox::Sort()
{
    return SortRange(0, GetItemCount()) >= 0;
}

// --- Entries

ORVRESULT LListBox::InsertItem(int32_t index, const RCPtr<LTaggableObject>& tag)
{
    if (index < 0 || index > GetItemCount()) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self = HoldSelf();
    const ORVRESULT inserted = InsertEntry(index);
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
    FillRows();
    RefreshRows(index);
    UpdateClientExtent();
    const int32_t width = MeasureItemWidth(index);
    if (width > widestItemWidth) {
        SetWidestItemWidth(width);
    }
    if (dropDownMode) {
        SetContentHeight(GetContentHeight());
    }
    return index;
}

ORVRESULT LListBox::SetItemText(int32_t index, const RCPtr<LTaggableObject>& tag)
{
    if (index < 0 || index >= GetItemCount()) {
        return S_OK;
    }
    const int32_t oldWidth = MeasureItemWidth(index);
    GetEntry(index).tag = tag;
    RefreshItem(index);
    // Widths are never negative: an entry of width 0 cannot have been the only widest one.
    if (oldWidth == widestItemWidth && oldWidth > 0) {
        RecomputeWidestItemWidth();
    } else {
        const int32_t newWidth = MeasureItemWidth(index);
        if (newWidth > widestItemWidth) {
            SetWidestItemWidth(newWidth);
        }
    }
    return S_OK;
}

WideString LListBox::GetItemText(int32_t index)
{
    if (index < 0 || index >= GetItemCount()) {
        return WideString();
    }
    return TextOf(GetEntry(index));
}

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

const ListBoxEntry& LListBox::GetEntryOrEmpty(int32_t index)
{
    static const ListBoxEntry kBlank{};
    if (index < 0 || index >= GetItemCount()) {
        return kBlank;
    }
    return GetEntry(index);
}

void LListBox::SetDropDownMode(bool dropDown)
{
    dropDownMode = dropDown;
    for (uint32_t row = 0; row < GetRowCount(); ++row) {
        if (const RCPtr<LListBoxItem> control = GetRowControl(static_cast<int32_t>(row))) {
            control->SetDropDownMode(dropDown);
        }
    }
}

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
    const bool wasSuspended = updatesSuspended;
    updatesSuspended = true;
    ORVRESULT result = count;
    while (GetItemCount() < count) {
        if (ORV_FAILED(InsertItem(GetItemCount(), RCPtr<LTaggableObject>()))) {
            result = -GetItemCount();
            break;
        }
    }
    for (int32_t index = GetItemCount() - 1; index >= count; --index) {
        RemoveItem(index);
    }
    updatesSuspended = wasSuspended;
    UpdateClientExtent();
    RecomputeWidestItemWidth();
    if (dropDownMode) {
        SetContentHeight(GetContentHeight());
    }
    return result;
}

ORVRESULT LListBox::RemoveItem(int32_t index)
{
    const int32_t count = GetItemCount();
    if (index < 0 || index >= count) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self = HoldSelf();
    const int32_t width = MeasureItemWidth(index);
    DeselectItem(index);
    if (GetEntry(index).hidden) {
        --hiddenCount;
    }
    RemoveEntry(index);
    if (anchor > index && caret > index) {
        --anchor;
        --caret;
    } else if ((anchor > index) != (caret > index)) {
        anchor = -1;
        caret = -1;
    }
    FillRows();
    RefreshRows(std::max(index, topItem));
    if (width == widestItemWidth && width > 0) {
        RecomputeWidestItemWidth();
    }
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
    anchor = -1;
    caret = -1;
    FillRows();
    RefreshRows(topItem);
    UpdateClientExtent();
    RecomputeWidestItemWidth();
    if (dropDownMode) {
        SetContentHeight(GetContentHeight());
    }
    return result;
}

ORVRESULT LListBox::SetItemHidden(int32_t index, bool hidden)
{
    if (index < 0 || index >= GetItemCount()) {
        return E_INVALIDARG;
    }
    ListBoxEntry& entry = GetEntry(index);
    if (entry.hidden == hidden) {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    if (!hidden) {
        entry.hidden = false;
        --hiddenCount;
        return S_OK;
    }
    DeselectItem(index);
    GetEntry(index).hidden = true;
    ++hiddenCount;
    if (index == topItem) {
        ScrollToItem(index);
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
    Array<Pair<WideString, WideString>> strings;
    table->CollectPrefixedStrings(WideString(kItemPrefix), strings);
    std::vector<const WideString*> texts;
    for (uint32_t index = 0; index < strings.GetCount(); ++index) {
        const Pair<WideString, WideString>& pair = strings.GetAt(index);
        int32_t number = 0;
        if (!ParseItemNumber(pair.first, number)) {
            continue;
        }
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
    UpdateClientExtent();
    RecomputeWidestItemWidth();
    if (dropDownMode) {
        SetContentHeight(GetContentHeight());
    }
    return S_OK;
}

// --- Selection

void LListBox::NotifySelectionChanged()
{
    OnSelectionChanged();
    if (!dropDownMode) {
        SendNotification(CreateNotification(u"NID_SELECTION_CHANGE"));
    }
}

ORVRESULT LListBox::SetItemSelectionValue(int32_t index, double value)
{
    if (index < 0 || index >= GetItemCount()) {
        return S_OK;
    }
    ListBoxEntry& entry = GetEntry(index);
    const bool was = entry.selectionValue >= 0.5;
    const bool is = value >= 0.5;
    if (was != is) {
        selectedCount += is ? 1 : -1;
    }
    entry.selectionValue = value;
    int32_t row = -1;
    UpdateItemControl(index, row);
    return S_OK;
}

double LListBox::GetItemSelectionValue(int32_t index)
{
    return index >= 0 && index < GetItemCount() ? GetEntry(index).selectionValue : 0.0;
}

bool LListBox::IsItemSelected(int32_t index)
{
    return GetItemSelectionValue(index) >= 0.5;
}

const Array<uint32_t>& LListBox::GetSelectedItems()
{
    selectedItems.SetCount(0);
    const int32_t count = GetItemCount();
    for (int32_t index = 0; index < count; ++index) {
        if (GetEntry(index).selectionValue >= 0.5) {
            selectedItems.AddItem(static_cast<uint32_t>(index));
        }
    }
    return selectedItems;
}

ORVRESULT LListBox::SelectRange(int32_t first, int32_t last, bool exclusive)
{
    const int32_t count = GetItemCount();
    if (last < 0) {
        last = first;
    }
    // A range reaching outside the entries would index past them in the walk below.
    if (first < 0 || first >= count || last >= count) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self = HoldSelf();
    if (first == last && IsItemSelected(first) && (!exclusive || selectedCount == 1)) {
        ScrollToItem(first);
        return first;
    }
    anchor = first;
    caret = last;
    bool changed = false;
    if (exclusive) {
        const int32_t low = std::min(first, last);
        const int32_t high = std::max(first, last);
        for (int32_t index = count - 1; index >= 0; --index) {
            const bool selected = GetEntry(index).selectionValue >= 0.5;
            const bool inside = index >= low && index <= high;
            if (!inside && selected) {
                SetItemSelectionValue(index, 0.0);
                changed = true;
            } else if (inside && !selected) {
                SetItemSelectionValue(index, 1.0);
                changed = true;
            }
        }
    } else {
        caret = first;
        const int32_t step = last >= first ? 1 : -1;
        for (int32_t index = first; index != last; index += step) {
            if (!IsItemSelected(index)) {
                SetItemSelectionValue(index, 1.0);
                changed = true;
            }
            caret = index + step;
        }
        caret = last;
        if (!IsItemSelected(caret)) {
            SetItemSelectionValue(caret, 1.0);
            changed = true;
        }
    }
    ScrollToItem(caret);
    if (changed) {
        NotifySelectionChanged();
    }
    return first;
}

ORVRESULT LListBox::DeselectItem(int32_t index)
{
    if (index < 0 || index >= GetItemCount() || !IsItemSelected(index)) {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    SetItemSelectionValue(index, 0.0);
    if (selectedCount == 0) {
        anchor = -1;
        caret = -1;
    } else if (index == caret) {
        if (IsItemSelected(index + 1)) {
            if (anchor == caret) {
                anchor = index + 1;
            }
            caret = index + 1;
        } else if (IsItemSelected(index - 1)) {
            if (anchor == caret) {
                anchor = index - 1;
            }
            caret = index - 1;
        } else if (anchor < 0 || anchor >= GetItemCount() || anchor == index) {
            int32_t highest = GetItemCount() - 1;
            while (highest >= 0 && !IsItemSelected(highest)) {
                --highest;
            }
            anchor = highest;
            caret = highest;
        } else {
            caret = anchor;
        }
    } else if (index == anchor) {
        if (IsItemSelected(index + 1)) {
            anchor = index + 1;
        } else if (IsItemSelected(index - 1)) {
            anchor = index - 1;
        } else {
            anchor = -1;
        }
    }
    NotifySelectionChanged();
    return S_OK;
}

void LListBox::DeselectAll()
{
    const RCPtr<LControl> self = HoldSelf();
    bool changed = false;
    for (int32_t index = GetItemCount() - 1; index >= 0; --index) {
        if (IsItemSelected(index)) {
            SetItemSelectionValue(index, 0.0);
            changed = true;
        }
    }
    anchor = -1;
    caret = -1;
    if (changed) {
        NotifySelectionChanged();
    }
}

void LListBox::ActivateItem(int32_t index)
{
    if (index < 0 || index >= GetItemCount() || !IsItemSelectable(index)) {
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    OnItemActivated();
    if (dropDownMode) {
        SetVisible(false);
    }
    if (GetParent()) {
        SendNotification(CreateNotification(u"NID_ITEM_ACTIVATED"));
    }
}

int32_t LListBox::FindItemByText(const WideString& text, bool caseSensitive)
{
    for (int32_t index = GetItemCount() - 1; index >= 0; --index) {
        if (TextsEqual(TextOf(GetEntry(index)), text, caseSensitive)) {
            return index;
        }
    }
    return -1;
}

int32_t LListBox::SelectItemByText(const WideString& text, int32_t afterIndex, bool caseSensitive)
{
    const int32_t count = GetItemCount();
    if (afterIndex < -1 || afterIndex >= count) {
        afterIndex = -1;
    }
    for (int32_t step = 1; step <= count; ++step) {
        const int32_t index = (afterIndex + step) % count;
        if (TextsEqual(TextOf(GetEntry(index)), text, caseSensitive)) {
            return SelectRange(index, -1, true);
        }
    }
    return -1;
}

// --- Input

void LListBox::HandleItemClick(const RCPtr<LListBoxItem>& row,
                               const RCPtr<LMouseButtonParam>& press)
{
    const int32_t entry = GetItemIndexOfRowControl(RCPtr<LControl>(row));
    if (entry >= 0) {
        SelectRange(entry, entry, true);
    }
    if (press->doubleClick != 0) {
        SendNotification(CreateNotification(u"NID_ITEM_DOUBLE_CLICKED"));
    }
}

void LListBox::HandleItemRightClick(const RCPtr<LListBoxItem>& row,
                                    const RCPtr<LMouseButtonParam>& press)
{
    const int32_t entry = GetItemIndexOfRowControl(RCPtr<LControl>(row));
    if (entry >= 0 && press->doubleClick == 0) {
        SendNotification(CreateNotification(u"NID_ITEM_RIGHT_CLICK",
                                            RCPtr<LRefCountedObject>(new LHolder<int>(entry))));
    }
}

int LListBox::OnRowMouseDown(const RCPtr<LNotificationDistributor>& sender,
                             const RCPtr<LNotification>& notification)
{
    const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(sender.Get()));
    auto* press = dynamic_cast<LMouseButtonParam*>(notification->parameter.Get());
    if (!row || press == nullptr || dropDownMode) {
        return 0;
    }
    if (press->button != kLeftButton && press->button != kRightButton) {
        return 0;
    }
    const RCPtr<LControl> self = HoldSelf();
    const PointD origin = row->GetPositionInParent();
    const RCPtr<LMouseButtonParam> moved(new LMouseButtonParam(
        press->button, static_cast<int32_t>(RoundToLong(origin.x + press->x)),
        static_cast<int32_t>(RoundToLong(origin.y + press->y)), press->modifiers,
        press->doubleClick, press->buttonsDown, press->pointerIndex));
    if (press->button == kLeftButton) {
        HandleItemClick(row, moved);
    } else {
        HandleItemRightClick(row, moved);
    }
    return 0;
}

namespace {

RCPtr<LItemConditionsParam> ItemConditionsOf(LListBox& list, const RCPtr<LListBoxItem>& row)
{
    RCPtr<LItemConditionsParam> param(new LItemConditionsParam());
    if (const RCPtr<LConditionsParam>& conditions = row->GetConditionsParam()) {
        param->oldConditions = conditions->oldConditions;
        param->newConditions = conditions->newConditions;
        param->point = conditions->point;
    }
    param->itemIndex = list.GetItemIndexOfRowControl(RCPtr<LControl>(row));
    param->firstVisibleLook = row->FirstVisibleLookIndex();
    param->rowHover = (row->ComputeConditions() & kConditionHover) != 0;
    return param;
}

}  // namespace

int LListBox::OnRowLeftDragChange(const RCPtr<LNotificationDistributor>& sender,
                                  const RCPtr<LNotification>&)
{
    const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(sender.Get()));
    if (!row || !row->IsEnabled(true)) {
        return 0;
    }
    const RCPtr<LControl> self = HoldSelf();
    SendNotification(CreateNotification(u"NID_ITEM_LEFT_DRAG_CONDITION_CHANGE",
                                        RCPtr<LRefCountedObject>(ItemConditionsOf(*this, row))));
    return 0;
}

int LListBox::OnRowHoverChange(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>&)
{
    const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(sender.Get()));
    if (!row || !row->IsEnabled(true)) {
        return 0;
    }
    const RCPtr<LControl> self = HoldSelf();
    const RCPtr<LConditionsParam>& conditions = row->GetConditionsParam();
    if (dropDownMode && conditions && (conditions->newConditions & kConditionHoverOrForced) != 0 &&
        (conditions->oldConditions & kConditionHoverOrForced) == 0) {
        const int32_t entry = GetItemIndexOfRowControl(RCPtr<LControl>(row));
        if (entry >= 0) {
            SelectRange(entry, -1, true);
        }
    }
    SendNotification(CreateNotification(u"NID_ITEM_HOVER_CONDITION_CHANGE",
                                        RCPtr<LRefCountedObject>(ItemConditionsOf(*this, row))));
    return 0;
}

void LListBox::OnMouseMoveHook(const RCPtr<LPointWithModifiersParam>& point)
{
    LScrollView::OnMouseMoveHook(point);
    if (!point) {
        return;
    }
    const ControlConditions bits = ComputeConditions();
    if ((bits & kConditionCapture) == 0 || (bits & kConditionLeftDrag) == 0) {
        return;
    }
    const int32_t entry =
        HitTestItem(PointD{static_cast<double>(point->x), static_cast<double>(point->y)});
    if (entry < 0) {
        DeselectAll();
    } else if (IsItemSelectable(entry)) {
        SelectRange(entry, -1, true);
    }
}

void LListBox::OnLeftButtonUp(const RCPtr<LMouseButtonParam>& button)
{
    LScrollView::OnLeftButtonUp(button);
    if (!button) {
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    const PointD point{static_cast<double>(button->x), static_cast<double>(button->y)};
    const int32_t entry = HitTestItem(point);
    const RCPtr<LControl> owner = GetParent();
    if (entry >= 0 && owner) {
        ActivateItem(entry);
        return;
    }
    if (owner && IsDropDownOwner(*owner)) {
        const RectD& box = GetRect();
        const bool inside =
            point.x >= 0 && point.y >= 0 && point.x < box.width && point.y < box.height;
        if (!inside) {
            SetVisible(false);
        }
    }
}

ORVRESULT LListBox::OnKeyHook(const RCPtr<LKeyParam>& key)
{
    if (!key) {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    const uint32_t word = key->key.code;
    if (word == kKeyUp || word == kKeyShiftUp) {
        for (int32_t index = caret - 1; caret > 0 && index >= 0; --index) {
            if (IsItemSelectable(index)) {
                SelectRange(index, -1, true);
                break;
            }
        }
        return S_OK;
    }
    if (word == kKeyDown || word == kKeyShiftDown) {
        for (int32_t index = caret + 1; index < GetItemCount(); ++index) {
            if (IsItemSelectable(index)) {
                SelectRange(index, -1, true);
                break;
            }
        }
        return S_OK;
    }
    const KeyCode& pressed = key->key;
    const bool horizontal = pressed.Matches(PressOf(VK_LEFT)) || pressed.Matches(PressOf(VK_RIGHT));
    const bool vertical = pressed.Matches(PressOf(VK_PRIOR)) || pressed.Matches(PressOf(VK_NEXT));
    const bool both = pressed.Matches(PressOf(VK_HOME)) || pressed.Matches(PressOf(VK_END));
    if (horizontal || both) {
        if (const RCPtr<LScrollbar> bar = GetBar(false)) {
            bar->OnKey(key);
        }
    }
    if (vertical || both) {
        if (const RCPtr<LScrollbar> bar = GetBar(true)) {
            bar->OnKey(key);
        }
    }
    if (horizontal || vertical || both) {
        return S_OK;
    }
    if (pressed.Matches(PressOf(VK_RETURN))) {
        if (caret >= 0) {
            ActivateItem(caret);
        }
        return S_OK;
    }
    return 1;
}

void LListBox::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    LScrollView::OnConditionsChanged(conditions);
    if (!conditions) {
        return;
    }
    const ControlConditions changed = conditions->oldConditions ^ conditions->newConditions;
    if ((changed & (kConditionEnabled | kConditionHasFocus)) == 0) {
        return;
    }
    uint32_t look = 0;
    if (!IsEnabled(true)) {
        look = 1;
    } else if (HasFocus()) {
        look = 2;
    }
    if (look >= GetLooks().GetCount()) {
        look = 0;
    }
    SelectLook(look);
}

// --- Creation

ORVRESULT LListBox::AdoptRow(const RCPtr<LListBoxItem>& row)
{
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
    handler = RCPtr<LNotificationHandler<LListBox>>(new LNotificationHandler<LListBox>(this));
    if (ORV_FAILED(result)) {
        return result;
    }
    const RCPtr<LControl> self = HoldSelf();
    SetAutoClientExtent(0, 0, 0);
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
    for (int32_t number = 1;; ++number) {
        const WideString name = WideString::Format(u"item%d", number);
        const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(FindChild(name).Get()));
        if (!row) {
            break;
        }
        if (number == 1) {
            ApplyTemplateItem(RCPtr<LControl>(row));
        }
        rows.push_back(static_cast<uint32_t>(
            IndexOfChild(RCPtr<LControl>(row), ChildControlList::kInsertionOrder)));
        predefinedRowCount = number;
        InsertEntry(number - 1);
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
