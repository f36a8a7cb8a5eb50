#include "Interrupt.h"

#include <signal.h>

#include <atomic>

namespace Host {
namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnInterrupt(int)
{
    g_interrupted.store(true, std::memory_order_relaxed);
}

}  // namespace

void CatchInterrupt()
{
    struct sigaction before = {};
    if (sigaction(SIGINT, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction caught = {};
    caught.sa_handler = OnInterrupt;
    sigemptyset(&caught.sa_mask);
    // Restarted calls: the threads of the kernel layer wait in ordinary calls. Reset: the
    // second Ctrl-C is the default's.
    caught.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &caught, nullptr);
}

bool Interrupted()
{
    return g_interrupted.load(std::memory_order_relaxed);
}

void Interrupt()
{
    g_interrupted.store(true, std::memory_order_relaxed);
}

void ClearInterrupt()
{
    g_interrupted.store(false, std::memory_order_relaxed);
}

}  // namespace Host
