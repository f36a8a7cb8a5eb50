// Real time: the same timers, DPCs and work items run on the wall clock and stop cleanly. No
// timing is asserted beyond lower bounds, only that things happen and then stop, that a timer
// thread which ran late still fires every period at its own time, that one the machine held off
// (in its wait or in a routine) slips the clock instead of bursting, and how a refused real-time
// priority is told.
#include <KernelTestApi.h>
#include <wdm.h>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "KernelTestFixture.h"

namespace {

using namespace Platform::Kernel;

struct Periodic
{
    KTIMER timer;
    KDPC dpc;
    KEVENT enough;
    DEVICE_OBJECT device{};
    std::atomic<int> dpcs{0};
    std::atomic<int> works{0};
    std::atomic<bool> wrongLevel{false};
    PIO_WORKITEM item = nullptr;  // touched only by the DPC (one at a time) and the worker
    std::atomic<bool> itemBusy{false};
};

void Work(PDEVICE_OBJECT, PVOID context)
{
    auto* p = static_cast<Periodic*>(context);
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        p->wrongLevel = true;
    }
    if (++p->works == 5) {
        KeSetEvent(&p->enough, 0, FALSE);
    }
    p->itemBusy = false;
}

void Dpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* p = static_cast<Periodic*>(context);
    if (KeGetCurrentIrql() != DISPATCH_LEVEL) {
        p->wrongLevel = true;
    }
    ++p->dpcs;
    if (!p->itemBusy.exchange(true)) {
        IoQueueWorkItem(p->item, Work, DelayedWorkQueue, p);
    }
}

TEST(RealTime, TimersDpcsAndWorkItemsRunOnTheWallClockAndStop)
{
    Testing::BeginKernelTest();
    SetTimeMode(TimeMode::Real);
    Periodic p;
    p.item = IoAllocateWorkItem(&p.device);
    ASSERT_NE(p.item, nullptr);
    KeInitializeEvent(&p.enough, NotificationEvent, FALSE);
    KeInitializeTimerEx(&p.timer, NotificationTimer);
    KeInitializeDpc(&p.dpc, Dpc, &p);
    LARGE_INTEGER due;
    due.QuadPart = -10'000;
    KeSetTimerEx(&p.timer, due, 1, &p.dpc);

    LARGE_INTEGER timeout;
    timeout.QuadPart = -10LL * 10'000'000;  // generous: only a hang fails
    EXPECT_EQ(KeWaitForSingleObject(&p.enough, Executive, KernelMode, FALSE, &timeout),
              STATUS_SUCCESS);
    EXPECT_TRUE(KeCancelTimer(&p.timer));
    SetTimeMode(TimeMode::Virtual);  // joins the threads after they ran what was queued
    const int dpcs = p.dpcs;
    const int works = p.works;
    EXPECT_GE(dpcs, 5);
    EXPECT_GE(works, 5);
    EXPECT_FALSE(p.wrongLevel);

    KeSetTimerEx(&p.timer, due, 1, &p.dpc);
    KeCancelTimer(&p.timer);
    EXPECT_EQ(p.dpcs, dpcs);  // nothing runs once the threads stopped
    EXPECT_FALSE(p.itemBusy);
    IoFreeWorkItem(p.item);
    Testing::EndKernelTest();
}

// A work item that waits for what a timer brings about, as a driver's stop waits for the transfers
// the bus retires frame by frame, and the switch back to virtual time asked for while it waits.
struct WaitOnTimer
{
    KTIMER timer;
    KDPC dpc;
    KEVENT fired;
    DEVICE_OBJECT device{};
    PIO_WORKITEM item = nullptr;
    std::atomic<NTSTATUS> waited{STATUS_PENDING};
};

void SetFired(PKDPC, PVOID context, PVOID, PVOID)
{
    KeSetEvent(&static_cast<WaitOnTimer*>(context)->fired, 0, FALSE);
}

void WaitForFired(PDEVICE_OBJECT, PVOID context)
{
    auto* w = static_cast<WaitOnTimer*>(context);
    LARGE_INTEGER timeout;
    timeout.QuadPart = -2LL * 10'000'000;  // 2 s: what the timer would bring in 50 ms
    w->waited = KeWaitForSingleObject(&w->fired, Executive, KernelMode, FALSE, &timeout);
}

