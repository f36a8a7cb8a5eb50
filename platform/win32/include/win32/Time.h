#pragma once
// The multimedia timer (winmm): milliseconds as a 32-bit counter that wraps after 49.7 days. On
// the virtual clock of tests (Win32Test/SleepClock.h) it reads that clock, so that a Sleep moves
// it by exactly its duration. Also the system time in UTC.

#include "win32/Types.h"

using MMRESULT = UINT;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;      // 1-12
    WORD wDayOfWeek;  // 0 Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

DWORD WINAPI timeGetTime();
// The timer resolution asked for, in ms (the system's timers are finer already: only counted,
// see Win32Test/TimerPeriods.h). TIMERR_NOCANDO for 0; timeEndPeriod also when it matches no
// timeBeginPeriod.
MMRESULT WINAPI timeBeginPeriod(UINT period);
MMRESULT WINAPI timeEndPeriod(UINT period);
// Now in UTC, from the real clock.
void WINAPI GetSystemTime(LPSYSTEMTIME time);
