// The numeric up-down: the value shown as a whole number, typed text read and corrected on
// validation, the buttons' repeat steps and the Up/Down keys.

#include "Controls/NumericUpDown.h"

#include <algorithm>
#include <cmath>

#include "ControlBase/InputPayloads.h"
#include "Controls/Button.h"
#include "Controls/FormatValue.h"
#include "Controls/TextBox.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "Notification/NotificationReceiver.h"
#include "ObjectBase/WideChar.h"
#include "System/KeyCode.h"
#include "win32/Input.h"

namespace Orv {

namespace {

// The scale codes SetValueRange accepts; it refuses any other code with E_INVALIDARG.
constexpr int32_t kLinear = 0;
constexpr int32_t kLogarithmic = 1;

// The number a text reads as; NaN ("nan" pasted or set by an owner) reads as no number.
double ReadNumber(const WideString& text, bool& isNumber)
{
    // _wtof reads the leading number and gives 0.0 when there is none. So "abc" reads as 0 with
    // isNumber true, "5abc" reads as 5, and only a NaN result sets isNumber false.
    const double value = _wtof(text.GetText());
    isNumber = !std::isnan(value);
    return isNumber ? value : 0.0;
}

// IsMalformed uses this count to reject a text with more than one decimal point.
int32_t CountOf(const WideString& text, char16_t character)
{
    int32_t count = 0;
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        count += text.GetText()[i] == character ? 1 : 0;
    }
    return count;
}

// Is the whole text one decimal number: a sign, digits with at most one point, an exponent?
// Anything else around a number ("5abc", " 5") is not kept as typed, even when it reads as the
// current value.
bool IsWholeNumber(const WideString& text)
{
    // The text is walked once with a pointer, each part consuming what it matches. "-1.5e3", "1."
    // and ".5" pass; ".", "1e" and "1e+" fail.
    const char16_t* at = text.GetText();
    const char16_t* const end = at + text.GetLength();
    // The lambda advances over a run of digits and reports whether it consumed at least one.
    const auto digits = [&] {
        const char16_t* const start = at;
        while (at != end && *at >= u'0' && *at <= u'9') {
            ++at;
        }
        return at != start;
    };
    if (at != end && (*at == u'+' || *at == u'-')) {
        ++at;
    }
    bool mantissa = digits();
    if (at != end && *at == u'.') {
        ++at;
        // digits() is called first so the fraction's digits are consumed even when the integer
        // part already had some. Writing "mantissa || digits()" would skip them on "1.5", and the
        // final end check would fail.
        mantissa = digits() || mantissa;
    }
    if (!mantissa) {
        return false;
    }
    if (at != end && (*at == u'e' || *at == u'E')) {
        ++at;
        if (at != end && (*at == u'+' || *at == u'-')) {
            ++at;
        }
        if (!digits()) {
            return false;
        }
    }
    // Any character left over, such as a trailing space, makes the text no number.
    return at == end;
}

// Texts the normalisation answers with the current value instead of reading them.
bool IsMalformed(const WideString& text)
{
    // This matches a minus after the first character (the search starts at index 1), so "5-3" is
    // answered with the current value. It also matches a lone "-" or ".", and any text with two
    // points.
    return text.IsEmpty() || text == u"-" || text == u"." || text.Find(u"-", 1) >= 1 ||
           CountOf(text, u'.') > 1;
}

}  // namespace

LNumericUpDown::LNumericUpDown(const RCPtr<LControl>& parent, const WideString& name)
    : LPanel(parent, name)
{
}

LNumericUpDown::~LNumericUpDown() = default;

// The value is stored only as a position over the range, so every read goes back through the range
// mapping.
double LNumericUpDown::CurrentValue() const
{
    return ValueFromPosition(GetValuePosition());
}

WideString LNumericUpDown::FormatValue() const
{
    return FormatWholeNumber(CurrentValue());
}

// Without a text box (Initialize failed) there is nothing to show.
void LNumericUpDown::ShowValue()
{
    if (textBox) {
        textBox->SetText(FormatValue());
    }
}

void LNumericUpDown::UpdateTextFilter()
{
    if (!textBox) {
        return;
    }
    // No decimal point is allowed, so only whole numbers can be typed. The minus joins only when
    // the range reaches below 0.
    WideString characters(u"0123456789");
    if (minimum < 0) {
        characters += WideString(u"-");
    }
    textBox->SetFilter(characters, true);
}

