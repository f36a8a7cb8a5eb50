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
// ComboFillAndOpenAgainstListFill: 10,000 entries added to a closed combo box, half of them the
// text it is then given, and its opening, against the same entries inserted into a list box of
// the same rows; prints list_ms, combo_ms and ratio (median of the iterations' combo / list),
// and rows: the combo list's row controls after opening less the rows it shows (0 or less). The
// aims: ratio within 2, rows at most 0.
//
// RemoveAllAgainstFill and HalveAgainstFill: RemoveAllItems, and SetItemCount(50,000), on a list
// of 100,000 entries scrolled to its end with one entry hidden, against filling the same list
// with those entries; prints fill_ms, remove_ms and ratio (median of remove / fill). The aim:
// ratio within 1.
//
// HideRunAgainstFill: entries 1 to 19,999 of a list of 20,000 hidden one by one below its top
// entry (each hide refreshes the rows), against filling the list with those entries; prints
// fill_ms, hide_ms and ratio (median of hide / fill). The aim: ratio within 5, whatever the run.
//
// Figures come from the release preset (build/release/bench/); the dev preset's sanitizers make
// them meaningless.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "ControlBase/RootWindow.h"
#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/Scrollbar.h"
#include "DescribedTree.h"
#include "ObjectBase/WideChar.h"
#include "ObjectBase/WrapperStringable.h"
#include "PaintTarget.h"
#include "PairedTiming.h"
#include "QuietServices.h"
#include "System/KeyCode.h"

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
        return BenchSupport::SecondsSince(start);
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

    // Down on even iterations, up on odd ones; the order turns after each down-and-up pair.
    const auto down = [](std::size_t iteration) { return iteration % 2 == 0; };
    BenchSupport::TimeInTurns(
        state, [&](std::size_t iteration) { return small.Step(down(iteration)); },
        [&](std::size_t iteration) { return large.Step(down(iteration)); }, {.every = 2})
        .Report(state, "small_us", "large_us", 1e6);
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
    BenchSupport::PairedTimes times;
    for (auto _ : state) {
        for (int index = 0; index < kSortedTexts; ++index) {
            list->SetItemText(index, tags[static_cast<size_t>(index)]);
        }
        std::vector<Orv::WideString> copy = texts;
        auto start = std::chrono::steady_clock::now();
        list->SortRange(0, kSortedTexts);
        const double listTime = BenchSupport::SecondsSince(start);
        start = std::chrono::steady_clock::now();
        std::sort(copy.begin(), copy.end(), &CaseBlindLess);
        const double sortTime = BenchSupport::SecondsSince(start);
        benchmark::DoNotOptimize(copy.data());
        if (Orv::_wcsicmp(list->GetItemText(0), copy.front()) != 0 ||
            Orv::_wcsicmp(list->GetItemText(kSortedTexts - 1), copy.back()) != 0) {
            state.SkipWithError("the list did not sort");
            return;
        }
        times.Add(sortTime, listTime);
    }
    times.Report(state, "sort_ms", "list_ms", 1e3);
}
BENCHMARK(SortRangeAgainstStdSort)->Unit(benchmark::kMillisecond)->Iterations(10);

constexpr int kFilledEntries = 10000;
constexpr int kRemovedEntries = 100000;
constexpr double kComboRowHeight = 20;

// A window of 768 pixels holding what the test adds to its root.
class BenchWindow
{
public:
    explicit BenchWindow(Framework& framework) : framework(framework)
    {
        window = Orv::LRootWindow::Create(RCPtr<Orv::LRenderer>(), &services);
        RCPtr<Orv::LControlDescriptor> rootDescribed =
            Describe(u"Bench.Panel", u"root", 0, 0, 1024, 768);
        rootDescribed->SetSkin(FilledSkin(Orv::ColorT{0.9f, 0.9f, 0.9f, 1}));
        root = framework.factory->CreateControl(rootDescribed, RCPtr<Orv::LControl>());
        window->SetRootControl(root);
        window->OnClientSizeChanged(Orv::PointL{1024, 768});
    }
    ~BenchWindow()
    {
        root = nullptr;
        window->DropBackReferences();
        window = nullptr;
    }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    template <class T>
    RCPtr<T> Add(const RCPtr<Orv::LControlDescriptor>& described)
    {
        return RCPtr<T>(dynamic_cast<T*>(framework.factory->CreateControl(described, root).Get()));
    }

private:
    Framework& framework;
    QuietServices services{Orv::PointL{1000, 700}};
    RCPtr<Orv::LRootWindow> window;
    RCPtr<Orv::LControl> root;
};

