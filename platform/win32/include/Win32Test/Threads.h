#pragma once
// Tests: the threads that _beginthreadex starts and the waits of win32/Threads.h.

#include "win32/Types.h"

namespace Win32Test {

// While on, a thread that _beginthreadex starts waits before its start routine runs, as a thread
// the system has not scheduled yet; off lets every held thread go.
void HoldNewThreads(bool hold);
// True once every thread _beginthreadex started has returned from its start routine (and its
// windows and queue are gone); false after the time (ms) with some still running.
bool WaitForStartedThreads(DWORD milliseconds);
// The next `count` waits that would block (WaitForSingleObject with a finite time on an object
// that is not signalled) time out at once, as if their time had passed.
void TimeOutNextWaits(int count);

}  // namespace Win32Test
