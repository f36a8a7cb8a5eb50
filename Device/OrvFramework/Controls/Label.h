#pragma once
// LLabel: the framework's static text ("Framework.Label"). It shows its text through its looks
// and never holds the keyboard focus; drawing, layout (an "Expand" overflow grows it to its text)
// and input are the control base's. Its tool tip is its own text while that text is clipped, else
// its "TOOLTIP" string. Panels find labels by name and set their texts. UI thread only.

#include "ControlBase/Control.h"

namespace Orv {

class LLabel : public LControl
{
public:
    LLabel(const RCPtr<LControl>& parent, const WideString& name);
    ~LLabel() override;

    // --- Overrides, in the base's slot order
    // Not focusable from creation on (and again after every re-skin). 0.
    ORVRESULT OnCreated() override;
    // The whole text while the look clips it, else the "TOOLTIP" string (empty when none).
    const WideString& GetToolTipText() const override;
};

}  // namespace Orv
