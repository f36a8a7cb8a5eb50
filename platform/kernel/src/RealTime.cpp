// Real time: a timer thread that fires timers and runs DPCs, and a worker thread per work queue.
#include "DispatcherState.h"
#include "KernelInternal.h"

#include <time.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace Platform::Kernel::Internal {
namespace {

// A wake later than this was the machine's doing, not the timers': 1 ms, in 100 ns.
constexpr LONGLONG kSlipAfter = 10'000;

// The processor time this thread has had, in 100 ns.
LONGLONG ThreadProcessorTime()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<LONGLONG>(used.tv_sec) * 10'000'000 + used.tv_nsec / 100;
}

// Where the timer thread last stood on time: the kernel clock and its own processor time then.
struct OnTimeMark
{
    LONGLONG clock;
    LONGLONG processor;
};

OnTimeMark MarkOnTime(const Dispatcher& d)
{
    return {WallLocked(d), ThreadProcessorTime()};
}

// Under the dispatcher's lock: `due` stands more than kSlipAfter in the past. The clock slips by
// the time since the mark that the thread spent off the processor, at most by the lateness; the
// rest, the routines' own time, is caught up on.
void SlipOffProcessorTime(Dispatcher& d, LONGLONG due, OnTimeMark* mark)
{
    const LONGLONG elapsed = WallLocked(d) - mark->clock;
    const LONGLONG used = ThreadProcessorTime() - mark->processor;
    const LONGLONG away = std::min(elapsed - used, WallLocked(d) - due);
    if (away > kSlipAfter) {
        d.realEpoch += std::chrono::nanoseconds(away * 100);
    }
    *mark = MarkOnTime(d);
}

// Timers fire one due time at a time, and the DPCs they queued run before the next: a thread that
// wakes late (the machine is busy) catches up period by period, as the hardware would have seen
// them, instead of firing every period it slept through at once into one coalesced DPC that sees
// the clock already past them all.
//
// A wait that ends more than kSlipAfter past the earliest due time means the machine kept the
// thread (or the holder of the dispatcher's lock) off the processor: the simulated hardware that
// this thread stands for did not run either, so the clock slips by the delay instead of racing
// through the periods in a burst no client could answer (a low-latency client's halves are a
// millisecond). The machine may as well take the processor away while the thread runs a DPC (or
// waits for a lock whose holder it took away): a due time found that late is slipped by the time
// the thread spent off the processor since it last stood on time. Time a DPC takes on the
// processor is never slipped: a routine that overruns its period is caught up on.
void TimerThread()
{
    Dispatcher& d = TheDispatcher();
    std::unique_lock lock(d.mutex);
    OnTimeMark mark = MarkOnTime(d);
    for (;;) {
        if (!d.dpcQueue.empty()) {
            lock.unlock();
            RunGuarded([] { RunOneDpc(); }, PASSIVE_LEVEL);
            lock.lock();
            continue;
        }
        d.realHold = kNoDeadline;
        if (d.stopThreads) {
            return;
        }
        const LONGLONG next = EarliestDueLocked(d);
        if (next != kNoDeadline && next <= WallLocked(d)) {
            if (WallLocked(d) - next > kSlipAfter) {
                SlipOffProcessorTime(d, next, &mark);
            }
            d.realHold = next;
            FireDueTimersLocked(d, next);
            continue;
        }
        if (next == kNoDeadline) {
            d.timerThreadWake.wait(lock);
        } else {
            d.timerThreadWake.wait_until(
                lock, d.realEpoch + std::chrono::nanoseconds((next - d.realBase) * 100));
        }
        if (d.stallTimerThread.count() != 0) {
            const auto stall = std::exchange(d.stallTimerThread, {});
            lock.unlock();
            std::this_thread::sleep_for(stall);
            lock.lock();
        }
        // Whatever woke it (its deadline, or a timer armed meanwhile), the thread is late by as
        // much as the wall clock stands past the earliest due time.
        const LONGLONG due = EarliestDueLocked(d);
        const LONGLONG late = due != kNoDeadline ? WallLocked(d) - due : 0;
        if (late > kSlipAfter) {
            d.realEpoch += std::chrono::nanoseconds(late * 100);
        }
        mark = MarkOnTime(d);
    }
}

