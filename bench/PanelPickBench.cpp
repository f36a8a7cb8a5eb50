// A sample rate picked in the control panel through XTest, to the driver's confirmation shown in
// the panel: quorvel-host serve (the driver in real time) and quorvel-panel-run on an X display
// of the benchmark's own (Xvfb, -displayfd, stopped by its pid). Each iteration picks 48000 or
// 96000 Hz in turn, from the release of the button that takes the row to the first idle pass
// whose panel shows the rate the driver confirmed (stamped by the panel's UI thread as it
// publishes its view; the pointer stays still meanwhile, so nothing but the panel's own loop
// brings that pass round). Against the 33.3 ms frames of a 30 Hz display: "frames" is the mean
// in frames, "slowest_frames" the slowest pick's, "within_one_frame" and "within_two_frames" 1
// when the slowest pick kept to one or two frames.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ProbeProcess.h"
#include "XvfbServer.h"

namespace {

constexpr double kFrameMs = 1000.0 / 30.0;

struct Session
{
    std::filesystem::path root;
    XvfbServer xvfb;
    std::unique_ptr<ProbeProcess> host;
    std::unique_ptr<ProbeProcess> panel;
    std::string failure;

    Session()
    {
        char pattern[] = "/tmp/quorvel-pick-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            failure = "no folder";
            return;
        }
        root = pattern;
        setenv("QUORVEL_ROOT", root.c_str(), 1);
        host = std::make_unique<ProbeProcess>(std::vector<std::string>{"serve"}, QUORVEL_HOST_FILE);
        if (host->ReadLine(60000).rfind("Serving the driver", 0) != 0) {
            failure = "the host did not serve";
            return;
        }
        if (!xvfb.Start(&failure, "640x480x24")) {
            return;
        }
        setenv("DISPLAY", xvfb.Name().c_str(), 1);
        setenv("QUORVEL_RUN_HOLD", "1", 1);
        unsetenv("QUORVEL_HEADLESS");
        panel = std::make_unique<ProbeProcess>(std::vector<std::string>{}, PANEL_RUN_FILE);
        for (int line = 0; line < 40; ++line) {
            const std::string said = panel->ReadLine(60000);
            if (said == "holding") {
                return;
            }
            if (said.empty()) {
                break;
            }
        }
        failure = "the panel did not reach the driver";
    }

    ~Session()
    {
        if (panel) {
            panel->WriteLine("close");
            panel->WaitForExit(20000);
        }
        // Killed, as a crash ends it: the benchmark measures picks, not the host's orderly stop.
        host.reset();
        xvfb.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

void BM_PickRateToConfirmation(benchmark::State& state)
{
    Session session;
    if (!session.failure.empty()) {
        state.SkipWithError(session.failure.c_str());
        return;
    }
    double slowest = 0;
    double total = 0;
    int picks = 0;
    for (auto _ : state) {
        const char* rate = picks % 2 == 0 ? "48000" : "96000";
        session.panel->WriteLine(std::string("pick rate ") + rate);
        // The panel tells its steps ("clicking the row ...") before the outcome.
        std::string said;
        std::string steps;
        for (int line = 0; line < 40; ++line) {
            said = session.panel->ReadLine(30000);
            if (said.empty() || said.rfind("picked in ", 0) == 0 || said == "not picked") {
                break;
            }
            steps += (steps.empty() ? "" : "; ") + said;
        }
        if (said.rfind("picked in ", 0) != 0) {
            state.SkipWithError(("no confirmation of " + std::string(rate) + ": " +
                                 (said.empty() ? "no answer" : said) + " after: " + steps)
                                    .c_str());
            return;
        }
        const double ms = std::stod(said.substr(10));
        state.SetIterationTime(ms / 1000.0);
        slowest = std::max(slowest, ms);
        total += ms;
        ++picks;
    }
    state.counters["frames"] = picks > 0 ? total / picks / kFrameMs : 0;
    state.counters["mean_ms"] = picks > 0 ? total / picks : 0;
    state.counters["slowest_ms"] = slowest;
    state.counters["slowest_frames"] = slowest / kFrameMs;
    state.counters["within_one_frame"] = slowest <= kFrameMs ? 1 : 0;
    state.counters["within_two_frames"] = slowest <= 2 * kFrameMs ? 1 : 0;
}
BENCHMARK(BM_PickRateToConfirmation)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
