// Opening a context menu of 1,000 items whose owner relabels every item when asked (each opening
// asks, QueryCommandState), against opening the same menu whose owner changes nothing. The labels
// change at every opening, so the rows are measured again: once, after the owner's answers, as
// against once per changed label (a million measurements per opening). An opening makes the
// pop-up under its owner, gives it the menu, shows it at the pointer and closes it.
// One run does both in every iteration, the order turning each time, and prints plain_us and
// relabel_us (the median opening of each) and ratio (the median of the iterations' own
// relabel / plain). The aim: ratio within 2. Figures come from the release preset
// (build/release/bench/); the dev preset's sanitizers make them meaningless.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "ControlBase/MenuDescriptor.h"
#include "ControlBase/RootWindow.h"
#include "Controls/MenuListBoxItem.h"
#include "Controls/PopupMenu.h"
#include "DescribedTree.h"
#include "PairedTiming.h"
#include "QuietServices.h"

namespace {

using BenchSupport::Describe;
using BenchSupport::FilledSkin;
using BenchSupport::Framework;
using BenchSupport::QuietServices;
using Orv::RCPtr;

constexpr int kItems = 1000;

// Answers every item: unchanged, or relabelled with a text of this opening.
class MenuOwner : public Orv::LControl
{
public:
    using Orv::LControl::LControl;

    Orv::ORVRESULT QueryCommandState(const RCPtr<Orv::LNotificationDistributor>&,
                                     const RCPtr<Orv::LRefCountedObject>&, Orv::NotificationId,
                                     Orv::MenuItemInfo& state) override
    {
        if (relabel) {
            state.label = (opening % 2 == 0) ? u"Even item" : u"Odd item, a little longer";
        }
        return 0;
    }

    bool relabel = false;
    int opening = 0;
};

RCPtr<Orv::LControlDescriptor> DescribeMenu()
{
    RCPtr<Orv::LControlDescriptor> menu =
        Describe(u"Framework.PopupMenu", u"contextMenu", 0, 0, 60, 20);
    // As a menu skin does, at most a screen high: the rest scrolls.
    menu->layout->yMaxSize.abs = 600;
    menu->SetSkin(FilledSkin(Orv::ColorT{0.2f, 0.2f, 0.25f, 1}));
    RCPtr<Orv::LControlDescriptor> row =
        Describe(u"Framework.MenuItem", u"templateItem", 0, 0, 0, 20);
    row->layout->xSize.toControl = Orv::kSizeToParent;
    row->layout->xSize.rel = 1;
    row->layout->yMinSize.abs = 20;
    row->SetSkin(FilledSkin(Orv::ColorT{0.9f, 0.9f, 0.9f, 1}));
    menu->AddSubControl(row);
    return menu;
}

class Opening
{
public:
    Opening(Framework& framework, bool relabel) : framework(framework)
    {
        window = Orv::LRootWindow::Create(RCPtr<Orv::LRenderer>(), &services);
        root = framework.factory->CreateControl(Describe(u"Bench.Owner", u"root", 0, 0, 1024, 768),
                                                RCPtr<Orv::LControl>());
        window->SetRootControl(root);
        window->OnClientSizeChanged(Orv::PointL{1024, 768});
        owner = dynamic_cast<MenuOwner*>(root.Get());
        if (owner != nullptr) {
            owner->relabel = relabel;
        }
        items = Orv::LMenuDescriptor::Create();
        for (uint32_t index = 0; index < kItems; ++index) {
            items->AddItem(index, u"Item", u"NID_BENCH_ITEM", 1, 0);
        }
        described = DescribeMenu();
    }
    ~Opening()
    {
        root = nullptr;
        window->DropBackReferences();
        window = nullptr;
    }
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;

    // Seconds for one opening; 0 when the menu was not made.
    double Run()
    {
        const auto start = std::chrono::steady_clock::now();
        ++owner->opening;
        const RCPtr<Orv::LPopupMenu> menu(dynamic_cast<Orv::LPopupMenu*>(
            framework.factory->CreateControl(described, root).Get()));
        if (!menu) {
            return 0;
        }
        menu->SetMenuDescriptor(items);
        menu->Open();
        rows = menu->GetItemCount();
        menu->Close();
        return BenchSupport::SecondsSince(start);
    }

    int32_t rows = 0;

private:
    Framework& framework;
    QuietServices services;
    RCPtr<Orv::LRootWindow> window;
    RCPtr<Orv::LControl> root;
    MenuOwner* owner = nullptr;
    RCPtr<Orv::LMenuDescriptor> items;
    RCPtr<Orv::LControlDescriptor> described;
};

void OpenThousandItemMenu(benchmark::State& state)
{
    Framework framework{
        {u"Bench.Owner", &Orv::ControlCreateFunction<MenuOwner>},
        {u"Framework.PopupMenu", &Orv::ControlCreateFunction<Orv::LPopupMenu>},
        {u"Framework.MenuItem", &Orv::ControlCreateFunction<Orv::LMenuListBoxItem>}};
    Opening plain(framework, false);
    Opening relabelled(framework, true);
    if (plain.Run() <= 0 || relabelled.Run() <= 0 || plain.rows != kItems ||
        relabelled.rows != kItems) {
        state.SkipWithError("the menus were not opened");
        return;
    }
    BenchSupport::TimeInTurns(
        state, [&](std::size_t) { return plain.Run(); },
        [&](std::size_t) { return relabelled.Run(); })
        .Report(state, "plain_us", "relabel_us", 1e6);
}
BENCHMARK(OpenThousandItemMenu)->Unit(benchmark::kMicrosecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
