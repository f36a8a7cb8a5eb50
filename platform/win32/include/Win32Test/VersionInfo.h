#pragma once
// Tests and fuzzing: the version block GetFileVersionInfoW serves for the program's file, in place
// of the one the build made (any bytes, also ones that do not hold together).

#include <vector>

#include "win32/Types.h"

namespace Win32Test {

void SetVersionBlock(const std::vector<BYTE>& block);
// The built block again (none when the program has no version resource).
void ResetVersionBlock();

}  // namespace Win32Test
