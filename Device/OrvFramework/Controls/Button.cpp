// The push button: automatic value on click, radio groups among siblings, auto-repeat while held,
// simulated clicks with a visible press, and its table of looks.

#include "Controls/Button.h"

#include <stdexcept>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/StringTable.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/SourceName.h"
#include "System/FrameworkServices.h"

namespace Orv {

namespace {

// OnKeyHook compares the whole key code for equality, so this exact value is the only one that
// simulates a click.
constexpr uint32_t kEnterDown = 0x200D0000;  // VK_RETURN with the key-down bit

// Looks by state; checked buttons use the same table 7 further on.
constexpr uint32_t kLookNormal = 0;
constexpr uint32_t kLookHover = 1;
constexpr uint32_t kLookPressed = 2;
// A look index is state plus focus offset plus checked offset. A checked, focused, hovered button
// selects 1 + 3 + 7 = 11. A disabled one ignores focus and hover, so a disabled checked button
// selects 6 + 7 = 13.
constexpr uint32_t kLookFocusedOffset = 3;
constexpr uint32_t kLookDisabled = 6;
constexpr uint32_t kLookCheckedOffset = 7;

// The application clock counts whole milliseconds, summed in seconds: rounding leaves a step
// of exactly the interval a hair short, so intervals compare within half a millisecond.
constexpr double kClockTolerance = 0.0005;

// The line the product's failure text has always named, kept so that logs read the same.
constexpr int kInitializeFailureLine = 50;

// True only on a rise: with a mask of several bits, none was set before and at least one is set
// now.
bool Became(ControlConditions oldBits, ControlConditions newBits, ControlConditions bit)
{
    return (oldBits & bit) == 0 && (newBits & bit) != 0;
}

// True only on a fall: at least one bit of the mask was set before and none is set now.
bool Cleared(ControlConditions oldBits, ControlConditions newBits, ControlConditions bit)
{
    return (oldBits & bit) != 0 && (newBits & bit) == 0;
}

// A create parameter reads true when its lower-cased text is exactly "true" (no trimming).
bool ReadFlag(const RCPtr<LStringTable>& parameters, const char16_t* id, bool& flag)
{
    // Without a table or an entry the answer is false and flag is left alone, so the caller keeps
    // the button's current setting. "TRUE" reads true; " true" reads false.
    WideString text;
    if (!parameters || !parameters->GetString(id, text)) {
        return false;
    }
    flag = text.ToLower() == WideString(u"true");
    return true;
}

}  // namespace

LButton::LButton(const RCPtr<LControl>& parent, const WideString& name) : LControl(parent, name) {}

LButton::~LButton()
{
    // The handler was built with a pointer to this button; it is released before the rest of the
    // button is torn down.
    handler = nullptr;
}

// The one clock for both the simulated click and the auto-repeat timing.
double LButton::Now() const
{
    return FrameworkTimeSeconds();
}

ORVRESULT LButton::Initialize()
{
    // A negative result from the base stops here. After this, any failure inside the try block,
    // including the thrown registration failure, returns the base's result without reading the
    // flags.
    const ORVRESULT base = LControl::Initialize();
    if (base < 0) {
        return base;
    }
    try {
        handler = RCPtr<LNotificationHandler<LButton>>(new LNotificationHandler<LButton>(this));
        const ORVRESULT added =
            handler->AddDirectHandler(&LButton::OnSimulateClickNotification, u"NID_SIMULATE_CLICK");
        if (added < 0) {
            ThrowFailedResult(
                added, ThrowSite{__PRETTY_FUNCTION__, ORV_THIS_FILE, kInitializeFailureLine});
        }
        const RCPtr<LControlDescriptor>& descriptor = GetDescriptor();
        // Without a descriptor, parameters stays null, and both flags keep their defaults.
        const RCPtr<LStringTable> parameters =
            descriptor ? descriptor->createParams : RCPtr<LStringTable>();
        bool flag = false;
        if (ReadFlag(parameters, u"AUTO_VALUE_SET", flag)) {
            SetAutoValueSet(flag);
        }
        flag = false;
        if (ReadFlag(parameters, u"IS_RADIO", flag)) {
            SetRadio(flag);
        }
    } catch (const Exception<std::runtime_error>&) {
        return base;
    }
    return S_OK;
}

int LButton::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                            const RCPtr<LNotification>& notification)
{
    return NotificationForwarder(IsCreated(), sender, notification, handler,
                                 GetNotificationHandler());
}

