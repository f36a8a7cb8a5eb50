// The progress bar: the fill and the percentage for the position, and the time-remaining estimate
// from the average rate since it was switched on.

#include "Controls/ProgressBar.h"

#include <cmath>

#include "ControlBase/LayoutDescriptor.h"
#include "Controls/Label.h"
#include "Controls/Panel.h"
#include "Notification/NotificationForwarder.h"
#include "System/FrameworkServices.h"

namespace Orv {

namespace {

WideString Decimal(int32_t number)
{
    return WideString::Format(u"%d", number);
}

// "<count> <unit> ", the unit singular for a count of one.
WideString CountWithUnit(int32_t count, const WideString& singular, const WideString& plural)
{
    return Decimal(count) + WideString(u" ") + (count == 1 ? singular : plural) + WideString(u" ");
}

}  // namespace

LProgressBar::LProgressBar(const RCPtr<LControl>& parent, const WideString& name)
    : LControl(parent, name)
{
}

LProgressBar::~LProgressBar() = default;

int32_t LProgressBar::RemainingSeconds(double position, double rate)
{
    const double seconds = RoundHalfAwayFromZero((1.0 - position) / rate);
    // The label takes a signed 32-bit count: a rate of a trillionth per second would give some
    // eight trillion seconds, which the count cannot hold. NaN and negatives read as nothing left.
    if (!(seconds > 0.0)) {
        return 0;
    }
    if (seconds >= static_cast<double>(kMaxRemainingSeconds)) {
        return kMaxRemainingSeconds;
    }
    return static_cast<int32_t>(seconds);
}

ORVRESULT LProgressBar::Initialize()
{
    ORVRESULT result = LControl::Initialize();
    barHandler =
        RCPtr<LNotificationHandler<LProgressBar>>(new LNotificationHandler<LProgressBar>(this));
    fillOverlay = DynamicRCPtrCast<LPanel>(FindChild(u"activeOverlay"));
    timeLabel = DynamicRCPtrCast<LLabel>(FindChild(u"timeRemainingLabel"));
    percentLabel = DynamicRCPtrCast<LLabel>(FindChild(u"percentCompleteLabel"));
    if (timeLabel) {
        timeLabel->SetVisible(false);
    }
    hourText = FrameworkText(u"HOURS_SINGULAR");
    hoursText = FrameworkText(u"HOURS_PLURAL");
    minuteText = FrameworkText(u"MINUTES_SINGULAR");
    minutesText = FrameworkText(u"MINUTES_PLURAL");
    secondText = FrameworkText(u"SECONDS_SINGULAR");
    secondsText = FrameworkText(u"SECONDS_PLURAL");
    remainingText = FrameworkText(u"REMAINING");
    SetValue(0.0);
    SetValueRange(0.0, 100.0, 0);
    // The value changes go on working without a part; only that part's steps are skipped.
    if (!ORV_FAILED(result) && (!fillOverlay || !timeLabel || !percentLabel)) {
        result = E_FAIL;
    }
    return result;
}

ORVRESULT LProgressBar::OnCreated()
{
    SetNotFocusable(true);
    LProgressBar::OnValueChanged();
    return S_OK;
}

void LProgressBar::OnValueChanged()
{
    const double percent = GetValuePosition() * 100.0;
    UpdateFill(percent);
    if (percentLabel) {
        percentLabel->SetText(FormatDouble(percent, 0));
    }
    if (estimating) {
        UpdateEstimate();
    }
}

void LProgressBar::UpdateFill(double percent)
{
    if (!fillOverlay) {
        return;
    }
    const double width = RoundHalfAwayFromZero(GetRect().width * percent / 100.0);
    if (!(width >= 1.0)) {
        fillOverlay->SetVisible(false);
        return;
    }
    fillOverlay->SetVisible(true);
    if (!fillOverlay->GetLayout()) {
        return;
    }
    // The fill keeps the place the skin gave it; only its width follows the position.
    AxisPositionSpec position;
    AxisSizeSpec size;
    fillOverlay->GetLayout()->GetAxisPlacement(0, position, size);
    size.reference = kSizeToSelf;
    size.abs = width;
    fillOverlay->SetAxisLayout(0, position, size);
}

void LProgressBar::UpdateEstimate()
{
    const double now = FrameworkTimeSeconds();
    const double position = GetValuePosition();
    if (position > sampleValue && now > sampleTime) {
        // The average since the start; the sample point only paces how often the label moves.
        const double rate = (position - startValue) / (now - startTime);
        if (now > sampleTime + 1.0) {
            sampleTime = now;
            sampleValue = position;
        }
        SetTimeRemaining(RemainingSeconds(position, rate));
    }
    if (position >= 1.0) {
        estimating = false;
    }
}

ORVRESULT LProgressBar::SetTimeRemaining(int32_t seconds)
{
    if (!timeLabel) {
        return E_FAIL;
    }
    timeLabel->SetVisible(true);
    WideString text;
    if (seconds == 0) {
        text = Decimal(0) + WideString(u" ") + secondsText + WideString(u" ") + remainingText;
    } else {
        // A negative count gives 0 of each.
        const int32_t hours = seconds >= 3600 ? seconds / 3600 : 0;
        const int32_t minutes = seconds >= 60 ? (seconds % 3600) / 60 : 0;
        const int32_t secs = seconds > 0 ? (seconds % 3600) % 60 : 0;
        if (hours > 0) {
            text += CountWithUnit(hours, hourText, hoursText);
        }
        if (minutes > 0 || hours > 0) {
            text += CountWithUnit(minutes, minuteText, minutesText);
        }
        text += CountWithUnit(secs, secondText, secondsText) + remainingText;
    }
    timeLabel->SetText(text);
    return S_OK;
}

ORVRESULT LProgressBar::SetTimeEstimateEnabled(bool on)
{
    if (on == estimating) {
        return 1;
    }
    estimating = on;
    if (on) {
        startTime = FrameworkTimeSeconds();
        sampleTime = startTime;
        startValue = GetValuePosition();
        sampleValue = startValue;
    }
    return S_OK;
}

int LProgressBar::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                 const RCPtr<LNotification>& notification)
{
    return NotificationForwarder(IsCreated(), sender, notification, barHandler,
                                 GetNotificationHandler());
}

ORVRESULT LProgressBar::Unregister(const RCPtr<LNotificationDistributor>& source,
                                   const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, barHandler, GetNotificationHandler());
}

}  // namespace Orv
