// The base behaviour of the slots that are hooks or plain answers in the base class: derived
// classes override them.

#include "ControlBase/Control.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ObjectBase/Exception.h"

namespace Orv {

void LControl::OnValueChanged() {}

bool LControl::SupportsEditCommands() const
{
    return false;
}

// Walks up the parents to the first control that supports edit commands. This base always answers
// false, so the result comes from an override, or is empty once the top is passed.
RCPtr<LControl> LControl::GetEditTarget()
{
    if (SupportsEditCommands()) {
        return RCPtr<LControl>(this);
    }
    return parent ? parent->GetEditTarget() : RCPtr<LControl>();
}

bool LControl::CanPerformEdit(int32_t)
{
    return false;
}

// Throws instead of returning, so every class whose edits can reach this call needs its own
// override.
ORVRESULT LControl::PerformEdit(int32_t)
{
    ThrowException(ExceptionKind::LogicError, "LControl::PerformEdit must be overridden",
                   ThrowSite{__PRETTY_FUNCTION__, "ControlBase/Control", 580});
}

// Stores both values unchecked and always succeeds.
ORVRESULT LControl::SetDragMode(int32_t mode, uint32_t flags)
{
    dragMode = mode;
    dragFlags = flags;
    return S_OK;
}

void LControl::OnDragMoved(const RCPtr<LPointWithModifiersParam>&) {}

bool LControl::AcceptsDrop(const RCPtr<LControl>&)
{
    return false;
}

uint32_t LControl::GetDropAutoScrollEdges(const RCPtr<LControl>&)
{
    return 0;
}

void LControl::GetScrollRange(RectD& range, const RCPtr<LControl>&)
{
    // Unbounded: the largest extent a double still counts in whole pixels.
    constexpr double kUnbounded = 4503599627370496.0;  // 2^52
    // The range starts at the origin, so it covers only non-negative coordinates.
    range = RectD{0, 0, kUnbounded, kUnbounded};
}

void LControl::GetDragRange(RectD&) {}

void LControl::OnDragEnter(const RCPtr<LControl>&) {}

void LControl::OnDragOver(const RCPtr<LControl>&, const PointD&) {}

void LControl::OnDragLeave(const RCPtr<LControl>&) {}

// Fails every drop, matching AcceptsDrop's refusal.
ORVRESULT LControl::OnDrop(const RCPtr<LControl>&)
{
    return E_FAIL;
}

void LControl::OnConditionsChanged(const RCPtr<LConditionsParam>&) {}

void LControl::OnWindowAvailable() {}

// Answers 1 and leaves the MenuItemInfo untouched.
ORVRESULT LControl::QueryCommandState(const RCPtr<LNotificationDistributor>&,
                                      const RCPtr<LRefCountedObject>&, NotificationId, MenuItemInfo&)
{
    return 1;
}

void LControl::OnContextMenuOpening(const RCPtr<LControl>&) {}

// Returns 0 and leaves the rectangle as given.
int32_t LControl::ApplicationHook(RectL&)
{
    return 0;
}

void LControl::OnLeftButtonDown(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnLeftButtonUp(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleButtonDown(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleButtonUp(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnRightButtonDown(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnRightButtonUp(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnMouseMoveHook(const RCPtr<LPointWithModifiersParam>&) {}

// Returns 1 rather than S_OK for a wheel event the base does not handle.
ORVRESULT LControl::OnWheel(const RCPtr<LMouseWheelParam>&)
{
    return 1;
}

ORVRESULT LControl::OnHWheel(const RCPtr<LMouseWheelParam>&)
{
    return 1;
}

void LControl::OnLeftClickHook(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleClickHook(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnRightClickHook(const RCPtr<LMouseButtonParam>&) {}

ORVRESULT LControl::OnKeyHook(const RCPtr<LKeyParam>&)
{
    return 1;
}

void LControl::DrawContentHook(LRenderer&) {}

void LControl::DrawOverlayHook(LRenderer&) {}

// SetFocus treats a result of 0 or less as a refusal, so a base control always lets the focus go.
ORVRESULT LControl::CanReleaseFocus()
{
    return 1;
}

}  // namespace Orv
