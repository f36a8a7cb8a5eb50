// Timers, DPCs, the clock routines and the virtual-time driver loop.
#include <algorithm>

#include "DispatcherState.h"
#include "KernelInternal.h"
#include "Verifier.h"

namespace Platform::Kernel::Internal {

// Conversions between interrupt time and system time, used for the system time passed to a timer's
// DPC and for absolute due times given to KeSetTimerEx.
LONGLONG SystemTimeAt(LONGLONG interruptTime);
LONGLONG InterruptTimeOfSystemTime(LONGLONG systemTime);

namespace {

// Also the coarsest resolution ExSetTimerResolution grants and the divisor that turns interrupt
// time into ticks.
constexpr ULONG kTimeIncrement = 156'250;  // 15.625 ms, the clock tick
// In 100 ns units, so 0.5 ms: the finest resolution ExSetTimerResolution grants, whatever is
// asked.
constexpr ULONG kFinestResolution = 5'000;

// Restores the thread's IRQL after a routine the layer ran, also when a bug check unwinds it.
struct IrqlScope
{
    explicit IrqlScope(KIRQL irql) : previous(KeGetCurrentIrql()) { SetCurrentIrql(irql); }
    ~IrqlScope() { SetCurrentIrql(previous); }
    KIRQL previous;
};

// The spin-lock count in the message is the difference from before the call. For example, one lock
// held before and two after reports "holding 1 spin lock(s)".
void CheckReturnedAt(KIRQL expected, int spinLocksBefore, const char* what, const void* routine)
{
    if (KeGetCurrentIrql() != expected || SpinLocksHeld() != spinLocksBefore) {
        Violation(kDriverVerifierDetectedViolation,
                  std::string(what) + " returned at IRQL " + std::to_string(KeGetCurrentIrql()) +
                      " holding " + std::to_string(SpinLocksHeld() - spinLocksBefore) +
                      " spin lock(s)",
                  reinterpret_cast<ULONG_PTR>(routine));
    }
}

// Orders timers for firing: earlier due time first, then lower Sequence. Sequence is taken when a
// timer is set and again at each periodic re-arm, so timers due at the same time fire in the order
// they were last armed.
bool DueBefore(PKTIMER a, PKTIMER b)
{
    return a->DueTime != b->DueTime ? a->DueTime < b->DueTime : a->Sequence < b->Sequence;
}

// Removes every occurrence of the timer from the armed list, and for each one drops one
// liveObjects record, matching the one added each time it was armed.
void DisarmLocked(Dispatcher& d, PKTIMER timer)
{
    const auto kept = std::remove(d.armedTimers.begin(), d.armedTimers.end(), timer);
    for (auto it = kept; it != d.armedTimers.end(); ++it) {
        d.liveObjects.Remove(timer);
    }
    d.armedTimers.erase(kept, d.armedTimers.end());
    timer->Header.Inserted = 0;
}

}  // namespace

// A linear scan of the armed timers; kNoDeadline when none is armed. The caller holds the
// dispatcher's mutex.
LONGLONG EarliestDueLocked(const Dispatcher& d)
{
    LONGLONG earliest = kNoDeadline;
    for (PKTIMER timer : d.armedTimers) {
        earliest = std::min<LONGLONG>(earliest, static_cast<LONGLONG>(timer->DueTime));
    }
    return earliest;
}

// A DPC already queued is left as it was, with the arguments of its first insertion; the new ones
// are dropped and false is returned. The notify wakes the timer thread, which runs queued DPCs in
// real time.
bool QueueDpcLocked(Dispatcher& d, PKDPC dpc, PVOID argument1, PVOID argument2)
{
    if (dpc->Queued) {
        return false;
    }
    dpc->Queued = 1;
    dpc->SystemArgument1 = argument1;
    dpc->SystemArgument2 = argument2;
    d.dpcQueue.push_back(dpc);
    d.liveObjects.Add(dpc);
    d.timerThreadWake.notify_one();
    return true;
}

// Takes the earliest due timer again after each one fires, so timers fire in due order. A periodic
// timer that stands several periods behind now fires once for each period up to now. For example,
// due at 0 with a 1 ms period and now at 25,000 (2.5 ms), it fires for 0, 10,000 and 20,000 and is
// left due at 30,000.
void FireDueTimersLocked(Dispatcher& d, LONGLONG now)
{
    for (;;) {
        auto due = std::min_element(d.armedTimers.begin(), d.armedTimers.end(), DueBefore);
        if (due == d.armedTimers.end() || static_cast<LONGLONG>((*due)->DueTime) > now) {
            return;
        }
        PKTIMER timer = *due;
        // Taken before a periodic re-arm moves DueTime, so the DPC is told the time this firing
        // was due, not the next one.
        const LONGLONG firedAt = static_cast<LONGLONG>(timer->DueTime);
        if (timer->Period > 0) {
            // Period is in milliseconds and DueTime in 100 ns units: a period of 10 advances the
            // due time by 100,000.
            timer->DueTime += static_cast<ULONGLONG>(timer->Period) * 10'000;
            timer->Sequence = d.nextTimerSequence++;
        } else {
            DisarmLocked(d, timer);
        }
        SignalLocked(d, timer->Header);
        if (timer->Dpc != nullptr) {
            // The system time is split into its low and high 32 bits, passed as the DPC's first
            // and second system arguments.
            ULARGE_INTEGER systemTime;
            systemTime.QuadPart = static_cast<ULONGLONG>(SystemTimeAt(firedAt));
            QueueDpcLocked(d, timer->Dpc, reinterpret_cast<PVOID>(ULONG_PTR{systemTime.u.LowPart}),
                           reinterpret_cast<PVOID>(ULONG_PTR{systemTime.u.HighPart}));
        }
    }
}

namespace {

// The DPC's fields are copied while the mutex is held, so the routine runs with the values it had
// when taken, even if the DPC is queued again with other arguments while it runs.
struct TakenDpc
{
    PKDPC dpc;
    PKDEFERRED_ROUTINE routine;
    PVOID context;
    PVOID argument1;
    PVOID argument2;
};

struct TakenWorkItem
{
    PIO_WORKITEM_ROUTINE routine;
    PDEVICE_OBJECT device;
    PVOID context;
};

// Under the dispatcher's mutex: the next DPC off the queue, counted as running.
bool TakeDpcLocked(Dispatcher& d, TakenDpc& taken)
{
    if (d.dpcQueue.empty()) {
        return false;
    }
    PKDPC dpc = d.dpcQueue.front();
    d.dpcQueue.pop_front();
    d.liveObjects.Remove(dpc);
    dpc->Queued = 0;
    ++d.dpcsRunning;
    taken = {dpc, dpc->DeferredRoutine, dpc->DeferredContext, dpc->SystemArgument1,
             dpc->SystemArgument2};
    return true;
}

// Under the dispatcher's mutex.
bool TakeWorkItemLocked(Dispatcher& d, int queue, TakenWorkItem& taken)
{
    if (d.workQueues[queue].empty()) {
        return false;
    }
    PIO_WORKITEM item = d.workQueues[queue].front();
    d.workQueues[queue].pop_front();
    d.liveObjects.Remove(item);
    item->queued = false;
    taken = {item->routine, item->deviceObject, item->context};
    return true;
}

// running is declared first, so it is destroyed last: the count drops and waiters on changed are
// woken after the IRQL is restored, also when a bug check unwinds the routine.
void RunTakenDpc(Dispatcher& d, const TakenDpc& taken)
{
    struct RunningScope
    {
        Dispatcher& d;
        ~RunningScope()
        {
            std::lock_guard lock(d.mutex);
            --d.dpcsRunning;
            d.changed.notify_all();
        }
    } running{d};
    // Checked before the IRQL is raised, against the level the caller came in at.
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        Violation(kIrqlNotLessOrEqual, "DPCs run from above DISPATCH_LEVEL");
    }
    IrqlScope scope(DISPATCH_LEVEL);
    LockContextScope lockContext;
    // Lock depth and spin-lock count are taken here, so after the routine returns the checks see
    // only locks it took and did not release.
    const size_t held = HeldLockDepth();
    const int locks = SpinLocksHeld();
    const auto routine = taken.routine;
    routine(taken.dpc, taken.context, taken.argument1, taken.argument2);
    CheckNoLockTakenSince(held, "the DPC routine", reinterpret_cast<void*>(routine));
    CheckReturnedAt(DISPATCH_LEVEL, locks, "a DPC routine", reinterpret_cast<void*>(routine));
}

// Runs at the caller's IRQL, which must already be PASSIVE_LEVEL; no IrqlScope is needed.
void RunTakenWorkItem(const TakenWorkItem& taken)
{
    RequirePassive("running a work item");
    LockContextScope lockContext;
    const size_t held = HeldLockDepth();
    const int locks = SpinLocksHeld();
    const auto routine = taken.routine;
    routine(taken.device, taken.context);
    CheckNoLockTakenSince(held, "the work item routine", reinterpret_cast<void*>(routine));
    CheckReturnedAt(PASSIVE_LEVEL, locks, "a work item routine", reinterpret_cast<void*>(routine));
}

}  // namespace

