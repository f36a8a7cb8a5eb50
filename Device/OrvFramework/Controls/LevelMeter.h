#pragma once
// LLevelMeter: a signal level shown as an overlay that grows along the meter's long axis
// ("activeOverlay", a panel), a peak marker ("peakLo", a panel) placed along the span from its
// own skin position to the hidden "peakHi", and an optional clip light ("clipButton", any
// control: value 1 lit, 0 unlit) that may latch until the user clicks it. The caller pushes levels
// and peaks; hold and decay are the caller's, the meter keeps no timer.
//
// The meter holds its three parts counted from Initialize until it is destroyed; they are its
// own children, so they hold no reference back to it once its child list is cleared. UI thread
// only.

#include <cstdint>

#include "ControlBase/Control.h"
#include "Notification/NotificationHandler.h"

namespace Orv {

class LPanel;

class LLevelMeter : public LControl
{
public:
    LLevelMeter(const RCPtr<LControl>& parent, const WideString& name);
    ~LLevelMeter() override;

    // --- Overrides, in the base's slot order
    // A value set from outside shows as a level without peak, at the stored clip count.
    void OnValueChanged() override;
    // The base's result; E_FAIL when the base succeeded but the skin gave no "activeOverlay"
    // panel (every level update then leaves the overlay out).
    ORVRESULT Initialize() override;
    // Axis by shape (vertical only when taller than wide), the parts hidden and not focusable,
    // then the current value shown. 0.
    ORVRESULT OnCreated() override;

    // --- The meter's own slots, after the base's last one
    // SetLevelsAndClipCount at the stored clip count. 0.
    virtual ORVRESULT SetLevels(double level, double peak);
    // The clip light (lit by a new count; out on a repeated one unless latching), the value
    // (clamped by SetValue), the overlay length and the marker offset. A NaN level or peak counts
    // as 0; lengths and offsets saturate at the 32-bit range. 0.
    virtual ORVRESULT SetLevelsAndClipCount(double level, double peak, int32_t clipCount);
    // Turns the light off (every time), then switches latching: a latching meter hears the
    // light's "NID_LEFT_CLICK". E_FAIL without a clip light; a failed registration's result.
    virtual ORVRESULT SetClipLatching(bool latch);
    virtual bool IsClipLightOn() const;
    virtual int32_t GetClipCount() const;
    // Stores the count; nothing is shown differently.
    virtual void SetClipCount(int32_t count);

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    int32_t GetAxis() const { return axis; }
    bool IsClipLatching() const { return clipLatching; }
    bool HasPeakMarker() const { return static_cast<bool>(peakMarker); }

private:
    // A latching light clicked: out, and "NID_CLIPLIGHT_UNLATCHED" when it was lit. 1.
    int OnClipButtonClick(const RCPtr<LNotificationDistributor>& sender,
                          const RCPtr<LNotification>& notification);
    // Where the part was and now is, in the meter's coordinates, when its placement or
    // visibility changed; an empty box when nothing did.
    RectD ShowOverlay(double level);
    RectD ShowPeak(double peak);

    RCPtr<LNotificationHandler<LLevelMeter>> meterHandler;
    int32_t clipCount = 0;
    bool clipLatching = false;
    PointD peakLowOrigin{0, 0};   // "peakLo"'s position in the meter, pixels
    PointD peakHighOrigin{0, 0};  // "peakHi"'s position in the meter, pixels
    RCPtr<LPanel> peakMarker;
    RCPtr<LPanel> levelOverlay;
    RCPtr<LControl> clipLight;
    bool updating = false;  // the meter is setting its own value
    int32_t axis = 0;       // 0 horizontal (x), 1 vertical (y)
};

}  // namespace Orv
