#pragma once
// GetVersionExW: the operating system's version, in the basic or the extended record. This
// machine answers as Windows 7 Service Pack 1 (6.1.7601), a workstation.

#include "win32/Types.h"

struct OSVERSIONINFOW
{
    DWORD dwOSVersionInfoSize;  // the caller sets sizeof the record it passes
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];  // service pack text, NUL-terminated
};

struct OSVERSIONINFOEXW
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

using LPOSVERSIONINFOW = OSVERSIONINFOW*;

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr BYTE VER_NT_WORKSTATION = 1;

// The record's size field chooses the form: sizeof(OSVERSIONINFOW) fills the basic fields,
// sizeof(OSVERSIONINFOEXW) also the extended ones. Any other size, or a null record: FALSE with
// ERROR_INVALID_PARAMETER and nothing written.
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info);

#define GetVersionEx GetVersionExW
#define OSVERSIONINFO OSVERSIONINFOW
#define OSVERSIONINFOEX OSVERSIONINFOEXW
