// The drag engine: a left drag moves the control (freely as drag and drop, or within the
// parent's visible area), resizes it by the edges its flags name, or scrolls its own content.
// Steps change the layout's absolute values only, so the layout engine still applies docking and
// the size limits. Near an edge of the visible area the parent (or the drop target) scrolls by
// kinetic motion, and each scroll step drags the control along.

#include <algorithm>
#include <climits>
#include <cmath>

#include "ControlBase/Control.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/RootWindow.h"

namespace Orv {

namespace {

// Coordinates are clamped to ±2^52, so a difference of two clamped values stays within 2^53, where
// a double still holds every integer exactly, before it is rounded to long.
constexpr double kCoordinateLimit = 4503599627370496.0;  // 2^52
// Width in pixels of the band inside an edge where a drag starts auto-scrolling.
constexpr double kAutoScrollBand = 30.0;
// Example: a pointer 15 pixels deep into the band gives (15 + 1) × 15 = 240 pixels per second, and
// depth 0 still gives 15.
constexpr double kAutoScrollSpeed = 15.0;  // pixels per second per pixel of depth, plus one

double ClampCoordinate(double value)
{
    return std::clamp(value, -kCoordinateLimit, kCoordinateLimit);
}

// A control without a layout counts as clipped to its parent.
bool ClipsToParent(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayout();
    return !layout || layout->clipToParent;
}

// Axis 0 is x and axis 1 is y, as in every helper here; a control without a layout is undocked.
bool DockedOn(const LControl& control, int axis)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayout();
    return layout && (axis == 0 ? layout->xIsDocked : layout->yIsDocked);
}

double Along(const PointD& point, int axis)
{
    return axis == 0 ? point.x : point.y;
}

// Writable twin of Along, so one loop body can update either coordinate.
double& Along(PointD& point, int axis)
{
    return axis == 0 ? point.x : point.y;
}

// One axis's scroll range of a rectangle: its near edge to its far edge.
void RangeOn(const RectD& range, int axis, double& low, double& high)
{
    low = axis == 0 ? range.x : range.y;
    high = low + (axis == 0 ? range.width : range.height);
}

// The auto-scroll wanted on one axis: a direction (-1, 0, +1) and its depth in pixels.
struct AutoScroll
{
    // Zero direction means no auto-scroll on that axis, which is the state each step starts from.
    int direction = 0;
    double depth = 0;
};

// Appends the control, then its whole subtree depth first in insertion order.
void Collect(const RCPtr<LControl>& control, RCPtrArray<LControl>& list)
{
    list.InsertItem(list.GetCount(), control);
    for (uint32_t index = 0; index < control->GetChildren().GetCount(); ++index) {
        Collect(control->GetChildren().GetAt(index, LControl::ChildControlList::kInsertionOrder),
                list);
    }
}

// Compares by pointer identity with a linear scan.
bool Contains(const RCPtrArray<LControl>& list, const LControl* control)
{
    for (uint32_t index = 0; index < list.GetCount(); ++index) {
        if (list.GetData()[index].Get() == control) {
            return true;
        }
    }
    return false;
}

}  // namespace

// pressPoint is compared with the control's rect origin plus the local pointer, so it is taken in
// the parent's coordinates.
void LControl::SetDragInput(const PointD& press, bool leftDragActive)
{
    pressPoint = press;
    leftDrag = leftDragActive;
}

// Keeps the last two move timestamps; a content-scrolling drag (mode 6) divides its step by their
// difference.
void LControl::RecordMoveTime(int32_t milliseconds)
{
    previousMoveTime = moveTime;
    moveTime = milliseconds;
}

