#include "win32/VersionInfo.h"

#include "Unfinished.h"

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR, DWORD* handle)
{
    if (handle != nullptr) {
        *handle = 0;
    }
    Win32Internal::NotYetImplemented();
    return 0;
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR, DWORD, DWORD, LPVOID)
{
    Win32Internal::NotYetImplemented();
    return FALSE;
}

BOOL WINAPI VerQueryValueW(LPCVOID, LPCWSTR, LPVOID*, UINT*)
{
    Win32Internal::NotYetImplemented();
    return FALSE;
}
