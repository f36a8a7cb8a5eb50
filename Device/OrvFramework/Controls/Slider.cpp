// The slider: thumb placement along any straight track, drags, track clicks and their repeat,
// arrow keys and the wheel.

#include "Controls/Slider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/ControlHost.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/ValueParam.h"
#include "Controls/Button.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/Holder.h"
#include "System/FrameworkServices.h"
#include "System/KeyCode.h"

namespace Orv {

namespace {

// These four key codes must stay consecutive from left to down, because RouteUnhandledKey tests
// for an arrow with a single range check from kVkLeft to kVkDown.
constexpr uint32_t kVkLeft = 0x25;
constexpr uint32_t kVkUp = 0x26;
constexpr uint32_t kVkRight = 0x27;
constexpr uint32_t kVkDown = 0x28;
// Seconds, compared against FrameworkTimeSeconds by OnTick. A held track press steps once after
// 0.3 s and then again every 0.1 s.
constexpr double kFirstRepeatDelay = 0.3;
constexpr double kRepeatInterval = 0.1;
// A slope flatter than this is a horizontal track, one steeper than its inverse a vertical one:
// the foot of the perpendicular divides by the difference of the two slopes, which single
// precision loses near either end.
constexpr float kFlatSlope = 1e-6f;
constexpr float kSteepSlope = 1e6f;

// Half away from zero, held to the 32-bit range; NaN is 0.
int32_t RoundToInt(double value)
{
    // NaN is handled before the clamp, since std::clamp gives no ordered answer for it.
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = RoundHalfAwayFromZero(value);
    // The clamp happens in double before the cast, because converting an out-of-range double to
    // int32_t is undefined. For example, 3e9 becomes 2147483647.
    return static_cast<int32_t>(
        std::clamp(rounded, static_cast<double>(std::numeric_limits<int32_t>::min()),
                   static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// True only on a 0-to-1 change of the bit between the old and new conditions. A notification in
// which the bit stays set therefore triggers nothing again.
bool Rose(const LConditionsParam& conditions, ControlConditions bit)
{
    return (conditions.newConditions & bit) != 0 && (conditions.oldConditions & bit) == 0;
}

// The mirror of Rose: true only when the bit was set before and is clear now.
bool Fell(const LConditionsParam& conditions, ControlConditions bit)
{
    return (conditions.newConditions & bit) == 0 && (conditions.oldConditions & bit) != 0;
}

// std::hypot computes the length without overflowing intermediate squares.
double Distance(double fromX, double fromY, double toX, double toY)
{
    return std::hypot(toX - fromX, toY - fromY);
}

}  // namespace

LSlider::LSlider(const RCPtr<LControl>& parent, const WideString& name) : LPanel(parent, name) {}

LSlider::~LSlider()
{
    // Releases the three thumb controls and the handler inside the body, before the members and
    // LPanel are destroyed.
    thumb = nullptr;
    thumbStart = nullptr;
    thumbEnd = nullptr;
    sliderHandler = nullptr;
}

// --- Value

double LSlider::SetValue(double position)
{
    // While the pointer drags the thumb, an outside value is only remembered and the current one
    // is returned, so the thumb stays under the pointer. OnThumbDragChanged applies the remembered
    // value when the drag ends, if applyPendingAtDragEnd is set.
    if (dragging) {
        pendingPosition = position;
        return GetValue();
    }
    return ApplyValue(position);
}

double LSlider::ApplyValue(double position)
{
    // A listener of the value may close the slider or drop the last reference to it.
    const RCPtr<LControl> self = HoldSelf();
    // Calls the LControl base directly, skipping the dragging check in LSlider::SetValue. This
    // lets the drag's own updates through UpdateValueFromThumb take effect.
    LControl::SetValue(position);
    // During a drag this does nothing, because dragging is set and the pointer has already placed
    // the thumb.
    PlaceThumbFromValue();
    return GetValue();
}

double LSlider::GetValue()
{
    // The value is the normalized track position. StepByUnits and NID_VALUE_CHANGE convert it with
    // ValueFromPosition.
    return GetValuePosition();
}

ORVRESULT LSlider::SetSquareLawResponse(bool on)
{
    // An unchanged setting returns 1 and leaves the thumb alone.
    if (squareLaw == on) {
        return 1;
    }
    squareLaw = on;
    // The same value maps to a new point after the switch. With square law on, value 0.25 sits at
    // sqrt(0.25) = 0.5 of the track.
    PlaceThumbFromValue();
    return S_OK;
}

void LSlider::UpdateValueFromThumb()
{
    if (!thumb) {
        return;
    }
    // Positions are measured from the thumb's top-left corner, matching the corners TrackEnds
    // reads from thumbStart and thumbEnd.
    const PointL at = ThumbPoint();
    ApplyValue(PositionFromPoint(at.x, at.y));
}

// --- Geometry

bool LSlider::TrackEnds(PointL& start, PointL& end) const
{
    // The track runs between the top-left corners of thumbStart and thumbEnd, rounded to pixels.
    // Every caller treats false as having no track.
    if (!thumbStart || !thumbEnd) {
        return false;
    }
    start = PointL{RoundToInt(thumbStart->GetRect().x), RoundToInt(thumbStart->GetRect().y)};
    end = PointL{RoundToInt(thumbEnd->GetRect().x), RoundToInt(thumbEnd->GetRect().y)};
    return true;
}

PointL LSlider::ThumbPoint() const
{
    return PointL{RoundToInt(thumb->GetRect().x), RoundToInt(thumb->GetRect().y)};
}

double LSlider::PositionFromPoint(double x, double y)
{
    PointL start;
    PointL end;
    if (!TrackEnds(start, end)) {
        return 0.0;
    }
    // The fraction is a straight distance from start, not a projection onto the track. With start
    // (0,0) and end (100,0), both (50,0) and (0,50) give 0.5, and (0,100) gives 1.0.
    const double length = Distance(start.x, start.y, end.x, end.y);
    // Written as !(length > 0) so that both start == end and NaN return 0 instead of dividing.
    if (!(length > 0)) {
        return 0.0;
    }
    const double fraction = Distance(start.x, start.y, x, y) / length;
    // Square law squares the fraction: halfway along the track gives 0.25.
    return squareLaw ? fraction * fraction : fraction;
}

void LSlider::PlaceThumbFromValue()
{
    PointL start;
    PointL end;
    // Skipped while dragging so the pointer's placement is not overwritten.
    if (dragging || !thumb || !TrackEnds(start, end)) {
        return;
    }
    double t = GetValue();
    if (squareLaw) {
        // The inverse of PositionFromPoint. A negative value here gives NaN, which RoundToInt
        // turns into 0, putting the thumb at start.
        t = std::sqrt(t);
    }
    // Example: start (10,20), end (110,20) and t = 0.5 give target (60,20).
    const PointL target{start.x + RoundToInt((end.x - start.x) * t),
                        start.y + RoundToInt((end.y - start.y) * t)};
    const PointL at = ThumbPoint();
    // The layout is rewritten only when the pixel actually changes.
    if (target.x != at.x || target.y != at.y) {
        MoveThumbTo(target);
    }
}

void LSlider::MoveThumbTo(const PointL& target)
{
    if (!thumb || !thumb->GetLayout()) {
        return;
    }
    // The local copy keeps the thumb alive across SetAxisLayout even if `thumb` is reset
    // meanwhile.
    const RCPtr<LControl> held = thumb;
    // Axis 0 is x and axis 1 is y. Only the absolute position is replaced, and the size spec is
    // written back as read.
    for (int axis = 0; axis < 2; ++axis) {
        AxisPositionSpec position;
        AxisSizeSpec size;
        if (held->GetLayout()->GetAxisPlacement(axis, position, size) != S_OK) {
            // An axis whose placement cannot be read keeps its current position.
            continue;
        }
        position.abs = axis == 0 ? target.x : target.y;
        held->SetAxisLayout(axis, position, size);
    }
}

void LSlider::ConstrainThumbPoint(PointL& result, int32_t x, int32_t y)
{
    PointL start;
    PointL end;
    // Without a track, result keeps whatever the caller passed in, which OnThumbMouseMove sets to
    // the current thumb point.
    if (!TrackEnds(start, end)) {
        return;
    }
    // Subtracting grabOffset turns the pointer into the top-left the thumb would need to keep the
    // grabbed spot under the pointer.
    const double px = static_cast<double>(x) - grabOffset.x;
    const double py = static_cast<double>(y) - grabOffset.y;
    const PointL at = thumb ? PointL{static_cast<int32_t>(thumb->GetRect().x),
                                     static_cast<int32_t>(thumb->GetRect().y)}
                            : start;
    float h = 0;
    if (end.x != start.x) {
        h = static_cast<float>(end.y - start.y) / static_cast<float>(end.x - start.x);
    }
    if (end.x == start.x || std::fabs(h) > kSteepSlope) {
        // On a vertical track only y follows the pointer, and x stays at the thumb's current x.
        // The next branch does the same with the axes swapped.
        result = PointL{at.x, RoundToInt(py)};
    } else if (end.y == start.y || std::fabs(h) < kFlatSlope) {
        result = PointL{RoundToInt(px), at.y};
    } else {
        // The foot of the perpendicular from the pointer onto the track's line, in single
        // precision as the track's slope is.
        const float k = -(1.0f / h);
        const float l = static_cast<float>(start.y) - static_cast<float>(start.x) * h;
        // Example: start (0,0), end (100,100) gives h = 1, k = -1, l = 0. The pointer at (60,40)
        // then gives m = (40 + 60 - 0) / 2 = 50, so the foot is (50,50).
        const float m = (static_cast<float>(py) - static_cast<float>(px) * k - l) / (h - k);
        const int32_t footX = RoundToInt(m);
        result = PointL{footX, RoundToInt(static_cast<float>(footX) * h + l)};
    }
    // Clamping to the box spanned by the ends keeps a foot that lies beyond an end on that end.
    // For example, (130,130) becomes (100,100).
    result.x = std::clamp(result.x, std::min(start.x, end.x), std::max(start.x, end.x));
    result.y = std::clamp(result.y, std::min(start.y, end.y), std::max(start.y, end.y));
}

PointD LSlider::LocalToContent(const PointD& local)
{
    // Shifts from the slider's own coordinates into those the thumb and track ends are placed in:
    // first the client origin is subtracted, then the scroll offset is added.
    const RectD client = GetClientRect(-1);
    return PointD{local.x - client.x + GetScrollOffset().x,
                  local.y - client.y + GetScrollOffset().y};
}

// --- Track

void LSlider::StepTowardPoint(const PointD& point)
{
    PointL start;
    PointL end;
    if (!thumb || !TrackEnds(start, end)) {
        return;
    }
    // The click marks where the thumb's anchor point should go, so centreOffset turns it into the
    // top-left convention of the track ends.
    const PointD q{point.x - centreOffset.x, point.y - centreOffset.y};
    const double clickPosition = PositionFromPoint(q.x, q.y);
    const PointL at = ThumbPoint();
    const double toPoint = Distance(start.x, start.y, q.x, q.y);
    const double toThumb = Distance(start.x, start.y, at.x, at.y);
    // Moves by at most pageStep toward the click and never past it, with the side chosen by
    // comparing distances from start. Example: value 0.2, pageStep 0.1 and a click at 0.7 give
    // 0.3, then on repeats 0.4, 0.5, 0.6 and 0.7, where it stays.
    const double target = toThumb > toPoint ? std::max(GetValue() - pageStep, clickPosition)
                                            : std::min(GetValue() + pageStep, clickPosition);
    ApplyValue(target);
}

void LSlider::OnLeftClickHook(const RCPtr<LMouseButtonParam>& button)
{
    if (!button) {
        return;
    }
    StepTowardPoint(
        LocalToContent(PointD{static_cast<double>(button->x), static_cast<double>(button->y)}));
}

// Repeats track steps while a left drag on the slider holds trackRepeat, the pointer hovers or the
// state is forced, and the slider is enabled.
void LSlider::OnTick()
{
    const uint32_t conditions = ComputeConditions();
    if (!trackRepeat || (conditions & kConditionHoverOrForced) == 0 || !IsEnabled(true)) {
        return;
    }
    const double now = FrameworkTimeSeconds();
    // lastTickTime is not updated during the early returns. When the pointer comes back after a
    // gap, the whole gap is subtracted at once and a step follows.
    repeatCountdown -= now - lastTickTime;
    lastTickTime = now;
    if (repeatCountdown > 0) {
        return;
    }
    // The countdown is reset rather than added to, so a late tick never produces catch-up steps.
    repeatCountdown = kRepeatInterval;
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (!window) {
        return;
    }
    const PointL cursor = window->GetCursorPosition();
    const RCPtr<LControl> top = GetTopLevelControl();
    const PointD origin = GetWindowOrigin();
    // The cursor is turned into slider-local coordinates by subtracting the top-level control's
    // rect and the window origin.
    const PointD local{RoundHalfAwayFromZero(cursor.x - top->GetRect().x - origin.x),
                       RoundHalfAwayFromZero(cursor.y - top->GetRect().y - origin.y)};
    StepTowardPoint(LocalToContent(local));
}

// --- Conditions, keys, wheel

void LSlider::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    if (!conditions) {
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    // A left drag starting on the slider arms track repeat. RequestIdle is paired with ReleaseIdle
    // when the drag ends, and the trackRepeat check keeps that pair balanced.
    if (Rose(*conditions, kConditionLeftDrag)) {
        if (IsEnabled(true)) {
            trackRepeat = true;
            RequestIdle();
            lastTickTime = FrameworkTimeSeconds();
            repeatCountdown = kFirstRepeatDelay;
        }
        // Returning here means focus or enabled changes carried in the same notification are not
        // processed.
        return;
    }
    if (Fell(*conditions, kConditionLeftDrag)) {
        if (trackRepeat) {
            trackRepeat = false;
            ReleaseIdle();
        }
        return;
    }
    if (Fell(*conditions, kConditionContainsFocus)) {
        // Focus leaving in the middle of an arrow-key run closes the run with a KEY_UP
        // notification, since the key release will not arrive here.
        if (keyActive) {
            keyActive = false;
            SendNotification(
                CreateNotification(u"NID_VALUE_CHANGE_KEY_UP", RCPtr<LRefCountedObject>()));
        }
        // Look 1 is used while focus is inside, 2 while disabled, and 0 otherwise.
        SelectLook(IsEnabled(true) ? 0 : 2);
    } else if (Rose(*conditions, kConditionContainsFocus)) {
        SelectLook(1);
    } else if (((conditions->newConditions ^ conditions->oldConditions) & kConditionEnabled) != 0) {
        if ((conditions->newConditions & kConditionEnabled) != 0) {
            SelectLook(ContainsFocus() || HasFocus() ? 1 : 0);
        } else {
            SelectLook(2);
        }
    }
}

void LSlider::StepByUnits(double units)
{
    // Steps one unit of the value range (0 to 127 after Initialize), not of the position. Going
    // through SetValue makes a step during a drag wait until the drag ends.
    SetValue(PositionFromValue(ValueFromPosition(GetValuePosition()) + units));
}

void LSlider::RouteUnhandledKey(const RCPtr<LKeyParam>& key)
{
    if (!key) {
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    const uint32_t code = key->key.code;
    const uint32_t virtualKey = (code & KeyCode::kVirtualKeyMask) >> KeyCode::kVirtualKeyShift;
    const bool arrow = virtualKey >= kVkLeft && virtualKey <= kVkDown;
    // An arrow code with neither the key-down bit nor the no-key bit set is a release. It ends the
    // run that KEY_DOWN opened.
    if (arrow && (code & (KeyCode::kKeyDownBit | KeyCode::kNoKeyBit)) == 0) {
        keyActive = false;
        SendNotification(CreateNotification(u"NID_VALUE_CHANGE_KEY_UP", key));
        return;
    }
    const uint32_t kDown = KeyCode::kKeyDownBit;
    const uint32_t up = kDown | (kVkUp << KeyCode::kVirtualKeyShift);
    const uint32_t right = kDown | (kVkRight << KeyCode::kVirtualKeyShift);
    const uint32_t left = kDown | (kVkLeft << KeyCode::kVirtualKeyShift);
    const uint32_t down = kDown | (kVkDown << KeyCode::kVirtualKeyShift);
    // Presses are matched exactly, so an arrow code with any other bit set falls through to
    // LPanel.
    if (code == up || code == right || code == left || code == down) {
        // Only the first press of a run sends KEY_DOWN, so auto-repeated presses step without
        // repeating the notification.
        if (!keyActive) {
            keyActive = true;
            SendNotification(CreateNotification(u"NID_VALUE_CHANGE_KEY_DOWN", key));
        }
        StepByUnits(code == up || code == right ? 1.0 : -1.0);
        return;
    }
    LPanel::RouteUnhandledKey(key);
}

ORVRESULT LSlider::OnWheel(const RCPtr<LMouseWheelParam>& wheel)
{
    if (wheel) {
        const RCPtr<LControl> self = HoldSelf();
        // wheelCode 1 steps up and any other code steps down.
        StepByUnits(wheel->wheelCode == 1 ? 1.0 : -1.0);
    }
    return S_OK;
}

ORVRESULT LSlider::OnHWheel(const RCPtr<LMouseWheelParam>& wheel)
{
    if (wheel) {
        const RCPtr<LControl> self = HoldSelf();
        // wheelCode 3 steps up and any other code steps down.
        StepByUnits(wheel->wheelCode == 3 ? 1.0 : -1.0);
    }
    return S_OK;
}

// --- Creation

RCPtr<LLayoutDescriptor> LSlider::DeriveThumbLayout() const
{
    // Prefers thumbStart's descriptor layout, then its live layout, then a default one.
    RCPtr<LLayoutDescriptor> layout =
        thumbStart && thumbStart->GetDescriptor() && thumbStart->GetDescriptor()->layout
            ? thumbStart->GetDescriptor()->layout->Clone()
            : (thumbStart && thumbStart->GetLayout()
                   ? thumbStart->GetLayout()->Clone()
                   : RCPtr<LLayoutDescriptor>(new LLayoutDescriptor()));
    // Docking, anchors, relative positions and the tab stop are cleared so the thumb is placed
    // only by the absolute positions MoveThumbTo writes.
    layout->xIsDocked = false;
    layout->yIsDocked = false;
    layout->tabStop = 0;
    layout->xPosition.placementAnchor = 0;
    layout->yPosition.placementAnchor = 0;
    layout->xPosition.rel = 0;
    layout->yPosition.rel = 0;
    // Forced visible because OnCreated hides thumbStart, and the thumb would otherwise inherit
    // that.
    layout->isVisible = true;
    return layout;
}

ORVRESULT LSlider::Initialize()
{
    if (ORV_FAILED(LPanel::Initialize())) {
        return E_FAIL;
    }
    sliderHandler = RCPtr<LNotificationHandler<LSlider>>(new LNotificationHandler<LSlider>(this));
    thumbEnd = FindChild(u"thumbEnd");
    thumbStart = FindChild(u"thumbStart");
    if (thumbStart && thumbStart->GetDescriptor()) {
        IControlHost* application = GetControlHost();
        const RCPtr<LControlFactory> factory =
            application != nullptr ? application->GetControlFactory() : RCPtr<LControlFactory>();
        if (factory) {
            const RCPtr<LControlDescriptor> derived = factory->DeriveDescriptor(
                thumbStart->GetDescriptor(), DeriveThumbLayout(), u"thumb");
            // The thumb is a copy of thumbStart made from a derived descriptor and parented to the
            // slider.
            thumb = factory->CreateControl(derived, RCPtr<LControl>(this));
        }
        if (thumb) {
            thumb->SetVisible(true);
            const RCPtr<LNotificationDistributor> source(thumb);
            // All three handlers are routed through sliderHandler, which OnNotification forwards
            // to.
            sliderHandler->AddHandler(&LSlider::OnThumbMouseMove, source, u"NID_MOUSE_MOVE");
            sliderHandler->AddHandler(&LSlider::OnThumbClicked, source, u"NID_LEFT_CLICK");
            sliderHandler->AddHandler(&LSlider::OnThumbDragChanged, source,
                                      u"NID_LEFT_DRAG_CONDITION_CHANGE");
            if (auto* button = dynamic_cast<LButton*>(thumb.Get())) {
                button->pressedLookOutside = true;
            }
        }
    }
    // When no factory was available, this looks up a child named "thumb" instead of placing one.
    OnClientRectChanged();
    SetValueRange(0.0, 127.0, 0);
    SetDragThreshold(0);
    return S_OK;
}

ORVRESULT LSlider::AttachChild(const RCPtr<LControl>& child,
                               const RCPtr<LControlDescriptor>& childDescriptor)
{
    // Children that bring their own descriptor, or null children, attach as usual.
    if (childDescriptor || !child) {
        return LPanel::AttachChild(child, childDescriptor);
    }
    // A child without a descriptor is accepted only if it is named "thumb", and it gets the same
    // derived descriptor that Initialize gives the thumb it creates.
    if (child->GetName() != WideString(u"thumb") || !thumbStart || !thumbStart->GetDescriptor()) {
        return E_FAIL;
    }
    IControlHost* application = GetControlHost();
    const RCPtr<LControlFactory> factory =
        application != nullptr ? application->GetControlFactory() : RCPtr<LControlFactory>();
    if (!factory) {
        return E_FAIL;
    }
    const RCPtr<LControlDescriptor> derived =
        factory->DeriveDescriptor(thumbStart->GetDescriptor(), DeriveThumbLayout(), u"thumb");
    const ORVRESULT attached = LPanel::AttachChild(child, derived);
    if (ORV_SUCCEEDED(attached)) {
        child->SetVisible(true);
    }
    return attached;
}

ORVRESULT LSlider::OnCreated()
{
    if (thumbEnd) {
        thumbEnd->SetVisible(false);
    }
    if (thumbStart) {
        thumbStart->SetVisible(false);
        const LayoutValues* layout = thumbStart->GetLayout().Get();
        double ax = layout ? layout->xPosition.placementAnchor : 0.0;
        double ay = layout ? layout->yPosition.placementAnchor : 0.0;
        // An anchor of 0 counts as the centre. A 20×10 thumbStart with both anchors 0 gives
        // centreOffset (10,5).
        ax = ax == 0 ? 0.5 : ax;
        ay = ay == 0 ? 0.5 : ay;
        centreOffset = PointL{RoundToInt(ax * thumbStart->GetRect().width),
                              RoundToInt(ay * thumbStart->GetRect().height)};
    }
    OnClientRectChanged();
    return S_OK;
}

void LSlider::OnClientRectChanged()
{
    // A thumb found here is placed only on a later call.
    if (!thumb) {
        thumb = FindChild(u"thumb");
        return;
    }
    PlaceThumbFromValue();
}

// --- The thumb

int LSlider::OnThumbDragChanged(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification)
{
    auto* conditions =
        notification ? dynamic_cast<LConditionsParam*>(notification->parameter.Get()) : nullptr;
    // Only drag changes sent by the slider's own thumb are handled.
    if (conditions == nullptr || !thumb ||
        sender.Get() != static_cast<LNotificationDistributor*>(thumb.Get())) {
        return 0;
    }
    const RCPtr<LControl> self = HoldSelf();
    if (Rose(*conditions, kConditionLeftDrag)) {
        dragging = true;
        // The pointer's offset inside the thumb at the start of the drag, which
        // ConstrainThumbPoint later subtracts.
        grabOffset = PointL{RoundToInt(conditions->point.x - thumb->GetRect().x),
                            RoundToInt(conditions->point.y - thumb->GetRect().y)};
        // -1 marks that no value arrived during the drag.
        pendingPosition = -1.0;
        SendNotification(CreateNotification(u"NID_VALUE_CHANGE_CAPTURE",
                                            RCPtr<LHolder<bool>>(new LHolder<bool>(true))));
    } else if (Fell(*conditions, kConditionLeftDrag)) {
        // dragging is cleared before ApplyValue so that PlaceThumbFromValue can move the thumb to
        // the pending value.
        dragging = false;
        const double pending = pendingPosition;
        if (applyPendingAtDragEnd && pending >= 0.0 && pending <= 1.0) {
            // When the pending value equals the current one, NID_VALUE_CHANGE is sent here
            // directly, carrying both the position and its ranged value.
            if (reportAtDragEnd && GetValue() == pending) {
                SendNotification(CreateNotification(
                    u"NID_VALUE_CHANGE",
                    RCPtr<LValueParam>(new LValueParam(pending, ValueFromPosition(pending)))));
            }
            ApplyValue(pending);
        }
        pendingPosition = -1.0;
        SendNotification(CreateNotification(u"NID_VALUE_CHANGE_CAPTURE",
                                            RCPtr<LHolder<bool>>(new LHolder<bool>(false))));
    }
    return 0;
}

int LSlider::OnThumbMouseMove(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification)
{
    auto* point =
        notification ? dynamic_cast<LPointParam*>(notification->parameter.Get()) : nullptr;
    if (point == nullptr || !dragging || !thumb ||
        sender.Get() != static_cast<LNotificationDistributor*>(thumb.Get())) {
        return 0;
    }
    const RCPtr<LControl> self = HoldSelf();
    // The thumb's own pixels into the coordinates it is placed in.
    const double x = point->x + thumb->GetRect().x;
    const double y = point->y + thumb->GetRect().y;
    // Starting from the current point means a missing track yields no move.
    PointL target = ThumbPoint();
    ConstrainThumbPoint(target, RoundToInt(x), RoundToInt(y));
    const PointL at = ThumbPoint();
    if (target.x != at.x || target.y != at.y) {
        MoveThumbTo(target);
        // The value follows the thumb only when the constrained point changed pixel.
        UpdateValueFromThumb();
    }
    return 0;
}

int LSlider::OnThumbClicked(const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    // Registered for the thumb's left click in Initialize; it does nothing and returns 0.
    return 0;
}

// --- Notifications

int LSlider::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                            const RCPtr<LNotification>& notification)
{
    // The thumb handlers run first, and LPanel sees the notification only when they return 0.
    const int handled = NotificationForwarder(IsCreated(), sender, notification, sliderHandler);
    return handled != 0 ? handled : LPanel::OnNotification(sender, notification);
}

ORVRESULT LSlider::Unregister(const RCPtr<LNotificationDistributor>& source, const char16_t* idText)
{
    if (sliderHandler) {
        // The handler is also removed from sliderHandler, where Initialize registered the thumb's
        // notifications.
        sliderHandler->RemoveHandler(source, idText);
    }
    return LPanel::Unregister(source, idText);
}

}  // namespace Orv