RCPtr<LControl> LControl::HitTestWindow(const PointD& windowPoint)
{
    // point is the pointer relative to the top-level control's rounded origin, used only when that
    // control is not a root window's root; example: window point (130.4, 80) with the top at (100,
    // 50) gives (30, 30).
    const RCPtr<LControl> top = GetTopLevelControl();
    const PointL point{
        RoundToLong(ClampCoordinate(windowPoint.x) - RoundHalfAwayFromZero(top->rect.x)),
        RoundToLong(ClampCoordinate(windowPoint.y) - RoundHalfAwayFromZero(top->rect.y))};
    RCPtr<LControl> found;
    PointL local;
    const RCPtr<LRootWindow> window = top->rootWindow;
    if (window && window->GetRootControl().Get() == top.Get()) {
        // The window's hit test takes client points: the root control's origin counted back.
        const PointL client{RoundToLong(ClampCoordinate(windowPoint.x)),
                            RoundToLong(ClampCoordinate(windowPoint.y))};
        window->HitTest(found, client, local, false);
        return found;
    }
    int32_t layer = INT_MIN;
    top->HitTest(found, point, true, local, layer);
    return found;
}

ORVRESULT LControl::BeginDragGeometry()
{
    const RCPtr<LControl> self(this);
    const PointD parentScroll = parent ? parent->scrollOffset : PointD{0, 0};
    // Start size and parent scroll are retaken only for a left drag; otherwise the values from the
    // previous drag stay.
    if (leftDrag) {
        dragStartSize = PointD{rect.width, rect.height};
        dragStartParentScroll = parentScroll;
    }
    // Mode 1 is drag and drop: the control stops clipping so it can be drawn outside its parent,
    // and each undocked axis is docked for the drag, with xWasDocked and yWasDocked remembering
    // which ones EndDrag must undock again.
    if (dragMode == 1) {
        dropTarget = nullptr;
        restoreClip = !ClipsToParent(*this);
        SetClipToParent(false);
        xWasDocked = true;
        yWasDocked = true;
        for (int axis = 0; axis < 2 && layout; ++axis) {
            AxisPositionSpec position;
            AxisSizeSpec size;
            layout->GetAxisPlacement(axis, position, size);
            if (position.docked) {
                continue;
            }
            (axis == 0 ? xWasDocked : yWasDocked) = false;
            // Docked, the control stays under the pointer while the parent scrolls.
            position.docked = true;
            // Docked positions leave out the parent's scroll; example: rect.x 200 with the parent
            // scrolled by 50 gives abs 150.
            position.abs = (axis == 0 ? rect.x : rect.y) - Along(parentScroll, axis);
            SetAxisLayout(axis, position, size);
        }
    }
    // Every mode, including those that skip the block above, measures later steps from this
    // snapshot.
    TakeDragOrigin();
    return S_OK;
}

// Each step sets a layout value to its snapshot plus the displacement so far, so rounding does not
// build up from step to step; without a layout the previous snapshot stays.
void LControl::TakeDragOrigin()
{
    if (!layout) {
        return;
    }
    dragOriginXPositionAbs = layout->xPosition.abs;
    dragOriginYPositionAbs = layout->yPosition.abs;
    dragOriginXSizeAbs = layout->xSize.abs;
    dragOriginYSizeAbs = layout->ySize.abs;
}

ORVRESULT LControl::RebaseDrag()
{
    // Folds the displacement reached so far into the press point and retakes size, parent scroll
    // and layout snapshot, so the next step starts from zero; example: press x 110 with
    // dragPosition x 25 becomes 135.
    pressPoint.x += dragPosition.x;
    pressPoint.y += dragPosition.y;
    dragStartSize = PointD{rect.width, rect.height};
    dragStartParentScroll = parent ? parent->scrollOffset : PointD{0, 0};
    TakeDragOrigin();
    return S_OK;
}

ORVRESULT LControl::DragTo(const RCPtr<LPointWithModifiersParam>& point)
{
    if (!point) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    // The payload's integer pointer is passed on as doubles.
    DragToPoint(PointD{static_cast<double>(point->x), static_cast<double>(point->y)});
    // DragToPoint clears inDragStep when it returns, so it is set again while the listener runs.
    inDragStep = true;
    OnDragMoved(point);
    inDragStep = false;
    return S_OK;
}

