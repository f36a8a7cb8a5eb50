#pragma once
// LKnob: a rotary control drawn as a film strip. Its looks 0 .. n-1 are the frames of one turn
// and the frame shown follows the value (range 0 .. 127). It turns by dragging, linearly (right
// or up turns it up, with a fine mode while Ctrl is held) or radially (the pointer's angle
// around the centre within an arc from the start to the end angle), by the arrow keys and by the
// wheels. An optional focus look (n + 1) and disabled look (n + 2) give every frame their part.
// UI thread only.

#include <cstdint>

#include "ControlBase/Control.h"

namespace Orv {

class LKnob : public LControl
{
public:
    LKnob(const RCPtr<LControl>& parent, const WideString& name);

    // --- Overrides, in the base's slot order
    // While a left drag runs the position is kept for the drag's end; otherwise the base's.
    // The current position either way.
    double SetValue(double position) override;
    // Shows the frame round((n - 1) x p); nothing without frames.
    void OnValueChanged() override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    void OnMouseMoveHook(const RCPtr<LPointWithModifiersParam>& point) override;
    // One step up for the up notch, one down for any other. 0.
    ORVRESULT OnWheel(const RCPtr<LMouseWheelParam>& wheel) override;
    // One step up for the right notch, one down for any other. 0.
    ORVRESULT OnHWheel(const RCPtr<LMouseWheelParam>& wheel) override;
    // The unmodified arrow keys step; any arrow release ends the held key. 1 for other keys.
    ORVRESULT OnKeyHook(const RCPtr<LKeyParam>& key) override;
    // The base's result, then the gesture's CreateParams and the range 0 .. 127.
    ORVRESULT Initialize() override;
    // Frames counted, overlay looks found and applied, default travel and centre. 0.
    ORVRESULT OnCreated() override;

    bool IsRadial() const { return radial; }
    int32_t GetLinearFullRange() const { return linearFullRange; }
    double GetStartAngle() const { return startAngle; }
    double GetEndAngle() const { return endAngle; }
    double GetFineAdjustMultiplier() const { return fineAdjustMultiplier; }
    uint32_t GetFrameCount() const { return frameCount; }
    int32_t GetFocusLookIndex() const { return focusLook; }
    int32_t GetDisabledLookIndex() const { return disabledLook; }
    PointL GetCentre() const { return centre; }
    double GetPendingValue() const { return pendingValue; }
    bool IsKeyHeld() const { return keyHeld; }

private:
    bool IsLeftDragging();
    // One value unit up (+1) or down (-1), through the knob's own SetValue.
    void Step(int direction);
    void RadialMove(int32_t x, int32_t y);
    void LinearMove(int32_t x, int32_t y);
    // Every frame gets the disabled look's part while disabled, else the focus look's while
    // focused, else its own.
    void ApplyStateLook();
    void SendCapture(bool captured);
    bool HasLook(int32_t index) const;

    bool radial = false;
    int32_t linearFullRange = 0;  // pixels of travel for the whole range
    double startAngle = 0;        // degrees clockwise from 12 o'clock, in [0, 360)
    double endAngle = 0;
    double fineAdjustMultiplier = 0;
    uint32_t frameCount = 0;
    int32_t focusLook = -1;
    int32_t disabledLook = -1;
    PointL lastPoint{0, 0};
    PointL pointBeforeLast{0, 0};
    PointL centre{0, 0};
    double pendingValue = -1.0;  // -1: none
    bool applyPendingAtDragEnd = true;
    bool keyHeld = false;
};

}  // namespace Orv
