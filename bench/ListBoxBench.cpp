// The list box at scale, in two measures.
//
// PageStepLargeAgainstSmall: a Shift+wheel step (one page: the vertical bar's page step) with its
// paint on a list box of 100,000 entries showing 20 rows, against the same step on a list of 100
// entries. The wheel comes through the root window over a row, as a host hands it on; the bar
// moves, the list takes the new top entry and rebinds its 20 rows, and the window paints what
// changed. One run steps both lists in every iteration, the order turning each time, and prints
// small_us and large_us (median steps) and ratio (median of the iterations' large / small). The
// aims: large_us under 2,000 and ratio within 3.
//
// SortRangeAgainstStdSort: SortRange over 100,000 texts against std::sort of the same texts with
// the same case-blind comparison, each from the same shuffled order in every iteration; prints
// list_ms, sort_ms and ratio (median of the iterations' list / sort). The aim: ratio within 3.
//
// Figures come from the release preset (build/release/bench/); the dev preset's sanitizers make
// them meaningless.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "ControlBase/RootWindow.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/Scrollbar.h"
#include "DescribedTree.h"
#include "ObjectBase/WrapperStringable.h"
#include "PaintTarget.h"
#include "QuietServices.h"
#include "System/KeyCode.h"
#include "Utilities/Storage/WideChar.h"

namespace {

using BenchSupport::Describe;
using BenchSupport::FilledSkin;
using BenchSupport::Framework;
using BenchSupport::PaintTarget;
using BenchSupport::QuietServices;
using Orv::RCPtr;

constexpr int kVisibleRows = 20;
constexpr double kRowHeight = 20;
constexpr int kLargeEntries = 100000;
constexpr int kSmallEntries = 100;
constexpr int kSortedTexts = 100000;
// Over the fifth row of the list (at 10, 10 in the window).
constexpr Orv::PointL kPointer{100, 100};
constexpr int32_t kWheelDown = 0;
constexpr int32_t kWheelUp = 1;

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

Orv::WideString EntryText(int number)
{
    return BenchSupport::NumberedName(u"Entry ", number);
}

// A window holding a list box of that many entries: 20 rows of 20 pixels from its template and
// a docked vertical bar.
class EntriesInAList
{
public:
    EntriesInAList(Framework& framework, int entries)
    {
        target = std::make_unique<PaintTarget>();
        window = Orv::LRootWindow::Create(RCPtr<Orv::LRenderer>(target->renderer.Get()), &services);
        RCPtr<Orv::LControlDescriptor> rootDescribed =
            Describe(u"Bench.Panel", u"root", 0, 0, PaintTarget::kWidth, PaintTarget::kHeight);
        rootDescribed->SetSkin(FilledSkin(Orv::ColorT{0.9f, 0.9f, 0.9f, 1}));
        root = framework.factory->CreateControl(rootDescribed, RCPtr<Orv::LControl>());
        window->SetRootControl(root);
        window->OnClientSizeChanged(Orv::PointL{PaintTarget::kWidth, PaintTarget::kHeight});

        RCPtr<Orv::LControlDescriptor> described =
            Describe(u"Framework.ListBox", u"list", 10, 10, 416, kVisibleRows * kRowHeight);
        described->SetSkin(FilledSkin(Orv::ColorT{1, 1, 1, 1}));
        RCPtr<Orv::LControlDescriptor> row =
            Describe(u"Framework.ListBoxItem", u"templateItem", 0, 0, 400, kRowHeight);
        row->layout->yMinSize.abs = kRowHeight;  // the natural height of a row
        row->SetSkin(FilledSkin(Orv::ColorT{0.2f, 0.4f, 0.6f, 1}));
        described->AddSubControl(row);
        described->AddSubControl(
            Describe(u"Framework.ScrollBar", u"vBar", 400, 0, 16, kVisibleRows * kRowHeight, true));
        list = RCPtr<Orv::LListBox>(
            dynamic_cast<Orv::LListBox*>(framework.factory->CreateControl(described, root).Get()));
        if (list) {
            list->SetItemCount(entries);
            for (int index = 0; index < entries; ++index) {
                list->SetItemText(index, Orv::MakeStringTag(EntryText(index)));
            }
        }
        window->InvalidateRect(Orv::RectL{0, 0, PaintTarget::kWidth, PaintTarget::kHeight});
        Paint();
    }
    ~EntriesInAList()
    {
        list = nullptr;
        root = nullptr;
        window->DropBackReferences();
        window = nullptr;
        target.reset();
    }
    EntriesInAList(const EntriesInAList&) = delete;
    EntriesInAList& operator=(const EntriesInAList&) = delete;

    bool Built() const
    {
        return list && list->IsBarShown(true) && list->GetRowCount() >= kVisibleRows;
    }
    int32_t Top() const { return list->GetTopItem(); }

