/*
 * Counts outstanding timer period requests without changing any clock, and fills SYSTEMTIME with
 * the current UTC time. Tests can read the count and reset it.
 */
#include <time.h>

#include <atomic>

#include "Win32Test/TimerPeriods.h"
#include "win32/Time.h"

namespace {

std::atomic<int> activePeriods{0};

}  // namespace

MMRESULT WINAPI timeBeginPeriod(UINT period)
{
    if (period == 0) {
        return TIMERR_NOCANDO;
    }
    // Only the count changes; the period value itself is not kept.
    activePeriods.fetch_add(1);
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeEndPeriod(UINT period)
{
    int active = activePeriods.load();
    // compare_exchange_weak reloads active on failure, so the checks rerun; after two begins, a
    // third end returns TIMERR_NOCANDO and the count stays 0.
    do {
        if (period == 0 || active <= 0) {
            return TIMERR_NOCANDO;
        }
    } while (!activePeriods.compare_exchange_weak(active, active - 1));
    return TIMERR_NOERROR;
}

void WINAPI GetSystemTime(LPSYSTEMTIME time)
{
    if (time == nullptr) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    time->wYear = static_cast<WORD>(parts.tm_year + 1900);
    time->wMonth = static_cast<WORD>(parts.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    time->wDay = static_cast<WORD>(parts.tm_mday);
    time->wHour = static_cast<WORD>(parts.tm_hour);
    time->wMinute = static_cast<WORD>(parts.tm_min);
    // A leap second reads as the last second of its minute, as Windows never shows 60.
    time->wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    // Nanoseconds to whole milliseconds, 0 to 999.
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

namespace Win32Test {

int GetActiveTimerPeriods()
{
    return activePeriods.load();
}

void ResetTimerPeriods()
{
    activePeriods = 0;
}

}  // namespace Win32Test
