#pragma once
// LSlider: a panel with a track and a thumb. The track runs, in any direction, between the
// top-left corners of two hidden marker children, "thumbStart" and "thumbEnd"; the slider makes
// the thumb itself from "thumbStart" (or takes a "thumb" attached later). The value is the
// control's position 0..1 over the range 0..127 by default. The user drags the thumb, clicks or
// holds on the track (page steps toward the pointer, never past it), presses the arrow keys or
// turns the wheel (one unit of the range per step). Drags and key changes are announced with
// notifications of their own, so that an owner can hold back costly work until the user lets go;
// a value set during a drag waits until the drag ends.
//
// The repeat of a held track runs on the control's idle ticks. UI thread only.

#include <cstdint>

#include "Controls/Panel.h"
#include "Notification/NotificationHandler.h"
#include "Utilities/Graphics/Geometry.h"

namespace Orv {

class LSlider : public LPanel
{
public:
    LSlider(const RCPtr<LControl>& parent, const WideString& name);
    ~LSlider() override;

    // --- Overrides, in the base's slot order
    // Not dragging: applied at once. Dragging: kept until the drag ends; the drag's position is
    // returned.
    double SetValue(double position) override;
    // Finds a "thumb" attached later when there is none yet; places the thumb.
    void OnClientRectChanged() override;
    // Track repeat on the slider's own left drag; the end of a key change on focus loss; looks
    // 0 normal, 1 focused, 2 disabled.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    ORVRESULT OnWheel(const RCPtr<LMouseWheelParam>& wheel) override;
    ORVRESULT OnHWheel(const RCPtr<LMouseWheelParam>& wheel) override;
    void OnLeftClickHook(const RCPtr<LMouseButtonParam>& button) override;
    void RouteUnhandledKey(const RCPtr<LKeyParam>& key) override;
    void OnTick() override;
    // The panel's result on failure (E_FAIL); the thumb from "thumbStart". 0.
    ORVRESULT Initialize() override;
    // Without descriptor only a child named "thumb" is taken (E_FAIL otherwise); it is laid out
    // as the thumb made from "thumbStart" would be.
    ORVRESULT AttachChild(const RCPtr<LControl>& child,
                          const RCPtr<LControlDescriptor>& childDescriptor) override;
    // Hides the markers and works out the click centre. 0.
    ORVRESULT OnCreated() override;

    // --- The slider's own slots, after the panel's last one
    // SetValue of the control (announced when it changed), then the thumb follows.
    virtual double ApplyValue(double position);
    virtual void UpdateValueFromThumb();
    // Does nothing while dragging.
    virtual void PlaceThumbFromValue();
    // The thumb position on the track nearest to a pointer at (x, y), slider coordinates.
    virtual void ConstrainThumbPoint(PointL& result, int32_t x, int32_t y);
    // The fraction of the track up to (x, y), squared with the square law; 0 without a track or
    // for a track of no length.
    virtual double PositionFromPoint(double x, double y);
    virtual double GetValue();

    // 1 when unchanged; else stores it and re-places the thumb: 0.
    ORVRESULT SetSquareLawResponse(bool on);
    // One page toward the point (slider coordinates), never past it.
    void StepTowardPoint(const PointD& point);

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    const RCPtr<LControl>& GetThumb() const { return thumb; }
    bool IsDragging() const { return dragging; }
    bool IsTrackRepeating() const { return trackRepeat; }
    bool IsKeyActive() const { return keyActive; }
    bool IsSquareLaw() const { return squareLaw; }
    double GetPendingPosition() const { return pendingPosition; }
    const PointL& GetCentreOffset() const { return centreOffset; }

    double pageStep = 0.1;              // position units per click on the track
    bool applyPendingAtDragEnd = true;  // a value set during a drag applies when it ends
    bool reportAtDragEnd = false;       // ... and is announced even when it changes nothing

private:
    int OnThumbMouseMove(const RCPtr<LNotificationDistributor>& sender,
                         const RCPtr<LNotification>& notification);
    int OnThumbDragChanged(const RCPtr<LNotificationDistributor>& sender,
                           const RCPtr<LNotification>& notification);
    int OnThumbClicked(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification);

    // Both markers' top-left corners, rounded; false without both markers.
    bool TrackEnds(PointL& start, PointL& end) const;
    PointL ThumbPoint() const;
    void MoveThumbTo(const PointL& target);
    // The thumb's layout: thumbStart's, free on both axes at its top-left, out of the tab order.
    RCPtr<LLayoutDescriptor> DeriveThumbLayout() const;
    // A point of the slider's local pixels in the coordinates its children are placed in.
    PointD LocalToContent(const PointD& local);
    void StepByUnits(double units);

    RCPtr<LNotificationHandler<LSlider>> sliderHandler;
    RCPtr<LControl> thumb;
    RCPtr<LControl> thumbStart;
    RCPtr<LControl> thumbEnd;
    bool dragging = false;
    PointL grabOffset{0, 0};
    bool trackRepeat = false;
    double lastTickTime = 0;     // seconds, application clock
    double repeatCountdown = 0;  // seconds to the next step
    double pendingPosition = -1.0;
    bool keyActive = false;
    bool squareLaw = false;
    PointL centreOffset{0, 0};
};

}  // namespace Orv
