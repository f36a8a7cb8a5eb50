// The list box's rows, metrics and scrolling on the fixture skin: the row pool from the template
// and from predefined rows, the top entry from the scroll offset, ScrollToItem, the drop-down
// height, and re-skins that keep entries, selection and top entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ControlBase/ControlFactory.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ListBoxRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LListBox;

class ListBoxRows : public ListBoxRig
{
protected:
    // Sets the list's height (Self), laid out at once.
    void SetHeight(double height)
    {
        Orv::AxisPositionSpec position;
        Orv::AxisSizeSpec size;
        list->GetLayout()->GetAxisPlacement(1, position, size);
        size.abs = height;
        list->SetAxisLayout(1, position, size);
    }

    Names RowNames() const
    {
        Names names;
        for (uint32_t row = 0; row < list->GetRowCount(); ++row) {
            names.push_back(Narrow(list->GetRowControl(static_cast<int32_t>(row))->GetName()));
        }
        return names;
    }
};

// Row height from the template: its natural height with "{WXyg|}"; when that is 0 (its text
// sets no minimum) the height the skin gives the template (20 here, not a pitch of 14 that would
// cut its rows). A list 100 high with rows of 20 makes five rows and a sixth only when it grows
// past 100; rows past the entries are disabled and empty.
TEST_F(ListBoxRows, PoolFromTheTemplate)
{
    OpenList("zeroList");
    EXPECT_EQ(list->GetRowHeight(), 20);
    CloseWindow();

    OpenList("list");
    EXPECT_EQ(list->GetRowHeight(), 20);
    EXPECT_EQ(list->GetTextInset(), 0);
    EXPECT_EQ(RowNames(), (Names{"ItemControl1", "ItemControl2", "ItemControl3", "ItemControl4",
                                 "ItemControl5"}));
    EXPECT_EQ(list->FindChild(u"templateItem"), RCPtr<LControl>());
    EXPECT_EQ(RowTexts(), (Names{"-", "-", "-", "-", "-"}));
    Fill(2);
    EXPECT_EQ(RowTexts(), (Names{"e0", "e1", "-", "-", "-"}));
    EXPECT_EQ(Narrow(list->GetRowControl(3)->GetText()), "");
    for (int32_t row = 0; row < 5; ++row) {
        EXPECT_EQ(list->GetRowControl(row)->GetRect().y, 20.0 * row) << row;
    }

    SetHeight(100);
    EXPECT_EQ(list->GetRowCount(), 5u);
    SetHeight(101);
    EXPECT_EQ(list->GetRowCount(), 6u);
    SetHeight(60);
    EXPECT_EQ(list->GetRowCount(), 6u);  // rows are only ever added
    EXPECT_EQ(list->GetClientExtent().y, 40.0);
}

// The scroll offset picks the top entry: trunc(offset / row height) shown entries, hidden ones
// skipped; the rows stay where the view is and show the entries from the top one.
TEST_F(ListBoxRows, OffsetToTopEntry)
{
    OpenList("list");
    Fill(30);
    list->SetScrollOffset(Orv::PointD{0, 45});
    EXPECT_EQ(list->GetTopItem(), 2);
    EXPECT_EQ(RowTexts(), (Names{"e2", "e3", "e4", "e5", "e6"}));
    EXPECT_EQ(list->GetRowControl(0)->GetPositionInParent().y, 0.0);
    EXPECT_EQ(list->HitTestItem(Orv::PointD{20, 25}), 3);
    EXPECT_EQ(list->GetItemRect(3).height, 20.0);
    EXPECT_EQ(list->GetItemRect(1).height, 0.0);

    list->SetScrollOffset(Orv::PointD{0, 0});
    EXPECT_EQ(list->SetItemHidden(0, true), S_OK);
    EXPECT_EQ(list->SetItemHidden(1, true), S_OK);
    EXPECT_EQ(list->SetItemHidden(1, true), 1);
    EXPECT_EQ(list->GetContentHeight(), 28 * 20);
    list->SetScrollOffset(Orv::PointD{0, 20});
    EXPECT_EQ(list->GetTopItem(), 3);
    EXPECT_EQ(RowTexts(), (Names{"e3", "e4", "e5", "e6", "e7"}));
    EXPECT_EQ(list->GetRowOfItem(1), -1);
    EXPECT_EQ(list->GetRowOfItem(5), 2);
}

