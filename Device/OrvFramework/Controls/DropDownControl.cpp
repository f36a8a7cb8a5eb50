// The drop-down gesture: a press opens, a press while open closes without reopening, focus loss
// closes.

#include "Controls/DropDownControl.h"

#include "ControlBase/ConditionsParam.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"

namespace Orv {

LDropDownControl::LDropDownControl(const RCPtr<LControl>& parent, const WideString& name)
    : LControl(parent, name)
{
}

LDropDownControl::~LDropDownControl()
{
    // Drops the mouse-down table, built around this object in Initialize, before the members go.
    handler = nullptr;
}

ORVRESULT LDropDownControl::SetFocus(bool first)
{
    const RCPtr<LControl> self = HoldSelf();
    // The base takes the focus first; the open state is checked only afterwards.
    const ORVRESULT result = LControl::SetFocus(first);
    if (IsDropDownOpen()) {
        ShowDropDown(false);
        // The press that moved the focus found the drop-down open; the mouse-down handler, which
        // runs next, turns this into suppressNextOpen.
        closedByFocus = true;
    } else {
        // Any focus request that finds the drop-down closed clears the flag, so an earlier close
        // cannot swallow a later press.
        closedByFocus = false;
    }
    return result;
}

void LDropDownControl::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    // Only the press edge counts: pressed now and not before. A null payload is passed to the base
    // and does nothing else.
    const bool pressRose = conditions && (conditions->newConditions & kConditionLeftPressed) != 0 &&
                           (conditions->oldConditions & kConditionLeftPressed) == 0;
    // Example: a press at (130, 45) in the parent, with the control at (100, 40), is kept as (30,
    // 5).
    if (pressRose) {
        // Kept before anyone hears of the press, so that an open from there hands it over at
        // this point. The payload's point is in the parent's coordinates.
        pressPoint = PointD{conditions->point.x - GetRect().x, conditions->point.y - GetRect().y};
    }
    LControl::OnConditionsChanged(conditions);
    if (!pressRose) {
        return;
    }
    // Armed by OnOwnMouseDown during this same press; it swallows exactly one opening.
    if (suppressNextOpen) {
        suppressNextOpen = false;
        return;
    }
    // Opening may tell the owner synchronously, and the owner may let the control go.
    const RCPtr<LControl> self = HoldSelf();
    ShowDropDown(true);
}

void LDropDownControl::HandOverPress(LControl& dropDown)
{
    // A press already released hands nothing over.
    if ((ComputeConditions() & kConditionLeftPressed) == 0) {
        return;
    }
    const RectD& box = dropDown.GetRect();
    // Example: a press kept at (30, 5) with the drop-down's box at (0, 20) gives the capture point
    // (30, -15).
    const PointL at = PointD{pressPoint.x - box.x, pressPoint.y - box.y}.ToLong();
    dropDown.BeginCapture(1, at.x, at.y);
}

ORVRESULT LDropDownControl::Initialize()
{
    const ORVRESULT base = LControl::Initialize();
    // Only a negative result counts as failure; it is returned unchanged.
    if (base < 0) {
        return base;
    }
    handler = RCPtr<LNotificationHandler<LDropDownControl>>(
        new LNotificationHandler<LDropDownControl>(this));
    if (handler) {
        // The control listens to its own mouse-down, which arrives between SetFocus and the
        // pressed edge.
        handler->AddHandler(&LDropDownControl::OnOwnMouseDown,
                            RCPtr<LNotificationDistributor>(this), u"NID_MOUSE_DOWN");
    }
    // The base's own result, which may be a success other than S_OK.
    return base;
}

ORVRESULT LDropDownControl::ReleaseFocus()
{
    const RCPtr<LControl> self = HoldSelf();
    // The drop-down closes before the base gives the focus up.
    ShowDropDown(false);
    return LControl::ReleaseFocus();
}

int LDropDownControl::OnOwnMouseDown(const RCPtr<LNotificationDistributor>& /*sender*/,
                                     const RCPtr<LNotification>& /*notification*/)
{
    // closedByFocus stays set here; the next SetFocus overwrites it.
    if (closedByFocus) {
        suppressNextOpen = true;
    }
    // The press is not consumed, so other listeners still hear it.
    return 0;
}

int LDropDownControl::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                     const RCPtr<LNotification>& notification)
{
    // Forwards to this level's own table first, then to the control's.
    return NotificationForwarder(IsCreated(), sender, notification, handler,
                                 GetNotificationHandler());
}

ORVRESULT LDropDownControl::Unregister(const RCPtr<LNotificationDistributor>& source,
                                       const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, handler, GetNotificationHandler());
}

uint32_t LDropDownControl::DropDownLook()
{
    constexpr uint32_t kLookClosed = 0;
    constexpr uint32_t kLookFocused = 1;
    constexpr uint32_t kLookHovered = 2;
    constexpr uint32_t kLookHoveredFocused = 3;
    constexpr uint32_t kLookOpen = 4;
    constexpr uint32_t kLookOpenHovered = 5;
    constexpr uint32_t kLookDisabled = 6;
    // Hover is read once, up front, for both the open and the closed looks.
    const bool hovered = (ComputeConditions() & kConditionHover) != 0;
    // Disabled wins over every other state, even an open drop-down.
    if (!IsEnabled(true)) {
        return kLookDisabled;
    }
    // While open, the focus plays no part in the look.
    if (IsDropDownOpen()) {
        return hovered ? kLookOpenHovered : kLookOpen;
    }
    // The focus on a descendant counts as well.
    const bool focused = HasFocus() || ContainsFocus();
    if (hovered) {
        return focused ? kLookHoveredFocused : kLookHovered;
    }
    return focused ? kLookFocused : kLookClosed;
}

}  // namespace Orv
