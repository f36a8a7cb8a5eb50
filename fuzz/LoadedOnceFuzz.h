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

// What the loaded driver holds between inputs.
struct Baseline
{
    size_t poolBlocks = 0;
    uint64_t lastSequence = 0;  // of the blocks it holds
    size_t objects = 0;

    void Take()
    {
        const std::vector<Platform::Kernel::PoolBlock> pool = Platform::Kernel::OutstandingPool();
        poolBlocks = pool.size();
        lastSequence = 0;
        for (const Platform::Kernel::PoolBlock& block : pool) {
            lastSequence = std::max(lastSequence, block.sequence);
        }
        objects = Platform::Kernel::LiveObjectCount();
    }

    bool Holds() const
    {
        return Platform::Kernel::OutstandingPool().size() == poolBlocks &&
               Platform::Kernel::LiveObjectCount() == objects;
    }

    // Stops the run, naming the blocks an input left, when the pool or the kernel objects are not
    // back where they were.
    void Check() const
    {
        const std::vector<Platform::Kernel::PoolBlock> pool = Platform::Kernel::OutstandingPool();
        const size_t objectsNow = Platform::Kernel::LiveObjectCount();
        if (pool.size() == poolBlocks && objectsNow == objects) {
            return;
        }
        std::fprintf(stderr, "an input left %zd pool blocks and %zd kernel objects behind:\n",
                     static_cast<ptrdiff_t>(pool.size() - poolBlocks),
                     static_cast<ptrdiff_t>(objectsNow - objects));
        for (const Platform::Kernel::PoolBlock& block : pool) {
            if (block.sequence > lastSequence) {
                std::fprintf(stderr, "  %s\n", block.Describe().c_str());
            }
        }
        std::abort();
    }
};

}  // namespace FuzzSupport
