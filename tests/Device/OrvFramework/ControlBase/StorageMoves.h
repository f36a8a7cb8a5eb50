#pragma once
// The elements a list carried to new storage while it grew one element at a time: whenever the
// address of its first element moves, every element already in it moved with it. Counted at a
// size and at four times that size, a list that grows in steps proportional to its length carries
// about four times as many; one that moves at every step carries sixteen times as many.

#include <gtest/gtest.h>

#include <cstdint>

namespace StorageMoves {

// add(index) appends element `index`; first() is the address of element 0 afterwards.
template <class Add, class First>
uint64_t CarriedWhileGrowing(uint32_t count, Add add, First first)
{
    uint64_t carried = 0;
    const void* at = nullptr;
    for (uint32_t index = 0; index < count; ++index) {
        add(index);
        const void* now = first();
        if (index > 0 && now != at) {
            carried += index;
        }
        at = now;
    }
    return carried;
}

// Grows a fresh list to 1000 and to 4000 elements through grow(count), which answers the
// elements carried, and expects both runs linear in their length.
template <class Grow>
void ExpectLinearGrowth(Grow grow)
{
    constexpr uint32_t kSizes[] = {1000, 4000};
    uint64_t at[2] = {};
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(kSizes[row]);
        at[row] = grow(kSizes[row]);
        EXPECT_LE(at[row], 2ull * kSizes[row]) << "elements carried while adding";
    }
    EXPECT_LE(at[1], 5 * at[0] + 2ull * kSizes[1])
        << "carried at " << kSizes[0] << ": " << at[0] << ", at " << kSizes[1] << ": " << at[1];
}

}  // namespace StorageMoves
