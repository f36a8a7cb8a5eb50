#pragma once
// LNumericUpDown: a number entry ("Framework.NumericUpDown"), a panel holding a text box
// ("textBox") that shows and takes the number, and two auto-repeating buttons ("buttonUp",
// "buttonDown") that step it. The number is the control's own value (position 0..1 over the value
// range); the text box shows it as a whole number, and what the user types or pastes is read,
// clamped and rewritten when the text box validates. Up and Down keys the text box passes on
// press the buttons.
//
// The three parts are required: a skin without one of them (or with a part of another class) gets
// E_FAIL from Initialize, and the control then drops all three and stays inert: keys pass on to
// the panel, its buttons step nothing. UI thread only.

#include <cstdint>

#include "Controls/Panel.h"
#include "Notification/NotificationHandler.h"

namespace Orv {

class LButton;
class LTextBox;
class LTextValidationParams;

class LNumericUpDown : public LPanel
{
public:
    LNumericUpDown(const RCPtr<LControl>& parent, const WideString& name);
    ~LNumericUpDown() override;

    // --- Overrides, in the base's slot order
    // The value the text reads as (a text that is no number, or reads as NaN, gives 0), clamped
    // into the range. 0.
    ORVRESULT SetText(const WideString& text) override;
    // The text box shows the new value and validates, which reads the shown whole number back.
    void OnValueChanged() override;
    // E_INVALIDARG unless linear, or logarithmic with both bounds above 0 (the range stays).
    // Keeps the position: the shown number is the old position on the new range. 0.
    ORVRESULT SetValueRange(double low, double high, int32_t scale) override;
    // Up and Down presses give the buttons a simulated click; other keys go to the panel.
    void RouteUnhandledKey(const RCPtr<LKeyParam>& key) override;
    // The panel's result, or E_FAIL when a part is missing.
    ORVRESULT Initialize() override;
    // The up-down takes part in focus moves, its buttons never take the focus. 0.
    ORVRESULT OnCreated() override;

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    // --- Own operations
    // The current value as a whole number (see Controls/FormatValue.h).
    WideString FormatValue() const;
    // Digits, and "-" when the minimum is below 0; nothing else can be typed.
    void UpdateTextFilter();

    const RCPtr<LTextBox>& GetTextBox() const { return textBox; }
    const RCPtr<LButton>& GetButtonUp() const { return buttonUp; }
    const RCPtr<LButton>& GetButtonDown() const { return buttonDown; }
    double GetStep() const { return step; }
    double GetMinimum() const { return minimum; }
    double GetMaximum() const { return maximum; }

private:
    int OnTextBoxValidating(const RCPtr<LNotificationDistributor>& sender,
                            const RCPtr<LNotification>& notification);
    int OnTextBoxValidated(const RCPtr<LNotificationDistributor>& sender,
                           const RCPtr<LNotification>& notification);
    int OnButtonAutoRepeat(const RCPtr<LNotificationDistributor>& sender,
                           const RCPtr<LNotification>& notification);
    // Steps 2 to 7 of the text's normalisation, after the up-down's own listeners saw it.
    void Normalise(LTextValidationParams& params);
    double CurrentValue() const;
    void ShowValue();

    RCPtr<LNotificationHandler<LNumericUpDown>> upDownHandler;
    RCPtr<LTextBox> textBox;
    RCPtr<LButton> buttonUp;
    RCPtr<LButton> buttonDown;
    double step = 1.0;   // added or subtracted per button step, in value units
    double minimum = 0;  // the value range, as last set through SetValueRange
    double maximum = 0;
};

}  // namespace Orv
