// A meter bridge: 32 vertical level meters (each with its cover overlay, a peak marker and a clip
// light) in a 1024 x 768 window on the GDI+ renderer, each given one new level and peak per frame,
// as a 60 Hz bridge does. Against the same updates with the overlay relayout alone (the dirty
// region is taken and thrown away instead of painted), the frame with its partial repaint shows
// what painting what the meters invalidated costs.
// One run does both in every iteration, the order turning each time, and prints update_us and
// paint_us (the median frame of each) and ratio (the median of the iterations' own
// paint / update). The aims: paint_us within a quarter of a 16.7 ms frame (4175 us), ratio within
// 4. Figures come from the release preset (build/release/bench/); the dev preset's sanitizers make
// them meaningless.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "Application/FrameworkApp.h"
#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/DockedPart.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/LookDescriptor.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/SkinDescriptor.h"
#include "ControlBase/VisualPartDescriptor.h"
#include "Controls/Button.h"
#include "Controls/LevelMeter.h"
#include "Controls/Panel.h"
#include "DescribedTree.h"
#include "PaintTarget.h"
#include "PairedTiming.h"
#include "QuietServices.h"
#include "Utilities/Graphics/RectRegion.h"
#include "gdiplus.h"

namespace {

using BenchSupport::PaintTarget;
using BenchSupport::QuietServices;
using Orv::RCPtr;

constexpr int kMeters = 32;
constexpr double kMeterWidth = 20;
constexpr double kMeterHeight = 300;
constexpr double kMeterPitch = 30;
constexpr int kFrames = 64;  // the level table repeats after this many frames

using BenchSupport::Describe;
using BenchSupport::FilledSkin;
using BenchSupport::Framework;

Orv::WideString MeterName(int number)
{
    return BenchSupport::NumberedName(u"meter", number);
}

// The meter's skin: the lit colour as its own look, a grey cover from the top, a white marker
// whose span runs from the bottom to the top, a clip light over the cover's top.
RCPtr<Orv::LControlDescriptor> DescribeMeter(int meter)
{
    RCPtr<Orv::LControlDescriptor> described =
        Describe(u"Framework.LevelMeter", MeterName(meter), 10 + meter * kMeterPitch, 10,
                 kMeterWidth, kMeterHeight);
    described->SetSkin(FilledSkin(Orv::ColorT{0.1f, 0.75f, 0.25f, 1}));
    RCPtr<Orv::LControlDescriptor> cover =
        Describe(u"Framework.Panel", u"activeOverlay", 0, 0, kMeterWidth, kMeterHeight);
    cover->SetSkin(FilledSkin(Orv::ColorT{0.3f, 0.3f, 0.3f, 1}));
    described->AddSubControl(cover);
    RCPtr<Orv::LControlDescriptor> low =
        Describe(u"Framework.Panel", u"peakLo", 0, -2, kMeterWidth, 2);
    low->layout->yPosition.rel = 1;  // against the far edge: the span goes up
    low->SetSkin(FilledSkin(Orv::ColorT{0.95f, 0.95f, 0.95f, 1}));
    described->AddSubControl(low);
    described->AddSubControl(Describe(u"Bench.Part", u"peakHi", 0, 0, kMeterWidth, 2));
    RCPtr<Orv::LControlDescriptor> clip =
        Describe(u"Framework.Button", u"clipButton", 0, 0, kMeterWidth, 8);
    clip->SetSkin(FilledSkin(Orv::ColorT{0.8f, 0.1f, 0.1f, 1}));
    described->AddSubControl(clip);
    return described;
}

class MeterBridge
{
public:
    explicit MeterBridge(Framework& framework)
    {
        target = std::make_unique<PaintTarget>();
        window = Orv::LRootWindow::Create(RCPtr<Orv::LRenderer>(target->renderer.Get()), &services);
        RCPtr<Orv::LControlDescriptor> rootDescribed =
            Describe(u"Bench.Part", u"root", 0, 0, PaintTarget::kWidth, PaintTarget::kHeight);
        rootDescribed->SetSkin(FilledSkin(Orv::ColorT{0.15f, 0.15f, 0.15f, 1}));
        root = framework.factory->CreateControl(rootDescribed, RCPtr<Orv::LControl>());
        window->SetRootControl(root);
        window->OnClientSizeChanged(Orv::PointL{PaintTarget::kWidth, PaintTarget::kHeight});
        for (int meter = 0; meter < kMeters; ++meter) {
            const RCPtr<Orv::LControl> made =
                framework.factory->CreateControl(DescribeMeter(meter), root);
            meters.push_back(RCPtr<Orv::LLevelMeter>(dynamic_cast<Orv::LLevelMeter*>(made.Get())));
        }
        // Every meter gets a level of its own each frame, never the same twice running.
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int meter = 0; meter < kMeters; ++meter) {
                const double level =
                    0.5 + 0.45 * std::sin(0.37 * frame + 0.61 * meter + 0.013 * frame * meter);
                levels.push_back(level);
            }
        }
        window->InvalidateAll();
        window->PaintContext(target->context, Orv::RectL{});
    }
    ~MeterBridge()
    {
        meters.clear();
        root = nullptr;
        window->DropBackReferences();
        window = nullptr;
        target.reset();
    }
    MeterBridge(const MeterBridge&) = delete;
    MeterBridge& operator=(const MeterBridge&) = delete;

    bool Built() const
    {
        return meters.size() == kMeters &&
               std::all_of(meters.begin(), meters.end(), [](const RCPtr<Orv::LLevelMeter>& m) {
                   return m && m->GetAxis() == 1 && m->HasPeakMarker();
               });
    }

    // One frame of levels with its partial repaint, or with the dirty region dropped; seconds.
    double Frame(bool paint)
    {
        const double* row = &levels[static_cast<size_t>(frame) * kMeters];
        frame = (frame + 1) % kFrames;
        ++clips;
        const auto start = std::chrono::steady_clock::now();
        for (int meter = 0; meter < kMeters; ++meter) {
            // Every eighth meter clips every 16 frames: its light goes on, then out again.
            const int32_t clipCount = meter % 8 == 0 ? clips / 16 : 0;
            meters[static_cast<size_t>(meter)]->SetLevelsAndClipCount(
                row[meter], std::min(row[meter] + 0.1, 1.0), clipCount);
        }
        if (paint) {
            window->PaintContext(target->context, Orv::RectL{});
        } else {
            window->TakeDirtyRegion(dropped);
            dropped.Clear();
        }
        return BenchSupport::SecondsSince(start);
    }

