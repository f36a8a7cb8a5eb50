#pragma once
// Named mutexes shared by the processes of one machine: a lock file held with flock in the run
// folder (under the machine root QUORVEL_ROOT, else the user's runtime folder). The system frees
// a lock when its holder ends, so a dead holder's name is free again.

#include "win32/LastError.h"
#include "win32/Types.h"

struct SECURITY_ATTRIBUTES
{
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline constexpr DWORD ERROR_NOT_OWNER = 288;

// A handle to the named mutex; the last error is ERROR_ALREADY_EXISTS when the name was already
// open in this or another process (the handle is still given; initialOwner then does not take
// it), else 0. Null, with ERROR_INVALID_PARAMETER, for a null, empty or over-long name, or with
// ERROR_PATH_NOT_FOUND when the run folder cannot be made. Unnamed mutexes are not supported
// (ERROR_NOT_SUPPORTED).
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it; ERROR_INVALID_HANDLE for a
// handle that is not a mutex.
BOOL WINAPI ReleaseMutex(HANDLE mutex);
// Closes a mutex handle (the name stays taken while another handle of any process has it open),
// or an event or thread handle (win32/Threads.h). FALSE with ERROR_INVALID_HANDLE for anything
// else.
BOOL WINAPI CloseHandle(HANDLE handle);

#define CreateMutex CreateMutexW
