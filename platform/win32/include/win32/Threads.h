#pragma once
// Threads and events: kernel32's auto- and manual-reset events, waits on events and threads, and
// the C run-time's _beginthreadex (also from <process.h>). Waits run on the steady clock, never on
// the tests' virtual clock (Win32Test/SleepClock.h): a virtual clock that another thread moves
// cannot make a wait end early. A thread's handle is signalled when its start routine returns;
// the windows it still owns are destroyed then and its message queue goes with it.

#include "win32/Synchronization.h"
#include "win32/Types.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Unnamed events only: a name gives null with ERROR_NOT_SUPPORTED.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCWSTR name);
// FALSE with ERROR_INVALID_HANDLE for a handle that is not an event.
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);
// An event or a thread. WAIT_OBJECT_0 when signalled (an auto-reset event is reset by the wait
// that takes it), WAIT_TIMEOUT after the time (ms, INFINITE for none), WAIT_FAILED with
// ERROR_INVALID_HANDLE for anything else.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// The thread's exit code, or STILL_ACTIVE (259) while it runs.
BOOL WINAPI GetExitCodeThread(HANDLE thread, DWORD* exitCode);
inline constexpr DWORD STILL_ACTIVE = 259;

using _beginthreadex_proc_type = unsigned(WINAPI*)(void*);
// A thread running start(argument); its handle (close it with CloseHandle), or 0 with errno set.
// Only flags 0 (running at once) is offered. threadId, when given, receives its thread id.
uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type start,
                         void* argument, unsigned flags, unsigned* threadId);
