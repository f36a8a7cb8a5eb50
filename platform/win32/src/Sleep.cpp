/*
 * Sleep and timeGetTime use the real clock until a test turns on a virtual one: a shared counter
 * that only sleeps move forward. In virtual mode, a sleep adds its milliseconds to the counter at
 * once instead of waiting. It also counts itself and passes the new time to the test's hook, and
 * timeGetTime reads that same counter. UseVirtualSleepClock and ResetSleepClock switch modes, and
 * the counter getters let tests check how often each path ran.
 */
#include "win32/Sleep.h"

#include "win32/Time.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Win32Test/SleepClock.h"

namespace {

struct SleepClock
{
    // Stored last in UseVirtualSleepClock with release, so a thread that sees true also sees the
    // zeroed counters and the new hook.
    std::atomic<bool> isVirtual{false};
    std::atomic<uint64_t> now{0};
    std::atomic<uint64_t> sleeps{0};
    std::atomic<uint64_t> reads{0};
    std::mutex hookLock;
    Win32Test::SleepHook hook;  // guarded by hookLock
};

SleepClock& Clock()
{
    static SleepClock clock;
    return clock;
}

}  // namespace

void WINAPI Sleep(DWORD milliseconds)
{
    SleepClock& clock = Clock();
    if (!clock.isVirtual.load(std::memory_order_acquire)) {
        if (milliseconds == 0) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
        return;
    }
    // Still yields in virtual mode, so other threads get a turn as they would during a real sleep.
    std::this_thread::yield();
    if (milliseconds == 0) {
        return;
    }
    // Sleeps of 30 and then 50 from 0 leave now at 80; after is this sleep's own end time, even
    // when sleeps race.
    const uint64_t after =
        clock.now.fetch_add(milliseconds, std::memory_order_acq_rel) + milliseconds;
    clock.sleeps.fetch_add(1, std::memory_order_acq_rel);
    // The hook is copied under the lock and called outside it, so a hook may sleep or reset the
    // clock without blocking on hookLock.
    Win32Test::SleepHook hook;
    {
        const std::lock_guard<std::mutex> guard(clock.hookLock);
        hook = clock.hook;
    }
    if (hook) {
        hook(milliseconds, after);
    }
}

DWORD WINAPI timeGetTime()
{
    SleepClock& clock = Clock();
    if (clock.isVirtual.load(std::memory_order_acquire)) {
        clock.reads.fetch_add(1, std::memory_order_relaxed);
        return static_cast<DWORD>(clock.now.load(std::memory_order_acquire));
    }
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    // Steady-clock milliseconds cut to 32 bits, so the value wraps about every 49.7 days.
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

namespace Win32Detail {

bool IsVirtualClock()
{
    return Clock().isVirtual.load(std::memory_order_acquire);
}

}  // namespace Win32Detail

namespace Win32Test {

void UseVirtualSleepClock(SleepHook hook)
{
    SleepClock& clock = Clock();
    {
        const std::lock_guard<std::mutex> guard(clock.hookLock);
        clock.hook = std::move(hook);
    }
    clock.now.store(0, std::memory_order_release);
    clock.sleeps.store(0, std::memory_order_release);
    clock.reads.store(0, std::memory_order_release);
    clock.isVirtual.store(true, std::memory_order_release);
}

void ResetSleepClock()
{
    SleepClock& clock = Clock();
    clock.isVirtual.store(false, std::memory_order_release);
    const std::lock_guard<std::mutex> guard(clock.hookLock);
    clock.hook = {};
}

uint64_t VirtualSleepClock()
{
    return Clock().now.load(std::memory_order_acquire);
}

uint64_t VirtualSleepCount()
{
    return Clock().sleeps.load(std::memory_order_acquire);
}

uint64_t VirtualClockReads()
{
    return Clock().reads.load(std::memory_order_acquire);
}

}  // namespace Win32Test
