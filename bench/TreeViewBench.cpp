// The tree view at scale.
//
// CollapseExpandAgainstSetItemHidden: a tree of 100,000 rows, 10 levels deep, all under one top
// row, shown in 20 rows of a window. One iteration collapses the top row through its check box
// and expands it again (each a visibility walk over the 99,999 descendants, a rewrite of the
// rows, the extent, the selection and the announcement), against SetItemHidden hiding (from the
// last) and then showing (from the first) the same 99,999 rows one by one, each with its rows.
// Prints tree_ms, hidden_ms (medians) and ratio (median of the iterations' tree / hidden). The aim:
// ratio within 10; a walk that rescanned each row's ancestors from the start would be ten times
// slower again.
//
// Figures come from the release preset (build/release/bench/); the dev preset's sanitizers make
// them meaningless.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "Controls/TreeView.h"
#include "Controls/TreeViewItem.h"
#include "DescribedTree.h"
#include "PaintTarget.h"
#include "QuietServices.h"

namespace {

using BenchSupport::Describe;
using BenchSupport::FilledSkin;
using BenchSupport::Framework;
using BenchSupport::PaintTarget;
using BenchSupport::QuietServices;
using Orv::RCPtr;

constexpr int kRows = 100000;
constexpr int kLevels = 10;
constexpr int kVisibleRows = 20;
constexpr double kRowHeight = 20;

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double SecondsOf(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class TreeInAWindow
{
public:
    explicit TreeInAWindow(Framework& framework)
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
            Describe(u"Framework.TreeView", u"tree", 10, 10, 400, kVisibleRows * kRowHeight);
        described->SetSkin(FilledSkin(Orv::ColorT{1, 1, 1, 1}));
        RCPtr<Orv::LControlDescriptor> row =
            Describe(u"Framework.TreeViewItem", u"templateItem", 0, 0, 400, kRowHeight);
        row->layout->yMinSize.abs = kRowHeight;
        row->SetSkin(FilledSkin(Orv::ColorT{0.2f, 0.4f, 0.6f, 1}));
        RCPtr<Orv::LControlDescriptor> box =
            Describe(u"Framework.Button", u"checkBox", 2, 2, 16, 16);
        box->SetSkin(FilledSkin(Orv::ColorT{0.1f, 0.6f, 0.1f, 1}));
        row->AddSubControl(box);
        described->AddSubControl(row);
        tree = RCPtr<Orv::LTreeView>(
            dynamic_cast<Orv::LTreeView*>(framework.factory->CreateControl(described, root).Get()));
        if (!tree) {
            return;
        }
        tree->SetItemCount(kRows);
        // Row 0 on top; below it levels 1 to 9 over and over, each row a child of the last row
        // one level up.
        std::vector<int32_t> lastAtLevel(kLevels, 0);
        for (int32_t index = 1; index < kRows; ++index) {
            const int level = 1 + (index - 1) % (kLevels - 1);
            tree->GetTreeRow(index).parent = lastAtLevel[static_cast<size_t>(level - 1)];
            tree->GetTreeRow(index).checked = true;
            lastAtLevel[static_cast<size_t>(level)] = index;
        }
        tree->GetTreeRow(0).checked = true;
        tree->RecountChecked();
        tree->RefreshRows(0);
    }
    ~TreeInAWindow()
    {
        tree = nullptr;
        root = nullptr;
        window->DropBackReferences();
        window = nullptr;
        target.reset();
    }
    TreeInAWindow(const TreeInAWindow&) = delete;
    TreeInAWindow& operator=(const TreeInAWindow&) = delete;

    RCPtr<Orv::LControl> TopBox() const
    {
        const RCPtr<Orv::LTreeViewItem> row = tree ? tree->GetRowControl(0) : nullptr;
        return row ? row->GetCheckBox() : RCPtr<Orv::LControl>();
    }

    QuietServices services{Orv::PointL{100, 100}};
    std::unique_ptr<PaintTarget> target;
    RCPtr<Orv::LRootWindow> window;
    RCPtr<Orv::LControl> root;
    RCPtr<Orv::LTreeView> tree;
};

void CollapseExpandAgainstSetItemHidden(benchmark::State& state)
{
    Framework framework{
        {u"Bench.Panel", &Orv::ControlCreateFunction<Orv::LControl>},
        {u"Framework.TreeView", &Orv::ControlCreateFunction<Orv::LTreeView>},
        {u"Framework.TreeViewItem", &Orv::ControlCreateFunction<Orv::LTreeViewItem>},
        {u"Framework.Button", &Orv::ControlCreateFunction<Orv::LButton>}};
    TreeInAWindow shown(framework);
    const RCPtr<Orv::LControl> box = shown.TopBox();
    if (!shown.tree || !box) {
        state.SkipWithError("the tree was not built");
        return;
    }
    Orv::LTreeView& tree = *shown.tree;
    // The check box must really collapse the tree.
    box->SetValue(0.0);
    const bool collapsed = tree.IsItemHidden(1) && tree.IsItemHidden(kRows - 1);
    box->SetValue(1.0);
    if (!collapsed || tree.IsItemHidden(kRows - 1)) {
        state.SkipWithError("the top row's check box does not collapse and expand the tree");
        return;
    }

    std::vector<double> treeTimes;
    std::vector<double> hiddenTimes;
    std::vector<double> ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        box->SetValue(0.0);
        box->SetValue(1.0);
        const double treeTime = SecondsOf(start);

        start = std::chrono::steady_clock::now();
        // Each call rewrites the rows from its entry down, found from the top entry: hidden from
        // the last and shown from the first, that walk never crosses the rows already hidden.
        for (int32_t index = kRows - 1; index >= 1; --index) {
            tree.SetItemHidden(index, true);
        }
        for (int32_t index = 1; index < kRows; ++index) {
            tree.SetItemHidden(index, false);
        }
        const double hiddenTime = SecondsOf(start);
        treeTimes.push_back(treeTime);
        hiddenTimes.push_back(hiddenTime);
        ratios.push_back(hiddenTime > 0 ? treeTime / hiddenTime : 0);
    }
    state.counters["tree_ms"] = Median(treeTimes) * 1e3;
    state.counters["hidden_ms"] = Median(hiddenTimes) * 1e3;
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(CollapseExpandAgainstSetItemHidden)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
