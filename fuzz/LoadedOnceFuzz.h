// For targets that load a driver once per process and check after every input that the pool and
// the kernel objects are back where they were.
//
// libFuzzer's own leak pass runs every input that allocates more host memory than it frees a
// second time and then walks the whole heap. With a driver loaded once, that is most inputs that
// open something: the kernel stand-ins' bookkeeping grows (a lock met for the first time, a
// handle opened anew) without leaking, and the passes took most of a run's time while finding
// nothing the pool check misses. So it is off unless the command line asks for it; the
// LeakSanitizer pass when the process ends still runs.
#pragma once

#include <KernelHostApi.h>
#include <KernelTestApi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace FuzzSupport {

inline void LeakPassOffUnlessAsked(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], "-detect_leaks=", 14) == 0) {
            return;
        }
    }
    static std::vector<char*> args;
    static char flag[] = "-detect_leaks=0";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + (*argc > 0 ? 1 : 0), flag);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
}

// What the loaded driver holds between inputs: its pool blocks by kind (tag, size, contiguous),
// so that an input that freed one block and left another of a different kind behind does not
// pass for one that left the pool as it was; and every block made since, which must be gone
// unless the harness made it while renewing what it holds (Renew: a handle opened again holds
// new blocks of the kinds of the old ones). Kinds alone would let a leak pass that an input
// paired with a baseline block it freed of the same kind.
struct Baseline
{
    using Kind = std::tuple<ULONG, size_t, bool>;

    std::map<Kind, size_t> blocks;
    uint64_t lastSequence = 0;   // allocations up to this one are the baseline's to keep or free
    std::set<uint64_t> renewed;  // blocks Renew made since
    size_t objects = 0;

    static std::map<Kind, size_t> Kinds(const std::vector<Platform::Kernel::PoolBlock>& pool)
    {
        std::map<Kind, size_t> kinds;
        for (const Platform::Kernel::PoolBlock& block : pool) {
            ++kinds[Kind{block.tag, block.size, block.contiguous}];
        }
        return kinds;
    }

    void Take()
    {
        blocks = Kinds(Platform::Kernel::OutstandingPool());
        lastSequence = Platform::Kernel::AllocationCount();
        renewed.clear();
        objects = Platform::Kernel::LiveObjectCount();
    }

    // Runs the harness's renewal of something the baseline holds; the blocks it made and kept
    // take the place of those it freed.
    template <typename Renewal>
    void Renew(Renewal&& renewal)
    {
        const uint64_t before = Platform::Kernel::AllocationCount();
        renewal();
        for (const Platform::Kernel::PoolBlock& block : Platform::Kernel::OutstandingPool()) {
            if (block.sequence > before) {
                renewed.insert(block.sequence);
            }
        }
    }

    // Made since the baseline, and not by a renewal.
    bool LeftByInput(const Platform::Kernel::PoolBlock& block) const
    {
        return block.sequence > lastSequence && !renewed.contains(block.sequence);
    }

    bool Holds() const
    {
        const std::vector<Platform::Kernel::PoolBlock> pool = Platform::Kernel::OutstandingPool();
        return Platform::Kernel::LiveObjectCount() == objects && Kinds(pool) == blocks &&
               std::none_of(
                   pool.begin(), pool.end(),
                   [this](const Platform::Kernel::PoolBlock& block) { return LeftByInput(block); });
    }

    // Stops the run, naming the blocks an input left and the kinds it took away, when the pool or
    // the kernel objects are not back where they were. Once they are, what is held now is the
    // baseline of the next input.
    void Check()
    {
        if (Holds()) {
            Take();
            return;
        }
        const std::vector<Platform::Kernel::PoolBlock> pool = Platform::Kernel::OutstandingPool();
        const std::map<Kind, size_t> now = Kinds(pool);
        const size_t objectsNow = Platform::Kernel::LiveObjectCount();
        std::fprintf(stderr, "an input left %zd pool blocks and %zd kernel objects behind:\n",
                     static_cast<ptrdiff_t>(pool.size()) - static_cast<ptrdiff_t>(Count(blocks)),
                     static_cast<ptrdiff_t>(objectsNow) - static_cast<ptrdiff_t>(objects));
        for (const Platform::Kernel::PoolBlock& block : pool) {
            const auto held = blocks.find(Kind{block.tag, block.size, block.contiguous});
            if (LeftByInput(block) || held == blocks.end()) {
                std::fprintf(stderr, "  %s\n", block.Describe().c_str());
            }
        }
        for (const auto& [kind, count] : blocks) {
            const auto left = now.find(kind);
            const size_t there = left == now.end() ? 0 : left->second;
            if (there < count) {
                const ULONG tag = std::get<0>(kind);
                std::fprintf(stderr, "  gone: %zu of tag '%c%c%c%c', %zu bytes\n", count - there,
                             static_cast<char>(tag & 0xFF), static_cast<char>((tag >> 8) & 0xFF),
                             static_cast<char>((tag >> 16) & 0xFF),
                             static_cast<char>((tag >> 24) & 0xFF), std::get<1>(kind));
            }
        }
        std::abort();
    }

    static size_t Count(const std::map<Kind, size_t>& kinds)
    {
        size_t count = 0;
        for (const auto& entry : kinds) {
            count += entry.second;
        }
        return count;
    }
};

}  // namespace FuzzSupport