// What was queued runs with the clock still going: the timer fires, the work item's wait ends
// with its event, and only then do the threads stop. Stopping the timer thread first left the
// wait to run out its time-out.
TEST(RealTime, AWorkItemQueuedWhenTheClockStopsStillSeesItsTimersFire)
{
    Testing::BeginKernelTest();
    SetTimeMode(TimeMode::Real);
    WaitOnTimer w;
    w.item = IoAllocateWorkItem(&w.device);
    ASSERT_NE(w.item, nullptr);
    KeInitializeEvent(&w.fired, NotificationEvent, FALSE);
    KeInitializeTimerEx(&w.timer, NotificationTimer);
    KeInitializeDpc(&w.dpc, SetFired, &w);
    LARGE_INTEGER due;
    due.QuadPart = -50 * 10'000LL;
    KeSetTimerEx(&w.timer, due, 0, &w.dpc);
    IoQueueWorkItem(w.item, WaitForFired, DelayedWorkQueue, &w);
    SetTimeMode(TimeMode::Virtual);
    EXPECT_EQ(w.waited.load(), STATUS_SUCCESS) << "the wait ran out: the timer never fired";
    KeCancelTimer(&w.timer);
    IoFreeWorkItem(w.item);
    Testing::EndKernelTest();
}

// A periodic timer's DPC that holds the timer thread up once by running long, and notes the clock
// each period.
struct LateTimer
{
    static constexpr size_t kPeriods = 40;
    static constexpr size_t kStalledAt = 5;
    KTIMER timer;
    KDPC dpc;
    KEVENT done;
    std::vector<ULONGLONG> seen;     // the clock in each DPC
    std::vector<ULONGLONG> firedAt;  // the time the DPC was given
};

void LateDpc(PKDPC, PVOID context, PVOID argument1, PVOID argument2)
{
    auto* t = static_cast<LateTimer*>(context);
    if (t->seen.size() == LateTimer::kPeriods) {
        return;
    }
    t->seen.push_back(KeQueryInterruptTime());
    LARGE_INTEGER fired;
    fired.u.LowPart = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(argument1));
    fired.u.HighPart = static_cast<LONG>(reinterpret_cast<ULONG_PTR>(argument2));
    LARGE_INTEGER system;
    KeQuerySystemTime(&system);
    t->firedAt.push_back(
        static_cast<ULONGLONG>(fired.QuadPart - (system.QuadPart - t->seen.back())));
    if (t->seen.size() == LateTimer::kStalledAt) {
        // On the processor all along: the routine's own time, which the clock does not slip.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    if (t->seen.size() == LateTimer::kPeriods) {
        KeSetEvent(&t->done, 0, FALSE);
    }
}

// 25 periods late after a routine that ran that long, the thread fires the periods it missed one
// by one, each DPC seeing the time its period was due; the clock other threads read never runs
// backwards.
TEST(RealTime, ALateTimerThreadFiresEachPeriodAtItsOwnTime)
{
    Testing::BeginKernelTest();
    SetTimeMode(TimeMode::Real);
    LateTimer t;
    t.seen.reserve(LateTimer::kPeriods);
    t.firedAt.reserve(LateTimer::kPeriods);
    KeInitializeEvent(&t.done, NotificationEvent, FALSE);
    KeInitializeTimerEx(&t.timer, NotificationTimer);
    KeInitializeDpc(&t.dpc, LateDpc, &t);
    LARGE_INTEGER due;
    due.QuadPart = -10'000;
    KeSetTimerEx(&t.timer, due, 1, &t.dpc);

    ULONGLONG last = 0;
    bool backwards = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (KeReadStateEvent(&t.done) == 0 && std::chrono::steady_clock::now() < giveUp) {
        const ULONGLONG now = KeQueryInterruptTime();
        backwards = backwards || now < last;
        last = now;
    }
    KeCancelTimer(&t.timer);
    SetTimeMode(TimeMode::Virtual);
    ASSERT_EQ(t.seen.size(), LateTimer::kPeriods);
    EXPECT_FALSE(backwards);
    for (size_t i = 1; i < t.seen.size(); ++i) {
        EXPECT_EQ(t.seen[i] - t.seen[i - 1], 10'000u) << "period " << i;
        EXPECT_EQ(t.firedAt[i], t.seen[i]) << "period " << i;
    }
    Testing::EndKernelTest();
}

// A periodic timer's DPC that notes the kernel's clock and the wall clock each period, and once
// either asks for the thread's next wake to be held up or is itself held off the processor.
struct StalledTimer
{
    static constexpr size_t kPeriods = 100;
    static constexpr size_t kStalledAfter = 5;
    bool inRoutine = false;  // held off inside the DPC rather than in the thread's wait
    KTIMER timer;
    KDPC dpc;
    KEVENT done;
    std::vector<ULONGLONG> seen;
    std::vector<std::chrono::steady_clock::time_point> wall;
};

void StalledDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* t = static_cast<StalledTimer*>(context);
    if (t->seen.size() == StalledTimer::kPeriods) {
        return;
    }
    t->seen.push_back(KeQueryInterruptTime());
    t->wall.push_back(std::chrono::steady_clock::now());
    if (t->seen.size() == StalledTimer::kStalledAfter) {
        if (t->inRoutine) {
            // Off the processor, as when the machine takes it away in the middle of a routine.
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        } else {
            StallTimerThreadOnce(std::chrono::milliseconds(25));
        }
    }
    if (t->seen.size() == StalledTimer::kPeriods) {
        KeSetEvent(&t->done, 0, FALSE);
    }
}