RCPtr<Orv::LControlDescriptor> DescribeRow(double width)
{
    RCPtr<Orv::LControlDescriptor> row =
        Describe(u"Framework.ListBoxItem", u"templateItem", 0, 0, width, kComboRowHeight);
    row->layout->yMinSize.abs = kComboRowHeight;
    row->SetSkin(FilledSkin(Orv::ColorT{0.2f, 0.4f, 0.6f, 1}));
    return row;
}

// A list box of 20 rows with its template row and bar.
RCPtr<Orv::LListBox> AddList(BenchWindow& window, double x)
{
    RCPtr<Orv::LControlDescriptor> described =
        Describe(u"Framework.ListBox", u"list", x, 10, 216, kVisibleRows * kComboRowHeight);
    described->SetSkin(FilledSkin(Orv::ColorT{1, 1, 1, 1}));
    described->AddSubControl(DescribeRow(200));
    described->AddSubControl(Describe(u"Framework.ScrollBar", u"vBar", 200, 0, 16,
                                      kVisibleRows * kComboRowHeight, true));
    return window.Add<Orv::LListBox>(described);
}

// A combo box near the top of the window, its closed list below it without a height of its own.
RCPtr<Orv::LComboBox> AddCombo(BenchWindow& window)
{
    RCPtr<Orv::LControlDescriptor> described =
        Describe(u"Framework.ComboBox", u"combo", 500, 10, 200, 20);
    described->SetSkin(FilledSkin(Orv::ColorT{0.8f, 0.8f, 0.8f, 1}));
    RCPtr<Orv::LControlDescriptor> list =
        Describe(u"Framework.ListBox", u"listBox", 0, 20, 216, 80);
    list->layout->isVisible = false;
    list->layout->clipToParent = false;
    list->SetSkin(FilledSkin(Orv::ColorT{1, 1, 1, 1}));
    list->AddSubControl(DescribeRow(200));
    list->AddSubControl(Describe(u"Framework.ScrollBar", u"vBar", 200, 0, 16, 80, true));
    described->AddSubControl(list);
    return window.Add<Orv::LComboBox>(described);
}

Framework ComboFramework()
{
    return Framework{{u"Bench.Panel", &Orv::ControlCreateFunction<Orv::LControl>},
                     {u"Framework.ComboBox", &Orv::ControlCreateFunction<Orv::LComboBox>},
                     {u"Framework.ListBox", &Orv::ControlCreateFunction<Orv::LListBox>},
                     {u"Framework.ListBoxItem", &Orv::ControlCreateFunction<Orv::LListBoxItem>},
                     {u"Framework.ScrollBar", &Orv::ControlCreateFunction<Orv::LScrollbar>}};
}

void ComboFillAndOpenAgainstListFill(benchmark::State& state)
{
    Framework framework = ComboFramework();
    BenchWindow window(framework);
    const RCPtr<Orv::LListBox> list = AddList(window, 10);
    const RCPtr<Orv::LComboBox> combo = AddCombo(window);
    if (!list || !combo || !combo->GetListBox()) {
        state.SkipWithError("the list or the combo box was not built");
        return;
    }
    const Orv::WideString match(u"Matching entry");
    std::vector<Orv::WideString> texts;
    for (int index = 0; index < kFilledEntries; ++index) {
        texts.push_back(index % 2 == 1 ? match : EntryText(index));
    }
    BenchSupport::PairedTimes times;
    double extraRows = 0;
    for (auto _ : state) {
        list->RemoveAllItems();
        combo->ShowDropDown(false);
        combo->SetItemCount(0);
        auto start = std::chrono::steady_clock::now();
        for (int index = 0; index < kFilledEntries; ++index) {
            list->InsertItem(index, Orv::MakeStringTag(texts[static_cast<size_t>(index)]));
        }
        const double listTime = BenchSupport::SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int index = 0; index < kFilledEntries; ++index) {
            combo->AddItem(texts[static_cast<size_t>(index)]);
        }
        combo->SetText(match);
        combo->ShowDropDown(true);
        const double comboTime = BenchSupport::SecondsSince(start);
        const RCPtr<Orv::LListBox> opened = combo->GetListBox();
        if (!combo->IsDropDownOpen() || opened->GetCaret() != 1 ||
            list->GetItemCount() != kFilledEntries) {
            state.SkipWithError("the combo box did not open on its first matching row");
            return;
        }
        const double shown = std::ceil(opened->GetClientRect(-1).height / opened->GetRowHeight());
        extraRows = std::max(extraRows, static_cast<double>(opened->GetRowCount()) - shown);
        times.Add(listTime, comboTime);
    }
    combo->ShowDropDown(false);
    times.Report(state, "list_ms", "combo_ms", 1e3);
    state.counters["rows"] = extraRows;
}
BENCHMARK(ComboFillAndOpenAgainstListFill)->Unit(benchmark::kMillisecond)->Iterations(5);

