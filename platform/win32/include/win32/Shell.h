#pragma once
// ShellExecuteW: documents and links open with the desktop's handler (xdg-open), started
// detached without a shell. SHGetFolderPathW: the special folders, under the machine root.

#include "win32/FileApi.h"
#include "win32/ResultCodes.h"
#include "win32/Types.h"
#include "win32/Window.h"

// Above 32 when the handler was started.
inline constexpr int SE_ERR_NOASSOC = 31;

HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, INT showCommand);

inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_FONTS = 0x0014;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;
inline constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// The folder as a drive path of the machine root (win32/HostPath.h; at most MAX_PATH characters
// with the NUL) into path: CSIDL_COMMON_APPDATA "C:\ProgramData", CSIDL_LOCAL_APPDATA
// "C:\Users\<user>\AppData\Local", CSIDL_PERSONAL "C:\Users\<user>\Documents" (<user> from
// $USER when it is a plain name, else "User"). With CSIDL_FLAG_CREATE a missing folder is made.
// CSIDL_FONTS "C:\Windows\Fonts": always made, and on first use in the process filled with
// links to the TrueType (".ttf") and collection (".ttc") files fontconfig lists, each under a
// name of its own (a file name met twice gets "-2", "-3" ...); only reading the folder is meant.
// S_OK; S_FALSE (path still given) when the folder does not exist and was not to be made;
// E_INVALIDARG for any other folder or a null path; E_FAIL, with an empty path, without a machine
// root or when the folder cannot be made.
HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

#define SHGetFolderPath SHGetFolderPathW
