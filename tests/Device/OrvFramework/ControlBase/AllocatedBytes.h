#pragma once
// The bytes the heap handed out while a piece of work ran, counted by the address sanitizer's
// allocation hooks: the work's own blocks and every block its lists moved to as they grew. Where
// the work fills a list that moves to a block one element larger at each step, the bytes grow
// with the square of its length; counted at a size and at four times that size, linear work
// answers about four times as many bytes, such a list sixteen times as many.
//
// Only where the address sanitizer runs (the dev preset, which builds and runs these tests);
// elsewhere Available() is false and the tests that use it fail rather than pass unchecked.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_TEST_HEAP_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ORV_TEST_HEAP_HOOKS)
#define ORV_TEST_HEAP_HOOKS 1
#endif

#ifdef ORV_TEST_HEAP_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

namespace AllocatedBytes {

inline constexpr const char* kNeeds =
    "the heap's hooks need the address sanitizer: build these tests with the dev preset";

// Constant-initialised: the hooks may run before any constructor of this program.
inline std::atomic<uint64_t> handedOut{0};

#ifdef ORV_TEST_HEAP_HOOKS
inline void OnAllocate(const volatile void*, size_t size)
{
    handedOut.fetch_add(size, std::memory_order_relaxed);
}
inline void OnFree(const volatile void*) {}
#endif

// Installs the hooks on first use (they stay for the rest of the program).
inline bool Available()
{
#ifdef ORV_TEST_HEAP_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnAllocate, &OnFree);
    return installed;
#else
    return false;
#endif
}

// The bytes handed out while work() ran.
template <class Work>
uint64_t During(Work work)
{
    const uint64_t before = handedOut.load();
    work();
    return handedOut.load() - before;
}

// Runs grow(count), which answers the bytes handed out while a list grew to count elements, at
// 1000 and at 4000 elements, and expects the second no more than five times the first.
template <class Grow>
void ExpectLinearGrowth(Grow grow)
{
    constexpr uint32_t kSizes[] = {1000, 4000};
    uint64_t at[2] = {};
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(kSizes[row]);
        at[row] = grow(kSizes[row]);
        EXPECT_GT(at[row], 0u) << "the hooks counted nothing";
    }
    EXPECT_LE(at[1], 5 * at[0]) << "bytes handed out at " << kSizes[0] << ": " << at[0] << ", at "
                                << kSizes[1] << ": " << at[1];
}

}  // namespace AllocatedBytes
