/*
 * Turns a drive-rooted path into a path under the machine root folder; any other path, such as
 * "C:x", is returned unchanged.
 */
#include "DrivePath.h"

#include <cstdlib>

namespace Praxen {

std::optional<std::string> HostPathOf(const std::string& path)
{
    const bool driveRooted =
        path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        (path.size() == 2 || path[2] == '/');
    if (!driveRooted) {
        return path;
    }
    const char* root = std::getenv("QUORVEL_ROOT");
    if (root == nullptr || *root == '\0') {
        return std::nullopt;
    }
    const char drive = path[0] >= 'a' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
    // Root "/srv/q" and "c:/Data/a.ini" give "/srv/q/C/Data/a.ini".
    return std::string(root) + "/" + drive + path.substr(2);
}

}  // namespace Praxen