    // One page step and its paint, in seconds.
    double Step(bool down)
    {
        const auto start = std::chrono::steady_clock::now();
        window->HandleMouseWheel(kPointer, Orv::KeyModifier::kShift, down ? kWheelDown : kWheelUp);
        Paint();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    void Paint() { window->PaintContext(target->context, Orv::RectL{}); }

    QuietServices services{kPointer};
    std::unique_ptr<PaintTarget> target;
    RCPtr<Orv::LRootWindow> window;
    RCPtr<Orv::LControl> root;
    RCPtr<Orv::LListBox> list;
};

Framework ListFramework()
{
    return Framework{{u"Bench.Panel", &Orv::ControlCreateFunction<Orv::LControl>},
                     {u"Framework.ListBox", &Orv::ControlCreateFunction<Orv::LListBox>},
                     {u"Framework.ListBoxItem", &Orv::ControlCreateFunction<Orv::LListBoxItem>},
                     {u"Framework.ScrollBar", &Orv::ControlCreateFunction<Orv::LScrollbar>}};
}

void PageStepLargeAgainstSmall(benchmark::State& state)
{
    Framework framework = ListFramework();
    EntriesInAList small(framework, kSmallEntries);
    EntriesInAList large(framework, kLargeEntries);
    if (!small.Built() || !large.Built()) {
        state.SkipWithError("a list was not built");
        return;
    }
    // Both lists must really move by a page.
    small.Step(true);
    large.Step(true);
    if (small.Top() <= 0 || large.Top() <= 0) {
        state.SkipWithError("the page step does not scroll both lists");
        return;
    }
    small.Step(false);
    large.Step(false);

    std::vector<double> smallTimes;
    std::vector<double> largeTimes;
    std::vector<double> ratios;
    bool down = true;
    bool smallFirst = true;
    for (auto _ : state) {
        double smallTime = 0;
        double largeTime = 0;
        if (smallFirst) {
            smallTime = small.Step(down);
            largeTime = large.Step(down);
        } else {
            largeTime = large.Step(down);
            smallTime = small.Step(down);
        }
        smallTimes.push_back(smallTime);
        largeTimes.push_back(largeTime);
        ratios.push_back(smallTime > 0 ? largeTime / smallTime : 0);
        down = !down;
        if (down) {
            smallFirst = !smallFirst;
        }
    }
    state.counters["small_us"] = Median(smallTimes) * 1e6;
    state.counters["large_us"] = Median(largeTimes) * 1e6;
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(PageStepLargeAgainstSmall)->Unit(benchmark::kMicrosecond)->Iterations(400);

bool CaseBlindLess(const Orv::WideString& a, const Orv::WideString& b)
{
    return Orv::_wcsicmp(a, b) < 0;
}

void SortRangeAgainstStdSort(benchmark::State& state)
{
    Framework framework = ListFramework();
    RCPtr<Orv::LListBox> list(new Orv::LListBox(RCPtr<Orv::LControl>(), u"sorted"));
    std::vector<Orv::WideString> texts;
    std::vector<RCPtr<Orv::LTaggableObject>> tags;
    std::mt19937 random(2024);
    for (int index = 0; index < kSortedTexts; ++index) {
        // Mixed case, so that the fold matters.
        std::u16string text = (random() & 1) != 0 ? u"Item_" : u"item ";
        for (const char digit : std::to_string(random() % 1000000)) {
            text.push_back(static_cast<char16_t>(digit));
        }
        texts.emplace_back(text.c_str());
        tags.push_back(Orv::MakeStringTag(texts.back()));
    }
    list->SetItemCount(kSortedTexts);
    std::vector<double> listTimes;
    std::vector<double> sortTimes;
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int index = 0; index < kSortedTexts; ++index) {
            list->SetItemText(index, tags[static_cast<size_t>(index)]);
        }
        std::vector<Orv::WideString> copy = texts;
        auto start = std::chrono::steady_clock::now();
        list->SortRange(0, kSortedTexts);
        const double listTime =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        std::sort(copy.begin(), copy.end(), &CaseBlindLess);
        const double sortTime =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(copy.data());
        if (Orv::_wcsicmp(list->GetItemText(0), copy.front()) != 0 ||
            Orv::_wcsicmp(list->GetItemText(kSortedTexts - 1), copy.back()) != 0) {
            state.SkipWithError("the list did not sort");
            return;
        }
        listTimes.push_back(listTime);
        sortTimes.push_back(sortTime);
        ratios.push_back(sortTime > 0 ? listTime / sortTime : 0);
    }
    state.counters["list_ms"] = Median(listTimes) * 1e3;
    state.counters["sort_ms"] = Median(sortTimes) * 1e3;
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(SortRangeAgainstStdSort)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
