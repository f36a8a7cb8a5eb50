// Real-time scheduling for the threads that stand in for interrupts, DPCs and a streaming
// client: on Windows nothing at normal priority delays a DPC, and a busy Linux machine delays a
// normal thread by tens of milliseconds. SCHED_FIFO when the scheduler grants it (CAP_SYS_NICE,
// or within RLIMIT_RTPRIO); normal priority otherwise, with the reason kept for the host to tell.
//
// Granted, the timer thread and a raised client share one processor. A virtual machine's host
// takes a processor away for milliseconds at a time even when the machine is idle (seen: 5 to
// 30 ms, where a low-latency client's halves last 1.3 ms). The timer thread slips its clock by
// the time it is held off, as the hardware it stands for did not run; a client held off alone
// while the timer runs on another processor misses its periods for a pause that real hardware
// and a real client never share. On one processor a pause stops both, and the DPC that signals
// the client wakes it where it is rather than through a sleeping processor. The work-queue
// threads stay free: the client may wait for them. Every wait in the driver and this layer
// sleeps or blocks rather than spins, so the client holding a lock the timer thread wants
// cannot stall the processor. Not under the sanitizers: their own spin locks only yield, and a
// yield never hands the processor to a lower priority.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "DispatcherState.h"

namespace Platform::Kernel {
namespace {

// The timer thread (interrupts and DPCs) above the client, the client above the work queues.
// Well below the kernel's own threads (99), above every normal thread.
constexpr int kTimerPriority = 40;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kShareTimerProcessor = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kShareTimerProcessor = false;
#else
constexpr bool kShareTimerProcessor = true;
#endif
#else
constexpr bool kShareTimerProcessor = true;
#endif

// The processor the timer thread was tied to; -1 when it was not.
std::atomic<int> timerProcessor{-1};

// A raised client's processors before it was tied, for its return to normal scheduling.
thread_local bool clientTied = false;
thread_local cpu_set_t clientProcessors;

int Offset(RealTimeRole role)
{
    switch (role) {
        case RealTimeRole::Timer:
            return 0;
        case RealTimeRole::Client:
            return 1;
        case RealTimeRole::CriticalWork:
            return 2;
        case RealTimeRole::DelayedWork:
            return 3;
    }
    return 3;
}

// The timer thread tied to the processor the caller runs on, when the thread may run there, else
// to the last it may run on.
void TieTimerThread(pthread_t thread)
{
    timerProcessor = -1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (!kShareTimerProcessor || pthread_getaffinity_np(thread, sizeof allowed, &allowed) != 0 ||
        CPU_COUNT(&allowed) < 2) {
        return;
    }
    int processor = sched_getcpu();
    if (processor < 0 || processor >= CPU_SETSIZE || !CPU_ISSET(processor, &allowed)) {
        processor = -1;
        for (int each = 0; each < CPU_SETSIZE; ++each) {
            if (CPU_ISSET(each, &allowed)) {
                processor = each;
            }
        }
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    if (pthread_setaffinity_np(thread, sizeof one, &one) == 0) {
        timerProcessor = processor;
    }
}

// The calling client onto the timer thread's processor, its own processors kept.
void TieClientToTimer()
{
    const int processor = timerProcessor;
    if (clientTied || processor < 0 ||
        pthread_getaffinity_np(pthread_self(), sizeof clientProcessors, &clientProcessors) != 0 ||
        !CPU_ISSET(processor, &clientProcessors)) {
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    clientTied = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

}  // namespace

bool RequestRealTimePriority(pthread_t thread, RealTimeRole role, std::string* why)
{
    sched_param param{};
    param.sched_priority = kTimerPriority - Offset(role);
    int error = pthread_setschedparam(thread, SCHED_FIFO, &param);
    rlimit limit{};
    if (error == EPERM && getrlimit(RLIMIT_RTPRIO, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= 1 &&
        static_cast<int>(limit.rlim_cur) < param.sched_priority) {
        // Without CAP_SYS_NICE the limit is the ceiling: the order is kept as far as it allows.
        param.sched_priority = std::max(1, static_cast<int>(limit.rlim_cur) - Offset(role));
        error = pthread_setschedparam(thread, SCHED_FIFO, &param);
    }
    if (role == RealTimeRole::Timer) {
        if (error == 0) {
            TieTimerThread(thread);
        } else {
            timerProcessor = -1;
        }
    }
    if (error == 0) {
        return true;
    }
    if (why != nullptr) {
        *why = error == EPERM
                   ? "no CAP_SYS_NICE and RLIMIT_RTPRIO " +
                         (getrlimit(RLIMIT_RTPRIO, &limit) == 0
                              ? (limit.rlim_cur == RLIM_INFINITY ? std::string("unlimited")
                                                                 : std::to_string(limit.rlim_cur))
                              : std::string("unknown"))
                   : std::string(std::strerror(error));
    }
    return false;
}

void ReturnToNormalPriority(pthread_t thread)
{
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(thread, SCHED_OTHER, &param);
}

bool RaiseToRealTime(RealTimeRole role, std::string* why)
{
    if (!RequestRealTimePriority(pthread_self(), role, why)) {
        return false;
    }
    if (role == RealTimeRole::Client) {
        TieClientToTimer();
    }
    return true;
}

void ReturnToNormalScheduling()
{
    ReturnToNormalPriority(pthread_self());
    if (clientTied) {
        clientTied = false;
        pthread_setaffinity_np(pthread_self(), sizeof clientProcessors, &clientProcessors);
    }
}

int RealTimeProcessor()
{
    return timerProcessor;
}

void ForgetTimerProcessor()
{
    timerProcessor = -1;
}

std::string RealTimeSchedulingRefusal()
{
    Internal::Dispatcher& d = Internal::TheDispatcher();
    std::lock_guard lock(d.mutex);
    return d.realTimeRefusal;
}

}  // namespace Platform::Kernel
