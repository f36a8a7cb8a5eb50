// The knob: film-strip frames, linear and radial drag gestures, keys and wheels.

#include "Controls/Knob.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlHost.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/Look.h"
#include "ControlBase/StringTable.h"
#include "Notification/Notification.h"
#include "Notification/NotificationIdTexts.h"
#include "ObjectBase/Holder.h"
#include "System/KeyCode.h"
#include "Utilities/Graphics/Geometry.h"

namespace Orv {

namespace {

// The upper end of the value range that Initialize sets; the lower end is 0.
constexpr double kValueHigh = 127.0;
constexpr double kDefaultFineAdjust = 0.25;
constexpr double kDefaultTravel = 128.0;  // pixels, before rounding to whole frames
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;
// The key whose state LinearMove reads to choose fine mode.
constexpr int32_t kVirtualKeyControl = 0x11;

// The four arrow codes are consecutive, which IsArrow's range test relies on.
constexpr uint32_t kLeft = 0x25;
constexpr uint32_t kUp = 0x26;
constexpr uint32_t kRight = 0x27;
constexpr uint32_t kDown = 0x28;

// Returns false, and leaves text untouched, when there is no table or no entry, so the caller's
// default stands.
bool ReadParameter(const RCPtr<LStringTable>& table, const char16_t* id, std::string& text)
{
    WideString wide;
    if (!table || !table->GetString(id, wide)) {
        return false;
    }
    text = wide.ToNarrow().GetText();
    return true;
}

// atoi's reading, held to the int range: a skin's number past it must not be undefined.
int32_t ToInt(const std::string& text)
{
    // Text that is not a number reads as 0; "99999999999" is clamped to 2147483647.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

// An angle from the skin into [0, 360). "inf", "nan" or a number past the double range would
// never leave a loop of whole turns (and NaN would make every position NaN): they count as 0.
double NormalisedAngle(double degrees)
{
    if (!std::isfinite(degrees)) {
        return 0;
    }
    // fmod keeps the sign of the angle: -90 gives -90, and adding 360 makes it 270.
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0) {
        angle += 360.0;
    }
    // A tiny negative remainder plus 360 rounds to 360 itself.
    return angle >= 360.0 ? 0.0 : angle;
}

// Half away from zero into the int range; NaN is 0.
int32_t RoundToInt(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // 2.5 becomes 3 and -2.5 becomes -3; the clamp comes after the rounding.
    const double rounded = RoundHalfAwayFromZero(value);
    return static_cast<int32_t>(
        std::clamp(rounded, static_cast<double>(std::numeric_limits<int32_t>::min()),
                   static_cast<double>(std::numeric_limits<int32_t>::max())));
}

bool IsArrow(uint32_t virtualKey)
{
    return virtualKey >= kLeft && virtualKey <= kDown;
}

uint32_t PressWord(uint32_t virtualKey)
{
    // OnKeyHook compares whole codes with this word, so a code with any other bit set does not
    // match.
    return KeyCode::kKeyDownBit | (virtualKey << KeyCode::kVirtualKeyShift);
}

}  // namespace

LKnob::LKnob(const RCPtr<LControl>& parent, const WideString& name) : LControl(parent, name) {}

ORVRESULT LKnob::Initialize()
{
    const ORVRESULT result = LControl::Initialize();
    if (ORV_FAILED(result)) {
        return result;
    }
    const RCPtr<LControlDescriptor>& descriptor = GetDescriptor();
    // Without a descriptor the table is null, every read fails and the member defaults stay.
    const RCPtr<LStringTable> parameters = descriptor ? descriptor->createParams : nullptr;
    std::string text;
    if (ReadParameter(parameters, u"LINEAR_GESTURE_FULL_RANGE", text)) {
        linearFullRange = ToInt(text);
    }
    if (ReadParameter(parameters, u"RADIAL_GESTURE_START_ANGLE", text)) {
        // atof reads text that is not a number as 0.
        startAngle = std::atof(text.c_str());
    }
    if (ReadParameter(parameters, u"RADIAL_GESTURE_END_ANGLE", text)) {
        endAngle = std::atof(text.c_str());
    }
    if (ReadParameter(parameters, u"FINE_ADJUST_MULTIPLIER", text)) {
        fineAdjustMultiplier = std::atof(text.c_str());
    }
    // Checked before the radial test, so an "inf" angle neither makes the knob radial nor reaches
    // the normalising step.
    if (!std::isfinite(startAngle)) {
        startAngle = 0;
    }
    if (!std::isfinite(endAngle)) {
        endAngle = 0;
    }
    // Decided on the raw angles: start 360 with end 0 is radial, both normalise to 0, and
    // RadialMove then treats it as one full turn.
    radial = startAngle != 0 || endAngle != 0;
    startAngle = NormalisedAngle(startAngle);
    endAngle = NormalisedAngle(endAngle);
    // A negative or endless multiplier would turn the fine mode backwards or into NaN.
    if (!std::isfinite(fineAdjustMultiplier) || fineAdjustMultiplier <= 0) {
        fineAdjustMultiplier = kDefaultFineAdjust;
    }
    SetValueRange(0, kValueHigh, 0);
    return result;
}

bool LKnob::HasLook(int32_t index) const
{
    const RCPtrArray<LLook>& looks = GetLooks();
    // A look counts only when its index is in range and its entry is not null.
    return index >= 0 && static_cast<uint32_t>(index) < looks.GetCount() &&
           looks.GetAt(static_cast<uint32_t>(index));
}

ORVRESULT LKnob::OnCreated()
{
    // Frames are the consecutive looks from 0 up to the first gap: with looks 0..63 and a gap at
    // 64, a focus look is looked for at 65 and a disabled look at 66.
    frameCount = 0;
    while (HasLook(static_cast<int32_t>(frameCount))) {
        ++frameCount;
    }
    const auto n = static_cast<int32_t>(frameCount);
    focusLook = HasLook(n + 1) ? n + 1 : -1;
    disabledLook = HasLook(n + 2) ? n + 2 : -1;
    // Run only once the state look indices are known.
    ApplyStateLook();
    // A travel below 2 pixels leaves no step to divide by (and a negative one drags backwards).
    if (!radial && linearFullRange < 2) {
        if (frameCount == 0) {
            linearFullRange = static_cast<int32_t>(kDefaultTravel);
        } else {
            // The default travel becomes a whole multiple of the frames: 64 frames give 128, 100
            // frames give 100, 3 frames give 129.
            const double stepsPerFrame = RoundHalfAwayFromZero(kDefaultTravel / frameCount);
            linearFullRange = static_cast<int32_t>(stepsPerFrame * frameCount);
        }
    }
    // The centre for the radial gesture, truncated to whole pixels.
    const RectD box = GetClientRect(FirstVisibleLookIndex());
    centre = PointL{static_cast<int32_t>(box.x + box.width / 2),
                    static_cast<int32_t>(box.y + box.height / 2)};
    // The qualified call selects the frame for the initial value without going through a derived
    // override.
    LKnob::OnValueChanged();
    return S_OK;
}

void LKnob::ApplyStateLook()
{
    ConstRCPtr<LVisualPart> part;
    // Disabled wins over focus; with state looks present but neither state active, the empty part
    // is handed to every frame.
    if (disabledLook >= 0 && !IsEnabled(true)) {
        part = GetLook(disabledLook)->GetClientPart();
    } else if (focusLook >= 0 && HasFocus()) {
        part = GetLook(focusLook)->GetClientPart();
    } else if (focusLook < 0 && disabledLook < 0) {
        // A knob without any state looks leaves its frames alone.
        return;
    }
    // Every frame gets the same part, so the state shows whichever frame is selected.
    for (uint32_t frame = 0; frame < frameCount; ++frame) {
        SetLookVisualPart(part, LLook::kClientPartIndex, LLook::kInsteadOfClient,
                          static_cast<int32_t>(frame));
    }
}

double LKnob::SetValue(double position)
{
    if (IsLeftDragging()) {
        // While the left drag runs, a value from outside is held back and the current position
        // returned; it lands only at drag end when applyPendingAtDragEnd is set.
        pendingValue = position;
        return GetValuePosition();
    }
    return LControl::SetValue(position);
}

void LKnob::OnValueChanged()
{
    if (frameCount == 0) {
        return;
    }
    // Example: 64 frames at position 0.5 give 63 × 0.5 = 31.5, hence frame 32; the clamp keeps
    // positions outside 0..1 on the first or last frame.
    const double frame = RoundHalfAwayFromZero((frameCount - 1) * GetValuePosition());
    SelectLook(static_cast<uint32_t>(std::clamp(frame, 0.0, static_cast<double>(frameCount - 1))));
}

bool LKnob::IsLeftDragging()
{
    return (ComputeConditions() & kConditionLeftDrag) != 0;
}

void LKnob::SendCapture(bool captured)
{
    // The payload is true at drag start and false at drag end.
    SendNotification(CreateNotification(NID_VALUE_CHANGE_CAPTURE,
                                        RCPtr<LHolder<bool>>(new LHolder<bool>(captured))));
}

void LKnob::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    if (!conditions) {
        return;
    }
    // A listener may let the knob go.
    const RCPtr<LControl> self = HoldSelf();
    const ControlConditions before = conditions->oldConditions;
    const ControlConditions now = conditions->newConditions;
    const bool dragNow = (now & kConditionLeftDrag) != 0;
    const bool dragBefore = (before & kConditionLeftDrag) != 0;
    if (dragNow && !dragBefore) {
        // The point comes in the parent's coordinates and is moved into the knob's. Both history
        // points start there, so the first linear move has no trend.
        const PointL at{RoundToInt(conditions->point.x - GetRect().x),
                        RoundToInt(conditions->point.y - GetRect().y)};
        lastPoint = at;
        pointBeforeLast = at;
        if (radial) {
            // A radial drag jumps at once to the pointer's angle.
            RadialMove(at.x, at.y);
        }
        // -1 lies outside the 0..1 accepted at drag end, so it means nothing is held back.
        pendingValue = -1.0;
        SendCapture(true);
    } else if (!dragNow && dragBefore) {
        if (applyPendingAtDragEnd && pendingValue >= 0 && pendingValue <= 1) {
            // The base is called directly, so the held value is not held back again.
            LControl::SetValue(pendingValue);
        }
        pendingValue = -1.0;
        SendCapture(false);
    } else if ((before & kConditionHasFocus) != 0 && (now & kConditionHasFocus) == 0 && keyHeld) {
        keyHeld = false;
        SendNotification(CreateNotification(NID_VALUE_CHANGE_KEY_UP, RCPtr<LRefCountedObject>()));
    }
    // The XOR leaves the bits that changed.
    const ControlConditions changed = before ^ now;
    if ((changed & (kConditionHasFocus | kConditionEnabled)) != 0) {
        ApplyStateLook();
    }
}