// isNumber is not consulted: a NaN text reads as 0.0 and the position of 0 is set all the same.
ORVRESULT LNumericUpDown::SetText(const WideString& text)
{
    bool isNumber = false;
    const double value = ReadNumber(text, isNumber);
    SetValue(PositionFromValue(value));
    return S_OK;
}

void LNumericUpDown::OnValueChanged()
{
    if (!textBox) {
        return;
    }
    // The reference keeps the control alive while the text box's listeners run, since they may
    // drop the last outside reference.
    const RCPtr<LControl> self = HoldSelf();
    ShowValue();
    // The shown whole number is read back: a value set between two whole numbers moves to the
    // one it shows, so what the box says is what the control holds.
    textBox->CanReleaseFocus();
}

ORVRESULT LNumericUpDown::SetValueRange(double low, double high, int32_t scale)
{
    // Example: (0, 100, kLogarithmic) is refused, because a logarithmic range cannot hold 0. On
    // refusal minimum, maximum and the filter stay as they were.
    if (scale != kLinear && !(scale == kLogarithmic && low > 0 && high > 0)) {
        return E_INVALIDARG;
    }
    const ORVRESULT result = LPanel::SetValueRange(low, high, scale);
    if (ORV_FAILED(result)) {
        return result;
    }
    // The bounds are stored only after the base accepted the range. The filter is then redone
    // because the minimum's sign may have changed, and the text is redone because the kept
    // position now stands for another value.
    minimum = low;
    maximum = high;
    UpdateTextFilter();
    ShowValue();
    return S_OK;
}

void LNumericUpDown::RouteUnhandledKey(const RCPtr<LKeyParam>& key)
{
    if (key) {
        // The codes compare exactly, so only a plain key-down of Up or Down matches. A release, or
        // a press with Ctrl or Shift bits set, goes to the panel.
        const uint32_t pressed = KeyCode::kKeyDownBit;
        const uint32_t up = pressed | (static_cast<uint32_t>(VK_UP) << KeyCode::kVirtualKeyShift);
        const uint32_t down =
            pressed | (static_cast<uint32_t>(VK_DOWN) << KeyCode::kVirtualKeyShift);
        const RCPtr<LButton>& target =
            key->key.code == up ? buttonUp : (key->key.code == down ? buttonDown : nullptr);
        if (target) {
            const RCPtr<LControl> self = HoldSelf();
            // The key is consumed here: the panel and the hot keys never see it.
            DeliverNotification(RCPtr<LNotificationReceiver>(target), u"NID_SIMULATE_CLICK",
                                RCPtr<LRefCountedObject>());
            return;
        }
    }
    LPanel::RouteUnhandledKey(key);
}

ORVRESULT LNumericUpDown::Initialize()
{
    ORVRESULT result = LPanel::Initialize();
    textBox = DynamicRCPtrCast<LTextBox>(FindChild(u"textBox"));
    buttonUp = DynamicRCPtrCast<LButton>(FindChild(u"buttonUp"));
    buttonDown = DynamicRCPtrCast<LButton>(FindChild(u"buttonDown"));
    // All three parts are dropped together, so later calls test a single pointer to find the
    // control inert.
    if (!textBox || !buttonUp || !buttonDown) {
        // Half an up-down would show a number it cannot change, or step one nobody sees.
        textBox = nullptr;
        buttonUp = nullptr;
        buttonDown = nullptr;
        // A failure from the panel is reported in preference to E_FAIL.
        return ORV_FAILED(result) ? result : E_FAIL;
    }
    // Both buttons are set to repeat while held, starting from a not-repeating state.
    for (LButton* button : {buttonUp.Get(), buttonDown.Get()}) {
        button->autoRepeat = true;
        button->repeating = false;
    }
    UpdateTextFilter();
    // The handler exists only when every part was found; Unregister checks for that.
    upDownHandler =
        RCPtr<LNotificationHandler<LNumericUpDown>>(new LNotificationHandler<LNumericUpDown>(this));
    const RCPtr<LNotificationDistributor> box(textBox);
    upDownHandler->AddHandler(&LNumericUpDown::OnTextBoxValidating, box, u"NID_TEXTBOX_VALIDATING");
    upDownHandler->AddHandler(&LNumericUpDown::OnTextBoxValidated, box, u"NID_TEXTBOX_VALIDATED");
    upDownHandler->AddHandler(&LNumericUpDown::OnButtonAutoRepeat,
                              RCPtr<LNotificationDistributor>(buttonUp), u"NID_BUTTON_AUTOREPEAT");
    upDownHandler->AddHandler(&LNumericUpDown::OnButtonAutoRepeat,
                              RCPtr<LNotificationDistributor>(buttonDown),
                              u"NID_BUTTON_AUTOREPEAT");
    return result;
}

