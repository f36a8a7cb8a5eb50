#pragma once
// A text a control-panel view shows: from the control's own string table, else from the
// application's, else the English text the product ships, so that a string table without the
// entry never leaves a box or a list entry blank.

#include "ObjectBase/StringT.h"

namespace Orv {

class LControl;

WideString FindPanelText(const LControl& control, const char16_t* id, const char16_t* english);

}  // namespace Orv
