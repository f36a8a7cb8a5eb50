#pragma once
// The program hands the library Windows paths ("C:\ProgramData\...\AppSettings.ini"). A
// drive-rooted path lies under the machine root folder ($QUORVEL_ROOT), in a folder named by the
// upper-case drive letter, as for the Windows layer's file functions (win32/HostPath.h); any
// other path is used as it is.

#include <optional>
#include <string>

namespace Praxen {

// The host path of a path whose separators are "/" already; nothing for a drive path without a
// machine root.
std::optional<std::string> HostPathOf(const std::string& path);

}  // namespace Praxen