// The mutex is held only to take the DPC, not while it runs. Returns false when the queue is
// empty.
bool RunOneDpc()
{
    Dispatcher& d = TheDispatcher();
    TakenDpc taken;
    {
        std::lock_guard lock(d.mutex);
        if (!TakeDpcLocked(d, taken)) {
            return false;
        }
    }
    RunTakenDpc(d, taken);
    return true;
}

bool RunOneWorkItem(int queue)
{
    Dispatcher& d = TheDispatcher();
    TakenWorkItem taken;
    {
        std::lock_guard lock(d.mutex);
        if (!TakeWorkItemLocked(d, queue, taken)) {
            return false;
        }
    }
    RunTakenWorkItem(taken);
    return true;
}

// The queues are looked at under one hold of the mutex: the virtual-time loop asks after every
// routine it runs, and mostly finds all three empty.
bool RunOnePendingVirtual(bool workItems)
{
    Dispatcher& d = TheDispatcher();
    TakenDpc dpc;
    TakenWorkItem item;
    bool isDpc = false;
    {
        std::lock_guard lock(d.mutex);
        isDpc = TakeDpcLocked(d, dpc);
        if (!isDpc && !(workItems && (TakeWorkItemLocked(d, CriticalWorkQueue, item) ||
                                      TakeWorkItemLocked(d, DelayedWorkQueue, item)))) {
            return false;
        }
    }
    if (isDpc) {
        RunTakenDpc(d, dpc);
    } else {
        RunTakenWorkItem(item);
    }
    return true;
}

}  // namespace Platform::Kernel::Internal

