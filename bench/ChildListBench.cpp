// A long child list built one child at a time.
//
// AddingOneLongListAgainstManyShort: 100,000 controls joining one parent, against the same
// 100,000 joining 100 parents, 1,000 each. Both make the same controls with the same names, so
// what differs is what a join costs as the list grows. One run builds both in every iteration,
// the order turning each time, and prints short_ms, long_ms and ratio (median of the
// iterations' long / short). The aim: ratio near 1; one name index of 100,000 entries against a
// hundred that stay in the caches keeps it somewhat above. Glibc grows a large block in place,
// so a list that carried its children at every join shows here less than its element moves
// (the child list's tests count those).
//
// Figures come from the release preset (build/release/bench/); the dev preset's sanitizers make
// them meaningless.
#include <benchmark/benchmark.h>

#include <chrono>
#include <initializer_list>
#include <vector>

#include "ControlBase/Control.h"
#include "DescribedTree.h"
#include "PairedTiming.h"

namespace {

using Orv::LControl;
using Orv::RCPtr;

constexpr int kChildren = 100000;
constexpr int kShortLists = 100;

// Seconds to make `parents` parents sharing the children evenly, every child joining its parent
// from its constructor. The trees go after the clock stops.
double AddChildren(const std::vector<Orv::WideString>& names, int parents)
{
    std::vector<RCPtr<LControl>> holders;
    holders.reserve(static_cast<size_t>(parents));
    for (int parent = 0; parent < parents; ++parent) {
        holders.emplace_back(new LControl(nullptr, BenchSupport::NumberedName(u"parent ", parent)));
    }
    const int perParent = kChildren / parents;
    const auto start = std::chrono::steady_clock::now();
    for (int parent = 0; parent < parents; ++parent) {
        const RCPtr<LControl>& holder = holders[static_cast<size_t>(parent)];
        for (int child = 0; child < perParent; ++child) {
            const RCPtr<LControl> made(
                new LControl(holder, names[static_cast<size_t>(parent * perParent + child)]));
            benchmark::DoNotOptimize(made.Get());
        }
    }
    const double seconds = BenchSupport::SecondsSince(start);
    for (const RCPtr<LControl>& holder : holders) {
        if (holder->GetChildren().GetCount() != static_cast<uint32_t>(perParent)) {
            return -1;
        }
    }
    return seconds;
}

void AddingOneLongListAgainstManyShort(benchmark::State& state)
{
    BenchSupport::Framework framework{std::initializer_list<BenchSupport::Framework::Creator>{}};
    std::vector<Orv::WideString> names;
    names.reserve(kChildren);
    for (int number = 0; number < kChildren; ++number) {
        names.push_back(BenchSupport::NumberedName(u"child ", number));
    }
    bool complete = true;
    const BenchSupport::PairedTimes times = BenchSupport::TimeInTurns(
        state,
        [&](size_t) {
            const double seconds = AddChildren(names, kShortLists);
            complete = complete && seconds >= 0;
            return seconds;
        },
        [&](size_t) {
            const double seconds = AddChildren(names, 1);
            complete = complete && seconds >= 0;
            return seconds;
        });
    if (!complete) {
        state.SkipWithError("a child did not join its parent");
        return;
    }
    times.Report(state, "short_ms", "long_ms", 1e3);
}
BENCHMARK(AddingOneLongListAgainstManyShort)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