private:
    QuietServices services;
    std::unique_ptr<PaintTarget> target;
    RCPtr<Orv::LRootWindow> window;
    RCPtr<Orv::LControl> root;
    std::vector<RCPtr<Orv::LLevelMeter>> meters;
    std::vector<double> levels;
    Orv::RectRegion dropped;
    int frame = 0;
    int32_t clips = 0;
};

void MeterBridgeFrame(benchmark::State& state)
{
    Framework framework{{u"Framework.Panel", &Orv::ControlCreateFunction<Orv::LPanel>},
                        {u"Framework.Button", &Orv::ControlCreateFunction<Orv::LButton>},
                        {u"Framework.LevelMeter", &Orv::ControlCreateFunction<Orv::LLevelMeter>},
                        {u"Bench.Part", &Orv::ControlCreateFunction<Orv::LControl>}};
    MeterBridge painted(framework);
    MeterBridge laidOut(framework);
    if (!painted.Built() || !laidOut.Built()) {
        state.SkipWithError("the meter bridge was not built");
        return;
    }
    BenchSupport::TimeInTurns(
        state, [&](std::size_t) { return laidOut.Frame(false); },
        [&](std::size_t) { return painted.Frame(true); }, {.measuredFirst = true})
        .Report(state, "update_us", "paint_us", 1e6);
}
BENCHMARK(MeterBridgeFrame)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
