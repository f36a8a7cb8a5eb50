// The multi-column list box at scale.
//
// SelectionChangeAgainstSingleList: a click that selects another row in the first column of a
// 3-column table of 10,000 rows, the mirroring into the other columns included, against the same
// click in a single list box of 10,000 rows. Both come through the root window over a row, as a
// host hands them on, alternating between two rows. One run clicks both in every iteration, the
// order turning each time, and prints single_us and table_us (medians) and ratio (median of the
// iterations' table / (single x columns)). The aim: ratio within 3.
//
// SortAgainstStdSort: a header sort (PerformSort) of a 3-column table of 100,000 rows whose
// texts are all of one width (numbers of six digits, the case of the letters mixed), against
// std::sort of the sorted column's texts with the same case-blind comparison, each from the same
// shuffled order in every iteration; prints sort_ms, table_ms and ratio (median of the
// iterations' table / sort). The aim: ratio within 5.
//
// Figures come from the release preset (build/release/bench/); the dev preset's sanitizers make
// them meaningless.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "ControlBase/RootWindow.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/MultiColumnListBox.h"
#include "DescribedTree.h"
#include "ObjectBase/WideChar.h"
#include "ObjectBase/WrapperStringable.h"
#include "PairedTiming.h"
#include "QuietServices.h"

namespace {

using BenchSupport::Describe;
using BenchSupport::FilledSkin;
using BenchSupport::Framework;
using BenchSupport::QuietServices;
using Orv::RCPtr;

constexpr int kRows = 10000;
constexpr int kColumns = 3;
constexpr double kRowHeight = 20;
constexpr double kColumnWidth = 100;
constexpr double kHeaderHeight = 20;

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

RCPtr<Orv::LControlDescriptor> DescribeColumn(const Orv::WideString& name, double x, double y)
{
    RCPtr<Orv::LControlDescriptor> column =
        Describe(u"Framework.listboxNoScroll", name, x, y, kColumnWidth, 10 * kRowHeight);
    column->SetSkin(FilledSkin(Orv::ColorT{1, 1, 1, 1}));
    RCPtr<Orv::LControlDescriptor> row =
        Describe(u"Framework.ListBoxItem", u"templateItem", 0, 0, kColumnWidth, kRowHeight);
    row->layout->yMinSize.abs = kRowHeight;
    row->SetSkin(FilledSkin(Orv::ColorT{0.2f, 0.4f, 0.6f, 1}));
    column->AddSubControl(row);
    return column;
}

// A window holding either one list box or a table of three columns, each of kRows entries, the
// first column's rows starting at rowsTop.
class Clicked
{
public:
    Clicked(Framework& framework, bool table)
    {
        window = Orv::LRootWindow::Create(RCPtr<Orv::LRenderer>(), &services);
        RCPtr<Orv::LControlDescriptor> rootDescribed =
            Describe(u"Bench.Panel", u"root", 0, 0, 1024, 768);
        rootDescribed->SetSkin(FilledSkin(Orv::ColorT{0.9f, 0.9f, 0.9f, 1}));
        root = framework.factory->CreateControl(rootDescribed, RCPtr<Orv::LControl>());
        window->SetRootControl(root);
        window->OnClientSizeChanged(Orv::PointL{1024, 768});

        if (table) {
            RCPtr<Orv::LControlDescriptor> described =
                Describe(u"Framework.listbox2ColumnSortable", u"table", 10, 10,
                         kColumns * kColumnWidth, kHeaderHeight + 10 * kRowHeight);
            described->SetSkin(FilledSkin(Orv::ColorT{0.3f, 0.3f, 0.3f, 1}));
            for (int number = 1; number <= kColumns; ++number) {
                described->AddSubControl(
                    DescribeColumn(BenchSupport::NumberedName(u"listboxNoScroll", number),
                                   (number - 1) * kColumnWidth, kHeaderHeight));
            }
            const RCPtr<Orv::LMultiColumnListBox> made(dynamic_cast<Orv::LMultiColumnListBox*>(
                framework.factory->CreateControl(described, root).Get()));
            if (made && made->GetColumns().GetCount() == kColumns) {
                for (uint32_t index = 0; index < made->GetColumns().GetCount(); ++index) {
                    Fill(made->GetColumns().GetAt(index));
                }
                first = made->GetColumns().GetAt(0);
                last = made->GetColumns().GetAt(kColumns - 1);
            }
            rowsTop = 10 + kHeaderHeight;
        } else {
            first = RCPtr<Orv::LListBox>(dynamic_cast<Orv::LListBox*>(
                framework.factory->CreateControl(DescribeColumn(u"list", 10, 10), root).Get()));
            if (first) {
                Fill(first);
            }
            last = first;
            rowsTop = 10;
        }
    }
    ~Clicked()
    {
        first = nullptr;
        last = nullptr;
        root = nullptr;
        window->DropBackReferences();
        window = nullptr;
    }
    Clicked(const Clicked&) = delete;
    Clicked& operator=(const Clicked&) = delete;

