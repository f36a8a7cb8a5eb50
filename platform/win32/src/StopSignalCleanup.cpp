// The published windows' sockets go with a process that ends normally (their owner unlinks them
// at exit); Ctrl-C or a kill would leave them behind, stale. The handler may only use what is
// safe in a signal: the paths are kept in fixed slots, written before they are marked in use.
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
    std::atomic<bool> used{false};
    char path[sizeof(sockaddr_un::sun_path)] = {};
};

Slot slots[kSlots];

void RemoveAndEnd(int signal)
{
    const int saved = errno;
    for (Slot& slot : slots) {
        if (slot.used.load(std::memory_order_acquire)) {
            unlink(slot.path);
        }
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
    static std::mutex lock;
    static std::once_flag installed;
    std::lock_guard guard(lock);
    for (Slot& slot : slots) {
        if (!slot.used.load(std::memory_order_relaxed)) {
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.used.store(true, std::memory_order_release);
            std::call_once(installed, InstallOverDefaults);
            return;
        }
    }
}

}  // namespace Win32Internal
