// The special folders of the machine, as drive paths under the machine root: the host sees them
// below $QUORVEL_ROOT/C (see win32/HostPath.h).

#include <cstdlib>
#include <string>

#include <Registry/RegistryTypes.h>

#include "FontsFolder.h"
#include "HostFolders.h"
#include "win32/HostPath.h"
#include "win32/Shell.h"

namespace {

using Win32Internal::IsFolder;
using Win32Internal::MakeFolders;

// The user's folder name: letters, digits, "-", "_" and "." of $USER, else "User", so that no
// environment value can climb out of C:\Users.
std::string UserName()
{
    const char* user = std::getenv("USER");
    std::string name;
    for (const char* c = user != nullptr ? user : ""; *c != '\0'; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                           (*c >= '0' && *c <= '9') || *c == '-' || *c == '_' || *c == '.';
        if (!plain) {
            return "User";
        }
        name += *c;
    }
    return name.empty() || name == "." || name == ".." ? "User" : name;
}

std::string WindowsFolder(int folder)
{
    switch (folder) {
        case CSIDL_COMMON_APPDATA:
            return "C:\\ProgramData";
        case CSIDL_LOCAL_APPDATA:
            return "C:\\Users\\" + UserName() + "\\AppData\\Local";
        case CSIDL_PERSONAL:
            return "C:\\Users\\" + UserName() + "\\Documents";
        default:
            return {};
    }
}

}  // namespace

HRESULT WINAPI SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path)
{
    if (path == nullptr) {
        return E_INVALIDARG;
    }
    path[0] = u'\0';
    if ((folder & ~CSIDL_FLAG_CREATE) == CSIDL_FONTS) {
        return Win32Detail::FontsFolderPath(path);
    }
    const bool create = (folder & CSIDL_FLAG_CREATE) != 0;
    const std::string windowsPath = WindowsFolder(folder & ~CSIDL_FLAG_CREATE);
    if (windowsPath.empty()) {
        return E_INVALIDARG;
    }
    const std::optional<std::string> hostPath = Platform::Win32::ToHostPath(windowsPath);
    std::u16string text;
    if (!hostPath || !Platform::Registry::Utf8ToUtf16(windowsPath, &text) ||
        text.size() >= MAX_PATH) {
        return E_FAIL;
    }
    const bool exists = IsFolder(*hostPath);
    if (!exists && create && !MakeFolders(*hostPath)) {
        return E_FAIL;
    }
    std::copy(text.begin(), text.end(), path);
    path[text.size()] = u'\0';
    return exists || create ? S_OK : S_FALSE;
}