using namespace Platform::Kernel;
using namespace Platform::Kernel::Internal;

// ---- Timers and DPCs -----------------------------------------------------------------------

void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type)
{
    // A timer still armed is reported rather than zeroed, since zeroing it would leave it in the
    // armed list.
    RequireIrqlAtMost(DISPATCH_LEVEL, "KeInitializeTimerEx");
    Dispatcher& d = TheDispatcher();
    std::unique_lock lock(d.mutex);
    if (std::find(d.armedTimers.begin(), d.armedTimers.end(), timer) != d.armedTimers.end()) {
        lock.unlock();
        // Silently disarming it would hide an owner that lost track of its timer.
        Violation(kTimerOrDpcInvalid, "KeInitializeTimerEx of a timer that is still set",
                  reinterpret_cast<ULONG_PTR>(timer));
    }
    *timer = KTIMER{};
    // Any type other than SynchronizationTimer makes a notification timer.
    timer->Header.Type =
        type == SynchronizationTimer ? kSynchronizationTimerObject : kNotificationTimerObject;
}

void KeInitializeTimer(PKTIMER timer)
{
    KeInitializeTimerEx(timer, NotificationTimer);
}

// Returns TRUE when the timer was already armed; arming it again replaces its due time, period and
// DPC. A negative dueTime is relative to now in 100 ns units, a positive one an absolute system
// time. For example, -10,000 at interrupt time 5,000,000 makes the timer due at 5,010,000.
BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc)
{
    RequireIrqlAtMost(DISPATCH_LEVEL, "KeSetTimerEx");
    if (period < 0) {
        Violation(kDriverVerifierDetectedViolation, "KeSetTimerEx with a negative period",
                  reinterpret_cast<ULONG_PTR>(timer), static_cast<ULONG_PTR>(period));
    }
    Dispatcher& d = TheDispatcher();
    std::unique_lock lock(d.mutex);
    if (timer->Header.Type != kNotificationTimerObject &&
        timer->Header.Type != kSynchronizationTimerObject) {
        lock.unlock();
        Violation(kTimerOrDpcInvalid, "KeSetTimerEx of a timer that was never initialised",
                  reinterpret_cast<ULONG_PTR>(timer));
    }
    if (dpc != nullptr && dpc->DeferredRoutine == nullptr) {
        lock.unlock();
        Violation(kTimerOrDpcInvalid, "KeSetTimerEx with a DPC that was never initialised",
                  reinterpret_cast<ULONG_PTR>(timer), reinterpret_cast<ULONG_PTR>(dpc));
    }
    // Read before disarming, since DisarmLocked clears Inserted.
    const bool wasSet = timer->Header.Inserted != 0;
    if (wasSet) {
        DisarmLocked(d, timer);
    }
    const LONGLONG now = NowLocked(d);
    LONGLONG due =
        dueTime.QuadPart < 0 ? now - dueTime.QuadPart : InterruptTimeOfSystemTime(dueTime.QuadPart);
    // A due time already past is moved to now, so the timer fires at the next check instead of
    // standing behind the clock.
    due = std::max(due, now);
    timer->DueTime = static_cast<ULONGLONG>(due);
    timer->Period = period;
    timer->Dpc = dpc;
    // Arming clears the signal state; firing sets it again.
    timer->Header.SignalState = 0;
    timer->Header.Inserted = 1;
    timer->Sequence = d.nextTimerSequence++;
    d.armedTimers.push_back(timer);
    d.liveObjects.Add(timer);
    // The timer thread waits for the earliest due time; a timer due earlier must wake it so it can
    // shorten its wait.
    d.timerThreadWake.notify_one();
    return wasSet ? TRUE : FALSE;
}

BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc)
{
    return KeSetTimerEx(timer, dueTime, 0, dpc);
}

// Only disarms. A DPC queued by an earlier firing stays queued, and the signal state is left as it
// is.
BOOLEAN KeCancelTimer(PKTIMER timer)
{
    RequireIrqlAtMost(DISPATCH_LEVEL, "KeCancelTimer");
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    const bool wasSet = timer->Header.Inserted != 0;
    if (wasSet) {
        DisarmLocked(d, timer);
        d.timerThreadWake.notify_one();
    }
    return wasSet ? TRUE : FALSE;
}

// A timer never fired since it was armed reads FALSE.
BOOLEAN KeReadStateTimer(PKTIMER timer)
{
    RequireIrqlAtMost(DISPATCH_LEVEL, "KeReadStateTimer");
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    return timer->Header.SignalState > 0 ? TRUE : FALSE;
}

// Only a DPC that is actually in the queue is refused: a set Queued field on a DPC that is not in
// the queue does not stop it being initialised.
void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE deferredRoutine, PVOID deferredContext)
{
    Dispatcher& d = TheDispatcher();
    std::unique_lock lock(d.mutex);
    if (dpc->Queued != 0 &&
        std::find(d.dpcQueue.begin(), d.dpcQueue.end(), dpc) != d.dpcQueue.end()) {
        lock.unlock();
        // Cleared in place, the queue would run a routine of zeroes or lose the DPC's link.
        Violation(kTimerOrDpcInvalid, "KeInitializeDpc of a DPC that is still queued",
                  reinterpret_cast<ULONG_PTR>(dpc));
    }
    *dpc = KDPC{};
    dpc->DeferredRoutine = deferredRoutine;
    dpc->DeferredContext = deferredContext;
}

