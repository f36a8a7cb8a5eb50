#pragma once
// The buffer sizes a device allows, as the list the buffer-size panel offers: from the minimum
// up to the maximum, each entry twice the one before (doubling) or the step more (linear), the
// last entry the first that reaches the maximum. The list is never stored: entries and indices
// are worked out in closed form in 64 bits, so a range from the device costs the same whatever
// it holds, and a range whose 32-bit sequence would never reach its maximum is refused before
// it is used.

#include <cstdint>

namespace Orv {

class Variant;

struct BufferSizeList
{
    // The most entries a list may have; a longer one cannot be shown or scrolled usefully.
    static constexpr uint64_t kMostEntries = 65536;

    uint32_t minimum = 0;  // samples
    uint32_t maximum = 0;  // samples
    bool linear = false;   // false: doubling
    int32_t step = 0;      // samples; 0 in doubling mode

    // The list [minimum, maximum, step] of a device value: exactly three whole items and nothing
    // after them, step -1 for doubling or 0 and more for linear. A minimum equal to the maximum
    // is one entry in doubling mode whatever the step. False, with out untouched, for anything
    // else: not such a list, step below -1, minimum above maximum, a sequence that never reaches
    // the maximum in 32 bits (linear step 0, doubling from 0, a sum or product wrapping past
    // 2^32), or more than kMostEntries entries.
    static bool FromRange(const Variant& range, BufferSizeList& out);
    // The same checks for the three numbers.
    static bool FromValues(uint32_t minimum, uint32_t maximum, int32_t step, BufferSizeList& out);
    // The three numbers of a range value, with only its shape checked: a list of exactly three
    // whole items, step -1 or more, minimum not above maximum. False otherwise.
    static bool ReadRange(const Variant& range, uint32_t& minimum, uint32_t& maximum,
                          int32_t& step);

    // The number of entries: 1 when minimum >= maximum.
    uint32_t Count() const;
    // The size of entry index; any index at or beyond the last entry gives the maximum, and a
    // list without entries beyond the first gives the minimum.
    uint32_t SizeFromIndex(uint64_t index) const;
    // The entry for a size: the first whose size is at least the size, the last for a size at or
    // above the maximum, 0 for a size at or below the minimum.
    uint32_t IndexFromSize(uint32_t size) const;
    // The entry an index stands for: an index past the end becomes the last.
    uint32_t Normalise(uint64_t index) const { return IndexFromSize(SizeFromIndex(index)); }

    bool operator==(const BufferSizeList&) const = default;
};

}  // namespace Orv
