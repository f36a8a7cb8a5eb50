#pragma once
// Tests: the arguments GetCommandLineW joins after the program's path, in place of the process's
// own (its text is rebuilt; an earlier pointer stays valid but keeps the old text).

#include <string>
#include <vector>

namespace Win32Test {

void SetCommandLineArguments(const std::vector<std::u16string>& arguments);
// The process's own arguments again.
void ResetCommandLineArguments();

}  // namespace Win32Test