// Returns FALSE if the DPC is already queued, keeping the arguments it was first queued with.
BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2)
{
    if (dpc->DeferredRoutine == nullptr) {
        Violation(kTimerOrDpcInvalid,
                  "KeInsertQueueDpc of a DPC with no routine (never initialised)",
                  reinterpret_cast<ULONG_PTR>(dpc));
    }
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    return QueueDpcLocked(d, dpc, systemArgument1, systemArgument2) ? TRUE : FALSE;
}

// Returns FALSE when the DPC is not queued, including while its routine runs, since Queued is
// cleared when it is taken; a running routine is not stopped.
BOOLEAN KeRemoveQueueDpc(PRKDPC dpc)
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    if (!dpc->Queued) {
        return FALSE;
    }
    const auto kept = std::remove(d.dpcQueue.begin(), d.dpcQueue.end(), dpc);
    for (auto it = kept; it != d.dpcQueue.end(); ++it) {
        d.liveObjects.Remove(dpc);
    }
    d.dpcQueue.erase(kept, d.dpcQueue.end());
    dpc->Queued = 0;
    d.changed.notify_all();  // a flush may have waited for just this one
    return TRUE;
}

// Waits until the DPC queue is empty and no DPC routine is still running, including any DPCs
// queued in the meantime.
void KeFlushQueuedDpcs()
{
    RequirePassive("KeFlushQueuedDpcs");
    Dispatcher& d = TheDispatcher();
    WaitUntil([&d] { return d.dpcQueue.empty() && d.dpcsRunning == 0; }, 0, true,
              [] { return std::string("queued DPCs to finish"); });
}

// ---- Clock ---------------------------------------------------------------------------------

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency)
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    LARGE_INTEGER counter;
    // The interrupt time in 100 ns is scaled to counts at performanceFrequency, with a 128-bit
    // product so that large times times the frequency cannot overflow. For example, at 10,000,000
    // (1 s) and 3,000,000 counts a second the counter reads 3,000,000.
    counter.QuadPart = static_cast<LONGLONG>(static_cast<__int128>(NowLocked(d)) *
                                             d.performanceFrequency / 10'000'000);
    if (performanceFrequency != nullptr) {
        performanceFrequency->QuadPart = d.performanceFrequency;
    }
    return counter;
}

ULONGLONG KeQueryInterruptTime()
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    return static_cast<ULONGLONG>(NowLocked(d));
}

void KeQueryTickCount(PLARGE_INTEGER tickCount)
{
    // One tick per 156,250 units of interrupt time: 1 s, 10,000,000, gives 64 ticks.
    tickCount->QuadPart = static_cast<LONGLONG>(KeQueryInterruptTime() / kTimeIncrement);
}

ULONG KeQueryTimeIncrement()
{
    return kTimeIncrement;
}

void KeQuerySystemTime(PLARGE_INTEGER currentTime)
{
    currentTime->QuadPart = SystemTimeAt(static_cast<LONGLONG>(KeQueryInterruptTime()));
}

// The resolution in force is the finest asked among the requests still open, clamped to 5,000 to
// 156,250. For example, asking 1,000 grants 5,000, and a later request for 10,000 leaves it at
// 5,000 until every set is released, when it returns to the clock tick.
ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution)
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    // The kernel counts requests: the resolution stays while any set is not yet released, and a
    // release without a set of its own changes nothing.
    if (!setResolution) {
        if (d.timerResolutionRequests == 0) {
            // Counted so the test API can report releases that had no matching set.
            ++d.unmatchedTimerResolutionReleases;
            return d.timerResolution != 0 ? d.timerResolution : kTimeIncrement;
        }
        if (--d.timerResolutionRequests == 0) {
            d.timerResolution = 0;
            return kTimeIncrement;
        }
        return d.timerResolution;
    }
    ++d.timerResolutionRequests;
    const ULONG asked = std::clamp(desiredTime, kFinestResolution, kTimeIncrement);
    d.timerResolution = d.timerResolution != 0 ? std::min(d.timerResolution, asked) : asked;
    return d.timerResolution;
}

// ---- Test API ------------------------------------------------------------------------------