// A list that counts how often its entries are read.
class EntryCountingList : public LListBox
{
public:
    using LListBox::LListBox;

    Orv::ListBoxEntry& GetEntry(int32_t index) override
    {
        ++reads;
        return LListBox::GetEntry(index);
    }

    int64_t reads = 0;
};

class ListBoxHiddenRuns : public ListBoxRows
{
protected:
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        // The first registration of a class stands: this one comes before the skin's.
        factory->RegisterControlCreateFunction(u"Framework.ListBox",
                                               &Orv::ControlCreateFunction<EntryCountingList>);
        LoadListBoxSkin(*factory);
    }

    EntryCountingList& Counting() { return dynamic_cast<EntryCountingList&>(*list); }
};

// Hiding the entries below the top entry one by one reads each entry a bounded number of times:
// neither the rows' entries nor a hidden entry's row are found by walking the run hidden so far.
// Twice the run costs twice the reads, not four times.
TEST_F(ListBoxHiddenRuns, HidingARunOneByOneReadsEntriesInLinearWork)
{
    const int32_t runs[2] = {1500, 3000};
    int64_t reads[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const int32_t run = runs[k];
        OpenList("list");
        Fill(run + 10);
        Counting().reads = 0;
        for (int32_t index = 1; index <= run; ++index) {
            ASSERT_EQ(list->SetItemHidden(index, true), S_OK);
        }
        reads[k] = Counting().reads;
        const auto text = [this](int32_t index) { return Narrow(list->GetItemText(index)); };
        EXPECT_EQ(RowTexts(),
                  (Names{"e0", text(run + 1), text(run + 2), text(run + 3), text(run + 4)}));
        list->SetScrollOffset(Orv::PointD{0, 20});
        EXPECT_EQ(list->GetTopItem(), run + 1);
        EXPECT_EQ(list->GetRowOfItem(run + 3), 2);
        CloseWindow();
    }
    EXPECT_LT(reads[0], int64_t{64} * runs[0]);
    EXPECT_LT(reads[1], reads[0] * 5 / 2) << reads[0] << " then " << reads[1];
}

// Against a walk of the flags: with hidden runs anywhere, each scroll offset gives the top entry
// with that many shown entries before it, each entry's row counts the shown entries between the
// top and it, and the last entry scrolled to shows on the last fully visible row.
TEST_F(ListBoxHiddenRuns, RowsAndTopEntriesMatchAWalkOfTheHiddenFlags)
{
    OpenList("list");
    constexpr int32_t kCount = 60;
    Fill(kCount);
    std::vector<bool> hidden(kCount, false);
    for (int32_t index = 0; index < kCount; ++index) {
        hidden[static_cast<size_t>(index)] =
            index % 7 == 6 || (index >= 20 && index < 31) || index % 11 == 3 || index >= 57;
    }
    // Hidden in a scattered order, most shown again, so the counts change in place.
    for (int32_t step = 0; step < kCount; ++step) {
        list->SetItemHidden((step * 37) % kCount, true);
    }
    for (int32_t index = 0; index < kCount; ++index) {
        list->SetItemHidden(index, hidden[static_cast<size_t>(index)]);
    }
    std::vector<int32_t> shownEntries;
    for (int32_t index = 0; index < kCount; ++index) {
        if (!hidden[static_cast<size_t>(index)]) {
            shownEntries.push_back(index);
        }
    }
    const auto shown = static_cast<int32_t>(shownEntries.size());
    const int32_t rowCount = static_cast<int32_t>(list->GetRowCount());
    for (int32_t first = 1; first < shown; ++first) {
        SCOPED_TRACE(first);
        list->SetScrollOffset(Orv::PointD{0, 20.0 * first});
        const auto lines = static_cast<int32_t>(list->GetScrollOffset().y / 20);
        const int32_t top = shownEntries[static_cast<size_t>(std::min(lines, shown - 1))];
        ASSERT_EQ(list->GetTopItem(), top);
        int32_t row = 0;
        for (int32_t index = 0; index < kCount; ++index) {
            int32_t expected = -1;
            if (index >= top && !hidden[static_cast<size_t>(index)]) {
                expected = row < rowCount ? row : -1;
                ++row;
            }
            EXPECT_EQ(list->GetRowOfItem(index), expected) << index;
        }
    }
    list->SetScrollOffset(Orv::PointD{0, 20});
    const int32_t last = shownEntries.back();
    EXPECT_EQ(list->ScrollToItem(last), S_OK);
    EXPECT_EQ(list->GetRowOfItem(last), std::max(list->GetFullyVisibleRowCount(), 1) - 1);
    EXPECT_EQ(list->ScrollToItem(shownEntries[1]), S_OK);
    EXPECT_EQ(list->GetTopItem(), shownEntries[1]);
}

