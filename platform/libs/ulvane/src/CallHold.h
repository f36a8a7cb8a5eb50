#pragma once
// Tests: the library's calls of single values held back, as a device side that is slow to answer
// holds them (the driver's side waits up to its answer time). A held read has taken its value
// already: what the device sends meanwhile is newer than the answer. A held write has not reached
// the device yet: what the device holds meanwhile is the value before it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Ulvane {

class CallHold
{
public:
    // Releasing lets every held call go on.
    void Set(bool held)
    {
        const std::lock_guard<std::mutex> guard(lock);
        holding = held;
        changed.notify_all();
    }
    // A call at its holding point: waits while calls are held.
    void Pass()
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!holding) {
            return;
        }
        ++waiting;
        changed.notify_all();
        changed.wait(guard, [this] { return !holding; });
        --waiting;
    }
    // Whether a call is held, waiting up to within for one.
    bool WaitForHeld(std::chrono::milliseconds within)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, within, [this] { return waiting != 0; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    int32_t waiting = 0;
};

}  // namespace Ulvane