    bool Built() const { return first && last && first->GetItemCount() == kRows; }
    // The row selected in the last column: the click reached every column.
    bool LastSelected(int32_t row) const { return last->IsItemSelected(row); }

    // One click on that row of the first column, in seconds.
    double Click(int32_t row)
    {
        const Orv::PointL at{60, static_cast<int32_t>(rowsTop + row * kRowHeight + kRowHeight / 2)};
        const auto start = std::chrono::steady_clock::now();
        window->HandleMouseButton(0, 1, 0, at, 0);
        window->HandleMouseButton(1, 1, 0, at, 0);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    static void Fill(const RCPtr<Orv::LListBox>& list)
    {
        list->SetItemCount(kRows);
        for (int index = 0; index < kRows; ++index) {
            list->SetItemText(index,
                              Orv::MakeStringTag(BenchSupport::NumberedName(u"Row ", index)));
        }
    }

    QuietServices services{Orv::PointL{60, 40}};
    RCPtr<Orv::LRootWindow> window;
    RCPtr<Orv::LControl> root;
    RCPtr<Orv::LListBox> first;
    RCPtr<Orv::LListBox> last;
    double rowsTop = 0;
};

void SelectionChangeAgainstSingleList(benchmark::State& state)
{
    Framework framework{{u"Bench.Panel", &Orv::ControlCreateFunction<Orv::LControl>},
                        {u"Framework.listboxNoScroll", &Orv::ControlCreateFunction<Orv::LListBox>},
                        {u"Framework.ListBoxItem", &Orv::ControlCreateFunction<Orv::LListBoxItem>},
                        {u"Framework.listbox2ColumnSortable",
                         &Orv::ControlCreateFunction<Orv::LMultiColumnListBox>}};
    Clicked single(framework, false);
    Clicked table(framework, true);
    if (!single.Built() || !table.Built()) {
        state.SkipWithError("a list or the table was not built");
        return;
    }
    single.Click(2);
    table.Click(2);
    if (!single.LastSelected(2) || !table.LastSelected(2)) {
        state.SkipWithError("the click selects no row, or the table does not mirror it");
        return;
    }

    std::vector<double> singleTimes;
    std::vector<double> tableTimes;
    std::vector<double> ratios;
    int32_t row = 3;
    bool singleFirst = true;
    for (auto _ : state) {
        double singleTime = 0;
        double tableTime = 0;
        if (singleFirst) {
            singleTime = single.Click(row);
            tableTime = table.Click(row);
        } else {
            tableTime = table.Click(row);
            singleTime = single.Click(row);
        }
        singleTimes.push_back(singleTime);
        tableTimes.push_back(tableTime);
        ratios.push_back(singleTime > 0 ? tableTime / (singleTime * kColumns) : 0);
        row = row == 3 ? 2 : 3;
        if (row == 3) {
            singleFirst = !singleFirst;
        }
    }
    if (!table.LastSelected(row == 3 ? 2 : 3)) {
        state.SkipWithError("the table stopped mirroring");
        return;
    }
    state.counters["single_us"] = Median(singleTimes) * 1e6;
    state.counters["table_us"] = Median(tableTimes) * 1e6;
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(SelectionChangeAgainstSingleList)->Unit(benchmark::kMicrosecond)->Iterations(200);

constexpr int kSortedRows = 100000;

Framework TableFramework()
{
    return Framework{{u"Bench.Panel", &Orv::ControlCreateFunction<Orv::LControl>},
                     {u"Framework.listboxNoScroll", &Orv::ControlCreateFunction<Orv::LListBox>},
                     {u"Framework.ListBoxItem", &Orv::ControlCreateFunction<Orv::LListBoxItem>},
                     {u"Framework.listbox2ColumnSortable",
                      &Orv::ControlCreateFunction<Orv::LMultiColumnListBox>}};
}

bool CaseBlindLess(const Orv::WideString& a, const Orv::WideString& b)
{
    return Orv::_wcsicmp(a, b) < 0;
}

void SortAgainstStdSort(benchmark::State& state)
{
    Framework framework = TableFramework();
    QuietServices services{Orv::PointL{60, 40}};
    RCPtr<Orv::LRootWindow> window = Orv::LRootWindow::Create(RCPtr<Orv::LRenderer>(), &services);
    RCPtr<Orv::LControlDescriptor> rootDescribed =
        Describe(u"Bench.Panel", u"root", 0, 0, 1024, 768);
    rootDescribed->SetSkin(FilledSkin(Orv::ColorT{0.9f, 0.9f, 0.9f, 1}));
    RCPtr<Orv::LControl> root =
        framework.factory->CreateControl(rootDescribed, RCPtr<Orv::LControl>());
    window->SetRootControl(root);
    window->OnClientSizeChanged(Orv::PointL{1024, 768});
    RCPtr<Orv::LControlDescriptor> described =
        Describe(u"Framework.listbox2ColumnSortable", u"table", 10, 10, kColumns * kColumnWidth,
                 kHeaderHeight + 10 * kRowHeight);
    described->SetSkin(FilledSkin(Orv::ColorT{0.3f, 0.3f, 0.3f, 1}));
    for (int number = 1; number <= kColumns; ++number) {
        described->AddSubControl(
            DescribeColumn(BenchSupport::NumberedName(u"listboxNoScroll", number),
                           (number - 1) * kColumnWidth, kHeaderHeight));
    }
    RCPtr<Orv::LMultiColumnListBox> table(dynamic_cast<Orv::LMultiColumnListBox*>(
        framework.factory->CreateControl(described, root).Get()));
    if (!table || table->GetColumns().GetCount() != kColumns) {
        state.SkipWithError("the table was not built");
        return;
    }
    // Texts of one width: a letter of either case and six digits, per column.
    std::mt19937 random(2024);
    std::vector<std::vector<RCPtr<Orv::LTaggableObject>>> cells(kColumns);
    std::vector<Orv::WideString> keys;
    for (int row = 0; row < kSortedRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            std::u16string text(1, (random() & 1) != 0 ? u'R' : u'r');
            const std::string digits = std::to_string(100000 + random() % 900000);
            text.append(digits.begin(), digits.end());
            cells[static_cast<size_t>(column)].push_back(
                Orv::MakeStringTag(Orv::WideString(text.c_str())));
            if (column == 0) {
                keys.emplace_back(text.c_str());
            }
        }
    }
    for (int column = 0; column < kColumns; ++column) {
        table->GetColumns().GetAt(static_cast<uint32_t>(column))->SetItemCount(kSortedRows);
    }
    BenchSupport::PairedTimes times;
    for (auto _ : state) {
        for (int column = 0; column < kColumns; ++column) {
            const RCPtr<Orv::LListBox> list =
                table->GetColumns().GetAt(static_cast<uint32_t>(column));
            for (int row = 0; row < kSortedRows; ++row) {
                list->SetItemText(row,
                                  cells[static_cast<size_t>(column)][static_cast<size_t>(row)]);
            }
        }
        std::vector<Orv::WideString> copy = keys;
        auto start = std::chrono::steady_clock::now();
        table->PerformSort(0);
        const double tableTime = BenchSupport::SecondsSince(start);
        start = std::chrono::steady_clock::now();
        std::sort(copy.begin(), copy.end(), &CaseBlindLess);
        const double sortTime = BenchSupport::SecondsSince(start);
        benchmark::DoNotOptimize(copy.data());
        const Orv::WideString head = table->GetCellText(0, 0);
        const Orv::WideString tail = table->GetCellText(kSortedRows - 1, 0);
        const bool ascending =
            Orv::_wcsicmp(head, copy.front()) == 0 && Orv::_wcsicmp(tail, copy.back()) == 0;
        const bool descending =
            Orv::_wcsicmp(head, copy.back()) == 0 && Orv::_wcsicmp(tail, copy.front()) == 0;
        if (!ascending && !descending) {
            state.SkipWithError("the table did not sort");
            break;
        }
        times.Add(sortTime, tableTime);
    }
    times.Report(state, "sort_ms", "table_ms", 1e3);
    table = nullptr;
    root = nullptr;
    window->DropBackReferences();
    window = nullptr;
}
BENCHMARK(SortAgainstStdSort)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