bool WorkQueuesEmptyLocked(const Dispatcher& d)
{
    return d.workQueues[CriticalWorkQueue].empty() && d.workQueues[DelayedWorkQueue].empty();
}

void WorkerThread(int queue)
{
    Dispatcher& d = TheDispatcher();
    std::unique_lock lock(d.mutex);
    for (;;) {
        if (!d.workQueues[queue].empty()) {
            ++d.workItemsRunning;
            lock.unlock();
            RunGuarded([queue] { RunOneWorkItem(queue); }, PASSIVE_LEVEL);
            lock.lock();
            if (--d.workItemsRunning == 0 && WorkQueuesEmptyLocked(d)) {
                d.workersIdle.notify_all();
            }
            continue;
        }
        if (d.stopWorkers) {
            return;
        }
        d.workerWake.wait(lock);
    }
}

}  // namespace

void RunGuarded(const std::function<void()>& routine, KIRQL irql)
{
    SetCurrentIrql(irql);
    try {
        routine();
    } catch (const BugCheckRaised& stop) {
        RecordSystemThreadBugCheck(stop.Info());
        SetCurrentIrql(irql);
        ForgetSpinLocksHeld();
    }
}

void StartRealTimeThreads(Dispatcher& d)
{
    d.stopThreads = false;
    d.stopWorkers = false;
    d.threads.emplace_back(TimerThread);  // first: it stops first
    d.threads.emplace_back(WorkerThread, static_cast<int>(CriticalWorkQueue));
    d.threads.emplace_back(WorkerThread, static_cast<int>(DelayedWorkQueue));
    // Set from here, before the threads run anything that matters: the outcome is known when the
    // switch to real time returns.
    const RealTimeRole roles[] = {RealTimeRole::Timer, RealTimeRole::CriticalWork,
                                  RealTimeRole::DelayedWork};
    d.realTimeRefusal.clear();
    for (size_t i = 0; i < d.threads.size(); ++i) {
        std::string why;
        if (!RequestRealTimePriority(d.threads[i].native_handle(), roles[i], &why) &&
            d.realTimeRefusal.empty()) {
            d.realTimeRefusal = why;
        }
    }
}

// What was queued runs first with the clock still going: a work item may wait for what only the
// timers bring about (a driver's stop waits for transfers the bus retires frame by frame), and
// with the timer thread gone it would wait out its time-out instead. Then the timer thread stops,
// so the work items its last DPCs queued still find a worker. A periodic timer whose work items
// keep the queues busy would keep the clock going for ever: past kDrainLimit the threads stop as
// they are (a driver's own waits give up well before).
void StopRealTimeThreads()
{
    constexpr auto kDrainLimit = std::chrono::seconds(10);
    Dispatcher& d = TheDispatcher();
    std::vector<std::thread> threads;
    {
        std::unique_lock lock(d.mutex);
        if (!d.threads.empty()) {
            d.workersIdle.wait_for(lock, kDrainLimit, [&d] {
                return d.workItemsRunning == 0 && WorkQueuesEmptyLocked(d);
            });
        }
        threads.swap(d.threads);
        d.stopThreads = true;
        d.timerThreadWake.notify_all();
    }
    if (threads.empty()) {
        std::lock_guard lock(d.mutex);
        d.stopThreads = false;
        return;
    }
    threads[0].join();
    ForgetTimerProcessor();
    {
        std::lock_guard lock(d.mutex);
        d.stopWorkers = true;
        d.workerWake.notify_all();
    }
    for (size_t i = 1; i < threads.size(); ++i) {
        threads[i].join();
    }
    std::lock_guard lock(d.mutex);
    d.stopThreads = false;
    d.stopWorkers = false;
}

}  // namespace Platform::Kernel::Internal
