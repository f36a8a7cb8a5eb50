#pragma once
// The process and the system modules a 32-bit program asks about at run time.
//
// GetModuleHandleW knows "kernel32" (any letter case, with or without ".dll") and hands out a
// handle that only GetProcAddress accepts; any other name is not loaded (null,
// ERROR_MOD_NOT_FOUND). kernel32 exports nothing here, unless a test says the program runs under
// WOW64 (Win32Test/Wow64.h): then it exports "IsWow64Process", which answers TRUE for the current
// process. So by default a program that looks for IsWow64Process finds none and is not under
// WOW64, as on a system without the 32-bit layer.

#include "win32/Types.h"

using PBOOL = BOOL*;

// The pseudo handle of the current process.
HANDLE WINAPI GetCurrentProcess();
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);

namespace Win32Internal {

// The export of that name of a module GetModuleHandleW handed out; null when the handle is not
// one of those (*known false) or the module has no such export (*known true).
FARPROC SystemModuleExport(HMODULE module, const char* name, bool* known);

}  // namespace Win32Internal