void LKnob::OnMouseMoveHook(const RCPtr<LPointWithModifiersParam>& point)
{
    if (!point || !IsLeftDragging()) {
        return;
    }
    if (radial) {
        RadialMove(point->x, point->y);
    } else {
        LinearMove(point->x, point->y);
    }
}

void LKnob::LinearMove(int32_t x, int32_t y)
{
    bool fine = false;
    // Without a host, or when the key state cannot be read, the drag runs in normal mode.
    if (IControlHost* application = GetControlHost()) {
        bool toggled = false;
        if (ORV_FAILED(application->GetKeyState(kVirtualKeyControl, fine, toggled))) {
            fine = false;
        }
    }
    // In doubles: pointer coordinates far apart must not overflow the differences.
    double dx = static_cast<double>(x) - lastPoint.x;
    double dy = static_cast<double>(y) - lastPoint.y;
    // The same dx - dy combination that drives the value, taken across the last two moves.
    const double trend =
        (static_cast<double>(x) - pointBeforeLast.x) - (static_cast<double>(y) - pointBeforeLast.y);
    // On a diagonal where right-and-down (or left-and-up) cancel, the larger component that
    // would turn against the recent trend is dropped, so a shaky hand does not jitter the knob.
    if (dx > 0 && dy > 0) {
        if (trend > 0 && dy > dx) {
            dy = 0;
        } else if (trend < 0 && dy < dx) {
            dx = 0;
        }
    } else if (dx < 0 && dy < 0) {
        if (trend > 0 && dx < dy) {
            dx = 0;
        } else if (trend < 0 && dx > dy) {
            dy = 0;
        }
    }
    const double travel = linearFullRange;
    // travel - 1 pixels cover the whole range: with travel 128, a move of 127 pixels changes the
    // position by 1.
    double delta = (dx - dy) / (travel - 1);
    // Positions are quantised to this many steps; fine mode with 0.25 and travel 128 quarters
    // delta and gives 511 steps.
    double steps = travel - 1;
    if (fine) {
        delta *= fineAdjustMultiplier;
        // A multiplier at or above the travel would leave no step at all.
        steps = std::max(1.0, travel / fineAdjustMultiplier - 1);
    }
    const double q = std::clamp(GetValuePosition() + delta, 0.0, 1.0);
    // The base is called directly, because the override would hold the value back during this
    // drag. Example: 127 steps and q 0.5 give 63.5, rounded to 64, hence 64/127.
    LControl::SetValue(RoundHalfAwayFromZero(steps * q) / steps);
    pointBeforeLast = lastPoint;
    lastPoint = PointL{x, y};
}

