// A key's values by folded name, for a key of many values: a lookup or an addition costs the
// same whatever the key holds, where a walk of its list costs a comparison per value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

namespace Platform::Registry {

class ValueIndex
{
public:
    // Keys of fewer values are walked: their index would cost more than it saves.
    static constexpr size_t kFrom = 16;
    static constexpr size_t kNone = ~size_t{0};

    // Slots come from memory: a key of many values has an index of megabytes, which a resource
    // of huge pages maps in a few faults rather than one per 4 KiB.
    explicit ValueIndex(std::pmr::memory_resource* memory) : slots_(memory) {}

    // The hash of a name as the index folds it. Keyed for the process, so that a file cannot be
    // made to put its names in one slot.
    static uint32_t Hash(std::u16string_view name);

    // The index of count values, nameAt(i) naming the i-th.
    template <typename NameAt>
    void Build(size_t count, NameAt nameAt)
    {
        slots_.assign(SlotsFor(count), 0);
        for (size_t i = 0; i < count; ++i) {
            Put(Hash(nameAt(i)), i);
        }
    }

    // The position of the value of that hash for which named(position) holds, or kNone. Slots
    // passed over are added to probes.
    template <typename Named>
    size_t Find(uint32_t hash, Named named, uint64_t* probes) const
    {
        if (slots_.empty()) {
            return kNone;
        }
        const size_t mask = slots_.size() - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const uint64_t entry = slots_[slot];
            if (entry == 0) {
                return kNone;
            }
            const size_t position = static_cast<uint32_t>(entry) - size_t{1};
            if (static_cast<uint32_t>(entry >> 32) == hash && named(position)) {
                return position;
            }
            ++*probes;
        }
    }

    // The value at position, just added, of a name Find did not find.
    void Add(uint32_t hash, size_t position);

private:
    // At most half full: probes end soon.
    static size_t SlotsFor(size_t count);
    void Put(uint32_t hash, size_t position);

    // The name's hash above its position + 1; 0 is a free slot. A key holds fewer values than 32
    // bits count (a file is at most 64 MiB), and growing reads no name again.
    std::pmr::vector<uint64_t> slots_;
};

}  // namespace Platform::Registry