// ScrollToItem: already fully visible, no scroll; below the view, it becomes the last fully
// visible row; above, the top entry; among the last ones, the top that shows the last full page.
TEST_F(ListBoxRows, ScrollToItemCases)
{
    struct Case
    {
        const char* what;
        int32_t top;
        int32_t item;
        int32_t expectedTop;
    };
    const Case cases[] = {
        {"fully visible", 0, 3, 0},    {"the last fully visible row", 0, 4, 0},
        {"below the view", 0, 12, 8},  {"above the view", 10, 4, 4},
        {"among the last", 0, 28, 25}, {"the very last", 3, 29, 25},
    };
    OpenList("list");
    Fill(30);
    for (const Case& c : cases) {
        list->SetScrollOffset(Orv::PointD{0, 20.0 * c.top});
        ASSERT_EQ(list->GetTopItem(), c.top) << c.what;
        EXPECT_EQ(list->ScrollToItem(c.item), S_OK) << c.what;
        EXPECT_EQ(list->GetTopItem(), c.expectedTop) << c.what;
        EXPECT_GE(list->GetRowOfItem(c.item), 0) << c.what;
    }
    // A hidden entry scrolls to its nearest shown neighbour; with every entry hidden, nothing.
    list->SetScrollOffset(Orv::PointD{0, 0});
    list->SetItemHidden(20, true);
    EXPECT_EQ(list->ScrollToItem(20), S_OK);
    EXPECT_EQ(list->GetTopItem(), 15);
    list->SetItemCount(2);
    list->SetItemHidden(0, true);
    list->SetItemHidden(1, true);
    EXPECT_EQ(list->ScrollToItem(1), 1);
}

// Entries hidden and shown in different orders while the list is scrolled: whatever the order,
// the view never lies past the last page (a hide below the top entry shortens what follows it),
// a hidden top entry gives way to its nearest shown neighbour, and an entry shown after every
// entry was hidden gets a row that a click and a scroll reach.
struct HideOrder
{
    const char* name;
    int32_t count;
    bool scrolledToEnd;
    std::vector<std::pair<int32_t, bool>> steps;  // entry, hidden
    Names rows;
    int32_t top;      // -1: nothing shown, no top entry to check
    int32_t clicked;  // the entry a click on row 0 selects, -1 for none
};

std::vector<std::pair<int32_t, bool>> Run(int32_t first, int32_t last, bool hidden)
{
    std::vector<std::pair<int32_t, bool>> steps;
    const int32_t step = first <= last ? 1 : -1;
    for (int32_t index = first;; index += step) {
        steps.emplace_back(index, hidden);
        if (index == last) {
            break;
        }
    }
    return steps;
}