ORVRESULT LControl::DragToPoint(const PointD& local)
{
    const RCPtr<LControl> self(this);
    inDragStep = true;
    // The window pointer is needed only for mode 1's drop-target hit test and its auto-scroll.
    const PointD origin = GetWindowOrigin();
    const PointD windowPointer{ClampCoordinate(local.x + origin.x),
                               ClampCoordinate(local.y + origin.y)};
    // Displacement is the pointer in parent coordinates minus the press point; example: rect.x
    // 100, local.x 20 and pressPoint.x 110 give 10.
    PointD displacement{ClampCoordinate(rect.x + local.x) - ClampCoordinate(pressPoint.x),
                        ClampCoordinate(rect.y + local.y) - ClampCoordinate(pressPoint.y)};
    AutoScroll scroll[2];

    // Modes 2 to 6 keep the pointer inside the parent's visible area, moved into content
    // coordinates by its scroll and possibly narrowed by GetDragRange; low and high bound the
    // displacement. Example: visible x 0 to 400 with press 110 gives -110 to 290.
    if (dragMode >= 2 && dragMode <= 6 && parent) {
        RectD visible;
        parent->GetClientBounds(visible);
        visible.x += parent->scrollOffset.x;
        visible.y += parent->scrollOffset.y;
        GetDragRange(visible);
        for (int axis = 0; axis < 2; ++axis) {
            const double press = Along(pressPoint, axis);
            const double edgeLow = axis == 0 ? visible.x : visible.y;
            const double edgeHigh = edgeLow + (axis == 0 ? visible.width : visible.height);
            double low = edgeLow - press;
            double high = edgeHigh - press;
            const double startExtent = Along(dragStartSize, axis);
            // Resizing (modes 4 and 5) also keeps at least one pixel: with a 50-pixel start width
            // and the far edge dragged, low is at least -49, so the width does not drop below 1.
            if (dragMode == 4 || dragMode == 5) {
                const uint32_t farEdge = axis == 0 ? 0x4u : 0x20u;
                const uint32_t nearEdge = axis == 0 ? 0x8u : 0x10u;
                if (dragFlags & farEdge) {
                    low = std::max(low, 1 - startExtent);
                }
                if (dragFlags & nearEdge) {
                    high = std::min(high, startExtent - 1);
                }
            }
            double& moved = Along(displacement, axis);
            // Modes 3 and 5 auto-scroll the parent when the pointer is in the band of the edge it
            // is nearer to and the flags allow moving or resizing on that axis. Example: edgeHigh
            // 400, press 110 and high 290 give a full 30-pixel band, so a move of 275 asks for
            // scroll {+1, 15}.
            if (dragMode == 3 || dragMode == 5) {
                const uint32_t allows = axis == 0 ? 0xDu : 0x32u;
                const double pointer = press + moved;
                const bool nearFar = edgeHigh - pointer < pointer - edgeLow;
                // The band narrows by as far as the allowed range ends inside the visible area.
                if (nearFar) {
                    const double band = std::clamp(kAutoScrollBand - (edgeHigh - press - high), 0.0,
                                                   kAutoScrollBand);
                    if (band > 0 && moved > high - band && (dragFlags & allows)) {
                        scroll[axis] = AutoScroll{1, moved - (high - band)};
                    }
                } else {
                    const double band = std::clamp(kAutoScrollBand - (low - (edgeLow - press)), 0.0,
                                                   kAutoScrollBand);
                    if (band > 0 && moved < low + band && (dragFlags & allows)) {
                        scroll[axis] = AutoScroll{-1, (low + band) - moved};
                    }
                }
            }
            // Outside mode 6 the displacement is pulled into range, with min(low, high) keeping
            // std::clamp's bounds ordered; an axis that had to be pulled back drops its
            // auto-scroll.
            if (dragMode < 6) {
                const double clamped = std::clamp(moved, std::min(low, high), high);
                if (clamped != moved) {
                    scroll[axis] = AutoScroll{};
                }
                moved = clamped;
            }
        }
    }
    // Mode 6 keeps the old dragPosition until its step has been measured against it.
    if (dragMode < 6) {
        dragPosition = displacement;
    }

    const PointD parentScroll = parent ? parent->scrollOffset : PointD{0, 0};
    if (dragMode == 6) {
        // The millisecond clock wraps: the difference is taken modulo 2^32.
        const auto elapsed = static_cast<int32_t>(static_cast<uint32_t>(moveTime) -
                                                  static_cast<uint32_t>(previousMoveTime));
        const double dt = static_cast<double>(elapsed) / 1000.0;
        // A non-positive interval (two moves in one millisecond) scrolls nothing and keeps the old
        // velocity, yet dragPosition still advances below, so that distance is never scrolled.
        if (dt > 0) {
            RectD range;
            GetScrollRange(range, self);
            PointD offset = scrollOffset;
            bool moves = false;
            for (int axis = 0; axis < 2; ++axis) {
                // Content follows the pointer: moving it 10 pixels right gives delta -10, which
                // lowers the scroll offset.
                const double delta = Along(dragPosition, axis) - Along(displacement, axis);
                double velocity = delta / dt;
                const double previous = Along(smoothedVelocity, axis);
                // Within 0.2 seconds of the last move, the new velocity is averaged with the old
                // one; example: 300 after 100 gives 200.
                if (previous != 0 && dt < 0.2) {
                    velocity = velocity * 0.5 + previous * 0.5;
                }
                Along(smoothedVelocity, axis) = velocity;
                // Flag bits 1 (x) and 2 (y) choose the axes that scroll; the velocity is still
                // recorded for an axis that does not scroll.
                const uint32_t enables = axis == 0 ? 1u : 2u;
                if ((dragFlags & 3u) == 3u || (dragFlags & 3u) == enables) {
                    if (delta != 0) {
                        double low = 0;
                        double high = 0;
                        RangeOn(range, axis, low, high);
                        Along(offset, axis) =
                            std::clamp(Along(offset, axis) + delta, std::min(low, high), high);
                        moves = true;
                    }
                }
            }
            if (moves) {
                SetScrollOffset(offset);
            }
        }
        dragPosition = displacement;
    } else if ((dragMode == 4 || dragMode == 5) && layout) {
        for (int axis = 0; axis < 2; ++axis) {
            const uint32_t farEdge = axis == 0 ? 0x4u : 0x20u;
            const uint32_t nearEdge = axis == 0 ? 0x8u : 0x10u;
            if (!(dragFlags & (farEdge | nearEdge))) {
                continue;
            }
            AxisPositionSpec position;
            AxisSizeSpec size;
            layout->GetAxisPlacement(axis, position, size);
            const double moved = Along(displacement, axis);
            const double sizeOrigin = axis == 0 ? dragOriginXSizeAbs : dragOriginYSizeAbs;
            const double positionOrigin =
                axis == 0 ? dragOriginXPositionAbs : dragOriginYPositionAbs;
            // For a docked axis, the parent's scroll since the drag began is subtracted; example:
            // start scroll 0, now 40, origin 100 and a move of 60 give abs 120.
            const double shift = DockedOn(*this, axis) ? Along(parentScroll, axis) -
                                                             Along(dragStartParentScroll, axis)
                                                       : 0.0;
            if (dragFlags & farEdge) {
                size.abs = sizeOrigin + moved;
            } else {
                position.abs = positionOrigin + moved - shift;
                size.abs = sizeOrigin - moved;
            }
            SetAxisLayout(axis, position, size);
        }
    } else if (dragMode >= 1 && dragMode <= 3 && layout) {
        for (int axis = 0; axis < 2; ++axis) {
            if (!(dragFlags & (axis == 0 ? 1u : 2u))) {
                continue;
            }
            AxisPositionSpec position;
            AxisSizeSpec size;
            layout->GetAxisPlacement(axis, position, size);
            const double positionOrigin =
                axis == 0 ? dragOriginXPositionAbs : dragOriginYPositionAbs;
            const double shift = DockedOn(*this, axis) ? Along(parentScroll, axis) -
                                                             Along(dragStartParentScroll, axis)
                                                       : 0.0;
            position.abs = positionOrigin + Along(displacement, axis) - shift;
            SetAxisLayout(axis, position, size);
        }
    }

    if (dragMode == 1) {
        // The dragged control is hidden from the hit test for the moment, so the test finds what
        // lies under it.
        const bool wasExcluded = excludedFromHitTest;
        excludedFromHitTest = true;
        const RCPtr<LControl> found = HitTestWindow(windowPointer);
        excludedFromHitTest = wasExcluded;
        const RCPtr<LControl> target = found ? found->FindDropTarget(self, windowPointer) : nullptr;
        // When the target changes, the old one stops its kinetic scrolling on both axes and gets
        // OnDragLeave before the cursor changes and the new one gets OnDragEnter.
        if (target.Get() != dropTarget.Get()) {
            if (const RCPtr<LControl> old = dropTarget) {
                old->StopKineticMotion(0);
                old->StopKineticMotion(1);
                old->OnDragLeave(self);
            }
            dropTarget = target;
            if (const RCPtr<LRootWindow> window = GetRootWindowRef()) {
                window->SetCursor(
                    LoadAppCursor(target ? u"UI_CURSOR_DROP_MOVE" : u"UI_CURSOR_NO_DROP"));
            }
            if (target) {
                target->OnDragEnter(self);
            }
        }
        if (target) {
            target->OnDragOver(self, windowPointer);
            // The target names the edges it scrolls by; the pointer is taken into its coordinates
            // and compared with its client area using the full 30-pixel band.
            const uint32_t edges = target->GetDropAutoScrollEdges(self);
            const PointD at = target->GetWindowOrigin();
            const RectD client = target->GetClientRect(-1);
            const PointD pointer{windowPointer.x - at.x, windowPointer.y - at.y};
            for (int axis = 0; axis < 2; ++axis) {
                const double p = Along(pointer, axis);
                const double low = axis == 0 ? client.x : client.y;
                const double high = low + (axis == 0 ? client.width : client.height);
                const uint32_t farEdge = axis == 0 ? 0x4u : 0x20u;
                const uint32_t nearEdge = axis == 0 ? 0x8u : 0x10u;
                if ((edges & farEdge) && p > high - kAutoScrollBand) {
                    scroll[axis] = AutoScroll{1, p - (high - kAutoScrollBand)};
                } else if ((edges & nearEdge) && p < low + kAutoScrollBand) {
                    scroll[axis] = AutoScroll{-1, (low + kAutoScrollBand) - p};
                }
            }
        }
    }

    // Mode 1 scrolls the drop target and modes 3 and 5 the parent; each step restarts kinetic
    // motion within the scroll range, or stops it on an axis with no request, with the dragged
    // control passed in.
    if (dragMode == 1 || dragMode == 3 || dragMode == 5) {
        const RCPtr<LControl> scrolled = dragMode == 1 ? dropTarget : parent;
        if (scrolled) {
            RectD range;
            scrolled->GetScrollRange(range, self);
            for (int axis = 0; axis < 2; ++axis) {
                if (scroll[axis].direction == 0) {
                    scrolled->StopKineticMotion(axis);
                    continue;
                }
                double low = 0;
                double high = 0;
                RangeOn(range, axis, low, high);
                const double velocity =
                    (scroll[axis].depth + 1) * kAutoScrollSpeed * scroll[axis].direction;
                scrolled->StartKineticMotion(axis, velocity, low, high, self);
            }
        }
    }

    inDragStep = false;
    return S_OK;
}

