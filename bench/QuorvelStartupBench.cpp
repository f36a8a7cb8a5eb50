// Cold start of Quorvel on an X display of the benchmark's own (Xvfb, -displayfd, stopped by its
// pid): a new process with a warm file cache and the simulated device, from its spawn to its
// first painted frame (the X11 layer's first-frame record: the first present after the main
// window's first WM_PAINT), median of 10 runs; against the same for a bare program of the same
// layers that paints one frame in a window of the same size, stated as their ratio in the same
// run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Win32Test/FirstFrame.h"
#include "XvfbServer.h"

extern char** environ;

namespace {

constexpr int kRuns = 10;

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Milliseconds from the spawn to the first presented frame; -1 when none came within 30 s.
double TimeToFirstFrame(const char* program, const std::filesystem::path& record)
{
    std::filesystem::remove(record);
    char* argv[] = {const_cast<char*>(program), nullptr};
    // Its reports go nowhere: the time is what counts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const long long start = MonotonicNs();
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    double elapsed = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream file(record);
        long long presented = 0;
        if (file >> presented) {
            elapsed = static_cast<double>(presented - start) / 1e6;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return elapsed;
}

double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const size_t middle = samples.size() / 2;
    return samples.size() % 2 == 1 ? samples[middle]
                                   : (samples[middle - 1] + samples[middle]) / 2.0;
}

void BM_QuorvelColdStartToFirstFrame(benchmark::State& state)
{
    XvfbServer server;
    std::string why;
    if (!server.Start(&why, "1024x768x24")) {
        state.SkipWithError(("no X server: " + why).c_str());
        return;
    }
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("quorvel-startup-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "C");
    const std::filesystem::path record = root / "first-frame";
    setenv("QUORVEL_ROOT", root.c_str(), 1);
    setenv("DISPLAY", server.Name().c_str(), 1);
    unsetenv("QUORVEL_HEADLESS");
    setenv("QUORVEL_TEST_DEVICE", "Desk", 1);
    setenv(Win32Test::kFirstFrameFileVariable, record.c_str(), 1);

    std::vector<double> quorvel;
    std::vector<double> bare;
    for (auto _ : state) {
        // Once each to warm the file cache, then the runs that count.
        TimeToFirstFrame(QUORVEL_PROBE_FILE, record);
        TimeToFirstFrame(BARE_FRAME_FILE, record);
        for (int run = 0; run < kRuns; ++run) {
            quorvel.push_back(TimeToFirstFrame(QUORVEL_PROBE_FILE, record));
            bare.push_back(TimeToFirstFrame(BARE_FRAME_FILE, record));
        }
        state.SetIterationTime(Median(quorvel) / 1000.0);
    }
    const bool complete =
        std::none_of(quorvel.begin(), quorvel.end(), [](double t) { return t < 0; }) &&
        std::none_of(bare.begin(), bare.end(), [](double t) { return t < 0; });
    if (!complete) {
        state.SkipWithError("a start presented no frame within 30 s");
    } else {
        state.counters["quorvel_median_ms"] = Median(quorvel);
        state.counters["bare_median_ms"] = Median(bare);
        state.counters["ratio_to_bare"] = Median(quorvel) / Median(bare);
        state.counters["quorvel_max_ms"] = *std::max_element(quorvel.begin(), quorvel.end());
    }
    unsetenv(Win32Test::kFirstFrameFileVariable);
    unsetenv("QUORVEL_TEST_DEVICE");
    unsetenv("QUORVEL_ROOT");
    std::filesystem::remove_all(root);
}

BENCHMARK(BM_QuorvelColdStartToFirstFrame)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