void LKnob::RadialMove(int32_t x, int32_t y)
{
    // Relative to the centre taken in OnCreated.
    const double dx = static_cast<double>(x) - centre.x;
    const double dy = static_cast<double>(y) - centre.y;
    // The pointer on the centre has no angle, so the value stays.
    if (dx == 0 && dy == 0) {
        return;
    }
    // The quarter turn puts 0 degrees at dx 0 with dy negative, and 90 at dx positive with dy 0.
    double a = NormalisedAngle((std::atan2(dy, dx) + kPi / 2) * kDegreesPerRadian);
    const double s = startAngle;
    double e = endAngle;
    // A range that wraps past 360 is unrolled: start 225 with end 135 gives an end of 495.
    if (e <= s) {
        e += 360;
    }
    // The angle moves into (s, s + 360]; with start 225 and end 495, a pointer at 0 degrees gives
    // 360 and so position 0.5.
    if (a <= s) {
        a += 360;
    }
    double position = 0;
    // With start 225 and end 495, the dead zone runs from 495 to 585, and its midpoint 540 splits
    // it between 1 and 0.
    if (a > e) {
        // In the dead zone: the half nearer the start goes to 0, the other to 1.
        position = a > e + ((s + 360) - e) / 2 ? 0.0 : 1.0;
    } else {
        position = (a - s) / (e - s);
    }
    // Bypasses the override, which would only hold the value back during the drag.
    LControl::SetValue(position);
}

