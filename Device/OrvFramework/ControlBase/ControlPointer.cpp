// Pointer input of a control: hover, presses that take the capture, moves that turn a press into
// a drag once it has gone the drag threshold, and releases that make clicks or start a flick.
// Every operation holds the control across the calls it makes, since a client told about the
// input may close it; once it has left its tree the press or release is not handled further.

#include <cmath>

#include "ControlBase/Control.h"
#include "ControlBase/ControlTreeAnchor.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/RootWindow.h"
#include "Notification/Notification.h"
#include "System/FrameworkServices.h"

namespace Orv {

namespace {

// A release this soon after the last move of a content drag throws the content.
constexpr int32_t kFlickWindowMs = 100;
constexpr double kFlickMinimumVelocity = 1000.0;  // pixels per second
// The drag mode in which a left release may start a flick.
constexpr int32_t kContentScrollDrag = 6;

// Truncated to 32 bits, so readings wrap; OnMouseUp takes differences by unsigned subtraction.
int32_t ClockMilliseconds()
{
    return static_cast<int32_t>(FrameworkTimeMilliseconds());
}

bool IsButton(int32_t button)
{
    // Buttons are single bit values, matching the mask test against the window's pressed buttons
    // in BeginCapture. A combination such as 3 is rejected with E_INVALIDARG.
    return button == 1 || button == 2 || button == 4;
}

void Send(LControl& control, const char16_t* id, const RCPtr<LRefCountedObject>& payload)
{
    control.SendNotification(CreateNotification(id, payload));
}

}  // namespace

ORVRESULT LControl::OnMouseEnter()
{
    const RCPtr<LControl> self(this);
    // OnMouseUp requires hover for a release to count as a click, so leaving before the release
    // cancels the click.
    hover = true;
    UpdateConditions();
    return S_OK;
}

ORVRESULT LControl::OnMouseLeave()
{
    const RCPtr<LControl> self(this);
    hover = false;
    UpdateConditions();
    return S_OK;
}

ORVRESULT LControl::RequestFocusOnClick(const RCPtr<LControl>& clicked)
{
    const RCPtr<LControl> self(this);
    // Walks up from the parent to the nearest focus scope; a not-focusable ancestor met before it
    // makes this control pass the request on. A control that is itself a focus scope skips the
    // walk.
    bool ancestorRefuses = false;
    if (!focusScope) {
        for (const LControl* at = parent.Get(); at != nullptr; at = at->parent.Get()) {
            if (at->notFocusable) {
                ancestorRefuses = true;
                break;
            }
            if (at->focusScope) {
                break;
            }
        }
    }
    // Example: a focusable child C sits under a not-focusable P, which sits under scope S. C finds
    // P refusing and asks P; P is not focusable and asks S; S, being a scope, takes the focus.
    if (!notFocusable && (!parent || focusScope || !ancestorRefuses)) {
        SetFocus(true);
    } else if (const RCPtr<LControl> next = parent) {
        next->RequestFocusOnClick(clicked);
    }
    return S_OK;
}

ORVRESULT LControl::OnMouseDown(const RCPtr<LMouseButtonParam>& button)
{
    if (!button || !IsButton(button->button)) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    // A press while the capture is held, such as a second button, skips the visibility test, the
    // focus request and BeginCapture. It still reaches the button handlers and the notification.
    const bool hadCapture = capture;
    if (!hadCapture && (!IsVisible(true) || !IsEnabled(true))) {
        return 1;
    }
    const ControlTreeAnchor anchor(*this);
    if (!hadCapture) {
        // The focus goes to this control, or to the nearest ancestor that may take it.
        LControl::RequestFocusOnClick(self);
        if (anchor.Lost()) {
            return S_OK;
        }
    }
    switch (button->button) {
        case 1:
            // Stored before the handler runs, so the handler already sees this press;
            // OnCaptureLost drops it.
            lastLeftPress = button;
            OnLeftButtonDown(button);
            break;
        case 2:
            OnMiddleButtonDown(button);
            break;
        default:
            OnRightButtonDown(button);
            break;
    }
    if (anchor.Lost()) {
        return S_OK;
    }
    Send(*this, u"NID_MOUSE_DOWN", button);
    if (!hadCapture && !anchor.Lost()) {
        BeginCapture(button->button, button->x, button->y);
    }
    return S_OK;
}

ORVRESULT LControl::BeginCapture(int32_t button, int32_t x, int32_t y)
{
    if (!IsVisible(true) || !IsEnabled(true) || capture) {
        return 1;
    }
    const RCPtr<LControl> self(this);
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (button != 0) {
        if (!window || (window->GetMouseButtons() & button) == 0) {
            return 1;
        }
        // Stored offset by the control's rect origin; OnMouseMove subtracts the current origin and
        // rounds to get the press in local coordinates. Button 0 begins a capture without a press
        // point, press flag or window button check.
        pressPoint = PointD{x + rect.x, y + rect.y};
        dragPosition = PointD{0, 0};
    }
    // A press stops a flick; it then waits for the threshold like any other.
    for (int axis = 0; axis < 2; ++axis) {
        if (flick[axis]) {
            StopKineticMotion(axis);
        }
    }
    capture = true;
    // Press time, previous move time and smoothed velocity start afresh with each capture.
    pressTime = ClockMilliseconds();
    previousMoveTime = pressTime;
    smoothedVelocity = PointD{0, 0};
    if (window) {
        window->SetCaptureControl(self);
    }
    switch (button) {
        case 1:
            leftPressed = true;
            dragMode = 0;
            break;
        case 2:
            middlePressed = true;
            break;
        case 4:
            rightPressed = true;
            break;
        default:
            break;
    }
    UpdateConditions();
    // With a threshold, the press stays a press until OnMouseMove sees the pointer go that far.
    if (dragThreshold != 0) {
        return S_OK;
    }
    // Without a threshold the press is a drag at once.
    leftDrag = leftDrag || leftPressed;
    middleDrag = middleDrag || middlePressed;
    rightDrag = rightDrag || rightPressed;
    // The press flags are cleared, so OnMouseMove does not test the threshold again and a release
    // judges the click by the drag flags and drag mode.
    leftPressed = middlePressed = rightPressed = false;
    UpdateConditions();
    // With a drag mode set, the content is dragged to the press point at once, using the window's
    // modifier keys, or 0 without a window.
    if (leftDrag && dragMode != 0 && capture) {
        const int32_t modifiers = window ? window->GetModifierKeys() : 0;
        DragTo(RCPtr<LPointWithModifiersParam>(new LPointWithModifiersParam(x, y, modifiers, 0)));
    }
    return S_OK;
}

ORVRESULT LControl::OnMouseMove(const RCPtr<LPointWithModifiersParam>& point)
{
    if (!point) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    const ControlTreeAnchor anchor(*this);
    moveTime = ClockMilliseconds();
    // The threshold is tested only while a button is pressed and not yet dragging, and not in the
    // nested call below, which movingAtPressPoint marks.
    if ((leftPressed || middlePressed || rightPressed) && !movingAtPressPoint) {
        const double pressX = RoundHalfAwayFromZero(pressPoint.x - rect.x);
        const double pressY = RoundHalfAwayFromZero(pressPoint.y - rect.y);
        // The distance is the larger of the two axis distances. Example: press at (10, 10),
        // threshold 4, move to (13, 14) gives max(3, 4) = 4, so the drag starts. A move at (10,
        // 10) is handled first, then the one at (13, 14).
        const double distance =
            std::fmax(std::fabs(point->x - pressX), std::fabs(point->y - pressY));
        if (distance >= dragThreshold) {
            // Clients see the drag begin where the press was.
            movingAtPressPoint = true;
            OnMouseMove(RCPtr<LPointWithModifiersParam>(new LPointWithModifiersParam(
                static_cast<int32_t>(pressX), static_cast<int32_t>(pressY), point->modifiers,
                point->pointerIndex)));
            movingAtPressPoint = false;
            if (anchor.Lost()) {
                return S_OK;
            }
            // The inner move may have ended the capture already.
            if (leftPressed) {
                leftDrag = true;
            } else if (middlePressed) {
                middleDrag = true;
            } else if (rightPressed) {
                rightDrag = true;
            }
            leftPressed = middlePressed = rightPressed = false;
            UpdateConditions();
            if (anchor.Lost()) {
                return S_OK;
            }
        }
    }
    OnMouseMoveHook(point);
    if (anchor.Lost()) {
        return S_OK;
    }
    Send(*this, u"NID_MOUSE_MOVE", point);
    if (leftDrag && dragMode != 0 && !anchor.Lost()) {
        DragTo(point);
    }
    // Set only after the move is handled; BeginCapture starts it at the press time.
    previousMoveTime = moveTime;
    return S_OK;
}

ORVRESULT LControl::OnMouseUp(const RCPtr<LMouseButtonParam>& button)
{
    if (!button || !IsButton(button->button)) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    if (!capture && (!IsVisible(true) || !IsEnabled(true))) {
        return 1;
    }
    const ControlTreeAnchor anchor(*this);
    bool click = false;
    switch (button->button) {
        case 1:
            OnLeftButtonUp(button);
            if (anchor.Lost()) {
                return S_OK;
            }
            // A click needs the pointer still over the control and either a press that never
            // passed the threshold or a drag in mode 0.
            click = hover && (leftPressed || (leftDrag && dragMode == 0));
            if (leftDrag && dragMode == kContentScrollDrag) {
                releaseTime = ClockMilliseconds();
                // The clock wraps: the difference is taken modulo 2^32.
                const auto sinceMove = static_cast<int32_t>(static_cast<uint32_t>(releaseTime) -
                                                            static_cast<uint32_t>(moveTime));
                // Example: a move read as 2147483600 and a release read as -2147483646 give an
                // unsigned difference of 50, inside the window.
                if (sinceMove < kFlickWindowMs) {
                    RectD range;
                    GetScrollRange(range, self);
                    // The low two bits of dragFlags enable axis 0 (bit 1) and axis 1 (bit 2). An
                    // axis flicks when both bits are set or only its own, and only at a speed of
                    // at least kFlickMinimumVelocity in either direction.
                    const uint32_t axes = dragFlags & 3u;
                    for (int axis = 0; axis < 2; ++axis) {
                        const uint32_t enables = axis == 0 ? 1u : 2u;
                        const double velocity = axis == 0 ? smoothedVelocity.x : smoothedVelocity.y;
                        if ((axes == 3u || axes == enables) &&
                            std::fabs(velocity) >= kFlickMinimumVelocity) {
                            StartFlick(axis, velocity, 0, axis == 0 ? range.width : range.height);
                        }
                    }
                }
            }
            break;
        case 2:
            OnMiddleButtonUp(button);
            click = hover && (middlePressed || (middleDrag && dragMode == 0));
            break;
        default:
            OnRightButtonUp(button);
            click = hover && (rightPressed || (rightDrag && dragMode == 0));
            break;
    }
    if (anchor.Lost()) {
        return S_OK;
    }
    Send(*this, u"NID_MOUSE_UP", button);
    if (anchor.Lost()) {
        return S_OK;
    }
    // The capture ends only once no button is down, so releasing one of two pressed buttons keeps
    // it. OnCaptureLost clears the press and drag flags, which is why click was worked out before
    // this point.
    if (capture && button->buttonsDown == 0) {
        OnCaptureLost();
        if (anchor.Lost()) {
            return S_OK;
        }
    }
    // Enabled is checked again, as the handlers and notifications may have disabled the control.
    if (click && IsEnabled(true)) {
        OnClick(button);
    }
    return S_OK;
}

ORVRESULT LControl::OnCaptureLost()
{
    if (!capture) {
        return 1;
    }
    const RCPtr<LControl> self(this);
    // Cleared first, so any nested call returns 1 at once.
    capture = false;
    leftPressed = middlePressed = rightPressed = false;
    leftDrag = middleDrag = rightDrag = false;
    ORVRESULT result = S_OK;
    // The window may have handed the capture on already (it tells the old holder first).
    if (const RCPtr<LRootWindow> window = GetRootWindowRef()) {
        // Released only when the window still names this control as the holder; the result is then
        // what the window returns, else S_OK.
        if (window->GetCaptureControl().Get() == this) {
            result = window->ReleaseCaptureControl();
        }
    }
    UpdateConditions();
    // The stored left press is dropped only after UpdateConditions has run.
    lastLeftPress = nullptr;
    return result;
}

}  // namespace Orv
