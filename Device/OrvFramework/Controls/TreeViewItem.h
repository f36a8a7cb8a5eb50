#pragma once
// LTreeViewItem: the row control of a tree view ("Framework.TreeViewItem"), a checked list row
// that indents itself by whole check-box widths, one per ancestor of the row it shows.
//
// Lifetime: a row lives as a child of its tree view (Controls/ListBoxItem.h). UI thread only.

#include "Controls/CheckedListBoxItem.h"

namespace Orv {

class LTreeViewItem : public LCheckedListBoxItem
{
public:
    LTreeViewItem(const RCPtr<LControl>& parent, const WideString& name);
    ~LTreeViewItem() override;

    // The row's X position Abs becomes level times its check box's width (pixels); the other X
    // placement values stay. SetAxisLayout's answer; E_FAIL without check box or layout.
    ORVRESULT SetIndentLevel(unsigned int level);
};

}  // namespace Orv
