// The combo slider: its value kept in step with the slider of its drop-down panel, its text, its
// looks and the panel placed inside the top-level control.

#include "Controls/ComboSlider.h"

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/LayoutDescriptor.h"
#include "Controls/DropDownPlacement.h"
#include "Controls/FormatValue.h"
#include "Controls/Slider.h"
#include "Notification/NotificationForwarder.h"

namespace Orv {

namespace {

}  // namespace

// Nothing is looked up here: the panel and the slider handler are found or built only in
// Initialize.
LComboSlider::LComboSlider(const RCPtr<LControl>& parent, const WideString& name)
    : LDropDownControl(parent, name)
{
}

LComboSlider::~LComboSlider()
{
    // Drops the notification table built around this object in Initialize before the members go.
    handler = nullptr;
}

int LComboSlider::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                 const RCPtr<LNotification>& notification)
{
    // The combo slider's own table answers first, then the drop-down base's table, then the
    // control's.
    return NotificationForwarder(IsCreated(), sender, notification, handler, GetDropDownHandler(),
                                 GetNotificationHandler());
}

ORVRESULT LComboSlider::Unregister(const RCPtr<LNotificationDistributor>& source,
                                   const char16_t* idText)
{
    // Unregistration goes through the same three tables in the same order as OnNotification.
    return UnregisterForwarder(*this, source, idText, handler, GetDropDownHandler(),
                               GetNotificationHandler());
}

RCPtr<LSlider> LComboSlider::FindSlider() const
{
    if (!dropDownPanel) {
        return RCPtr<LSlider>();
    }
    // Looked up by name on every call; a "slider" child of any other class gives null, as if there
    // were none.
    return DynamicRCPtrCast<LSlider>(dropDownPanel->FindChild(u"slider"));
}

ORVRESULT LComboSlider::Initialize()
{
    // The base's code is not passed on: any failure there reads as E_FAIL.
    if (ORV_FAILED(LDropDownControl::Initialize())) {
        return E_FAIL;
    }
    dropDownPanel = FindChild(u"dropDownPanel");
    if (!dropDownPanel) {
        // Without a panel no handler is built, yet Initialize still succeeds; ShowDropDown then
        // returns E_FAIL and IsDropDownOpen stays false.
        return S_OK;
    }
    // Hidden from the start, so the first press is the one that opens it.
    dropDownPanel->SetVisible(false);
    handler =
        RCPtr<LNotificationHandler<LComboSlider>>(new LNotificationHandler<LComboSlider>(this));
    // The slider is subscribed to only here: a slider put into the panel later moves with the
    // value but is not followed.
    if (const RCPtr<LSlider> slider = FindSlider()) {
        handler->AddHandler(&LComboSlider::OnSliderValueChange,
                            RCPtr<LNotificationDistributor>(slider), u"NID_VALUE_CHANGE");
    }
    return S_OK;
}

double LComboSlider::SetValue(double position)
{
    // The owner hears the change synchronously and may let the control go before this returns.
    const RCPtr<LControl> self = HoldSelf();
    if (const RCPtr<LSlider> slider = FindSlider()) {
        // The slider is moved before the base announces the change, so a listener already finds
        // both in step.
        slider->SetValue(position);
    }
    return LControl::SetValue(position);
}

void LComboSlider::OnValueChanged()
{
    const RCPtr<LControl> self = HoldSelf();
    if (const RCPtr<LSlider> slider = FindSlider()) {
        slider->SetValue(GetValuePosition());
    }
    // The position is mapped back into the owner's range before rounding: where 0.625 maps to
    // 62.5, the text reads "63".
    LControl::SetText(FormatWholeNumber(ValueFromPosition(GetValuePosition())));
}

int LComboSlider::OnSliderValueChange(const RCPtr<LNotificationDistributor>&,
                                      const RCPtr<LNotification>&)
{
    // The slider already holds the position, so setting it again ends the echo.
    if (const RCPtr<LSlider> slider = FindSlider()) {
        SetValue(slider->GetValuePosition());
    }
    return 1;
}

void LComboSlider::UpdateLook()
{
    // Computed from the current open state, so it must run after anything that opens or closes the
    // panel.
    const uint32_t look = DropDownLook();
    SelectLook(look);
}

void LComboSlider::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    const RCPtr<LControl> self = HoldSelf();
    // The base may open the panel on this press, so the look is chosen only afterwards.
    LDropDownControl::OnConditionsChanged(conditions);
    UpdateLook();
}

bool LComboSlider::IsDropDownOpen()
{
    // A null panel counts as closed, as does one laid out visible with no width or height.
    return IsDropDownPartShown(dropDownPanel.Get());
}

ORVRESULT LComboSlider::ShowDropDown(bool open)
{
    if (!dropDownPanel) {
        return E_FAIL;
    }
    const RCPtr<LControl> self = HoldSelf();
    // A reference of its own keeps the panel alive across the calls below.
    const RCPtr<LControl> panel = dropDownPanel;
    const RCPtr<LControlDescriptor>& skin = panel->GetDescriptor();
    if (open && panel->GetLayout()) {
        // The skin's X is used when the descriptor has a layout, so each opening starts from it
        // and not from an earlier, clamped X.
        const double skinX =
            skin && skin->layout ? skin->layout->xPosition.abs : panel->GetLayout()->xPosition.abs;
        // Placement happens only when opening, and only while the panel has a layout to move.
        PlaceDropDownX(*this, *panel, skinX);
    }
    // Shown only after it is placed, so it never appears at its old X.
    panel->SetVisible(open);
    UpdateLook();
    return S_OK;
}

}  // namespace Orv
