// The published windows' sockets go with a process that ends normally (their owner unlinks them
// at exit); Ctrl-C or a kill would leave them behind, stale. The handler may only use what is
// safe in a signal: the paths are kept in fixed slots, each with a count that is odd while its
// path is being written, so the handler copies a path and uses it only when the count did not
// move meanwhile. A path its owner removed is forgotten: its slot serves again, and a signal
// later never removes a file another process has made under that name since.
#include "StopSignalCleanup.h"

#include <signal.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kSlots = 32;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Slot
{
    std::atomic<unsigned> writes{0};  // odd while the path is being written
    std::atomic<bool> used{false};
    char path[sizeof(sockaddr_un::sun_path)] = {};
};

Slot slots[kSlots];
std::mutex slotsLock;

void RemoveAndEnd(int signal)
{
    const int saved = errno;
    for (Slot& slot : slots) {
        const unsigned before = slot.writes.load(std::memory_order_acquire);
        if ((before & 1) != 0 || !slot.used.load(std::memory_order_acquire)) {
            continue;
        }
        char path[sizeof(Slot::path)];
        std::memcpy(path, slot.path, sizeof path);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.writes.load(std::memory_order_relaxed) != before ||
            !slot.used.load(std::memory_order_relaxed)) {
            continue;  // forgotten or taken for another path while copied
        }
        path[sizeof path - 1] = '\0';
        unlink(path);
    }
    errno = saved;
    // SA_RESETHAND put the default action back; the signal, blocked while this runs, ends the
    // process once the handler returns, with the status a caller waiting for it expects.
    raise(signal);
}

void InstallOverDefaults()
{
    for (const int signal : kStopSignals) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction cleanup = {};
        cleanup.sa_handler = RemoveAndEnd;
        sigemptyset(&cleanup.sa_mask);
        cleanup.sa_flags = SA_RESETHAND | SA_RESTART;
        sigaction(signal, &cleanup, nullptr);
    }
}

}  // namespace

namespace Win32Internal {

void RemoveOnStopSignal(const std::string& path)
{
    if (path.empty() || path.size() >= sizeof(Slot::path)) {
        return;
    }
    static std::once_flag installed;
    std::lock_guard guard(slotsLock);
    for (Slot& slot : slots) {
        if (!slot.used.load(std::memory_order_relaxed)) {
            slot.writes.fetch_add(1, std::memory_order_acq_rel);
            std::atomic_thread_fence(std::memory_order_release);
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.writes.fetch_add(1, std::memory_order_release);
            slot.used.store(true, std::memory_order_release);
            std::call_once(installed, InstallOverDefaults);
            return;
        }
    }
}

void ForgetOnStopSignal(const std::string& path)
{
    std::lock_guard guard(slotsLock);
    for (Slot& slot : slots) {
        if (slot.used.load(std::memory_order_relaxed) &&
            std::strncmp(slot.path, path.c_str(), sizeof(Slot::path)) == 0) {
            slot.used.store(false, std::memory_order_release);
        }
    }
}

}  // namespace Win32Internal
