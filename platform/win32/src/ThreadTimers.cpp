/*
 * Keeps one thread's timers in a vector. After every change it recomputes earliest_ with a full
 * walk, which lets Due answer "nothing due" at once.
 */
#include "ThreadTimers.h"

#include <algorithm>

namespace Win32Detail {

void ThreadTimers::Set(const Timer& timer)
{
    std::erase_if(timers_,
                  [&](const Timer& t) { return t.window == timer.window && t.id == timer.id; });
    timers_.push_back(timer);
    FindEarliest();
}

bool ThreadTimers::Kill(HWND window, UINT_PTR id)
{
    const size_t removed =
        std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
    FindEarliest();
    return removed != 0;
}

void ThreadTimers::KillWindow(HWND window)
{
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
    FindEarliest();
}

void ThreadTimers::Clear()
{
    timers_.clear();
    earliest_ = 0;
}

bool ThreadTimers::Has(HWND window, UINT_PTR id) const
{
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer& t) { return t.window == window && t.id == id; });
}

void ThreadTimers::Rearm(const Timer& timer, uint64_t now)
{
    // timer must be an element of timers_, such as the pointer Due returned; its index is
    // recovered from its address.
    Timer& rearmed = timers_[static_cast<size_t>(&timer - timers_.data())];
    // A timer due at 100 with period 50 and taken at 130 is next due at 180, not 150.
    rearmed.due = now + rearmed.period;
    FindEarliest();
}

void ThreadTimers::FindEarliest()
{
    // 0 stands for no timers.
    earliest_ = 0;
    for (const Timer& timer : timers_) {
        if (earliest_ == 0 || timer.due < earliest_) {
            earliest_ = timer.due;
        }
    }
}

}  // namespace Win32Detail
