#pragma once
// CSIDL_FONTS for SHGetFolderPathW: "C:\Windows\Fonts" under the machine root, made and filled
// on first use in the process with links to the TrueType and collection files that fontconfig
// lists; or the folder a test set.

#include "win32/ResultCodes.h"
#include "win32/Types.h"

namespace Win32Detail {

// S_OK with the path (NUL-terminated, at most MAX_PATH units); E_FAIL with an empty path when
// there is no machine root or the folder cannot be made.
HRESULT FontsFolderPath(LPWSTR path);

}  // namespace Win32Detail
