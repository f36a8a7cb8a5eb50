#pragma once
// UTF-8 from outside (the device, the registry) shown as text: a malformed sequence becomes
// U+FFFD and the rest of the text still shows, where the strict conversion would stop.

#include "ObjectBase/StringT.h"

namespace Orv {

// The text up to its NUL; a null text is the empty text.
WideString WideFromUtf8Lenient(const char* text);

}  // namespace Orv
