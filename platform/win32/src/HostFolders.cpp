/*
 * Checks for host folders and makes them with stat and mkdir, creating each missing level of a
 * path in turn.
 */
#include "HostFolders.h"

#include <sys/stat.h>

#include <cerrno>

namespace Win32Internal {

bool IsFolder(const std::string& path)
{
    struct stat status
    {
    };
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool MakeFolders(const std::string& path)
{
    // The search starts past the first character, so a leading '/' is not a level: "/a/b" makes
    // "/a", then "/a/b".
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    return IsFolder(path);
}

}  // namespace Win32Internal
