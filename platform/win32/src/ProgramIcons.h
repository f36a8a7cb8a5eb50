#pragma once
// The program's icons and cursors as loaded from its resources, inside this layer only.

#include <vector>

#include "Win32Test/Icons.h"

namespace Win32Internal {

// A cursor group of the program's resources; null with the last error set when there is none or
// it does not read.
HCURSOR LoadProgramCursor(LPCWSTR name);
// The images of a loaded icon or program cursor, largest first; empty for any other handle.
std::vector<Win32Test::IconImage> IconImagesOf(HICON icon);

}  // namespace Win32Internal