ORVRESULT LButton::Unregister(const RCPtr<LNotificationDistributor>& source, const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, handler, GetNotificationHandler());
}

ORVRESULT LButton::SetAutoValueSet(bool set)
{
    autoValueSet = set;
    return S_OK;
}

ORVRESULT LButton::SetRadio(bool set)
{
    radio = set;
    return S_OK;
}

bool LButton::SetChecked(bool checked)
{
    // The answer is SetValue's result compared with 0.5, not the flag that was asked for.
    return SetValue(checked ? 1.0 : 0.0) >= 0.5;
}

ORVRESULT LButton::UpdateLook()
{
    // While a simulated click runs, SimulateClick has set the pressed look by hand. Without this
    // early return, the next change of conditions would replace that look.
    if (externalLook || simulatedClickActive) {
        return S_OK;
    }
    const bool checked = GetValuePosition() >= 0.5;
    const uint32_t offset = checked ? kLookCheckedOffset : 0;
    if (!IsEnabled(true)) {
        SelectLook(kLookDisabled + offset);
        return S_OK;
    }
    const ControlConditions bits = ComputeConditions();
    const bool over = (bits & kConditionHover) != 0;
    const bool captured = (bits & kConditionCapture) != 0;
    // A press shows at once: the left button is down on the button whether or not it has moved
    // past the drag threshold yet.
    const bool leftDown = (bits & (kConditionLeftDrag | kConditionLeftPressed)) != 0;
    uint32_t state = kLookNormal;
    // Example: the button is captured with the left button down and the pointer outside. If
    // pressedLookOutside is false, it shows hover (1), or 4 with focus. Captured without a left
    // press shows the normal look.
    if (captured && leftDown) {
        state = over || pressedLookOutside ? kLookPressed : kLookHover;
    } else if (over && !captured) {
        state = kLookHover;
    }
    if (HasFocus()) {
        state += kLookFocusedOffset;
    }
    SelectLook(state + offset);
    return S_OK;
}

void LButton::OnValueChanged()
{
    // Only a radio button that has just become checked clears its group.
    if (radio && GetValuePosition() >= 0.5 && GetParent()) {
        // The clients of each sibling's change may add or close children: walk a counted copy.
        const RCPtr<LControl> parentControl = GetParent();
        const ChildControlList& list = parentControl->GetChildren();
        RCPtrArray<LControl> siblings;
        for (uint32_t index = 0; index < list.GetCount(); ++index) {
            siblings.AddItem(list.GetAt(index, ChildControlList::kInsertionOrder));
        }
        for (uint32_t index = siblings.GetCount(); index-- > 0;) {
            auto* sibling = dynamic_cast<LButton*>(siblings.GetData()[index].Get());
            // One that a client took out of the group is no longer in it.
            if (sibling != nullptr && sibling != this && sibling->radio &&
                sibling->GetParent().Get() == parentControl.Get()) {
                // This runs the sibling's own OnValueChanged. That call does not walk the group
                // again, because the sibling's value is now below 0.5.
                sibling->SetValue(0.0);
            }
        }
    }
    UpdateLook();
}

void LButton::SetEnabled(bool enabled)
{
    LControl::SetEnabled(enabled);
    // Re-selects the look so that the disabled look, or the way back from it, shows at once.
    UpdateLook();
}

void LButton::OnLeftClickHook(const RCPtr<LMouseButtonParam>&)
{
    if (!autoValueSet) {
        return;
    }
    if (radio) {
        // Clicking a checked radio button keeps it checked; a plain button toggles instead, so a
        // value of 0.7 becomes 0.
        SetValue(1.0);
    } else {
        SetValue(GetValuePosition() >= 0.5 ? 0.0 : 1.0);
    }
}

int32_t LButton::ContainsPoint(const PointL& point)
{
    // 0 means "not inside" for every point.
    return externalLook ? 0 : LControl::ContainsPoint(point);
}

ORVRESULT LButton::OnKeyHook(const RCPtr<LKeyParam>& key)
{
    if (key && key->key.code == kEnterDown) {
        SimulateClick();
        return S_OK;
    }
    // S_OK when Enter was taken; 1 for any other key.
    return 1;
}