std::vector<std::pair<int32_t, bool>> Then(std::vector<std::pair<int32_t, bool>> steps,
                                           const std::vector<std::pair<int32_t, bool>>& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

void PrintTo(const HideOrder& order, std::ostream* out)
{
    *out << order.name;
}

class ListBoxHideOrders : public ListBoxRows, public testing::WithParamInterface<HideOrder>
{
};

TEST_P(ListBoxHideOrders, TheViewStaysOnShownEntriesWithinTheLastPage)
{
    const HideOrder& order = GetParam();
    OpenList("list");
    Fill(order.count);
    if (order.scrolledToEnd) {
        ASSERT_EQ(list->ScrollToItem(order.count - 1), S_OK);
        ASSERT_EQ(list->GetTopItem(), order.count - 5);
    }
    for (const auto& [entry, hidden] : order.steps) {
        ASSERT_EQ(list->SetItemHidden(entry, hidden), S_OK) << entry;
    }
    EXPECT_EQ(RowTexts(), order.rows);
    EXPECT_EQ(list->GetClientExtent().y, static_cast<double>(list->GetContentHeight()));
    if (order.top >= 0) {
        EXPECT_EQ(list->GetTopItem(), order.top);
        // The scroll offset shows the same top entry: the entries shown before it, in rows.
        int32_t shownBefore = 0;
        for (int32_t index = 0; index < order.top; ++index) {
            shownBefore += list->IsItemHidden(index) ? 0 : 1;
        }
        EXPECT_EQ(list->GetScrollOffset().y, 20.0 * shownBefore);
    }

    // A click on the first row selects the entry it shows; scrolling to it keeps it there.
    Click(RowPoint(0));
    EXPECT_EQ(list->GetCaret(), order.clicked);
    if (order.clicked >= 0) {
        EXPECT_TRUE(list->IsItemSelected(order.clicked));
        EXPECT_EQ(list->ScrollToItem(order.clicked), S_OK);
        EXPECT_EQ(list->GetRowOfItem(order.clicked), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ListBoxHideOrders,
    testing::Values(
        HideOrder{
            "AtTheTopOneHidden", 10, false, {{2, true}}, {"e0", "e1", "e3", "e4", "e5"}, 0, 0},
        HideOrder{"AtTheEndTailHiddenAscending",
                  100,
                  true,
                  Run(50, 99, true),
                  {"e45", "e46", "e47", "e48", "e49"},
                  45,
                  45},
        HideOrder{"AtTheEndTailHiddenDescending",
                  100,
                  true,
                  Run(99, 50, true),
                  {"e45", "e46", "e47", "e48", "e49"},
                  45,
                  45},
        HideOrder{"AtTheEndHeadHiddenAscending",
                  100,
                  true,
                  Run(0, 49, true),
                  {"e95", "e96", "e97", "e98", "e99"},
                  95,
                  95},
        HideOrder{"AtTheEndTailHiddenThenShownAgain",
                  100,
                  true,
                  Then(Run(50, 99, true), Run(50, 99, false)),
                  {"e45", "e46", "e47", "e48", "e49"},
                  45,
                  45},
        HideOrder{"AtTheEndAllHiddenAscendingThenOneShown",
                  100,
                  true,
                  Then(Run(0, 99, true), {{60, false}}),
                  {"e60", "-", "-", "-", "-"},
                  60,
                  60},
        HideOrder{"AtTheEndAllHiddenDescendingThenOneShown",
                  100,
                  true,
                  Then(Run(99, 0, true), {{60, false}}),
                  {"e60", "-", "-", "-", "-"},
                  60,
                  60},
        HideOrder{"AtTheEndAllHiddenThenTwoShown",
                  100,
                  true,
                  Then(Run(0, 99, true), {{97, false}, {3, false}}),
                  {"e3", "e97", "-", "-", "-"},
                  3,
                  3},
        HideOrder{"AtTheTopAllHiddenThenOneShown",
                  10,
                  false,
                  Then(Run(0, 9, true), {{7, false}}),
                  {"e7", "-", "-", "-", "-"},
                  7,
                  7},
        HideOrder{
            "AtTheEndAllHidden", 100, true, Run(0, 99, true), {"-", "-", "-", "-", "-"}, -1, -1}),
    [](const testing::TestParamInfo<HideOrder>& info) { return std::string(info.param.name); });

// The wheel moves the top entry by a row at a time.
TEST_F(ListBoxRows, WheelScrollsByRows)
{
    OpenList("list");
    Fill(30);
    Wheel(RowPoint(2), 0);
    const int32_t top = list->GetTopItem();
    EXPECT_GT(top, 0);
    EXPECT_EQ(list->GetScrollOffset().y, 20.0 * top);
    EXPECT_EQ(Narrow(list->GetRowControl(0)->GetText()), "e" + std::to_string(top));
    Wheel(RowPoint(2), 1);
    EXPECT_EQ(list->GetTopItem(), 0);
}

// In drop-down mode the list is as tall as its entries: 3 x 18 = 54 plus its frame.
TEST_F(ListBoxRows, DropDownHeightFollowsTheEntries)
{
    OpenList("dropList");
    EXPECT_EQ(list->GetRowHeight(), 18);
    const double frame = list->GetRect().height - list->GetClientRect(-1).height;
    EXPECT_EQ(frame, 6.0);
    list->SetDropDownMode(true);
    Fill(3);
    EXPECT_EQ(list->GetRect().height, 54.0 + frame);
    list->RemoveItem(0);
    EXPECT_EQ(list->GetRect().height, 36.0 + frame);
    list->SetItemCount(5);
    EXPECT_EQ(list->GetRect().height, 90.0 + frame);
}

// Height limits and height snap to whole rows above the frame.
TEST_F(ListBoxRows, SnapHeightToRows)
{
    OpenList("dropList");
    Orv::AxisSizeLimitSpec minimum;
    Orv::AxisSizeLimitSpec maximum;
    list->GetLayout()->GetAxisSizeLimits(1, minimum, maximum);
    minimum.abs = 30;  // 6 + 24: one row of 18, no more
    maximum.abs = 100;
    list->SetAxisSizeLimits(1, minimum, maximum);
    ASSERT_EQ(list->SnapHeightToRows(), S_OK);
    list->GetLayout()->GetAxisSizeLimits(1, minimum, maximum);
    EXPECT_EQ(minimum.abs, 24.0);
    EXPECT_EQ(maximum.abs, 96.0);
    Orv::AxisPositionSpec position;
    Orv::AxisSizeSpec size;
    list->GetLayout()->GetAxisPlacement(1, position, size);
    EXPECT_EQ(size.abs, 96.0);  // 6 + 18 x trunc(90 / 18)
}

// Predefined rows: one entry per "item<n>" row with the row's text; the rows stay the list's.
TEST_F(ListBoxRows, PredefinedRows)
{
    OpenList("predefined");
    EXPECT_EQ(Texts(), (Names{"One", "Two", "Three"}));
    EXPECT_EQ(RowNames(), (Names{"item1", "item2", "item3"}));
    Click(RowPoint(1));
    EXPECT_EQ(list->GetCaret(), 1);
    EXPECT_EQ(RowTexts(), (Names{"One", "Two*", "Three"}));
    // A row of that name beyond the predefined ones is no row.
    RCPtr<Orv::LListBoxItem> stray(new Orv::LListBoxItem(RCPtr<LControl>(), u"item9"));
    EXPECT_EQ(list->AttachChild(RCPtr<LControl>(stray), list->GetRowControl(0)->GetDescriptor()),
              S_OK);
    EXPECT_EQ(list->GetRowCount(), 3u);
    EXPECT_EQ(list->GetItemIndexOfRowControl(RCPtr<LControl>(stray)), -1);
    // A template descriptor without a control is taken; another name is refused.
    EXPECT_EQ(list->AttachChild(RCPtr<LControl>(), list->GetRowControl(0)->GetDescriptor()),
              E_FAIL);
}

// A re-skin empties the child list and attaches the children again: entries, selection and top
// entry stay, and the rows show them (template rows made anew, predefined rows adopted again).
TEST_F(ListBoxRows, ReskinKeepsEntriesSelectionAndTop)
{
    OpenList("list");
    Fill(30);
    list->SelectRange(9, -1, true);
    list->SetScrollOffset(Orv::PointD{0, 140});
    ASSERT_EQ(list->GetTopItem(), 7);
    RCPtr<LControl> predefined = Find("predefined");
    RCPtr<LListBox> predefinedList = Orv::DynamicRCPtrCast<LListBox>(predefined);
    predefinedList->SelectRange(2, -1, true);

    ASSERT_EQ(factory->ApplySkinToControl(root), S_OK);

    EXPECT_EQ(list->GetItemCount(), 30);
    EXPECT_EQ(list->GetTopItem(), 7);
    EXPECT_EQ(list->GetCaret(), 9);
    EXPECT_EQ(list->GetRowCount(), 5u);
    EXPECT_EQ(RowTexts(), (Names{"e7", "e8", "e9*", "e10", "e11"}));
    EXPECT_EQ(RowNames().front(), "ItemControl1");
    Click(RowPoint(3));
    EXPECT_EQ(list->GetCaret(), 10);

    list = predefinedList;
    EXPECT_EQ(Texts(), (Names{"One", "Two", "Three"}));
    EXPECT_EQ(RowNames(), (Names{"item1", "item2", "item3"}));
    EXPECT_EQ(RowTexts(), (Names{"One", "Two", "Three*"}));
    Click(RowPoint(0));
    EXPECT_EQ(list->GetCaret(), 0);

    // Twice more: nothing gathers and nothing is lost.
    ASSERT_EQ(factory->ApplySkinToControl(root), S_OK);
    ASSERT_EQ(factory->ApplySkinToControl(root), S_OK);
    EXPECT_EQ(RowTexts(), (Names{"One*", "Two", "Three"}));
    list = Find<LListBox>("list");
    EXPECT_EQ(list->GetRowCount(), 5u);
    EXPECT_EQ(RowTexts(), (Names{"e7", "e8", "e9", "e10*", "e11"}));
}

// A row that leaves the list (closed by its owner) leaves the pool at once; the pool fills the
// area again at the next layout, and the rows stay in step with the entries.
TEST_F(ListBoxRows, ClosedRowLeavesThePool)
{
    OpenList("list");
    Fill(30);
    list->GetRowControl(4)->Close();
    EXPECT_EQ(list->GetRowCount(), 4u);
    EXPECT_EQ(RowTexts(), (Names{"e0", "e1", "e2", "e3"}));
    list->SetScrollOffset(Orv::PointD{0, 60});
    EXPECT_EQ(RowTexts(), (Names{"e3", "e4", "e5", "e6", "e7"}));
    EXPECT_EQ(RowNames(), (Names{"ItemControl1", "ItemControl2", "ItemControl3", "ItemControl4",
                                 "ItemControl5"}));
    EXPECT_EQ(list->GetItemIndexOfRowControl(RCPtr<LControl>(list->GetRowControl(4))), 7);
}

// A derived list that writes the hidden flag through GetEntry counts the hidden entries again;
// the content height and the row walks follow.
class FlagWritingList : public LListBox
{
public:
    FlagWritingList() : LListBox(RCPtr<LControl>(), u"flags") {}
    using LListBox::RecountHiddenEntries;
};

TEST_F(ListBoxRows, HiddenFlagsWrittenDirectlyAreCounted)
{
    RCPtr<FlagWritingList> flags(new FlagWritingList());
    flags->SetItemCount(10);
    flags->GetEntry(2).hidden = true;
    flags->GetEntry(7).hidden = true;
    EXPECT_EQ(flags->GetContentHeight(), 10 * LListBox::kDefaultRowHeight);
    flags->RecountHiddenEntries();
    EXPECT_EQ(flags->GetContentHeight(), 8 * LListBox::kDefaultRowHeight);
    EXPECT_EQ(flags->PreviousShownItem(3), 1);
    EXPECT_EQ(flags->GetLastTopItem(1), 8);
}

// A template whose text expands: the list is at least as wide as it was made, and grows to its
// widest entry, plus the bar's width once the bar shows; the rows are as wide as the widest.
TEST_F(ListBoxRows, ExpandingTemplateSizesTheList)
{
    OpenList("expandList");
    list->InsertItem(0, Tag("x"));
    EXPECT_EQ(list->GetRect().width, 40.0);  // the width it was made with is the minimum
    list->InsertItem(1, Tag("A much longer entry than the list"));
    const int32_t widest = list->GetWidestItemWidth();
    EXPECT_EQ(widest, list->MeasureItemWidth(1));
    EXPECT_GT(widest, 40);
    EXPECT_FALSE(list->IsBarShown(true));
    EXPECT_EQ(list->GetRect().width, static_cast<double>(widest));
    EXPECT_EQ(list->GetRowControl(0)->GetRect().width, static_cast<double>(widest));
    Fill(3);  // five entries in a list three rows tall: the bar shows
    ASSERT_TRUE(list->IsBarShown(true));
    EXPECT_EQ(list->GetRect().width, 16.0 + widest);
    // The widest goes: measured again over what is left.
    const int32_t longest =
        list->FindItemByText(Orv::WideString("A much longer entry than the list"), true);
    ASSERT_EQ(longest, 4);  // the filled entries went in before it
    list->RemoveItem(longest);
    EXPECT_LT(list->GetWidestItemWidth(), widest);
    EXPECT_EQ(list->GetWidestItemWidth(),
              std::max({list->MeasureItemWidth(0), list->MeasureItemWidth(1),
                        list->MeasureItemWidth(2), list->MeasureItemWidth(3)}));
}

}  // namespace
