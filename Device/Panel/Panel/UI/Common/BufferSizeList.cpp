#include "UI/Common/BufferSizeList.h"

#include <bit>

#include "UI/Common/WholeListItems.h"
#include "Utilities/Storage/Variant.h"

namespace Orv {

namespace {

constexpr uint64_t kLargest32 = UINT32_MAX;

// Steps from the minimum until a value reaches the target (above the minimum); the caller has
// checked that the step moves.
uint64_t StepsToReach(const BufferSizeList& list, uint64_t target)
{
    const uint64_t distance = target - list.minimum;
    if (list.linear) {
        const uint64_t step = static_cast<uint64_t>(list.step);
        return (distance + step - 1) / step;
    }
    // The smallest k with minimum * 2^k >= target, that is 2^k >= ceil(target / minimum).
    const uint64_t factor = (target + list.minimum - 1) / list.minimum;
    return static_cast<uint64_t>(std::bit_width(factor - 1));
}

// The entry's value before it is clamped to the maximum, in 64 bits.
uint64_t Unclamped(const BufferSizeList& list, uint64_t index)
{
    if (list.linear) {
        return list.minimum + index * static_cast<uint64_t>(list.step);
    }
    return index >= 33 ? kLargest32 + 1 : uint64_t{list.minimum} << index;
}

}  // namespace

bool BufferSizeList::FromValues(uint32_t low, uint32_t high, int32_t stepValue, BufferSizeList& out)
{
    if (stepValue < -1 || low > high) {
        return false;
    }
    BufferSizeList list;
    list.minimum = low;
    list.maximum = high;
    if (low == high) {
        out = list;  // one entry, doubling whatever the step
        return true;
    }
    list.linear = stepValue >= 0;
    list.step = list.linear ? stepValue : 0;
    if ((list.linear && list.step == 0) || (!list.linear && low == 0)) {
        return false;  // the sequence never moves
    }
    const uint64_t steps = StepsToReach(list, high);
    // The entry that reaches the maximum must itself fit in 32 bits: a sum or a doubling that
    // wraps starts again below the maximum.
    if (steps + 1 > kMostEntries || Unclamped(list, steps) > kLargest32) {
        return false;
    }
    out = list;
    return true;
}

bool BufferSizeList::ReadRange(const Variant& range, uint32_t& low, uint32_t& high,
                               int32_t& stepValue)
{
    Variant items[3];
    if (range.GetType() != kVariantList || range.GetSize() <= 4 ||
        !ReadWholeListItems(range, items, 3)) {
        return false;
    }
    const uint32_t first = static_cast<uint32_t>(items[0].GetInt32());
    const uint32_t last = static_cast<uint32_t>(items[1].GetInt32());
    const int32_t third = items[2].GetInt32();
    if (third < -1 || first > last) {
        return false;
    }
    low = first;
    high = last;
    stepValue = third;
    return true;
}

bool BufferSizeList::FromRange(const Variant& range, BufferSizeList& out)
{
    uint32_t low = 0;
    uint32_t high = 0;
    int32_t stepValue = 0;
    return ReadRange(range, low, high, stepValue) && FromValues(low, high, stepValue, out);
}

uint32_t BufferSizeList::Count() const
{
    if (minimum >= maximum) {
        return 1;
    }
    return static_cast<uint32_t>(StepsToReach(*this, maximum) + 1);
}

uint32_t BufferSizeList::SizeFromIndex(uint64_t index) const
{
    if (minimum >= maximum) {
        return minimum;
    }
    if (index >= Count() - 1) {
        return maximum;
    }
    return static_cast<uint32_t>(Unclamped(*this, index));  // below the maximum here
}

uint32_t BufferSizeList::IndexFromSize(uint32_t size) const
{
    if (minimum >= maximum) {
        return 0;
    }
    const uint32_t target = size < maximum ? size : maximum;
    if (target <= minimum) {
        return 0;
    }
    return static_cast<uint32_t>(StepsToReach(*this, target));
}

}  // namespace Orv