ORVRESULT LControl::EndDrag()
{
    const RCPtr<LControl> self(this);
    // Other modes only end the parent's auto-scroll; the layout values set during the drag stay.
    if (dragMode != 1) {
        if (const RCPtr<LControl> owner = parent) {
            owner->StopKineticMotion(0);
            owner->StopKineticMotion(1);
        }
        return S_OK;
    }
    if (const RCPtr<LRootWindow> window = GetRootWindowRef()) {
        window->SetCursor(nullptr);  // the application's default
    }
    // restoreClip is true when the control did not clip before the drag, so clipping is switched
    // back on only when it had been on.
    if (!restoreClip) {
        SetClipToParent(true);
    }
    const PointD parentScroll = parent ? parent->scrollOffset : PointD{0, 0};
    // Undoes BeginDragGeometry's docking on the axes it docked, adding back the parent's current
    // scroll; example: abs 150 with scroll 70 becomes 220.
    for (int axis = 0; axis < 2 && layout; ++axis) {
        if (axis == 0 ? xWasDocked : yWasDocked) {
            continue;
        }
        AxisPositionSpec position;
        AxisSizeSpec size;
        layout->GetAxisPlacement(axis, position, size);
        position.docked = false;
        position.abs += Along(parentScroll, axis);
        SetAxisLayout(axis, position, size);
    }
    xWasDocked = true;
    yWasDocked = true;
    // The target stops scrolling, gets OnDrop, then OnDragLeave, so the leave follows the drop.
    if (const RCPtr<LControl> target = dropTarget) {
        target->StopKineticMotion(0);
        target->StopKineticMotion(1);
        target->OnDrop(self);
        target->OnDragLeave(self);
        dropTarget = nullptr;
    }
    return S_OK;
}

