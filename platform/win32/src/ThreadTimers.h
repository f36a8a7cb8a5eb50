#pragma once
// The timers of one thread's queue, with the earliest due time kept at hand: a look at the queue
// when nothing is due costs one comparison however many timers run, and the wait for the next
// one needs no walk. Guarded by the model's lock, as the queue is.

#include <cstdint>
#include <vector>

#include "win32/Messages.h"
#include "win32/Window.h"

namespace Win32Detail {

struct Timer
{
    HWND window;
    UINT_PTR id;
    UINT period;   // ms
    uint64_t due;  // ms of the Win32 clock
    TIMERPROC procedure;
};

class ThreadTimers
{
public:
    // In place of the timer of the same window and id, if there is one.
    void Set(const Timer& timer);
    // False when there was no such timer.
    bool Kill(HWND window, UINT_PTR id);
    void KillWindow(HWND window);
    void Clear();
    bool Has(HWND window, UINT_PTR id) const;

    // The earliest due time of all timers, or 0 for none.
    uint64_t Earliest() const { return earliest_; }

    // The earliest due time of the timers `passes(window)` lets through, or 0 for none.
    template <typename Passes>
    uint64_t NextDue(Passes passes) const
    {
        uint64_t next = 0;
        for (const Timer& timer : timers_) {
            if (passes(timer.window) && (next == 0 || timer.due < next)) {
                next = timer.due;
            }
        }
        return next;
    }

    // The timer due at `now` (ms) that was due first among those `passes(window)` lets through,
    // or null. Stays valid until the timers change.
    template <typename Passes>
    const Timer* Due(uint64_t now, Passes passes) const
    {
        if (earliest_ == 0 || earliest_ > now) {
            return nullptr;
        }
        const Timer* due = nullptr;
        for (const Timer& timer : timers_) {
            if (timer.due <= now && passes(timer.window) &&
                (due == nullptr || timer.due < due->due)) {
                due = &timer;
            }
        }
        return due;
    }

    // The timer's message was taken at `now`: however late, the next is a whole period away.
    void Rearm(const Timer& timer, uint64_t now);

private:
    void FindEarliest();

    std::vector<Timer> timers_;  // in the order they were set
    uint64_t earliest_ = 0;
};

}  // namespace Win32Detail
