#pragma once
// The system cursors the framework's cursor names stand for ("UI_CURSOR_HAND" is IDC_HAND). A
// name is matched against the framework's own name texts by identity first, then by content, so
// a copy of a name finds the same cursor; a name of no system cursor gives the arrow.

#include <windows.h>
#include "ObjectBase/StringT.h"

namespace Orv {

HCURSOR LoadNamedSystemCursor(const WideString& name);

}  // namespace Orv
