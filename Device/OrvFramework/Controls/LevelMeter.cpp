// The level meter: overlay length, peak marker and clip light from the levels the caller pushes.

#include "Controls/LevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ControlBase/LayoutDescriptor.h"
#include "Controls/Panel.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"

namespace Orv {

namespace {

// Half away from zero, then held to the 32-bit range the layout rounds to; NaN is 0. A meter
// fed a NaN or a huge level must neither show garbage nor overflow the conversion.
int32_t SaturatedRound(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::trunc(value < 0 ? value - 0.5 : value + 0.5);
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(rounded);
}

double NaNAsZero(double value)
{
    return std::isnan(value) ? 0.0 : value;
}

// A part's box in the meter's coordinates; empty while it is hidden.
RectD BoxInMeter(const LControl& part)
{
    if (part.GetLayout() && !part.GetLayout()->isVisible) {
        return RectD{0, 0, 0, 0};
    }
    const PointD at = part.GetPositionInParent();
    return RectD{at.x, at.y, part.GetRect().width, part.GetRect().height};
}

// The smallest box holding both; an empty box adds nothing.
RectD Union(const RectD& a, const RectD& b)
{
    if (a.width <= 0 || a.height <= 0) {
        return b;
    }
    if (b.width <= 0 || b.height <= 0) {
        return a;
    }
    const double left = std::min(a.x, b.x);
    const double top = std::min(a.y, b.y);
    return RectD{left, top, std::max(a.x + a.width, b.x + b.width) - left,
                 std::max(a.y + a.height, b.y + b.height) - top};
}

// A part is hidden, and never takes the focus.
void HideForGood(LControl& part)
{
    part.SetVisible(false);
    part.SetNotFocusable(true);
}

// Sets the flag for the scope and gives back what it was however the value's listeners leave
// (one of them may push a level of its own from inside).
class UpdatingScope
{
public:
    explicit UpdatingScope(bool& flag) : flag(flag), previous(flag) { flag = true; }
    ~UpdatingScope() { flag = previous; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    bool& flag;
    bool previous;
};

}  // namespace

LLevelMeter::LLevelMeter(const RCPtr<LControl>& parent, const WideString& name)
    : LControl(parent, name)
{
}

LLevelMeter::~LLevelMeter()
{
    peakMarker = nullptr;
    levelOverlay = nullptr;
    clipLight = nullptr;
    meterHandler = nullptr;
}

ORVRESULT LLevelMeter::Initialize()
{
    const ORVRESULT result = LControl::Initialize();
    meterHandler =
        RCPtr<LNotificationHandler<LLevelMeter>>(new LNotificationHandler<LLevelMeter>(this));
    peakMarker = DynamicRCPtrCast<LPanel>(FindChild(u"peakLo"));
    if (peakMarker) {
        peakMarker->SetUsesParentToolTip(true);
    }
    levelOverlay = DynamicRCPtrCast<LPanel>(FindChild(u"activeOverlay"));
    if (levelOverlay) {
        levelOverlay->SetUsesParentToolTip(true);
    }
    clipLight = FindChild(u"clipButton");
    if (ORV_FAILED(result)) {
        return result;
    }
    return levelOverlay ? result : E_FAIL;
}

ORVRESULT LLevelMeter::OnCreated()
{
    axis = GetRect().height > GetRect().width ? 1 : 0;
    if (peakMarker) {
        HideForGood(*peakMarker);
        peakLowOrigin = PointD{peakMarker->GetRect().x, peakMarker->GetRect().y};
        if (const RCPtr<LControl> high = FindChild(u"peakHi")) {
            // It only marks the far end of the span.
            HideForGood(*high);
            peakHighOrigin = PointD{high->GetRect().x, high->GetRect().y};
        } else {
            peakMarker = nullptr;
        }
    }
    if (levelOverlay) {
        HideForGood(*levelOverlay);
    }
    if (clipLight) {
        clipLight->SetNotFocusable(true);
    }
    SetNotFocusable(true);
    LLevelMeter::OnValueChanged();
    return S_OK;
}

void LLevelMeter::OnValueChanged()
{
    if (!updating) {
        SetLevelsAndClipCount(GetValuePosition(), 0.0, clipCount);
    }
}

ORVRESULT LLevelMeter::SetLevels(double level, double peak)
{
    return SetLevelsAndClipCount(level, peak, clipCount);
}

ORVRESULT LLevelMeter::SetLevelsAndClipCount(double level, double peak, int32_t newClipCount)
{
    // A value listener may let the meter go.
    const RCPtr<LControl> self = HoldSelf();
    // Where the parts were and now are: one dirty rectangle for the meter holds both, rather
    // than the pieces each part's own move leaves (five or six per meter once the window's
    // region has split them), as the paint pass pays per piece far more than per pixel.
    RectD touched{0, 0, 0, 0};
    if (clipLight) {
        const double wasLit = clipLight->GetValuePosition();
        if (newClipCount != clipCount) {
            clipLight->SetValue(1.0);
        } else if (!clipLatching) {
            clipLight->SetValue(0.0);
        }
        if (clipLight->GetValuePosition() != wasLit) {
            touched = BoxInMeter(*clipLight);
        }
    }
    clipCount = newClipCount;
    {
        const UpdatingScope scope(updating);
        SetValue(level);
    }
    touched = Union(touched, ShowOverlay(NaNAsZero(level)));
    touched = Union(touched, ShowPeak(NaNAsZero(peak)));
    const double left = std::max(touched.x, 0.0);
    const double top = std::max(touched.y, 0.0);
    const double right = std::min(touched.x + touched.width, GetRect().width);
    const double bottom = std::min(touched.y + touched.height, GetRect().height);
    if (right > left && bottom > top) {
        InvalidateRect(RectD{left, top, right - left, bottom - top},
                       !GetLayout() || GetLayout()->clipToParent);
    }
    return S_OK;
}

RectD LLevelMeter::ShowOverlay(double level)
{
    if (!levelOverlay || !levelOverlay->GetLayout()) {
        return RectD{0, 0, 0, 0};
    }
    const RectD before = BoxInMeter(*levelOverlay);
    const double fraction = axis == 0 ? level : 1.0 - level;
    const double extent = axis == 0 ? GetRect().width : GetRect().height;
    // A level beyond full (up to infinity, either way round) draws a full meter, not an
    // overlay longer than any layout can hold.
    const int32_t length = SaturatedRound(std::min(extent * fraction, extent));
    if (length < 1) {
        levelOverlay->SetVisible(false);
        return before;
    }
    AxisPositionSpec position;
    AxisSizeSpec size;
    levelOverlay->GetLayout()->GetAxisPlacement(axis, position, size);
    const bool resized = size.reference != kSizeToSelf || size.abs != length;
    if (resized) {
        size.reference = kSizeToSelf;
        size.abs = length;
        levelOverlay->SetAxisLayout(axis, position, size);
    }
    // Sized before it shows: a hidden overlay coming back repaints only where it now lies.
    const bool wasShown = levelOverlay->GetLayout()->isVisible;
    levelOverlay->SetVisible(true);
    return resized || !wasShown ? Union(before, BoxInMeter(*levelOverlay)) : RectD{0, 0, 0, 0};
}

RectD LLevelMeter::ShowPeak(double peak)
{
    if (!peakMarker || !peakMarker->GetLayout()) {
        return RectD{0, 0, 0, 0};
    }
    const RectD before = BoxInMeter(*peakMarker);
    const double span =
        axis == 0 ? peakHighOrigin.x - peakLowOrigin.x : peakHighOrigin.y - peakLowOrigin.y;
    const int32_t offset = SaturatedRound(span * peak);
    if (offset == 0) {
        peakMarker->SetVisible(false);
        return before;
    }
    AxisPositionSpec position;
    AxisSizeSpec size;
    peakMarker->GetLayout()->GetAxisPlacement(axis, position, size);
    const bool moved = position.abs != offset;
    if (moved) {
        position.abs = offset;
        peakMarker->SetAxisLayout(axis, position, size);
    }
    const bool wasShown = peakMarker->GetLayout()->isVisible;
    peakMarker->SetVisible(true);
    return moved || !wasShown ? Union(before, BoxInMeter(*peakMarker)) : RectD{0, 0, 0, 0};
}

ORVRESULT LLevelMeter::SetClipLatching(bool latch)
{
    if (!clipLight) {
        return E_FAIL;
    }
    const RCPtr<LControl> self = HoldSelf();
    clipLight->SetValue(0.0);
    if (latch == clipLatching) {
        return S_OK;
    }
    const RCPtr<LNotificationDistributor> source(clipLight);
    if (latch) {
        const ORVRESULT added = meterHandler
                                    ? meterHandler->AddHandler(&LLevelMeter::OnClipButtonClick,
                                                               source, u"NID_LEFT_CLICK", 0)
                                    : E_FAIL;
        if (ORV_FAILED(added)) {
            return added;
        }
    } else {
        // Drops the registration and the binding of every handler level.
        Unregister(source, u"NID_LEFT_CLICK");
    }
    clipLatching = latch;
    return S_OK;
}

bool LLevelMeter::IsClipLightOn() const
{
    return clipLight && clipLight->GetValuePosition() >= 0.5;
}

int32_t LLevelMeter::GetClipCount() const
{
    return clipCount;
}

void LLevelMeter::SetClipCount(int32_t count)
{
    clipCount = count;
}

int LLevelMeter::OnClipButtonClick(const RCPtr<LNotificationDistributor>&,
                                   const RCPtr<LNotification>&)
{
    if (IsClipLightOn()) {
        const RCPtr<LControl> self = HoldSelf();
        clipLight->SetValue(0.0);
        SendNotification(
            CreateNotification(u"NID_CLIPLIGHT_UNLATCHED", RCPtr<LRefCountedObject>()));
    }
    return 1;
}

int LLevelMeter::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification)
{
    return NotificationForwarder(IsCreated(), sender, notification, meterHandler,
                                 GetNotificationHandler());
}

ORVRESULT LLevelMeter::Unregister(const RCPtr<LNotificationDistributor>& source,
                                  const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, meterHandler, GetNotificationHandler());
}

}  // namespace Orv
