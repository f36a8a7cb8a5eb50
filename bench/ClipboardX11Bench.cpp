// The clipboard service's cache on an X display of its own: GetData while the system clipboard
// is unchanged, against a fresh read of another client's text (its owner change, the conversion
// and the reply), as a ratio in one run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <windows.h>

#include "Application/FrameworkApp.h"
#include "OtherXClient.h"
#include "System/ClipBoard.h"
#include "Win32Test/Windowing.h"
#include "XvfbServer.h"

namespace {

struct Rig
{
    Rig()
    {
        if (!server.Start(&failure, "640x480x24")) {
            return;
        }
        if (!Win32Test::UseDisplay(server.Name().c_str())) {
            failure = "the display did not open";
            return;
        }
        other = std::make_unique<OtherXClient>(server.Name());
        clipboard = Orv::LClipboard::Create();
    }
    ~Rig()
    {
        clipboard = nullptr;
        other.reset();
    }

    XvfbServer server;
    std::string failure;
    std::unique_ptr<OtherXClient> other;
    Orv::RCPtr<Orv::LClipboard> clipboard;
};

std::unique_ptr<Rig> theRig;

void UnchangedAgainstFreshRead(benchmark::State& state)
{
    if (!theRig) {
        theRig = std::make_unique<Rig>();
    }
    Rig& rig = *theRig;
    if (!rig.failure.empty()) {
        state.SkipWithError(rig.failure.c_str());
        return;
    }
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC";
    // Fresh: the other client copies again, and the next GetData reads it from there.
    constexpr int kFreshRuns = 20;
    double fresh = 0.0;
    for (int run = 0; run < kFreshRuns; ++run) {
        rig.other->Own(text);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(rig.clipboard->GetData());
        fresh += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    fresh /= kFreshRuns;
    if (!rig.clipboard->GetData()) {
        state.SkipWithError("the other client's text did not come");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    int64_t runs = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.clipboard->GetData());
        ++runs;
    }
    const double unchanged =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(runs);
    state.counters["fresh_us"] = fresh * 1e6;
    state.counters["unchanged_us"] = unchanged * 1e6;
    state.counters["ratio_to_fresh_read"] = unchanged / fresh;
}
BENCHMARK(UnchangedAgainstFreshRead)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    theRig.reset();  // the other client, then the server, stopped by its pid
    benchmark::Shutdown();
    return 0;
}