namespace Platform::Kernel {

// Going to virtual time, the real-time threads are stopped before the mutex is taken here, as
// stopping takes the mutex and joins the threads. The virtual clock then starts where the real one
// stood.
void SetTimeMode(TimeMode mode)
{
    Dispatcher& d = TheDispatcher();
    if (mode == TimeMode::Virtual) {
        StopRealTimeThreads();
        std::lock_guard lock(d.mutex);
        d.virtualNow = NowLocked(d);
        d.mode = TimeMode::Virtual;
        return;
    }
    std::lock_guard lock(d.mutex);
    // Already in real time: the threads are running and the clock keeps its epoch.
    if (d.mode == TimeMode::Real) {
        return;
    }
    // The real clock counts on from the virtual time reached, with realEpoch as the moment that
    // value holds.
    d.realBase = d.virtualNow;
    d.realEpoch = std::chrono::steady_clock::now();
    d.realHold = kNoDeadline;
    d.mode = TimeMode::Real;
    // Called with the mutex held, so the new threads block on it until this returns.
    StartRealTimeThreads(d);
}

TimeMode GetTimeMode()
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    return d.mode;
}

// Keeps going until nothing is left, including DPCs and work items that the routines it runs queue
// themselves.
void RunPending()
{
    RequirePassive("RunPending");
    while (RunOnePendingVirtual(true)) {
    }
}

// Time is moved to each due time in turn and what the firing queued runs before the clock moves
// on, so each DPC sees the clock at its own timer's due time. The duration is cut to 100 ns units:
// with a 1 ms periodic timer at 0, advancing by 2.5 ms gives a target of 25,000, fires at 10,000
// and 20,000, and stops at 25,000.
void AdvanceTime(std::chrono::nanoseconds duration)
{
    RequirePassive("AdvanceTime");
    Dispatcher& d = TheDispatcher();
    LONGLONG target;
    {
        std::lock_guard lock(d.mutex);
        if (d.mode != TimeMode::Virtual) {
            throw std::logic_error("AdvanceTime needs virtual time");
        }
        // Nanoseconds to 100 ns units; any remainder below 100 ns is dropped.
        target = d.virtualNow + duration.count() / 100;
    }
    for (;;) {
        RunPending();
        std::lock_guard lock(d.mutex);
        const LONGLONG next = EarliestDueLocked(d);
        if (next > target) {
            // max keeps virtual time from ever going backwards.
            d.virtualNow = std::max(d.virtualNow, target);
            break;
        }
        d.virtualNow = std::max(d.virtualNow, next);
        FireDueTimersLocked(d, d.virtualNow);
    }
    RunPending();
}

LONGLONG InterruptTime100ns()
{
    return static_cast<LONGLONG>(KeQueryInterruptTime());
}

void SetPerformanceFrequency(LONGLONG countsPerSecond)
{
    // A frequency of zero or less is refused with invalid_argument.
    if (countsPerSecond <= 0) {
        throw std::invalid_argument("performance frequency must be positive");
    }
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    d.performanceFrequency = countsPerSecond;
}

// Zero while no ExSetTimerResolution request is open, not the clock tick.
ULONG TimerResolutionInForce()
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    return d.timerResolution;
}

TimerResolutionRequests TimerResolutionRequestCounts()
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    return {d.timerResolutionRequests, d.unmatchedTimerResolutionReleases};
}

void SetDeadlockWatchdog(std::chrono::milliseconds realTime)
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    d.watchdog = realTime;
}

// The timer thread takes this once, after its next wait ends: it sleeps that long without the
// mutex, and if that leaves it more than 1 ms late it slips the clock rather than catching up.
void StallTimerThreadOnce(std::chrono::microseconds duration)
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    d.stallTimerThread = duration;
}

size_t ArmedTimerCount()
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    return d.armedTimers.size();
}

// Items still waiting in work queues 0 and 1; an item that is running is already off its queue and
// not counted.
size_t PendingWorkItemCount()
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard lock(d.mutex);
    return d.workQueues[0].size() + d.workQueues[1].size();
}

}  // namespace Platform::Kernel
