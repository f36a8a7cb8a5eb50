#pragma once
// The application's own texts: the string table whose ID is "|" and the application name.

#include "ObjectBase/StringT.h"

namespace Orv {

// The text of that id; empty without an application, table or entry.
WideString GetApplicationString(const char16_t* id);

}  // namespace Orv
