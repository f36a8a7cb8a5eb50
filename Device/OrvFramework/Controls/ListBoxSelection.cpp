// The list box's selection: ranges, deselection with the anchor and caret kept on selected
// entries, activation and selection by text.

#include <algorithm>
#include <cstdint>

#include "Controls/ListBox.h"
#include "Notification/Notification.h"
#include "ObjectBase/WideChar.h"

namespace Orv {

namespace {

bool TextsEqual(const WideString& a, const WideString& b, bool caseSensitive)
{
    // Identical text pointers count as a match before any character comparison is made.
    if (a.GetText() == b.GetText()) {
        return true;
    }
    // Case-sensitive matching uses WideString's own equality; otherwise _wcsicmp compares the two
    // texts without regard to case.
    return caseSensitive ? a == b : _wcsicmp(a.GetText(), b.GetText()) == 0;
}

}  // namespace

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
    // An index outside the entries changes nothing and still reports S_OK.
    if (index < 0 || index >= GetItemCount()) {
        return S_OK;
    }
    ListBoxEntry& entry = GetEntry(index);
    const bool was = entry.selectionValue >= 0.5;
    const bool is = value >= 0.5;
    // selectedCount changes only when the value crosses 0.5. For example, 0.3 to 0.8 adds one,
    // while 0.6 to 0.9 leaves the count alone. No notification is sent here; callers send one
    // after their whole change.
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
    // Out-of-range indexes read as 0.0, so IsItemSelected reports false past either end.
    // DeselectItem relies on this when it probes index + 1 and index - 1.
    return index >= 0 && index < GetItemCount() ? GetEntry(index).selectionValue : 0.0;
}

bool LListBox::IsItemSelected(int32_t index)
{
    return GetItemSelectionValue(index) >= 0.5;
}

const Array<uint32_t>& LListBox::GetSelectedItems()
{
    // The member array is rebuilt on every call, so a reference kept from an earlier call shows
    // the latest result.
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
    // A negative last selects only first.
    if (last < 0) {
        last = first;
    }
    // A range reaching outside the entries would index past them in the walk below.
    if (first < 0 || first >= count || last >= count) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self = HoldSelf();
    // When the entry is already selected and nothing else would change, the method only scrolls.
    // The anchor and caret stay as they are, no notification is sent, and the index is returned as
    // on success.
    if (first == last && IsItemSelected(first) && (!exclusive || selectedCount == 1)) {
        ScrollToItem(first);
        return first;
    }
    // The anchor is the start and the caret is the end, even when last is below first. For
    // example, SelectRange(5, 2, true) selects 2..5 with anchor 5 and caret 2.
    anchor = first;
    caret = last;
    bool changed = false;
    if (exclusive) {
        const int32_t low = std::min(first, last);
        const int32_t high = std::max(first, last);
        // A single pass over all entries clears those outside low..high and sets those inside.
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
        // Additive mode only turns entries on. It walks from first toward last in either
        // direction, with a step of -1 when last is below first, and the caret follows the walk.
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
    // A single notification covers the whole range, and it is sent only if some entry actually
    // flipped.
    if (changed) {
        NotifySelectionChanged();
    }
    // On success the result is the first index, not S_OK.
    return first;
}

ORVRESULT LListBox::DeselectItem(int32_t index)
{
    if (index < 0 || index >= GetItemCount() || !IsItemSelected(index)) {
        // When there is nothing to deselect, the method returns 1, changes nothing and sends no
        // notification.
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    SetItemSelectionValue(index, 0.0);
    if (selectedCount == 0) {
        anchor = -1;
        caret = -1;
    } else if (index == caret) {
        // The caret moves to a selected neighbour, preferring the next entry, and the anchor moves
        // with it if both sat on the same entry.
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
        // Only the anchor was removed, so it moves to a selected neighbour or to -1, and the caret
        // stays where it is.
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
    // The markers are reset even when nothing was selected, but a notification is sent only if
    // some entry changed.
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
    // A drop-down list hides itself before the parent hears of the activation.
    if (dropDownMode) {
        SetVisible(false);
    }
    if (GetParent()) {
        SendNotification(CreateNotification(u"NID_ITEM_ACTIVATED"));
    }
}

int32_t LListBox::FindItemByText(const WideString& text, bool caseSensitive)
{
    // The scan runs from the end, so with duplicate texts the highest matching index is returned.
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
    // An out-of-range start is treated as -1, so the search begins at entry 0.
    if (afterIndex < -1 || afterIndex >= count) {
        afterIndex = -1;
    }
    for (int32_t step = 1; step <= count; ++step) {
        // The search wraps around. With 4 entries and afterIndex 2, it checks 3, 0, 1 and then 2.
        // With no entries the loop never runs, and -1 is returned.
        const int32_t index = (afterIndex + step) % count;
        if (TextsEqual(TextOf(GetEntry(index)), text, caseSensitive)) {
            // The match becomes the only selection, and SelectRange's result (the index) is
            // returned.
            return SelectRange(index, -1, true);
        }
    }
    return -1;
}

}  // namespace Orv
