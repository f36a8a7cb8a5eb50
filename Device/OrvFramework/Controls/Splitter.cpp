// The splitter's drag: at the start it stops following its pane (placed in the client area where
// it stands) and works out its limits; each step sizes the pane by the drag's offset; at the end
// it follows the pane again at the offsets the skin gave it. A relayout pulls it back within its
// limits by resizing the pane.

#include <algorithm>
#include <cmath>
#include <utility>

#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Splitter.h"

namespace Orv {

namespace {

constexpr double kCoordinateLimit = 4503599627370496.0;  // 2^52
constexpr int32_t kDragFollowsWithinRange = 3;

constexpr uint32_t kLookResting = 0;
constexpr uint32_t kLookHighlighted = 1;
constexpr uint32_t kLookDragged = 2;
constexpr uint32_t kLookFocusOffset = 3;
constexpr uint32_t kLookDisabled = 6;

// Into +-2^52, where the drag engine's arithmetic stays exact; NaN becomes the upper end.
double Saturate(double value)
{
    return std::fmax(-kCoordinateLimit, std::fmin(kCoordinateLimit, value));
}

}  // namespace

LSplitterBase::LSplitterBase(const RCPtr<LControl>& parent, const WideString& name,
                             int32_t orientation)
    : LControl(parent, name), orientation(orientation)
{
}

LSplitterBase::~LSplitterBase()
{
    pane = nullptr;
}

uint32_t LSplitterBase::LookIndexFor(ControlConditions conditions)
{
    if ((conditions & kConditionEnabled) == 0) {
        return kLookDisabled;
    }
    const bool over = (conditions & kConditionHover) != 0;
    const bool capturing = (conditions & kConditionCapture) != 0;
    uint32_t index = kLookResting;
    if (capturing && (conditions & kConditionLeftDrag) != 0) {
        index = over ? kLookDragged : kLookHighlighted;
    } else if (!capturing && over) {
        index = kLookHighlighted;
    }
    if ((conditions & kConditionHasFocus) != 0) {
        index += kLookFocusOffset;
    }
    return index;
}

ORVRESULT LSplitterBase::BeginDragGeometry()
{
    const RCPtr<LControl> self = HoldSelf();
    const int axis = GetAxis();
    Limits limits{0.0, kCoordinateLimit};
    const double p = Coordinate();
    pane = FindPane();
    if (pane) {
        // Detached, the splitter stays where it is while the pane changes under it.
        AxisPositionSpec position;
        AxisSizeSpec size;
        GetLayout()->GetAxisPlacement(axis, position, size);
        savedPositionAbs = position.abs;
        savedPositionRel = position.rel;
        savedPositionName = position.referenceName;
        position.reference = kPositionToClient;
        position.rel = 0.0f;
        position.abs = p;
        SetAxisLayout(axis, position, size);
        paneStartSize = PaneSize(*pane);
        ApplyPaneLimits(*pane, p, limits);
    }
    ApplyDependantLimits(p, false, limits);
    // The drag engine compares the range with the point where the press started.
    const double pressed = axis == 0 ? GetPressPoint().x : GetPressPoint().y;
    lowerLimit = limits.lower + (pressed - p);
    upperLimit = limits.upper + (pressed - p);
    return LControl::BeginDragGeometry();
}

void LSplitterBase::OnDragMoved(const RCPtr<LPointWithModifiersParam>&)
{
    if (const RCPtr<LControl> held = pane) {
        const double offset = GetAxis() == 0 ? GetDragPosition().x : GetDragPosition().y;
        SetPaneSize(*held, paneStartSize + offset);
    }
}

ORVRESULT LSplitterBase::EndDrag()
{
    const RCPtr<LControl> self = HoldSelf();
    if (pane && GetLayout()) {
        AxisPositionSpec position;
        AxisSizeSpec size;
        GetLayout()->GetAxisPlacement(GetAxis(), position, size);
        position.reference = kPositionToNamed;
        position.referenceName = savedPositionName;
        position.rel = savedPositionRel;
        position.abs = savedPositionAbs;
        SetAxisLayout(GetAxis(), position, size);
    }
    return LControl::EndDrag();
}

void LSplitterBase::GetDragRange(RectD& range)
{
    // The upper limit is 2^52 when nothing bounds it: the extent stays a double, within what
    // the drag engine's clamping and the layout's rounding take without overflowing.
    const double lower = Saturate(lowerLimit);
    const double upper = Saturate(upperLimit);
    if (GetAxis() == 0) {
        range.x = lower;
        range.width = upper - lower;
    } else {
        range.y = lower;
        range.height = upper - lower;
    }
}

void LSplitterBase::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    const ControlConditions now = conditions ? conditions->newConditions : ComputeConditions();
    if ((now & kConditionLeftDrag) != 0) {
        SetDragMode(kDragFollowsWithinRange, orientation == 0 ? 2u : 1u);
    } else {
        pane = nullptr;
    }
    SelectLook(LookIndexFor(now));
}

ORVRESULT LSplitterBase::Initialize()
{
    const ORVRESULT result = LControl::Initialize();
    SetCursor(LoadAppCursor(orientation == 0 ? u"UI_CURSOR_SIZE_NS" : u"UI_CURSOR_SIZE_WE"));
    return result;
}

ORVRESULT LSplitterBase::OnRelayout(const PointL& size)
{
    LControl::OnRelayout(size);
    if (enforcingLimits) {
        return S_OK;
    }
    const RCPtr<LControl> self = HoldSelf();
    enforcingLimits = true;
    KeepWithinLimits();
    enforcingLimits = false;
    return S_OK;
}

}  // namespace Orv