void LButton::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    // Holds the button while notifications and look changes run.
    const RCPtr<LControl> self = HoldSelf();
    const ControlConditions oldBits = conditions ? conditions->oldConditions : 0;
    const ControlConditions newBits = conditions ? conditions->newConditions : 0;
    if (autoRepeat && Became(oldBits, newBits, kConditionHoverOrForced)) {
        lastTickTime = Now();  // the time spent outside does not count
    } else if (Became(oldBits, newBits, kConditionLeftPressed)) {
        if (autoRepeat && IsEnabled(true) && !repeating) {
            // The first repeat is sent at once; the next comes after repeatDelay, counted down in
            // OnTick.
            repeating = true;
            RequestIdle();
            lastTickTime = Now();
            timeToNextRepeat = repeatDelay;
            SendAutoRepeat();
        }
    } else if (Cleared(oldBits, newBits, kConditionCapture) && autoRepeat && repeating) {
        repeating = false;
        // Repeat and simulated click share one idle request. Each one releases it only when the
        // other is not running.
        if (!simulatedClickActive) {
            ReleaseIdle();
        }
    }
    UpdateLook();
}

void LButton::SendAutoRepeat()
{
    SendNotification(CreateNotification(u"NID_BUTTON_AUTOREPEAT", RCPtr<LRefCountedObject>()));
}

void LButton::CompleteSimulatedClick()
{
    const RCPtr<LControl> self = HoldSelf();
    // Cleared before UpdateLook, which does nothing while the flag is set.
    simulatedClickActive = false;
    if (!repeating) {
        ReleaseIdle();
    }
    simulatedClickStart = 0;
    UpdateLook();
    if (autoRepeat) {
        SendAutoRepeat();
    }
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    // The synthesized click carries the buttons held at this moment, read from the root window.
    // With no root window it carries 0.
    const int32_t buttonsDown = window ? window->GetMouseButtons() : 0;
    OnLeftClick(RCPtr<LMouseButtonParam>(new LMouseButtonParam(1, 0, 0, 0, 0, buttonsDown, 0)));
}

void LButton::SimulateClick()
{
    const RCPtr<LControl> self = HoldSelf();
    if (simulatedClickActive) {
        // A click still running gets its click delivered before the new press starts.
        CompleteSimulatedClick();
    }
    simulatedClickActive = true;
    SetFocus(true);
    RequestIdle();
    simulatedClickStart = Now();
    const bool checked = GetValuePosition() >= 0.5;
    // Selected directly, because UpdateLook refuses while simulatedClickActive is set.
    SelectLook(checked ? kLookPressed + kLookCheckedOffset : kLookPressed);
    const RectD& box = GetRect();
    // The whole button in its own coordinates: origin 0, 0 and the button's size.
    InvalidateRect(RectD{0, 0, box.width, box.height}, GetLayout() && GetLayout()->clipToParent);
}

int LButton::OnSimulateClickNotification(const RCPtr<LNotificationDistributor>&,
                                         const RCPtr<LNotification>&)
{
    if (IsEnabled(true)) {
        SimulateClick();
    }
    // Answers 1 whether or not the button was enabled.
    return 1;
}

void LButton::OnTick()
{
    const RCPtr<LControl> self = HoldSelf();
    const double now = Now();
    // Example: simulatedClickTime 0.15, start 10.000, now 10.1496. The gap is 0.1496, which is at
    // least 0.1495, so the click completes.
    if (simulatedClickActive && now - simulatedClickStart >= simulatedClickTime - kClockTolerance) {
        CompleteSimulatedClick();
    }
    // Time counts only while the pointer hovers. lastTickTime is not advanced outside, and
    // regaining hover resets it in OnConditionsChanged.
    if (repeating && (ComputeConditions() & kConditionHover) != 0 && IsEnabled(true)) {
        timeToNextRepeat -= now - lastTickTime;
        lastTickTime = now;
        if (timeToNextRepeat <= kClockTolerance) {
            // Example: 0.3 left and a tick 0.32 later gives -0.02, so one repeat is sent and the
            // next is a full 0.1 away.
            timeToNextRepeat = repeatInterval;  // no catch-up for the overshoot
            SendAutoRepeat();
        }
    }
}

const WideString& LButton::GetToolTipText() const
{
    return GetClippedTextToolTip();
}

}  // namespace Orv
