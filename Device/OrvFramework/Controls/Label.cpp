// The static text: the control base's drawing and layout, never the focus, and its own text as
// tool tip while the look clips it.

#include "Controls/Label.h"

namespace Orv {

LLabel::LLabel(const RCPtr<LControl>& parent, const WideString& name) : LControl(parent, name) {}

LLabel::~LLabel() = default;

ORVRESULT LLabel::OnCreated()
{
    return OnCreatedNotFocusable();
}

const WideString& LLabel::GetToolTipText() const
{
    return GetClippedTextToolTip();
}

}  // namespace Orv