RCPtr<LControl> LControl::FindDropTarget(const RCPtr<LControl>& dragged, const PointD& windowPoint)
{
    // Walks from this control toward the root until one accepts the drop; a clipped control hands
    // over to its parent, and running past the root returns null.
    RCPtr<LControl> current(this);
    RCPtrArray<LControl> tried;
    while (current && !current->AcceptsDrop(dragged)) {
        if (ClipsToParent(*current)) {
            current = current->parent;
            continue;
        }
        // An overlay (a pop-up): look beneath its subtree.
        if (Contains(tried, current.Get())) {
            return RCPtr<LControl>();
        }
        const uint32_t first = tried.GetCount();
        Collect(current, tried);
        // The dragged control is hidden too for this one test, then removed from tried again as
        // its last entry.
        if (dragged) {
            tried.InsertItem(tried.GetCount(), dragged);
        }
        // Earlier flags are saved for each control and put back after the test, so flags set by
        // callers, such as DragToPoint's, survive.
        Array<uint8_t> saved;
        for (uint32_t index = first; index < tried.GetCount(); ++index) {
            saved.InsertItem(saved.GetCount(), tried.GetData()[index]->excludedFromHitTest ? 1 : 0);
            tried.GetData()[index]->excludedFromHitTest = true;
        }
        const PointD rounded{RoundHalfAwayFromZero(windowPoint.x),
                             RoundHalfAwayFromZero(windowPoint.y)};
        const RCPtr<LControl> found = HitTestWindow(rounded);
        for (uint32_t index = first; index < tried.GetCount(); ++index) {
            tried.GetData()[index]->excludedFromHitTest = saved.GetAt(index - first) != 0;
        }
        if (dragged) {
            tried.RemoveItems(tried.GetCount() - 1, 1);
        }
        if (!found || Contains(tried, found.Get())) {
            return RCPtr<LControl>();
        }
        current = found;
    }
    return current;
}

}  // namespace Orv
