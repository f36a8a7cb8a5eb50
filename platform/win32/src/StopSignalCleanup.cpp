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
#include <mutex>

namespace {

constexpr size_t kSlots = 32;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A slot is read by the signal handler while another thread may be filling it: a sequence count,
// odd while the path is written, and the path's bytes as atomics. Each byte is stored with release
// and loaded with acquire, so a handler that saw a new byte also sees the count that says the slot
// changed; no fence is needed (ThreadSanitizer cannot follow fences).
struct Slot
{
    std::atomic<unsigned> writes{0};
    std::atomic<bool> used{false};
    std::atomic<char> path[sizeof(sockaddr_un::sun_path)] = {};
};

bool SamePath(const Slot& slot, const std::string& path)
{
    for (size_t index = 0; index < sizeof(Slot::path); ++index) {
        const char c = slot.path[index].load(std::memory_order_relaxed);
        if (c != (index < path.size() ? path[index] : '\0')) {
            return false;
        }
        if (c == '\0') {
            return true;
        }
    }
    return false;
}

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
        for (size_t index = 0; index < sizeof path; ++index) {
            path[index] = slot.path[index].load(std::memory_order_acquire);
        }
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
            slot.writes.fetch_add(1, std::memory_order_relaxed);
            for (size_t index = 0; index <= path.size(); ++index) {
                slot.path[index].store(path.c_str()[index], std::memory_order_release);
            }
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
        if (slot.used.load(std::memory_order_relaxed) && SamePath(slot, path)) {
            slot.used.store(false, std::memory_order_release);
        }
    }
}

}  // namespace Win32Internal
