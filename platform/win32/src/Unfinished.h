#pragma once
// Entry points whose bodies are still being written fail with this code.

#include "win32/LastError.h"

namespace Win32Internal {

inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;

inline void NotYetImplemented()
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
}

}  // namespace Win32Internal
