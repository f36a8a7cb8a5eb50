// Chained siblings built from a skin document: each sibling placed against the far edge of the
// one before, as a long row of a skin places its parts.
//
// OneLongChainAgainstTenShort: the top-level control "long" with 100,000 chained siblings, against
// the ten top-level controls "short0" ... "short9" with 10,000 each: the same number of controls,
// built by the factory from the same read document (CreateControlByName) and laid out when each
// top takes its first size, as a window gives its root control. One run builds both in every
// iteration, the order turning each time, and prints short_ms, long_ms and ratio (median of the
// iterations' long / short). The aim: ratio at most 1.5; a build whose cost grows faster than the
// chain (siblings placed before the ones they name, tables copied per few entries) shows here as
// a ratio of ten or more.
//
// Figures come from the release preset (build/release/bench/); the dev preset's sanitizers make
// them meaningless.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "Application/ControlCreateFunction.h"
#include "ControlBase/Control.h"
#include "DescribedTree.h"
#include "PairedTiming.h"

namespace {

using Orv::LControl;
using Orv::RCPtr;

constexpr int kLong = 100000;
constexpr int kShortChains = 10;

// One top-level control of that name holding `siblings` chained siblings.
std::string ChainedTop(const std::string& name, int siblings)
{
    std::string text = "<SubControl Class=\"Box\" Name=\"" + name + "\"><Skin Name=\"" + name +
                       "\"><SubControl Class=\"Box\" Name=\"s0\" XSizeAbs=\"4\" YSizeAbs=\"4\"/>";
    for (int index = 1; index < siblings; ++index) {
        text += "<SubControl Class=\"Box\" Name=\"s" + std::to_string(index) +
                "\" XPositionToControl=\"s" + std::to_string(index - 1) +
                "\" XPositionRel=\"1\" XSizeAbs=\"4\" YSizeAbs=\"4\"/>";
    }
    return text + "</Skin></SubControl>";
}

// Seconds to build the named tops and lay them out; the trees go after the clock stops. -1 when
// a tree did not come out whole.
double BuildChains(Orv::LControlFactory& factory, const std::string& prefix, int tops, int siblings)
{
    std::vector<RCPtr<LControl>> built;
    const auto start = std::chrono::steady_clock::now();
    for (int top = 0; top < tops; ++top) {
        const std::string name = tops == 1 ? prefix : prefix + std::to_string(top);
        RCPtr<LControl> control =
            factory.CreateControlByName(Orv::WideString(name.c_str()), nullptr);
        if (!control) {
            return -1;
        }
        control->SetRect(Orv::PointD{0, 0}, Orv::PointD{1024, 768});
        built.push_back(std::move(control));
    }
    const double seconds = BenchSupport::SecondsSince(start);
    for (const RCPtr<LControl>& control : built) {
        const uint32_t count = control->GetChildren().GetCount();
        if (count != static_cast<uint32_t>(siblings) ||
            control->GetChildren()
                    .GetAt(count - 1, LControl::ChildControlList::kInsertionOrder)
                    ->GetRect()
                    .x != 4.0 * (siblings - 1)) {
            return -1;
        }
        control->Close();
    }
    return seconds;
}

void OneLongChainAgainstTenShort(benchmark::State& state)
{
    BenchSupport::Framework framework{
        {u"Box", &Orv::ControlCreateFunction<LControl>},
    };
    std::string document =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><Document><Skins>"
        "<Skin Name=\"Default\">" +
        ChainedTop("long", kLong);
    for (int top = 0; top < kShortChains; ++top) {
        document += ChainedTop("short" + std::to_string(top), kLong / kShortChains);
    }
    document += "</Skin></Skins></Document>";
    if (framework.factory->ParseXml(document.data(), document.size()) != 0) {
        state.SkipWithError("the document was not read");
        return;
    }
    framework.factory->currentSkinIndex = 0;
    bool complete = true;
    const BenchSupport::PairedTimes times = BenchSupport::TimeInTurns(
        state,
        [&](size_t) {
            const double seconds =
                BuildChains(*framework.factory, "short", kShortChains, kLong / kShortChains);
            complete = complete && seconds >= 0;
            return seconds;
        },
        [&](size_t) {
            const double seconds = BuildChains(*framework.factory, "long", 1, kLong);
            complete = complete && seconds >= 0;
            return seconds;
        });
    if (!complete) {
        state.SkipWithError("a chain did not come out whole");
        return;
    }
    times.Report(state, "short_ms", "long_ms", 1e3);
}
BENCHMARK(OneLongChainAgainstTenShort)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
