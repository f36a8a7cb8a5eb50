// The menu button: its looks, the menu placed inside the top-level control, the open menu moving
// between sibling buttons, and the press handed over to the menu.

#include "Controls/ComboMenu.h"

#include "ControlBase/LayoutDescriptor.h"
#include "Controls/DropDownPlacement.h"
#include "Controls/PopupMenu.h"
#include "Notification/NotificationForwarder.h"

namespace Orv {

namespace {

bool Rose(ControlConditions before, ControlConditions after, ControlConditions bit)
{
    return (before & bit) == 0 && (after & bit) != 0;
}

}  // namespace

LComboMenu::LComboMenu(const RCPtr<LControl>& parent, const WideString& name)
    : LDropDownControl(parent, name)
{
}

LComboMenu::~LComboMenu()
{
    handler = nullptr;
}

int LComboMenu::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>& notification)
{
    return NotificationForwarder(IsCreated(), sender, notification, handler, GetDropDownHandler(),
                                 GetNotificationHandler());
}

ORVRESULT LComboMenu::Unregister(const RCPtr<LNotificationDistributor>& source,
                                 const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, handler, GetDropDownHandler(),
                               GetNotificationHandler());
}

RCPtr<LPopupMenu> LComboMenu::GetPopupMenu() const
{
    return DynamicRCPtrCast<LPopupMenu>(FindChild(u"popupMenu"));
}

RCPtr<LComboMenu> LComboMenu::FindOpenSiblingMenu() const
{
    const RCPtr<LControl>& parent = GetParent();
    if (!parent) {
        return RCPtr<LComboMenu>();
    }
    const ChildControlList& children = parent->GetChildren();
    for (uint32_t index = children.GetCount(); index-- > 0;) {
        auto* sibling = dynamic_cast<LComboMenu*>(&children.InsertionAt(index));
        if (sibling != nullptr && IsDropDownPartShown(sibling->GetPopupMenu().Get())) {
            return RCPtr<LComboMenu>(sibling);
        }
    }
    return RCPtr<LComboMenu>();
}

ORVRESULT LComboMenu::Initialize()
{
    if (ORV_FAILED(LDropDownControl::Initialize())) {
        return E_FAIL;
    }
    const RCPtr<LPopupMenu> popup = GetPopupMenu();
    if (!popup) {
        // A button without its menu would open nothing: it stays a plain, inert button.
        return E_FAIL;
    }
    handler = RCPtr<LNotificationHandler<LComboMenu>>(new LNotificationHandler<LComboMenu>(this));
    const RCPtr<LNotificationDistributor> source(popup);
    handler->AddHandler(&LComboMenu::OnPopupVisibilityChanged, source,
                        u"NID_VISIBLITY_CONDITION_CHANGE");
    handler->AddHandler(&LComboMenu::OnPopupItemActivated, source, u"NID_ITEM_ACTIVATED");
    // The button closes the menu itself when an item is chosen.
    popup->SetAutoClose(false);
    return S_OK;
}

ORVRESULT LComboMenu::OnCreated()
{
    if (const RCPtr<LPopupMenu> popup = GetPopupMenu()) {
        if (popup->GetLayout()) {
            popupX = popup->GetLayout()->xPosition.abs;
        }
    }
    return S_OK;
}

bool LComboMenu::IsDropDownOpen()
{
    return IsDropDownPartShown(GetPopupMenu().Get());
}

void LComboMenu::UpdateLook()
{
    if (!IsEnabled(true)) {
        SelectLook(kLookDisabled);
    } else if (IsDropDownOpen()) {
        SelectLook(kLookOpen);
    } else {
        SelectLook((ComputeConditions() & kConditionHover) != 0 ? kLookHover : kLookNormal);
    }
}

void LComboMenu::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    const RCPtr<LControl> self = HoldSelf();
    UpdateLook();
    if (!conditions) {
        LDropDownControl::OnConditionsChanged(conditions);
        return;
    }
    const ControlConditions before = conditions->oldConditions;
    const ControlConditions after = conditions->newConditions;
    // Only a button with a menu of its own takes over a sibling's open one.
    if (handler && IsEnabled(true) && Rose(before, after, kConditionHover) && GetPopupMenu()) {
        const RCPtr<LComboMenu> open = FindOpenSiblingMenu();
        if (open && open.Get() != this) {
            if (const RCPtr<LPopupMenu> theirs = open->GetPopupMenu()) {
                theirs->SetVisible(false);
            }
            open->UpdateLook();
            ShowDropDown(true);
        }
    }
    LDropDownControl::OnConditionsChanged(conditions);
}

ORVRESULT LComboMenu::ShowDropDown(bool open)
{
    const RCPtr<LPopupMenu> popup = GetPopupMenu();
    if (!popup || !handler) {
        return E_FAIL;
    }
    const RCPtr<LControl> self = HoldSelf();
    // Shown first: the owner's answers at the showing may relabel the items, and the menu is
    // placed at the width they give it.
    popup->SetVisible(open);
    if (open) {
        PlaceDropDownX(*this, *popup, popupX);
    }
    if (open) {
        popup->SetFocus(true);
    }
    UpdateLook();
    if (open) {
        // The menu follows the drag from here and takes the release.
        HandOverPress(*popup);
    }
    return S_OK;
}

void LComboMenu::TakeMenuDrag(const PointL& windowPoint)
{
    const PointD origin = GetWindowOrigin();
    BeginCapture(1, windowPoint.x - static_cast<int32_t>(origin.x),
                 windowPoint.y - static_cast<int32_t>(origin.y));
}

int LComboMenu::OnPopupVisibilityChanged(const RCPtr<LNotificationDistributor>&,
                                         const RCPtr<LNotification>&)
{
    UpdateLook();
    return 0;
}

int LComboMenu::OnPopupItemActivated(const RCPtr<LNotificationDistributor>&,
                                     const RCPtr<LNotification>&)
{
    const RCPtr<LControl> self = HoldSelf();
    if (const RCPtr<LPopupMenu> popup = GetPopupMenu()) {
        popup->SetVisible(false);
    }
    UpdateLook();
    return 1;
}

}  // namespace Orv
