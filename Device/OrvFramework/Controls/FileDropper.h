#pragma once
// LFileDropper: a token ("Framework.FileDropper") the user presses and drags anywhere inside its
// parent. When the drag ends, the control base's drag and drop hands it to the first ancestor of
// the control under the pointer that accepts it (OnDrop), and its parent then closes it: hidden at
// once, out of the tree at the parent's next idle pass. A token is used once. It takes no files
// from the system and sends nothing of its own; whoever accepts the drop decides what it means.
//
// Lifetime: the drag ends inside the root window's pointer handling (a release, a lost capture);
// the token holds itself across its EndDrag, so neither a drop target that takes it out of the
// tree nor the close ends its life before that handling has returned. UI thread only.

#include "ControlBase/Control.h"

namespace Orv {

class LFileDropper : public LControl
{
public:
    LFileDropper(const RCPtr<LControl>& parent, const WideString& name);
    ~LFileDropper() override;

    // --- Overrides, in the base's slot order
    // The base's drop, then the parent (when the token still has one) closes the token later.
    // The base's result.
    ORVRESULT EndDrag() override;
    // A left press makes the token a drag-and-drop source on both axes, dragged from the first
    // move on.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    // Never focusable, and shown whatever the skin says. 0.
    ORVRESULT OnCreated() override;
};

}  // namespace Orv
