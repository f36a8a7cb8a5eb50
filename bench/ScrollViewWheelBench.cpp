// A wheel step with its paint on a panel in a 1024 x 768 window: 10,000 rows of which 20 show,
// against the same step on a panel of those 20 rows alone (the same extent, so the same step).
// The wheel comes through the root window at a pointer resting over a row, as a host hands it
// on: the hit test finds the row, the row passes the wheel up to the panel, the panel moves its
// bar and scrolls (the docked bar laid out again, every row told, hover found again under the
// pointer), and the window paints what the scroll invalidated.
// One run steps both panels in every iteration, the order turning each time, and prints
// small_us and large_us (the median step of each) and ratio (the median of the iterations' own
// large / small: both sides ran moments apart). The aim: ratio within 3, so that what is out of
// view costs little. Figures come from the release preset (build/release/bench/); the dev
// preset's sanitizers make them meaningless.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
#include "Controls/Panel.h"
#include "Controls/Scrollbar.h"
#include "DescribedTree.h"
#include "PaintTarget.h"
#include "PairedTiming.h"
#include "QuietServices.h"
#include "gdiplus.h"

namespace {

using BenchSupport::PaintTarget;
using BenchSupport::QuietServices;
using Orv::RCPtr;

constexpr int kLargeRows = 10000;
constexpr int kVisibleRows = 20;
constexpr double kRowHeight = 20;
// Over the fifth row of the panel (at 10, 10 in the window).
constexpr Orv::PointL kPointer{100, 100};
constexpr int32_t kWheelDown = 0;
constexpr int32_t kWheelUp = 1;

using BenchSupport::Describe;
using BenchSupport::FilledSkin;
using BenchSupport::Framework;

Orv::WideString RowName(int number)
{
    return BenchSupport::NumberedName(u"row", number);
}

// A window holding a panel of rows with a docked vertical bar, its content as tall as the
// large panel's whatever the number of rows.
class RowsInAPanel
{
public:
    RowsInAPanel(Framework& framework, int rows)
    {
        target = std::make_unique<PaintTarget>();
        window = Orv::LRootWindow::Create(RCPtr<Orv::LRenderer>(target->renderer.Get()), &services);
        RCPtr<Orv::LControlDescriptor> rootDescribed =
            Describe(u"Bench.Row", u"root", 0, 0, PaintTarget::kWidth, PaintTarget::kHeight, false);
        rootDescribed->SetSkin(FilledSkin(Orv::ColorT{0.9f, 0.9f, 0.9f, 1}));
        root = framework.factory->CreateControl(rootDescribed, RCPtr<Orv::LControl>());
        window->SetRootControl(root);
        window->OnClientSizeChanged(Orv::PointL{PaintTarget::kWidth, PaintTarget::kHeight});
        RCPtr<Orv::LControlDescriptor> described =
            Describe(u"Framework.Panel", u"panel", 10, 10, 416, kVisibleRows * kRowHeight, false);
        described->SetSkin(FilledSkin(Orv::ColorT{1, 1, 1, 1}));
        described->AddSubControl(
            Describe(u"Framework.ScrollBar", u"vBar", 400, 0, 16, kVisibleRows * kRowHeight, true));
        const RCPtr<Orv::LSkinDescriptor> skin = FilledSkin(Orv::ColorT{0.2f, 0.4f, 0.6f, 1});
        for (int row = 0; row < rows; ++row) {
            RCPtr<Orv::LControlDescriptor> rowDescribed =
                Describe(u"Bench.Row", RowName(row), 0, row * kRowHeight, 400, kRowHeight, false);
            rowDescribed->SetSkin(skin);
            described->AddSubControl(rowDescribed);
        }
        panel = RCPtr<Orv::LPanel>(
            dynamic_cast<Orv::LPanel*>(framework.factory->CreateControl(described, root).Get()));
        if (panel) {
            panel->SetClientExtent(400, kLargeRows * kRowHeight);
        }
        window->InvalidateRect(Orv::RectL{0, 0, PaintTarget::kWidth, PaintTarget::kHeight});
        Paint();
    }
    ~RowsInAPanel()
    {
        panel = nullptr;
        root = nullptr;
        window->DropBackReferences();
        window = nullptr;
        target.reset();
    }
    RowsInAPanel(const RowsInAPanel&) = delete;
    RowsInAPanel& operator=(const RowsInAPanel&) = delete;

    bool Built() const { return panel && panel->IsBarShown(true); }
    double Offset() const { return panel->GetScrollOffset().y; }

    // One wheel step and its paint, in seconds.
    double Step(bool down)
    {
        const auto start = std::chrono::steady_clock::now();
        window->HandleMouseWheel(kPointer, 0, down ? kWheelDown : kWheelUp);
        Paint();
        return BenchSupport::SecondsSince(start);
    }

private:
    void Paint() { window->PaintContext(target->context, Orv::RectL{}); }

    QuietServices services{kPointer};
    std::unique_ptr<PaintTarget> target;
    RCPtr<Orv::LRootWindow> window;
    RCPtr<Orv::LControl> root;
    RCPtr<Orv::LPanel> panel;
};

void WheelStepLargeAgainstSmall(benchmark::State& state)
{
    Framework framework{{u"Framework.Panel", &Orv::ControlCreateFunction<Orv::LPanel>},
                        {u"Framework.ScrollBar", &Orv::ControlCreateFunction<Orv::LScrollbar>},
                        {u"Bench.Row", &Orv::ControlCreateFunction<Orv::LControl>}};
    RowsInAPanel small(framework, kVisibleRows);
    RowsInAPanel large(framework, kLargeRows);
    if (!small.Built() || !large.Built()) {
        state.SkipWithError("a panel was not built");
        return;
    }
    // Both panels must really scroll, and by the same step.
    small.Step(true);
    large.Step(true);
    if (small.Offset() <= 0 || small.Offset() != large.Offset()) {
        state.SkipWithError("the wheel does not scroll both panels alike");
        return;
    }
    small.Step(false);
    large.Step(false);

    // Down on even iterations, up on odd ones; the order turns after each down-and-up pair.
    const auto down = [](std::size_t iteration) { return iteration % 2 == 0; };
    BenchSupport::TimeInTurns(
        state, [&](std::size_t iteration) { return small.Step(down(iteration)); },
        [&](std::size_t iteration) { return large.Step(down(iteration)); }, {.every = 2})
        .Report(state, "small_us", "large_us", 1e6);
}
BENCHMARK(WheelStepLargeAgainstSmall)->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace

BENCHMARK_MAIN();
