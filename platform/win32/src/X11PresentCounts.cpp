/*
 * Process-wide counts of presented areas, their bytes and the bytes sent by socket, plus a
 * shared-memory switch: the back end adds counts and reads the switch, while tests read the counts
 * and set the switch.
 */
#include "X11PresentCounts.h"

#include <atomic>

#include "Win32Test/X11Present.h"

namespace {

std::atomic<uint64_t> areas{0};
std::atomic<uint64_t> pixelBytes{0};
std::atomic<uint64_t> socketBytes{0};
std::atomic<bool> sharedMemoryAllowed{true};

}  // namespace

namespace Win32Detail {

void CountPresentedArea(uint64_t bytes, bool throughSocket)
{
    areas.fetch_add(1, std::memory_order_relaxed);
    pixelBytes.fetch_add(bytes, std::memory_order_relaxed);
    if (throughSocket) {
        socketBytes.fetch_add(bytes, std::memory_order_relaxed);
    }
}

bool SharedMemoryPresentsAllowed()
{
    return sharedMemoryAllowed.load(std::memory_order_relaxed);
}

}  // namespace Win32Detail

namespace Win32Test {

PresentCounts GetPresentCounts()
{
    // Separate loads: a snapshot taken mid-present may count its area but not its bytes.
    return PresentCounts{areas.load(), pixelBytes.load(), socketBytes.load()};
}

void UseSharedMemoryPresents(bool use)
{
    sharedMemoryAllowed = use;
}

}  // namespace Win32Test