void LKnob::Step(int direction)
{
    // One unit of value per step: over 0..127 that is 1/127 of the position. It goes through the
    // override, so during a drag it is held back.
    const double value = ValueFromPosition(GetValuePosition()) + direction;
    SetValue(PositionFromValue(value));
}

ORVRESULT LKnob::OnWheel(const RCPtr<LMouseWheelParam>& wheel)
{
    // Only wheelCode 1 steps up; any other code, or a null payload, steps down.
    Step(wheel && wheel->wheelCode == 1 ? 1 : -1);
    return S_OK;
}

ORVRESULT LKnob::OnHWheel(const RCPtr<LMouseWheelParam>& wheel)
{
    // Only wheelCode 3 steps up; any other code, or a null payload, steps down.
    Step(wheel && wheel->wheelCode == 3 ? 1 : -1);
    return S_OK;
}

ORVRESULT LKnob::OnKeyHook(const RCPtr<LKeyParam>& key)
{
    if (!key) {
        // Returns the same 1 that unhandled keys get below.
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    const uint32_t code = key->key.code;
    const uint32_t virtualKey = (code & KeyCode::kVirtualKeyMask) >> KeyCode::kVirtualKeyShift;
    // An arrow with neither the key-down nor the no-key bit set is a release: the hold ends and
    // the key-up is sent with the key.
    if (IsArrow(virtualKey) && (code & (KeyCode::kKeyDownBit | KeyCode::kNoKeyBit)) == 0) {
        keyHeld = false;
        SendNotification(CreateNotification(NID_VALUE_CHANGE_KEY_UP, key));
        return S_OK;
    }
    int direction = 0;
    // Only exact press words count: right and up raise the value, left and down lower it.
    if (code == PressWord(kRight) || code == PressWord(kUp)) {
        direction = 1;
    } else if (code == PressWord(kLeft) || code == PressWord(kDown)) {
        direction = -1;
    } else {
        return 1;
    }
    // The key-down notice goes out once per hold; repeated presses only step.
    if (!keyHeld) {
        keyHeld = true;
        SendNotification(CreateNotification(NID_VALUE_CHANGE_KEY_DOWN, key));
    }
    Step(direction);
    return S_OK;
}

}  // namespace Orv
