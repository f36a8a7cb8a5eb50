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
    handler = nullptr;
}

ORVRESULT LDropDownControl::SetFocus(bool first)
{
    const RCPtr<LControl> self = HoldSelf();
    const ORVRESULT result = LControl::SetFocus(first);
    if (IsDropDownOpen()) {
        ShowDropDown(false);
        closedByFocus = true;
    } else {
        closedByFocus = false;
    }
    return result;
}

void LDropDownControl::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    LControl::OnConditionsChanged(conditions);
    if (!conditions) {
        return;
    }
    const bool pressRose = (conditions->newConditions & kConditionLeftPressed) != 0 &&
                           (conditions->oldConditions & kConditionLeftPressed) == 0;
    if (!pressRose) {
        return;
    }
    if (suppressNextOpen) {
        suppressNextOpen = false;
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    ShowDropDown(true);
}

ORVRESULT LDropDownControl::Initialize()
{
    const ORVRESULT base = LControl::Initialize();
    if (base < 0) {
        return base;
    }
    handler = RCPtr<LNotificationHandler<LDropDownControl>>(
        new LNotificationHandler<LDropDownControl>(this));
    if (handler) {
        handler->AddHandler(&LDropDownControl::OnOwnMouseDown,
                            RCPtr<LNotificationDistributor>(this), u"NID_MOUSE_DOWN");
    }
    return base;
}

ORVRESULT LDropDownControl::ReleaseFocus()
{
    const RCPtr<LControl> self = HoldSelf();
    ShowDropDown(false);
    return LControl::ReleaseFocus();
}

int LDropDownControl::OnOwnMouseDown(const RCPtr<LNotificationDistributor>& /*sender*/,
                                     const RCPtr<LNotification>& /*notification*/)
{
    if (closedByFocus) {
        suppressNextOpen = true;
    }
    return 0;
}

int LDropDownControl::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                     const RCPtr<LNotification>& notification)
{
    return NotificationForwarder(IsCreated(), sender, notification, handler,
                                 GetNotificationHandler());
}

ORVRESULT LDropDownControl::Unregister(const RCPtr<LNotificationDistributor>& source,
                                       const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, handler, GetNotificationHandler());
}

}  // namespace Orv