// Kept off the processor 25 periods while it waited, the thread does not race through them
// afterwards (a client answering each period would find them all gone): the clock slips by the
// delay and every period still comes at its own time on it. A wait in the meantime lasts its full
// time on the kernel's clock.
TEST(RealTime, AThreadHeldOffTheProcessorSlipsTheClockInsteadOfBurstingThroughPeriods)
{
    Testing::BeginKernelTest();
    SetTimeMode(TimeMode::Real);
    StalledTimer t;
    t.seen.reserve(StalledTimer::kPeriods);
    t.wall.reserve(StalledTimer::kPeriods);
    KeInitializeEvent(&t.done, NotificationEvent, FALSE);
    KeInitializeTimerEx(&t.timer, NotificationTimer);
    KeInitializeDpc(&t.dpc, StalledDpc, &t);
    LARGE_INTEGER due;
    due.QuadPart = -10'000;
    KeSetTimerEx(&t.timer, due, 1, &t.dpc);

    // 40 ms on the kernel's clock, across the stall.
    const auto waitFrom = std::chrono::steady_clock::now();
    LARGE_INTEGER interval;
    interval.QuadPart = -400'000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
    const auto waitTo = std::chrono::steady_clock::now();

    LARGE_INTEGER giveUp;
    giveUp.QuadPart = -100'000'000;  // 10 s
    KeWaitForSingleObject(&t.done, Executive, KernelMode, FALSE, &giveUp);
    KeCancelTimer(&t.timer);
    SetTimeMode(TimeMode::Virtual);
    ASSERT_EQ(t.seen.size(), StalledTimer::kPeriods);
    for (size_t i = 1; i < t.seen.size(); ++i) {
        EXPECT_EQ(t.seen[i] - t.seen[i - 1], 10'000u) << "period " << i;
    }
    // The hold comes at the thread's next wait, which a period still due after the asking one
    // may put off: it is the widest gap between periods.
    size_t after = 1;  // the first period after the stall
    for (size_t i = 1; i < t.wall.size(); ++i) {
        if (t.wall[i] - t.wall[i - 1] > t.wall[after] - t.wall[after - 1]) {
            after = i;
        }
    }
    EXPECT_GE(t.wall[after] - t.wall[after - 1], std::chrono::milliseconds(24));
    // Caught up, the kernel's clock would stand at the wall clock again by the last period (the
    // periods after the stall in a burst); slipped, it stays behind by the stall.
    const auto wallSpan = t.wall.back() - t.wall.front();
    const auto clockSpan = std::chrono::nanoseconds((t.seen.back() - t.seen.front()) * 100);
    EXPECT_GE(wallSpan - clockSpan, std::chrono::milliseconds(20));
    // The stall came within the wait unless this thread was itself held up for periods before
    // it began: then the wait has nothing to slip.
    if (t.wall[after - 1] > waitFrom && t.wall[after] < waitTo) {
        EXPECT_GE(waitTo - waitFrom, std::chrono::milliseconds(60));
    }
    Testing::EndKernelTest();
}

// Held off the processor for 25 periods in the middle of a DPC, the thread does not race through
// the periods either: a low-latency client held off by the same busy machine would find its
// halves gone when it comes back. The clock slips by the time the thread was away.
TEST(RealTime, AThreadHeldOffTheProcessorInARoutineSlipsTheClockToo)
{
    Testing::BeginKernelTest();
    SetTimeMode(TimeMode::Real);
    StalledTimer t;
    t.inRoutine = true;
    t.seen.reserve(StalledTimer::kPeriods);
    t.wall.reserve(StalledTimer::kPeriods);
    KeInitializeEvent(&t.done, NotificationEvent, FALSE);
    KeInitializeTimerEx(&t.timer, NotificationTimer);
    KeInitializeDpc(&t.dpc, StalledDpc, &t);
    LARGE_INTEGER due;
    due.QuadPart = -10'000;
    KeSetTimerEx(&t.timer, due, 1, &t.dpc);
    LARGE_INTEGER giveUp;
    giveUp.QuadPart = -100'000'000;  // 10 s
    KeWaitForSingleObject(&t.done, Executive, KernelMode, FALSE, &giveUp);
    KeCancelTimer(&t.timer);
    SetTimeMode(TimeMode::Virtual);
    ASSERT_EQ(t.seen.size(), StalledTimer::kPeriods);
    for (size_t i = 1; i < t.seen.size(); ++i) {
        EXPECT_EQ(t.seen[i] - t.seen[i - 1], 10'000u) << "period " << i;
    }
    // The period after the routine came 25 ms later on the wall clock, and no period came in a
    // burst after it: the clock stays behind the wall clock by the time the thread was away.
    const size_t after = StalledTimer::kStalledAfter;
    EXPECT_GE(t.wall[after] - t.wall[after - 1], std::chrono::milliseconds(24));
    const auto wallSpan = t.wall.back() - t.wall.front();
    const auto clockSpan = std::chrono::nanoseconds((t.seen.back() - t.seen.front()) * 100);
    EXPECT_GE(wallSpan - clockSpan, std::chrono::milliseconds(20));
    Testing::EndKernelTest();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kUnderSanitizers = true;
#else
constexpr bool kUnderSanitizers = false;
#endif
#else
constexpr bool kUnderSanitizers = false;
#endif

cpu_set_t ProcessorsOf(pthread_t thread)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    pthread_getaffinity_np(thread, sizeof set, &set);
    return set;
}

void SetNormal(pthread_t thread)
{
    sched_param param{};
    pthread_setschedparam(thread, SCHED_OTHER, &param);
}

bool SetFifo(pthread_t thread, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(thread, SCHED_FIFO, &param) == 0;
}

// A spin-wait on a mark whose holder it preempted, both on one processor at real-time priority,
// the waiter above.
struct PreemptedHolder
{
    LONG volatile mark = 0;
    std::atomic<bool> waiterSpinning{false};
    std::atomic<bool> waiterDone{false};
    std::atomic<bool> realTime{true};  // both threads got their real-time priority
    std::atomic<bool> pinned{false};   // the holder (and the waiter it starts) on one processor
    pthread_t waiter{};
    std::atomic<bool> waiterStarted{false};
};

void WaitForThePreemptedHolder(PreemptedHolder* p)
{
    p->waiter = pthread_self();
    p->waiterStarted = true;
    // Above the holder on its processor: from here the holder runs only when this thread sleeps.
    if (!SetFifo(pthread_self(), 20)) {
        p->realTime = false;
    }
    p->waiterSpinning = true;
    while (InterlockedExchange(&p->mark, 1) != 0) {
        YieldProcessor();
    }
    p->waiterDone = true;
}

void HoldTheMarkUntilTheWaiterSpins(PreemptedHolder* p, int processor)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    p->pinned = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
    if (!SetFifo(pthread_self(), 10)) {
        p->realTime = false;
    }
    InterlockedExchange(&p->mark, 1);
    // Started from here, the waiter shares this thread's processor and priority until it raises
    // itself.
    std::thread waiter(WaitForThePreemptedHolder, p);
    while (!p->waiterSpinning) {
        std::this_thread::yield();  // to the waiter, at this thread's priority until it rises
    }
    InterlockedExchange(&p->mark, 0);
    waiter.join();
}

// A spin-wait that pauses with YieldProcessor lets a holder it preempted on the same processor
// run and drop the mark; a plain pause would spin for ever, as a SCHED_FIFO yield hands the
// processor to nobody of lower priority. Where real-time priority is refused the two threads
// share the processor by time slices and the wait must end all the same.
TEST(RealTime, ASpinWaitLetsTheHolderItPreemptedOnItsProcessorFinish)
{
    const int processor = sched_getcpu();
    ASSERT_GE(processor, 0);
    PreemptedHolder p;
    std::thread holder(HoldTheMarkUntilTheWaiterSpins, &p, processor);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!p.waiterDone && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool finished = p.waiterDone;
    if (!finished) {
        // Spinning for ever above its holder: let the holder run so the threads can end.
        SetNormal(holder.native_handle());
        if (p.waiterStarted) {
            SetNormal(p.waiter);
        }
    }
    holder.join();
    // Apart, the two threads would not contend and the wait would end whatever the pause does.
    ASSERT_TRUE(p.pinned) << "the holder could not be tied to processor " << processor;
    EXPECT_TRUE(finished) << "the waiter still spun after 10 s"
                          << (p.realTime ? " above its holder" : " at normal priority");
}

void NoteProcessor(PKDPC, PVOID context, PVOID, PVOID)
{
    static_cast<std::atomic<int>*>(context)->store(sched_getcpu());
}

// In real mode the timer thread and a raised client share one processor, so that a pause the
// machine takes stops both; the client gets its own processors back when it returns to normal
// scheduling. Under the sanitizers, whose spin locks only yield, and where real-time priority is
// refused, each runs where it may.
TEST(RealTime, ARaisedClientSharesTheTimerThreadsProcessorUntilItReturns)
{
    const cpu_set_t before = ProcessorsOf(pthread_self());
    Testing::BeginKernelTest();
    SetTimeMode(TimeMode::Real);
    std::string why;
    const bool granted =
        RealTimeSchedulingRefusal().empty() && RaiseToRealTime(RealTimeRole::Client, &why);
    const int shared = RealTimeProcessor();
    const cpu_set_t raised = ProcessorsOf(pthread_self());
    std::atomic<int> dpcProcessor{-1};
    KDPC dpc;
    KeInitializeDpc(&dpc, NoteProcessor, &dpcProcessor);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dpcProcessor < 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ReturnToNormalScheduling();
    const cpu_set_t after = ProcessorsOf(pthread_self());
    SetTimeMode(TimeMode::Virtual);
    EXPECT_EQ(RealTimeProcessor(), -1);  // the timer thread gone
    Testing::EndKernelTest();

    EXPECT_TRUE(CPU_EQUAL(&after, &before));
    if (!granted || kUnderSanitizers || CPU_COUNT(&before) < 2) {
        EXPECT_EQ(shared, -1);
        EXPECT_TRUE(CPU_EQUAL(&raised, &before));
        return;
    }
    ASSERT_GE(shared, 0);
    EXPECT_TRUE(CPU_ISSET(shared, &before));
    EXPECT_EQ(CPU_COUNT(&raised), 1);
    EXPECT_TRUE(CPU_ISSET(shared, &raised));
    EXPECT_EQ(dpcProcessor.load(), shared);
}

// In the death test's child: drops what lets it raise priorities, switches to real time and
// exits 0 when both the layer's threads and a client thread were refused, with their reasons.
[[noreturn]] void RunRefused()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) == 0) {
        data[0].effective &= ~(1u << CAP_SYS_NICE);
        data[0].permitted &= ~(1u << CAP_SYS_NICE);
        data[0].inheritable &= ~(1u << CAP_SYS_NICE);
        syscall(SYS_capset, &header, data);
    }
    Testing::BeginKernelTest();
    SetTimeMode(TimeMode::Real);
    const std::string refusal = RealTimeSchedulingRefusal();
    std::string why;
    const bool raised = RaiseToRealTime(RealTimeRole::Client, &why);
    SetTimeMode(TimeMode::Virtual);
    Testing::EndKernelTest();
    std::fprintf(stderr, "refusal: %s; client: %s\n", refusal.c_str(), why.c_str());
    std::exit(!refusal.empty() && !raised && !why.empty() ? 0 : 1);
}

// Without CAP_SYS_NICE and with RLIMIT_RTPRIO 0 the scheduler refuses: the threads run at normal
// priority, the reason is kept for the host to tell, and a client thread's request fails alike.
TEST(RealTimeDeathTest, ARefusedRealTimePriorityIsToldWithItsReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunRefused(), ::testing::ExitedWithCode(0),
                "refusal: no CAP_SYS_NICE and RLIMIT_RTPRIO 0; client: no CAP_SYS_NICE and "
                "RLIMIT_RTPRIO 0");
}

}  // namespace
