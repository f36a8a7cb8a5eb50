#pragma once
// The splitters: a thin bar between two regions of its parent that the user drags to move the
// boundary. A splitter works only through its siblings' layout: the skin places it against a
// "pane" sibling (its position names the pane), and a drag changes the pane's size, so the
// splitter, following the pane's edge, moves with it; later siblings placed or sized against the
// splitter follow through the layout engine. How far it may go comes from the natural and
// maximum sizes of the pane and of those siblings.
//
// LSplitterH ("Framework.SplitterH") moves up and down, LSplitterV ("Framework.SplitterV") left
// and right; LSplitterBase holds the behaviour.
//
// Lifetime: the pane is held only from the drag start to the drag end (a counted reference to a
// sibling, released when the left-drag condition goes and by the destructor). Limits are pixels:
// in the parent's content coordinates while they are worked out, then shifted to the drag
// point's for the drag range. UI thread only.

#include <cstdint>

#include "ControlBase/Control.h"
#include "ControlBase/InputPayloads.h"

namespace Orv {

class LSplitterBase : public LControl
{
public:
    // orientation 0: a horizontal bar moving on Y; 1: a vertical bar moving on X.
    LSplitterBase(const RCPtr<LControl>& parent, const WideString& name, int32_t orientation);
    ~LSplitterBase() override;

    // --- Overrides, in the base's slot order
    // Works out the limits and detaches the splitter from its pane, then the base. 0.
    ORVRESULT BeginDragGeometry() override;
    // The pane's size follows the drag's offset on the axis.
    void OnDragMoved(const RCPtr<LPointWithModifiersParam>& point) override;
    // Re-attaches the splitter to its pane at the offsets the skin gave it, then the base.
    ORVRESULT EndDrag() override;
    // The axis's origin and extent become lower and upper - lower; the other axis is left as
    // given.
    void GetDragRange(RectD& range) override;
    // Chooses the drag mode when a left drag starts, lets the pane go when it ends, and selects
    // the look of the state.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    // The base, then the resize cursor of the orientation. The base's result.
    ORVRESULT Initialize() override;
    // The base relayout, then the pane is resized so that the splitter lies within its limits
    // again (a window that shrank below what the siblings need). 0.
    ORVRESULT OnRelayout(const PointL& size) override;

    int32_t GetOrientation() const { return orientation; }
    // 0 for X, 1 for Y: the axis the splitter moves on.
    int GetAxis() const { return orientation == 0 ? 1 : 0; }
    // The limits of the drag point worked out at the last drag start.
    double GetLowerLimit() const { return lowerLimit; }
    double GetUpperLimit() const { return upperLimit; }
    // The pane held during a drag; null otherwise.
    const RCPtr<LControl>& GetPane() const { return pane; }

    // The look of a set of condition bits: 0 resting, 1 under the pointer or dragged away from
    // it, 2 dragged under the pointer; 3 more with the keyboard focus; 6 disabled.
    static uint32_t LookIndexFor(ControlConditions conditions);

private:
    struct Limits
    {
        double lower;
        double upper;
    };

    // The sibling the splitter's position names on its axis, when it names one that exists;
    // null otherwise.
    RCPtr<LControl> FindPane() const;
    // The splitter's coordinate on its axis in the parent.
    double Coordinate() const;
    // The pane shrinks down to its natural size as the splitter moves back and grows up to its
    // maximum as it moves on.
    void ApplyPaneLimits(LControl& paneControl, double p, Limits& limits) const;
    // The later siblings placed or sized against the splitter. resolved: each one's size is
    // what the layout engine resolves for it now, and it counts only while its own size limits
    // hold it; otherwise its current size counts.
    void ApplyDependantLimits(double p, bool resolved, Limits& limits) const;
    // After a relayout: the pane is resized until the splitter lies within its limits again.
    void KeepWithinLimits();
    // The pane's size Abs on the axis, and storing a new one (the pane is laid out again).
    double PaneSize(const LControl& paneControl) const;
    void SetPaneSize(LControl& paneControl, double size) const;

    int32_t orientation;
    double lowerLimit = 0.0;
    double upperLimit = 0.0;
    // The splitter's own position on its axis as the skin placed it, kept over a drag.
    double savedPositionAbs = 0.0;
    float savedPositionRel = 0.0f;
    WideString savedPositionName;
    RCPtr<LControl> pane;
    double paneStartSize = 0.0;  // the pane's size Abs on the axis at the drag start
    // Set while the relayout resizes the pane, whose layout may come back here.
    bool enforcingLimits = false;
};

// "Framework.SplitterH": moves up and down.
class LSplitterH : public LSplitterBase
{
public:
    LSplitterH(const RCPtr<LControl>& parent, const WideString& name)
        : LSplitterBase(parent, name, 0)
    {
    }
};

// "Framework.SplitterV": moves left and right.
class LSplitterV : public LSplitterBase
{
public:
    LSplitterV(const RCPtr<LControl>& parent, const WideString& name)
        : LSplitterBase(parent, name, 1)
    {
    }
};

}  // namespace Orv
