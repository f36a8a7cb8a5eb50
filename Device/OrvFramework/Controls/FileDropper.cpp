// The draggable token: drag and drop on both axes from the press on, then closed by its parent.

#include "Controls/FileDropper.h"

namespace Orv {

namespace {

constexpr int32_t kMoveDrag = 1;     // the control itself follows the pointer, then drops
constexpr uint32_t kBothAxes = 0x3;  // bit 0 x, bit 1 y
constexpr int32_t kDragAtOnce = 0;   // pixels: the first move already drags

}  // namespace

LFileDropper::LFileDropper(const RCPtr<LControl>& parent, const WideString& name)
    : LControl(parent, name)
{
}

LFileDropper::~LFileDropper() = default;

ORVRESULT LFileDropper::EndDrag()
{
    // OnDrop may take the token out of the tree, and the parent's close lets go of it: the token
    // must outlive its own return to the caller.
    const RCPtr<LControl> self = HoldSelf();
    const ORVRESULT result = LControl::EndDrag();
    // The parent as it stands after the drop: a target may have adopted the token or let it go.
    if (const RCPtr<LControl> owner = GetParent()) {
        owner->CloseChildLater(self);
    }
    return result;
}

void LFileDropper::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    if (!conditions) {
        return;
    }
    const bool pressedBefore = (conditions->oldConditions & kConditionLeftPressed) != 0;
    const bool pressedNow = (conditions->newConditions & kConditionLeftPressed) != 0;
    if (!pressedBefore && pressedNow) {
        SetDragMode(kMoveDrag, kBothAxes);
        SetDragThreshold(kDragAtOnce);
    }
}

ORVRESULT LFileDropper::OnCreated()
{
    SetNotFocusable(true);
    SetVisible(true);
    return S_OK;
}

}  // namespace Orv
