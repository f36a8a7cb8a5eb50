// The tree view's row: a checked list row that indents itself.

#include "Controls/TreeViewItem.h"

#include "ControlBase/LayoutDescriptor.h"

namespace Orv {

LTreeViewItem::LTreeViewItem(const RCPtr<LControl>& parent, const WideString& name)
    : LCheckedListBoxItem(parent, name)
{
}

LTreeViewItem::~LTreeViewItem() = default;

ORVRESULT LTreeViewItem::SetIndentLevel(unsigned int level)
{
    const RCPtr<LControl> box = GetCheckBox();
    const RCPtr<LLayoutDescriptor>& layout = GetLayout();
    if (!box || !layout) {
        return E_FAIL;
    }
    AxisPositionSpec position;
    AxisSizeSpec size;
    // Axis 0 is read first so that SetAxisLayout gets back the row's current X size and position
    // values; a failed read leaves the layout untouched.
    const ORVRESULT read = layout->GetAxisPlacement(0, position, size);
    if (ORV_FAILED(read)) {
        return read;
    }
    // For example, level 3 with a check box 16 pixels wide gives an Abs of 48, and level 0 puts
    // the row back at 0.
    position.abs = static_cast<double>(level) * box->GetRect().width;
    return SetAxisLayout(0, position, size);
}

}  // namespace Orv
