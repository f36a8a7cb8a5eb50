#pragma once
// LProgressBar: the progress of a task as a filled bar ("activeOverlay", a panel whose width
// follows the position), a percentage label ("percentCompleteLabel") and, on request, an estimate
// of the time remaining ("timeRemainingLabel"), worked out from the average rate since the
// estimate was switched on. The caller drives it through the control's value (position 0..1); the
// bar has no timer of its own. Times are seconds of the application clock.
//
// A skin without one of the three parts (or with a part of another class) gets E_FAIL from
// Initialize; the bar then skips what it would do with that part. UI thread only.

#include <cstdint>

#include "ControlBase/Control.h"
#include "Notification/NotificationHandler.h"

namespace Orv {

class LLabel;
class LPanel;

class LProgressBar : public LControl
{
public:
    // The longest wait SetTimeRemaining can be given: the largest signed 32-bit count.
    static constexpr int32_t kMaxRemainingSeconds = 0x7FFFFFFF;

    LProgressBar(const RCPtr<LControl>& parent, const WideString& name);
    ~LProgressBar() override;

    // --- Overrides, in the base's slot order
    // The fill and the percentage follow the position; while estimating, the estimate too.
    void OnValueChanged() override;
    // The parts, the seven texts of the framework string table, the range 0..100. The base's
    // result, or E_FAIL when a part is missing.
    ORVRESULT Initialize() override;
    // Never focusable; the fill and the percentage are drawn for the position. 0.
    ORVRESULT OnCreated() override;

    // The bar's handler first, then the control's, once created; unregistering clears both.
    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    // --- New operations
    // Shows the time label with the count as hours, minutes and seconds ("1 Minute 1 Second
    // Remaining"); a count of 0 or below reads as 0 seconds. 0; E_FAIL without a time label.
    virtual ORVRESULT SetTimeRemaining(int32_t seconds);
    // Switching on records the start (now, position); switching off stops the updates and leaves
    // the label as it is. 0 when the flag changed, 1 when it was set already.
    virtual ORVRESULT SetTimeEstimateEnabled(bool on);

    bool IsEstimating() const { return estimating; }
    double GetStartTime() const { return startTime; }
    double GetStartValue() const { return startValue; }
    const RCPtr<LPanel>& GetFillOverlay() const { return fillOverlay; }
    const RCPtr<LLabel>& GetTimeLabel() const { return timeLabel; }
    const RCPtr<LLabel>& GetPercentLabel() const { return percentLabel; }

    // (1 - position) / rate, rounded half away from zero to whole seconds and held to
    // 0..kMaxRemainingSeconds: a rate too small for the count gives the longest wait, an infinite
    // rate 0.
    static int32_t RemainingSeconds(double position, double rate);

private:
    void UpdateFill(double percent);
    void UpdateEstimate();

    RCPtr<LNotificationHandler<LProgressBar>> barHandler;
    RCPtr<LPanel> fillOverlay;
    RCPtr<LLabel> timeLabel;
    RCPtr<LLabel> percentLabel;

    WideString hourText;
    WideString hoursText;
    WideString minuteText;
    WideString minutesText;
    WideString secondText;
    WideString secondsText;
    WideString remainingText;

    double startTime = 0;  // seconds of the application clock
    double sampleTime = 0;
    double startValue = 0;  // positions 0..1
    double sampleValue = 0;
    bool estimating = false;
};

}  // namespace Orv
