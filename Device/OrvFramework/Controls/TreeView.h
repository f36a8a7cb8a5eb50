#pragma once
// LTreeView: a hierarchy shown as a flat list ("Framework.TreeView"). Every row knows the index of
// its parent row (-1 for a top-level row); a row is followed directly by all of its descendants
// (the owner that fills the tree keeps that order). It is a checked list whose check boxes are the
// expanders: a checked row is an expanded row, the descendants of a row are hidden unless every
// one of their ancestors is expanded, a row without descendants has its check box disabled, and
// each row control (an LTreeViewItem) is indented by its depth in check-box widths.
//
// The parent indices are the owner's to write (GetTreeRow) and are not trusted: every walk up a
// parent chain stops after as many steps as there are rows and takes a parent outside the rows as
// -1, so a cycle or a stale index gives a wrong answer, never a hang or a read outside the rows.
//
// Sorting is not available: swapping rows by text would break the parent links.
//
// Lifetime: the rows live in the tree view and go with it. UI thread only.

#include <cstdint>
#include <vector>

#include "Controls/CheckedListBox.h"
#include "Controls/TreeViewItem.h"

namespace Orv {

class LTreeView : public LCheckedListBox
{
public:
    // A checked entry (its checked flag: the row is expanded) and the index of its parent row.
    struct TreeRow : CheckedListBoxEntry
    {
        int32_t parent = -1;  // row index; -1: a top-level row
    };

    LTreeView(const RCPtr<LControl>& parent, const WideString& name);
    ~LTreeView() override;

    using LControl::GetParent;
    using LControl::SetParent;

    // --- Overrides, in slot order
    // An idle request lasts one idle pass.
    void OnTick() override;
    ORVRESULT Initialize() override;
    int32_t GetItemCount() const override;
    // The list box's removal, which takes the subtree (RemoveEntry); then the parent's row is
    // rewritten, since it may have lost its last descendant.
    ORVRESULT RemoveItem(int32_t index) override;
    // Not available in a tree: false, rows unchanged.
    bool Sort() override;
    // The checked list's row, its check box wired to this tree view.
    ORVRESULT CreateItemControl() override;
    // The checked list's binding, then the check box enabled for a row with descendants and the
    // row indented by its level; the check box's own answer to the binding is not heard.
    ORVRESULT UpdateItemControl(int32_t index, int32_t& row) override;
    // Exchanges the two records whole, parent indices included; the other rows' parents are left
    // as they are. 0; E_INVALIDARG outside the rows.
    ORVRESULT SwapItems(int32_t first, int32_t second) override;
    // E_NOTIMPL, rows unchanged: swaps would break the parent links.
    ORVRESULT SortRange(int32_t first, int32_t count) override;
    // The row record; a range error (OutOfRange) outside the rows.
    ListBoxEntry& GetEntry(int32_t index) override;
    // A new collapsed top-level row before index; the parent links of the other rows keep
    // pointing at the same rows. 0; E_INVALIDARG outside [0, count].
    ORVRESULT InsertEntry(int32_t index) override;
    // Removes the row and its whole subtree in one pass; the other rows' parent links keep
    // pointing at the same rows. 0; E_INVALIDARG outside the rows.
    ORVRESULT RemoveEntry(int32_t index) override;

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    // The checked list's mode change, the check boxes then wired to this tree view again.
    void SetCheckBoxSendsValue(bool sendsValue) override;
    // The row record; a range error (OutOfRange) outside the rows.
    CheckedListBoxEntry& GetCheckedEntry(int32_t index) override;

    // --- The tree view's own slots, after the checked list's
    // Makes the row a child of newParent (negative: a top-level row), placed at the end of that
    // parent's children; only the row moves. The row's new index; the row index unchanged when
    // nothing moves: row 0, a row outside the rows, newParent the row itself, its present parent
    // or outside the rows, and a row that has descendants (they could not stay behind it).
    virtual int32_t SetParent(uint32_t row, int32_t newParent);
    // The parent index as stored; -1 outside the rows.
    virtual int32_t GetParent(uint32_t row);
    // The number of ancestors; 0 outside the rows.
    virtual uint32_t GetLevel(uint32_t row);
    // The rows directly after the row whose level is greater than the row's; 0 for the last row
    // and outside the rows.
    virtual int32_t GetDescendantCount(uint32_t row);
    // The row record; a range error (OutOfRange) outside the rows.
    virtual TreeRow& GetTreeRow(int32_t row);
    // Each row of the row's subtree hidden unless every one of its ancestors is expanded; rows
    // after the subtree are not visited.
    virtual void UpdateDescendantVisibility(uint32_t row);

    // Whether ancestor is on the row's parent chain (the row itself is not); false outside the
    // rows.
    bool IsAncestor(uint32_t ancestor, uint32_t row);
    // Expands the row: through its check box when a row control shows it (expand, select,
    // notify), else by its flag and its subtree's visibility.
    void Expand(int32_t row);
    // The row control of that row; null beyond the rows or for a row of another class.
    RCPtr<LTreeViewItem> GetRowControl(int32_t row);

private:
    // The stored parent when it is a row, else -1.
    int32_t ParentOf(int32_t row) const;
    // Whether every ancestor of the row is expanded (true for a top-level row).
    bool AncestorsExpanded(int32_t row) const;
    // Whether row i + 1 lies deeper than row i.
    bool HasDescendants(int32_t row);
    // This tree view's callbacks on the row's check box, in place of the checked list's.
    void WireRow(const RCPtr<LCheckedListBoxItem>& row);
    int OnCheckBox(const RCPtr<LNotificationDistributor>& sender, bool valueChange);
    int OnCheckBoxValueChange(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification);
    int OnCheckBoxClicked(const RCPtr<LNotificationDistributor>& sender,
                          const RCPtr<LNotification>& notification);

    RCPtr<LNotificationHandler<LTreeView>> handler;
    std::vector<TreeRow> treeRows;
    // True while a row control is refreshed: its check box's change is the binding, not the user.
    bool updating = false;
};

}  // namespace Orv
