#pragma once
// Timing two measures against each other in one run: both are taken in every iteration, in an
// order that turns so neither always runs on a warmer cache, and each is reported as its median
// with the median of the iterations' ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace BenchSupport {

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The seconds of a baseline and of the measure set against it, one pair per iteration.
class PairedTimes
{
public:
    void Add(double baseline, double measured)
    {
        baselines.push_back(baseline);
        measures.push_back(measured);
        ratios.push_back(baseline > 0 ? measured / baseline : 0);
    }

    // The two medians in the unit `scale` makes of seconds (1e6 for microseconds), and "ratio":
    // the median of measured / baseline.
    void Report(benchmark::State& state, const std::string& baselineName,
                const std::string& measuredName, double scale) const
    {
        state.counters[baselineName] = Median(baselines) * scale;
        state.counters[measuredName] = Median(measures) * scale;
        state.counters["ratio"] = Median(ratios);
    }

private:
    std::vector<double> baselines;
    std::vector<double> measures;
    std::vector<double> ratios;
};

struct Turns
{
    // Iterations between turns of the order; two keeps a there-and-back step pair in one order.
    int every = 1;
    bool measuredFirst = false;
};

// Runs the state's iterations, each timing baseline(iteration) and measured(iteration), which
// return seconds.
template <typename Baseline, typename Measured>
PairedTimes TimeInTurns(benchmark::State& state, Baseline&& baseline, Measured&& measured,
                        Turns turns = {})
{
    PairedTimes times;
    std::size_t iteration = 0;
    for (auto _ : state) {
        const bool turned = (iteration / static_cast<std::size_t>(turns.every)) % 2 != 0;
        double baselineTime = 0;
        double measuredTime = 0;
        if (turns.measuredFirst != turned) {
            measuredTime = measured(iteration);
            baselineTime = baseline(iteration);
        } else {
            baselineTime = baseline(iteration);
            measuredTime = measured(iteration);
        }
        times.Add(baselineTime, measuredTime);
        ++iteration;
    }
    return times;
}

}  // namespace BenchSupport