// Fills a list with `entries` entries in each turn (timed, the baseline), then times `work` on it:
// `work` answers its seconds, or a negative number once it has stopped the run with an error.
template <class Work>
void AgainstFill(benchmark::State& state, int entries, const char* workName, Work&& work)
{
    Framework framework = ComboFramework();
    BenchWindow window(framework);
    const RCPtr<Orv::LListBox> list = AddList(window, 10);
    if (!list) {
        state.SkipWithError("the list was not built");
        return;
    }
    std::vector<RCPtr<Orv::LTaggableObject>> tags;
    for (int index = 0; index < entries; ++index) {
        tags.push_back(Orv::MakeStringTag(EntryText(index)));
    }
    BenchSupport::PairedTimes times;
    for (auto _ : state) {
        list->RemoveAllItems();
        const auto start = std::chrono::steady_clock::now();
        for (int index = 0; index < entries; ++index) {
            list->InsertItem(index, tags[static_cast<size_t>(index)]);
        }
        const double fillTime = BenchSupport::SecondsSince(start);
        const double workTime = work(*list);
        if (workTime < 0) {
            return;
        }
        times.Add(fillTime, workTime);
    }
    times.Report(state, "fill_ms", workName, 1e3);
}

// Scrolls the filled list to its end with one entry hidden, and times the removal.
template <class Removal>
void RemovalAgainstFill(benchmark::State& state, Removal&& remove, int32_t left)
{
    AgainstFill(state, kRemovedEntries, "remove_ms", [&](Orv::LListBox& list) {
        list.SetItemHidden(kRemovedEntries / 3, true);
        list.ScrollToItem(kRemovedEntries - 1);
        if (list.GetTopItem() < kRemovedEntries - kVisibleRows) {
            state.SkipWithError("the list did not scroll to its end");
            return -1.0;
        }
        const auto start = std::chrono::steady_clock::now();
        remove(list);
        const double removeTime = BenchSupport::SecondsSince(start);
        if (list.GetItemCount() != left ||
            (left > 0 && list.GetTopItem() < left - kVisibleRows - 1)) {
            state.SkipWithError("the removal left the wrong entries or view");
            return -1.0;
        }
        return removeTime;
    });
}

void RemoveAllAgainstFill(benchmark::State& state)
{
    RemovalAgainstFill(
        state, [](Orv::LListBox& list) { list.RemoveAllItems(); }, 0);
}
BENCHMARK(RemoveAllAgainstFill)->Unit(benchmark::kMillisecond)->Iterations(5);

void HalveAgainstFill(benchmark::State& state)
{
    RemovalAgainstFill(
        state, [](Orv::LListBox& list) { list.SetItemCount(kRemovedEntries / 2); },
        kRemovedEntries / 2);
}
BENCHMARK(HalveAgainstFill)->Unit(benchmark::kMillisecond)->Iterations(5);

// Hides every entry but the first, one by one: the run below the top grows with each call.
void HideRunAgainstFill(benchmark::State& state)
{
    constexpr int kEntries = 20000;
    AgainstFill(state, kEntries, "hide_ms", [&](Orv::LListBox& list) {
        const auto start = std::chrono::steady_clock::now();
        for (int index = 1; index < kEntries; ++index) {
            list.SetItemHidden(index, true);
        }
        const double hideTime = BenchSupport::SecondsSince(start);
        if (list.GetContentHeight() != list.GetRowHeight() || list.GetRowOfItem(0) != 0) {
            state.SkipWithError("the hidden run left the wrong rows");
            return -1.0;
        }
        return hideTime;
    });
}
BENCHMARK(HideRunAgainstFill)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
