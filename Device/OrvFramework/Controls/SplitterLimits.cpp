// How far a splitter may move: the pane it is placed against and the later siblings placed or
// sized against it each bound the splitter's coordinate p, so that none of them is taken below
// its natural size or above its maximum. Everything is in doubles; the limits start at 0 and
// 2^52, where doubles still count every pixel.

#include <algorithm>
#include <cmath>

#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/LayoutEngine.h"
#include "Controls/Splitter.h"

namespace Orv {

namespace {

constexpr double kCoordinateLimit = 4503599627370496.0;  // 2^52

// The layout engine's tolerance: a size within it of its limited size is held by nothing.
constexpr double kSizeTolerance = 2.220446049250313e-15;

double Along(const PointD& point, int axis)
{
    return axis == 0 ? point.x : point.y;
}

double SizeOf(const RectD& rect, int axis)
{
    return axis == 0 ? rect.width : rect.height;
}

}  // namespace

RCPtr<LControl> LSplitterBase::FindPane() const
{
    const RCPtr<LLayoutDescriptor>& own = GetLayout();
    const RCPtr<LControl>& owner = GetParent();
    if (!own || !owner) {
        return RCPtr<LControl>();
    }
    AxisPositionSpec position;
    AxisSizeSpec size;
    own->GetAxisPlacement(GetAxis(), position, size);
    if (position.reference != kPositionToNamed) {
        return RCPtr<LControl>();
    }
    RCPtr<LControl> found = owner->FindChild(position.referenceName);
    // A splitter placed against itself, or against a control without layout, has nothing it
    // could resize.
    if (!found || found.Get() == this || !found->GetLayout()) {
        return RCPtr<LControl>();
    }
    return found;
}

double LSplitterBase::Coordinate() const
{
    return GetAxis() == 0 ? GetRect().x : GetRect().y;
}

double LSplitterBase::PaneSize(const LControl& paneControl) const
{
    AxisPositionSpec position;
    AxisSizeSpec size;
    paneControl.GetLayout()->GetAxisPlacement(GetAxis(), position, size);
    return size.abs;
}

void LSplitterBase::SetPaneSize(LControl& paneControl, double newSize) const
{
    AxisPositionSpec position;
    AxisSizeSpec size;
    paneControl.GetLayout()->GetAxisPlacement(GetAxis(), position, size);
    size.abs = newSize;
    paneControl.SetAxisLayout(GetAxis(), position, size);
}

void LSplitterBase::ApplyPaneLimits(LControl& paneControl, double p, Limits& limits) const
{
    const int axis = GetAxis();
    PointD natural;
    paneControl.CalcNaturalSize(natural);
    PointD maximum;
    paneControl.GetMaxSize(maximum);
    const double size = PaneSize(paneControl);
    limits.lower = std::max(limits.lower, p - (size - Along(natural, axis)));
    if (Along(maximum, axis) > 0.0) {
        limits.upper = std::min(limits.upper, p + (Along(maximum, axis) - size));
    }
}

void LSplitterBase::ApplyDependantLimits(double p, bool resolved, Limits& limits) const
{
    const RCPtr<LControl>& owner = GetParent();
    const RCPtr<LLayoutDescriptor>& own = GetLayout();
    if (!owner || !own) {
        return;
    }
    const int axis = GetAxis();
    const WideString& ownName = GetName();
    LControl::ChildControlList& siblings = owner->GetChildren();
    for (uint32_t index = 0; index < siblings.GetCount(); ++index) {
        const RCPtr<LControl> sibling =
            siblings.GetAt(index, LControl::ChildControlList::kInsertionOrder);
        const RCPtr<LLayoutDescriptor> layout = sibling->GetLayout();
        if (sibling.Get() == this || !layout || layout->layoutOrder <= own->layoutOrder) {
            continue;
        }
        AxisPositionSpec position;
        AxisSizeSpec size;
        layout->GetAxisPlacement(axis, position, size);
        const bool sizedAgainst = size.reference == kSizeToNamed && size.referenceName == ownName;
        const bool placedAgainst = position.reference == kPositionToNamed &&
                                   position.referenceName == ownName &&
                                   size.reference != kSizeToSelf;
        if (!sizedAgainst && !placedAgainst) {
            continue;
        }
        double current = SizeOf(sibling->GetRect(), axis);
        if (resolved) {
            RectD laidOut;
            ResolveLayout(layout.Get(), owner.Get(), RectD{}, PointD{}, PointD{}, laidOut);
            PointD limitedPosition{laidOut.x, laidOut.y};
            PointD limitedSize{laidOut.width, laidOut.height};
            ApplyLayoutMinSize(*sibling, limitedPosition, limitedSize);
            ApplyLayoutMaxSize(*sibling, limitedPosition, limitedSize);
            current = SizeOf(laidOut, axis);
            // A sibling its own limits do not hold fits wherever the splitter is.
            if (!(std::fabs(current - Along(limitedSize, axis)) >= kSizeTolerance)) {
                continue;
            }
        }
        PointD natural;
        sibling->CalcNaturalSize(natural);
        PointD maximum;
        sibling->GetMaxSize(maximum);
        const double n = Along(natural, axis);
        const double m = Along(maximum, axis);
        const float rel = sizedAgainst ? size.rel : position.rel;
        if (rel == 0.0f) {
            // Taken as lying before the splitter: it shrinks as the splitter moves back.
            limits.lower = std::max(limits.lower, p - (current - n));
            if (m > 0.0) {
                limits.upper = std::min(limits.upper, p + (m - current));
            }
        } else {
            // Taken as lying after the splitter: it shrinks as the splitter moves on.
            limits.upper = std::min(limits.upper, p + (current - n));
            if (m > 0.0) {
                limits.lower = std::max(limits.lower, p - (m - current));
            }
        }
    }
}

void LSplitterBase::KeepWithinLimits()
{
    // The layout engine gives a dependant pushed past its far edge a size of 0, not the negative
    // size the excess would call for, so one pass moves the pane short of where it must go after
    // a large shrink; the limits are taken again from the new place until the pane stops moving.
    // Each pass that moves the splitter brings it nearer the limits that hold it; the count only
    // bounds a skin whose limits chase each other.
    constexpr int kMaxPasses = 16;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        Limits limits{0.0, kCoordinateLimit};
        const double p = Coordinate();
        const RCPtr<LControl> found = FindPane();
        if (found) {
            ApplyPaneLimits(*found, p, limits);
        }
        ApplyDependantLimits(p, true, limits);
        if (limits.lower > limits.upper) {
            std::swap(limits.lower, limits.upper);
        }
        double delta = 0.0;
        if (p < limits.lower) {
            delta = limits.lower - p;
        } else if (p > limits.upper) {
            delta = limits.upper - p;
        }
        if (delta == 0.0 || !found) {
            return;
        }
        SetPaneSize(*found, PaneSize(*found) + delta);
        if (Coordinate() == p) {
            return;
        }
    }
}

}  // namespace Orv