ORVRESULT LNumericUpDown::OnCreated()
{
    LPanel::OnCreated();
    SetNotFocusable(false);
    if (buttonUp) {
        buttonUp->SetNotFocusable(true);
    }
    if (buttonDown) {
        buttonDown->SetNotFocusable(true);
    }
    return S_OK;
}

int LNumericUpDown::OnTextBoxValidating(const RCPtr<LNotificationDistributor>&,
                                        const RCPtr<LNotification>& notification)
{
    // Without validation parameters there is nothing to correct; the notification still counts as
    // handled.
    const RCPtr<LTextValidationParams> params =
        DynamicRCPtrCast<LTextValidationParams>(notification->parameter);
    if (!params) {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    // The up-down's own listeners see the same parameters first. They may set valid false, which
    // skips Normalise, or change the text that Normalise then reads.
    SendNotification(CreateNotification(u"NID_TEXTBOX_VALIDATING", params));
    if (params->valid) {
        Normalise(*params);
    }
    return 1;
}

void LNumericUpDown::Normalise(LTextValidationParams& params)
{
    const double current = CurrentValue();
    bool isNumber = false;
    double typed = ReadNumber(params.text, isNumber);
    // Example: an empty or "-" text leaves the value as it was and is replaced by the current
    // value's whole number.
    if (!isNumber || IsMalformed(params.text)) {
        typed = current;
        params.text = FormatValue();
    }
    // The bounds are ordered first because the range may have been set with high below low.
    // Example: 250 on 0..100 becomes 100.
    const double u = std::clamp(typed, std::min(minimum, maximum), std::max(minimum, maximum));
    // The value lives as a position: 7 on 0..100 comes back as 7.000000000000001, which is the
    // same value all the same.
    const bool same = u == current || PositionFromValue(u) == GetValuePosition();
    if (same) {
        const double position = GetValuePosition();
        // With the value unchanged, the typed text is kept only when it is a plain number away
        // from both ends of the range and the value is not 0. So "07" for 7 on 0..100 stays as
        // typed, while "100" at the maximum is rewritten.
        if (position == 0.0 || position == 1.0 || current == 0.0 || !IsWholeNumber(params.text)) {
            params.text = FormatValue();
        }
        return;
    }
    SetValue(PositionFromValue(u));
    params.text = FormatValue();
}

int LNumericUpDown::OnTextBoxValidated(const RCPtr<LNotificationDistributor>&,
                                       const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> self = HoldSelf();
    // The same parameter object is passed on to the up-down's listeners.
    SendNotification(CreateNotification(u"NID_TEXTBOX_VALIDATED", notification->parameter));
    return 1;
}

int LNumericUpDown::OnButtonAutoRepeat(const RCPtr<LNotificationDistributor>& sender,
                                       const RCPtr<LNotification>&)
{
    double change = 0;
    // Only the two buttons step the value. A repeat from any other sender is taken as handled and
    // changes nothing.
    if (sender && sender.Get() == static_cast<LNotificationDistributor*>(buttonUp.Get())) {
        change = step;
    } else if (sender && sender.Get() == static_cast<LNotificationDistributor*>(buttonDown.Get())) {
        change = -step;
    } else {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    SetValue(PositionFromValue(CurrentValue() + change));
    return 1;
}

int LNumericUpDown::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                   const RCPtr<LNotification>& notification)
{
    // The up-down's own handler goes first; the panel sees the notification only when that handler
    // returns 0.
    const int handled = NotificationForwarder(IsCreated(), sender, notification, upDownHandler);
    return handled != 0 ? handled : LPanel::OnNotification(sender, notification);
}

ORVRESULT LNumericUpDown::Unregister(const RCPtr<LNotificationDistributor>& source,
                                     const char16_t* idText)
{
    // upDownHandler is null when Initialize failed, so only the panel's chain is unregistered
    // then.
    if (upDownHandler) {
        upDownHandler->RemoveHandler(source, idText);
    }
    return LPanel::Unregister(source, idText);
}

}  // namespace Orv
