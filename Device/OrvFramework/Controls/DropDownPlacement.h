#pragma once
// Where a drop-down part opens on X: where the skin puts it, unless it would end beyond the
// right edge of the top-level control; then it ends at that edge, or starts at the top-level
// control's left edge when it is wider than that control. Shared by the combo slider's panel and
// the combo menu's menu.

#include <cmath>

#include "ControlBase/Control.h"
#include "ControlBase/LayoutDescriptor.h"

namespace Orv {

// wantedX: the part's X in the owner's coordinates as the skin gives it; width: the part's width
// (pixels). The X to use, in the owner's coordinates; 0 where a position or a size is no number.
inline double DropDownXInsideTopLevel(LControl& owner, double wantedX, double width)
{
    const double x = std::isfinite(wantedX) ? wantedX : 0.0;
    const RCPtr<LControl> top = owner.GetTopLevelControl();
    if (!top || top.Get() == &owner) {
        return x;
    }
    const RCPtr<LControl> self(&owner);
    PointD point{x, 0};
    top->ConvertPointFrom(self, point);
    if (point.x + width <= top->GetRect().width) {
        return x;
    }
    point.x = top->GetRect().width - width;
    // Also where the top-level width is no number.
    if (!(point.x >= 0)) {
        point.x = 0;
    }
    owner.ConvertPointFrom(top, point);
    return std::isfinite(point.x) ? point.x : 0.0;
}

// Moves the drop-down part to DropDownXInsideTopLevel's X; the layout is left alone when the part
// is already there, so reopening in place lays nothing out again.
inline void PlaceDropDownX(LControl& owner, LControl& part, double wantedX)
{
    const RCPtr<LLayoutDescriptor>& layout = part.GetLayout();
    if (!layout) {
        return;
    }
    const double x = DropDownXInsideTopLevel(owner, wantedX, part.GetRect().width);
    AxisPositionSpec position;
    AxisSizeSpec size;
    layout->GetAxisPlacement(0, position, size);
    if (position.abs != x) {
        position.abs = x;
        part.SetAxisLayout(0, position, size);
    }
}

// Whether a drop-down part is open: laid out visible and with an area.
inline bool IsDropDownPartShown(const LControl* part)
{
    if (part == nullptr || !part->GetLayout() || !part->GetLayout()->isVisible) {
        return false;
    }
    return part->GetRect().width > 0 && part->GetRect().height > 0;
}

}  // namespace Orv
