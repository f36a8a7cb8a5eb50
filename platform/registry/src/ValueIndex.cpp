#include "ValueIndex.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <exception>
#include <random>

#include "Registry/RegistryTypes.h"

namespace Platform::Registry {
namespace {

// The process's key for the hash of value names.
uint64_t HashKey()
{
    static const uint64_t key = [] {
        uint64_t drawn = 0;
        try {
            std::random_device device;
            drawn = uint64_t{device()} << 32 ^ device();
        } catch (const std::exception&) {
            // No source of randomness: the clock still differs from one start to the next.
            drawn =
                static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        }
        return drawn;
    }();
    return key;
}

}  // namespace

// FNV-1a over the folded units, keyed, then mixed: the slot is taken from the low bits, which the
// multiplications fill only from the low bits of what came before.
uint32_t ValueIndex::Hash(std::u16string_view name)
{
    uint64_t hash = 14695981039346656037ull ^ HashKey();
    for (const char16_t c : name) {
        hash = (hash ^ FoldChar(c)) * 1099511628211ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return static_cast<uint32_t>(hash);
}

size_t ValueIndex::SlotsFor(size_t count)
{
    return std::bit_ceil(std::max<size_t>(count, kFrom) * 4);
}

void ValueIndex::Put(uint32_t hash, size_t position)
{
    const size_t mask = slots_.size() - 1;
    size_t slot = hash & mask;
    while (slots_[slot] != 0) {
        slot = (slot + 1) & mask;
    }
    slots_[slot] = uint64_t{hash} << 32 | (position + 1);
}

void ValueIndex::Add(uint32_t hash, size_t position)
{
    if ((position + 1) * 2 > slots_.size()) {
        std::pmr::vector<uint64_t> old(SlotsFor(position + 1), 0, slots_.get_allocator());
        old.swap(slots_);
        for (const uint64_t entry : old) {
            if (entry != 0) {
                Put(static_cast<uint32_t>(entry >> 32), static_cast<uint32_t>(entry) - size_t{1});
            }
        }
    }
    Put(hash, position);
}

}  // namespace Platform::Registry
