// The tree view: rows with parent links behind the list box's entry slots, check boxes as
// expanders, subtree visibility, levels and indents, and moving a row to another parent.

#include "Controls/TreeView.h"

#include <algorithm>
#include <utility>

#include "Controls/Button.h"
#include "Controls/IndexedDataParam.h"
#include "Notification/Notification.h"
#include "ObjectBase/Exception.h"

namespace Orv {

namespace {

constexpr const char16_t* kValueChange = u"NID_VALUE_CHANGE";
constexpr const char16_t* kLeftClick = u"NID_LEFT_CLICK";

// Sets a flag for the lifetime of the scope, also when the scope is left by an exception.
class FlagScope
{
public:
    explicit FlagScope(bool& flag) : flag(flag), previous(flag) { flag = true; }
    ~FlagScope() { flag = previous; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
    bool previous;
};

}  // namespace

LTreeView::LTreeView(const RCPtr<LControl>& parent, const WideString& name)
    : LCheckedListBox(parent, name)
{
}

LTreeView::~LTreeView()
{
    handler = nullptr;
}

void LTreeView::OnTick()
{
    ReleaseIdle();
}

// --- The entry slots: the tree's rows

int32_t LTreeView::GetItemCount() const
{
    return static_cast<int32_t>(treeRows.size());
}

LTreeView::TreeRow& LTreeView::GetTreeRow(int32_t row)
{
    if (row < 0 || row >= GetItemCount()) {
        ORV_THROW(OutOfRange);
    }
    return treeRows[static_cast<size_t>(row)];
}

ListBoxEntry& LTreeView::GetEntry(int32_t index)
{
    return GetTreeRow(index);
}

CheckedListBoxEntry& LTreeView::GetCheckedEntry(int32_t index)
{
    return GetTreeRow(index);
}

ORVRESULT LTreeView::InsertEntry(int32_t index)
{
    if (index < 0 || index > GetItemCount()) {
        return E_INVALIDARG;
    }
    // Appending moves no row: only a parent at or past the count would follow, and that points
    // at no row.
    if (index < GetItemCount()) {
        for (TreeRow& row : treeRows) {
            if (row.parent >= index) {
                ++row.parent;
            }
        }
    }
    treeRows.insert(treeRows.begin() + index, TreeRow{});
    return S_OK;
}

ORVRESULT LTreeView::RemoveEntry(int32_t index)
{
    const int32_t count = GetItemCount();
    if (index < 0 || index >= count) {
        return E_INVALIDARG;
    }
    if (index == count - 1) {
        // The last row has no descendants and no row after it to renumber: emptying or
        // shortening a tree from its end stays linear. The list box took its selection and
        // hidden flag already; its checked flag leaves with it.
        SetItemChecked(index, false);
        treeRows.pop_back();
        return S_OK;
    }
    // The subtree is marked first and the rows are then moved down and renumbered in one pass:
    // a removal that recursed per level would revisit the rows at every level and run out of
    // stack on a deep chain. A row belongs to the subtree when its parent lies before it and is
    // marked, which under the tree's order is exactly the subtree.
    std::vector<int32_t> newIndex(static_cast<size_t>(count), -1);
    std::vector<bool> removed(static_cast<size_t>(count), false);
    removed[static_cast<size_t>(index)] = true;
    int32_t removedSelected = 0;
    for (int32_t k = index + 1; k < count; ++k) {
        const int32_t parent = ParentOf(k);
        if (parent >= index && parent < k && removed[static_cast<size_t>(parent)]) {
            removed[static_cast<size_t>(k)] = true;
            removedSelected += treeRows[static_cast<size_t>(k)].selectionValue >= 0.5 ? 1 : 0;
        }
    }
    int32_t kept = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (!removed[static_cast<size_t>(k)]) {
            newIndex[static_cast<size_t>(k)] = kept++;
        }
    }
    // The list box moves its anchor and caret past the one entry it thinks went; the subtree's
    // other rows are taken off here, and a selection end inside the subtree is gone.
    const auto inSubtree = [&](int32_t at) {
        return at > index && at < count && removed[static_cast<size_t>(at)];
    };
    if (inSubtree(anchor) || inSubtree(caret)) {
        anchor = -1;
        caret = -1;
    } else {
        const auto shift = [&](int32_t at) {
            return at > index && at < count ? newIndex[static_cast<size_t>(at)] + 1 : at;
        };
        anchor = shift(anchor);
        caret = shift(caret);
    }
    std::vector<TreeRow> remaining;
    remaining.reserve(static_cast<size_t>(kept));
    for (int32_t k = 0; k < count; ++k) {
        if (removed[static_cast<size_t>(k)]) {
            continue;
        }
        TreeRow row = std::move(treeRows[static_cast<size_t>(k)]);
        const int32_t parent = ParentOf(k);
        row.parent = parent < 0 ? -1 : newIndex[static_cast<size_t>(parent)];
        remaining.push_back(std::move(row));
    }
    treeRows = std::move(remaining);
    selectedCount = std::max(selectedCount - removedSelected, 0);
    RecountHiddenEntries();
    RecountChecked();
    return S_OK;
}

ORVRESULT LTreeView::RemoveItem(int32_t index)
{
    const RCPtr<LControl> self = HoldSelf();
    const int32_t parent = ParentOf(index);
    const ORVRESULT result = LCheckedListBox::RemoveItem(index);
    // The list box rewrites the rows from the removed one down; the parent lies above it.
    if (ORV_SUCCEEDED(result) && parent >= 0) {
        RefreshItem(parent);
    }
    return result;
}

ORVRESULT LTreeView::SwapItems(int32_t first, int32_t second)
{
    const int32_t count = GetItemCount();
    if (first < 0 || second < 0 || first >= count || second >= count) {
        return E_INVALIDARG;
    }
    if (first != second) {
        std::swap(treeRows[static_cast<size_t>(first)], treeRows[static_cast<size_t>(second)]);
        NoteEntriesSwapped(first, second);
    }
    return S_OK;
}

bool LTreeView::Sort()
{
    return false;
}

ORVRESULT LTreeView::SortRange(int32_t, int32_t)
{
    return E_NOTIMPL;
}

// --- Parent walks

int32_t LTreeView::ParentOf(int32_t row) const
{
    const int32_t count = GetItemCount();
    if (row < 0 || row >= count) {
        return -1;
    }
    const int32_t parent = treeRows[static_cast<size_t>(row)].parent;
    return parent >= 0 && parent < count ? parent : -1;
}

int32_t LTreeView::GetParent(uint32_t row)
{
    if (row >= static_cast<uint32_t>(GetItemCount())) {
        return -1;
    }
    return treeRows[row].parent;
}

uint32_t LTreeView::GetLevel(uint32_t row)
{
    const uint32_t count = static_cast<uint32_t>(GetItemCount());
    if (row >= count) {
        return 0;
    }
    uint32_t level = 0;
    for (int32_t parent = ParentOf(static_cast<int32_t>(row)); parent >= 0 && level < count;
         parent = ParentOf(parent)) {
        ++level;
    }
    return level;
}

bool LTreeView::IsAncestor(uint32_t ancestor, uint32_t row)
{
    const uint32_t count = static_cast<uint32_t>(GetItemCount());
    if (ancestor >= count || row >= count) {
        return false;
    }
    uint32_t steps = 0;
    for (int32_t parent = ParentOf(static_cast<int32_t>(row)); parent >= 0 && steps < count;
         parent = ParentOf(parent), ++steps) {
        if (static_cast<uint32_t>(parent) == ancestor) {
            return true;
        }
    }
    return false;
}

bool LTreeView::AncestorsExpanded(int32_t row) const
{
    const int32_t count = GetItemCount();
    int32_t steps = 0;
    for (int32_t parent = ParentOf(row); parent >= 0 && steps < count;
         parent = ParentOf(parent), ++steps) {
        if (!treeRows[static_cast<size_t>(parent)].checked) {
            return false;
        }
    }
    return true;
}

int32_t LTreeView::GetDescendantCount(uint32_t row)
{
    const int32_t count = GetItemCount();
    if (row >= static_cast<uint32_t>(count)) {
        return 0;
    }
    const int32_t first = static_cast<int32_t>(row);
    // The levels of the run so far: a row whose parent lies in the run is one deeper than its
    // parent, so a subtree is measured in one pass rather than a walk to the top per row.
    std::vector<uint32_t> levels{GetLevel(row)};
    int32_t descendants = 0;
    for (int32_t k = first + 1; k < count; ++k) {
        const int32_t parent = ParentOf(k);
        const uint32_t level = parent >= first && parent < k
                                   ? levels[static_cast<size_t>(parent - first)] + 1
                                   : GetLevel(static_cast<uint32_t>(k));
        if (level <= levels.front()) {
            break;
        }
        levels.push_back(level);
        ++descendants;
    }
    return descendants;
}

bool LTreeView::HasDescendants(int32_t row)
{
    const int32_t next = row + 1;
    if (row < 0 || next >= GetItemCount()) {
        return false;
    }
    if (ParentOf(next) == row) {
        return true;
    }
    return GetLevel(static_cast<uint32_t>(next)) > GetLevel(static_cast<uint32_t>(row));
}

void LTreeView::UpdateDescendantVisibility(uint32_t row)
{
    const int32_t count = GetItemCount();
    if (row >= static_cast<uint32_t>(count)) {
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    const int32_t top = static_cast<int32_t>(row);
    // open[k - top]: whether the children of row k are shown, that is, row k and every one of
    // its ancestors are expanded. Each row's answer comes from its parent's, so the walk reads
    // every row once rather than its whole ancestry.
    std::vector<bool> open{treeRows[row].checked && AncestorsExpanded(top)};
    bool changed = false;
    for (int32_t k = top + 1; k < GetItemCount(); ++k) {
        const int32_t parent = ParentOf(k);
        bool shown = false;
        if (parent >= top && parent < k) {
            shown = open[static_cast<size_t>(parent - top)];
        } else if (IsAncestor(row, static_cast<uint32_t>(k))) {
            shown = AncestorsExpanded(k);
        } else {
            break;
        }
        open.push_back(shown && treeRows[static_cast<size_t>(k)].checked);
        // The flag alone: the rows are refreshed once after the pass, not once per row.
        changed = SetHiddenFlag(k, !shown) == S_OK || changed;
    }
    // The rows shown below the row moved: an owner that expands a row no row control shows, or
    // calls this directly, sees the rows follow as after a click.
    if (changed) {
        RefreshRows(top);
        UpdateClientExtent();
        KeepTopEntryInView();
    }
}

// --- Row controls

RCPtr<LTreeViewItem> LTreeView::GetRowControl(int32_t row)
{
    return DynamicRCPtrCast<LTreeViewItem>(LListBox::GetRowControl(row));
}

void LTreeView::WireRow(const RCPtr<LCheckedListBoxItem>& row)
{
    const RCPtr<LControl> box = row ? row->GetCheckBox() : RCPtr<LControl>();
    if (!box || !handler) {
        return;
    }
    const RCPtr<LNotificationDistributor> source(box);
    for (const char16_t* id : {kValueChange, kLeftClick}) {
        if (const RCPtr<LNotificationHandler<LCheckedListBox>>& base = GetCheckedListHandler()) {
            base->RemoveHandler(source, id);
        }
        handler->RemoveHandler(source, id);
    }
    const ORVRESULT added =
        GetCheckBoxSendsValue()
            ? handler->AddHandler(&LTreeView::OnCheckBoxValueChange, source, kValueChange)
            : handler->AddHandler(&LTreeView::OnCheckBoxClicked, source, kLeftClick);
    if (ORV_FAILED(added)) {
        ORV_THROW_FAILED_RESULT(added);
    }
}

ORVRESULT LTreeView::CreateItemControl()
{
    const uint32_t before = GetRowCount();
    const ORVRESULT result = LCheckedListBox::CreateItemControl();
    const uint32_t after = GetRowCount();
    if (after > before) {
        WireRow(LCheckedListBox::GetRowControl(static_cast<int32_t>(after) - 1));
    }
    return result;
}

void LTreeView::SetCheckBoxSendsValue(bool sendsValue)
{
    LCheckedListBox::SetCheckBoxSendsValue(sendsValue);
    for (int32_t row = static_cast<int32_t>(GetRowCount()) - 1; row >= 0; --row) {
        WireRow(LCheckedListBox::GetRowControl(row));
    }
}

ORVRESULT LTreeView::UpdateItemControl(int32_t index, int32_t& row)
{
    const RCPtr<LControl> self = HoldSelf();
    FlagScope refreshing(updating);
    const ORVRESULT result = LCheckedListBox::UpdateItemControl(index, row);
    if (ORV_FAILED(result) || row < 0) {
        return result;
    }
    const RCPtr<LCheckedListBoxItem> control = LCheckedListBox::GetRowControl(row);
    if (!control) {
        return result;
    }
    if (index < 0 || index >= GetItemCount()) {
        // A row past the entries keeps no indent of the entry it showed last.
        if (LTreeViewItem* item = dynamic_cast<LTreeViewItem*>(control.Get())) {
            item->SetIndentLevel(0);
        }
        return result;
    }
    if (const RCPtr<LControl> box = control->GetCheckBox()) {
        box->SetEnabled(HasDescendants(index));
    }
    if (LTreeViewItem* item = dynamic_cast<LTreeViewItem*>(control.Get())) {
        item->SetIndentLevel(GetLevel(static_cast<uint32_t>(index)));
    }
    return result;
}

// --- Expanding and collapsing

int LTreeView::OnCheckBox(const RCPtr<LNotificationDistributor>& sender, bool valueChange)
{
    const RCPtr<LControl> box(dynamic_cast<LControl*>(sender.Get()));
    if (!box || updating) {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    const int32_t index = GetItemIndexOfRowControl(box->GetParent());
    // Both callbacks write the row: an index the rows do not hold is ignored in either mode.
    if (index < 0 || index >= GetItemCount()) {
        return 1;
    }
    const double value = box->GetValuePosition();
    const RCPtr<LIndexedDataWithValueParam> param =
        LIndexedDataWithValueParam::Create(RCPtr<LRefCountedObject>(), index, value);
    if (param) {
        const bool expanded = value >= 0.5;
        if (valueChange) {
            // The count moves only when the flag does, as in the checked list.
            SetItemChecked(index, expanded);
        } else {
            treeRows[static_cast<size_t>(index)].checked = expanded;
        }
        UpdateDescendantVisibility(static_cast<uint32_t>(index));
        RefreshRows(index);
        UpdateClientExtent();
    }
    SelectRange(index, index, true);
    if (param) {
        SendNotification(CreateNotification(
            valueChange ? u"NID_ITEM_CHECK_CHANGE" : u"NID_ITEM_CHECKBOX_CLICKED",
            RCPtr<LRefCountedObject>(param)));
    }
    return 1;
}

int LTreeView::OnCheckBoxValueChange(const RCPtr<LNotificationDistributor>& sender,
                                     const RCPtr<LNotification>&)
{
    return OnCheckBox(sender, true);
}

int LTreeView::OnCheckBoxClicked(const RCPtr<LNotificationDistributor>& sender,
                                 const RCPtr<LNotification>&)
{
    return OnCheckBox(sender, false);
}

void LTreeView::Expand(int32_t row)
{
    if (row < 0 || row >= GetItemCount()) {
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    const int32_t shownAt = GetRowOfItem(row);
    const RCPtr<LCheckedListBoxItem> control =
        shownAt >= 0 ? LCheckedListBox::GetRowControl(shownAt) : RCPtr<LCheckedListBoxItem>();
    if (const RCPtr<LControl> box = control ? control->GetCheckBox() : RCPtr<LControl>()) {
        box->SetValue(1.0);
        // A check box in click mode does not announce a value, nor one already at 1.
        if (treeRows[static_cast<size_t>(row)].checked) {
            return;
        }
    }
    SetItemChecked(row, true);
    UpdateDescendantVisibility(static_cast<uint32_t>(row));
}

// --- Moving a row

int32_t LTreeView::SetParent(uint32_t row, int32_t newParent)
{
    const int32_t count = GetItemCount();
    const int32_t from = static_cast<int32_t>(row);
    const int32_t parent = newParent < 0 ? -1 : newParent;
    if (row == 0 || row >= static_cast<uint32_t>(count) || parent == from ||
        parent == ParentOf(from) || parent >= count || GetDescendantCount(row) != 0) {
        return static_cast<int32_t>(row);
    }
    const RCPtr<LControl> self = HoldSelf();
    // Where the row goes, counted in the rows without it: after the new parent's last
    // descendant, or last of all for a top-level row.
    int32_t to = count - 1;
    if (parent >= 0) {
        // The new parent's subtree ends at `end`; it is one row shorter without the row when the
        // row lies at or before that end.
        const int32_t end = parent + GetDescendantCount(static_cast<uint32_t>(parent));
        to = from <= end ? end : end + 1;
    }
    const int32_t step = to > from ? 1 : -1;
    for (int32_t at = from; at != to; at += step) {
        SwapItems(at, at + step);
    }
    // The rows passed moved one place towards the row's old place: every link follows them.
    const auto moved = [&](int32_t old) {
        if (old == from) {
            return to;
        }
        if (step > 0 && old > from && old <= to) {
            return old - 1;
        }
        if (step < 0 && old >= to && old < from) {
            return old + 1;
        }
        return old;
    };
    for (TreeRow& each : treeRows) {
        if (each.parent >= 0 && each.parent < count) {
            each.parent = moved(each.parent);
        }
    }
    // The anchor and caret name entries, and go with them.
    if (anchor >= 0 && anchor < count) {
        anchor = moved(anchor);
    }
    if (caret >= 0 && caret < count) {
        caret = moved(caret);
    }
    const int32_t parentNow = parent >= 0 ? moved(parent) : -1;
    treeRows[static_cast<size_t>(to)].parent = parentNow;
    if (parentNow >= 0) {
        Expand(parentNow);
        UpdateDescendantVisibility(static_cast<uint32_t>(parentNow));
    } else {
        SetItemHidden(to, false);
    }
    RefreshRows(std::max(std::min(from, to) - 1, 0));
    UpdateClientExtent();
    return to;
}

// --- Initialisation and notifications

ORVRESULT LTreeView::Initialize()
{
    const ORVRESULT result = LCheckedListBox::Initialize();
    const RCPtr<LControl> self = HoldSelf();
    handler = RCPtr<LNotificationHandler<LTreeView>>(new LNotificationHandler<LTreeView>(this));
    // The checked list made its first rows and wired their check boxes to itself before this
    // level had a handler: they would expand rows without showing or hiding their subtrees.
    for (int32_t row = static_cast<int32_t>(GetRowCount()) - 1; row >= 0; --row) {
        WireRow(LCheckedListBox::GetRowControl(row));
    }
    return result;
}

int LTreeView::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification)
{
    if (IsCreated() && handler) {
        if (const int result = handler->HandleNotification(sender, notification)) {
            return result;
        }
    }
    return LCheckedListBox::OnNotification(sender, notification);
}

ORVRESULT LTreeView::Unregister(const RCPtr<LNotificationDistributor>& source,
                                const char16_t* idText)
{
    if (handler) {
        handler->RemoveHandler(source, idText);
    }
    return LCheckedListBox::Unregister(source, idText);
}

}  // namespace Orv
