/*
 * Writes the monotonic clock, in nanoseconds, to the file the first-frame variable names, once per
 * process.
 */
#include "FirstFrameRecord.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "Win32Test/FirstFrame.h"

namespace Win32Internal {

void RecordFirstPresentedFrame()
{
    static std::atomic<bool> recorded{false};
    // The exchange lets only the first caller on any thread go on; later calls return even when no
    // file was written.
    if (recorded.exchange(true)) {
        return;
    }
    const char* path = std::getenv(Win32Test::kFirstFrameFileVariable);
    if (path == nullptr || *path == '\0') {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nanoseconds = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    if (FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%lld\n", nanoseconds);
        std::fclose(file);
    }
}

}  // namespace Win32Internal
