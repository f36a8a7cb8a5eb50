#pragma once
// LComboSlider: a drop-down control that shows its value as a whole number and drops down a panel
// holding a slider ("Framework.ComboSlider"). The panel is the child "dropDownPanel" (normally a
// "Framework.ComboSlider.DropDownPanel"), the slider its child "slider", looked up by name each
// time. Dragging the slider sets the combo slider's value; setting the value moves the slider.
// Both carry the same normalised position; the owner sets the range (SetValueRange) and the text
// shows the mapped value rounded to a whole number. The panel opens where the skin puts it,
// kept inside the top-level control horizontally; opening moves no focus.
//
// Looks: closed 0 normal, 1 focused (or containing the focus), 2 hovered, 3 hovered and focused;
// open 4, 5 hovered; 6 disabled.
//
// Without a panel the control is a plain label whose drop-down never opens; without a slider in
// the panel only the combo slider's own value and text change. The owner hears "NID_VALUE_CHANGE"
// synchronously and may close the control there. UI thread only.

#include "Controls/DropDownControl.h"
#include "Notification/NotificationHandler.h"

namespace Orv {

class LSlider;

class LComboSlider : public LDropDownControl
{
public:
    LComboSlider(const RCPtr<LControl>& parent, const WideString& name);
    ~LComboSlider() override;

    // --- Overrides, in the base's slot order
    // The slider first, then the combo slider's own value (announced when it changed); the
    // combo slider's position.
    double SetValue(double position) override;
    // The slider follows, and the text shows the mapped value as a whole number.
    void OnValueChanged() override;
    // The drop-down gesture, then the look.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    // E_FAIL when the base fails; else the panel (when there is one) is hidden and its slider's
    // changes are followed. 0.
    ORVRESULT Initialize() override;
    bool IsDropDownOpen() override;
    // E_FAIL without a panel; else the panel is placed (opening) and shown or hidden. 0.
    ORVRESULT ShowDropDown(bool open) override;

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    const RCPtr<LControl>& GetDropDownPanel() const { return dropDownPanel; }
    // The panel's "slider" child; null without panel, without that child or for another class.
    RCPtr<LSlider> FindSlider() const;
    // Disabled, open (hovered or not), or closed by hover and focus.
    void UpdateLook();

private:
    int OnSliderValueChange(const RCPtr<LNotificationDistributor>& sender,
                            const RCPtr<LNotification>& notification);

    RCPtr<LNotificationHandler<LComboSlider>> handler;
    RCPtr<LControl> dropDownPanel;
};

}  // namespace Orv
