// The list box at many entries: the widest width kept by a count rather than a walk, hidden
// entries skipped by the keys and by the rows, and bulk removals that lay out once. The work is
// counted (measurements, row rewrites) rather than timed.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FixedWidthMeasurer.h"
#include "ListBoxRig.h"
#include "win32/Input.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LListBox;

// A list box that counts its row rewrites and its reads of entry records.
class RowCountingList : public LListBox
{
public:
    using LListBox::LListBox;

    Orv::ORVRESULT UpdateItemControl(int32_t index, int32_t& row) override
    {
        ++rowUpdates;
        return LListBox::UpdateItemControl(index, row);
    }

    Orv::ListBoxEntry& GetEntry(int32_t index) override
    {
        ++entryReads;
        return LListBox::GetEntry(index);
    }

    int64_t rowUpdates = 0;
    int64_t entryReads = 0;
};

class ListBoxScale : public ListBoxRig
{
protected:
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        // The first registration of a class stands: this one comes before the skin's.
        factory->RegisterControlCreateFunction(u"Framework.ListBox",
                                               &Orv::ControlCreateFunction<RowCountingList>);
        LoadListBoxSkin(*factory);
    }

    RowCountingList& Counting()
    {
        auto* counting = dynamic_cast<RowCountingList*>(list.Get());
        EXPECT_NE(counting, nullptr);
        return *counting;
    }

    // Entries "w000" ... of one width, with the fixed-width measurer counting.
    void FillEqualWidths(int32_t count)
    {
        ASSERT_EQ(list->SetItemCount(count), count);
        for (int32_t index = 0; index < count; ++index) {
            char text[16];
            std::snprintf(text, sizeof(text), "w%03d", index % 1000);
            list->SetItemText(index, Tag(text));
        }
    }
};

// A relabel or removal at the widest width measures the other entries only when it took the
// last entry of that width; the widest width follows either way.
TEST_F(ListBoxScale, WidestWidthIsCountedNotWalked)
{
    OpenList("list");
    const RCPtr<RendererTest::FixedWidthMeasurer> measurer(new RendererTest::FixedWidthMeasurer());
    const RendererTest::MeasurerScope scope(measurer);
    FillEqualWidths(400);
    const int32_t equal = list->GetWidestItemWidth();
    ASSERT_EQ(equal, list->GetTextInset() + 40);

    struct Step
    {
        const char* what;
        int32_t index;
        const char* text;  // nullptr: remove the entry
        int32_t widest;
        int maxMeasures;
    };
    const Step steps[] = {
        {"narrower relabel of one of many", 5, "w", equal, 4},
        {"removal of one of many", 7, nullptr, equal, 4},
        {"wider relabel", 9, "wider!", equal + 20, 4},
        {"the only wider one narrower again", 9, "w9", equal, 410},
        {"same-width relabel", 11, "x011", equal, 4},
    };
    for (const Step& step : steps) {
        measurer->measureCalls = 0;
        if (step.text != nullptr) {
            list->SetItemText(step.index, Tag(step.text));
        } else {
            ASSERT_GE(list->RemoveItem(step.index), 0);
        }
        EXPECT_EQ(list->GetWidestItemWidth(), step.widest) << step.what;
        EXPECT_LE(measurer->measureCalls, step.maxMeasures) << step.what;
    }
    // Down to one entry at the widest width: its removal finds the next widest.
    const int32_t count = list->GetItemCount();
    ASSERT_EQ(list->SetItemCount(2), 2);
    list->SetItemText(0, Tag("ab"));
    list->SetItemText(1, Tag("abc"));
    ASSERT_EQ(list->RemoveItem(1), 1);
    EXPECT_EQ(list->GetWidestItemWidth(), list->GetTextInset() + 20) << count;
}

// Reordering measures nothing: the widest width stands and the rows show the new order.
TEST_F(ListBoxScale, PermutingMeasuresNothing)
{
    OpenList("list");
    const RCPtr<RendererTest::FixedWidthMeasurer> measurer(new RendererTest::FixedWidthMeasurer());
    const RendererTest::MeasurerScope scope(measurer);
    Fill(6);
    list->SelectRange(4, -1, true);
    list->ScrollToItem(0);
    measurer->measureCalls = 0;
    ASSERT_EQ(list->PermuteRange(1, {5, 4, 3, 2, 1}), S_OK);
    EXPECT_EQ(Texts(), (Names{"e0", "e5", "e4", "e3", "e2", "e1"}));
    EXPECT_EQ(RowTexts(), (Names{"e0", "e5", "e4*", "e3", "e2"}));
    EXPECT_EQ(list->GetCaret(), 2);
    EXPECT_EQ(list->GetAnchor(), 2);
    EXPECT_EQ(measurer->measureCalls, 0);
    // Not a permutation of the range: nothing moves.
    EXPECT_EQ(list->PermuteRange(1, {1, 1}), E_INVALIDARG);
    EXPECT_EQ(list->PermuteRange(4, {4, 5, 6}), E_INVALIDARG);
    EXPECT_EQ(list->PermuteRange(-1, {}), E_INVALIDARG);
    EXPECT_EQ(Texts(), (Names{"e0", "e5", "e4", "e3", "e2", "e1"}));
}

// Up and Down walk the shown entries: a run of hidden entries is passed in one key, and no
// hidden entry is ever selected.
TEST_F(ListBoxScale, KeysSkipHiddenEntries)
{
    OpenList("list");
    ASSERT_EQ(list->SetItemCount(100000), 100000);
    for (int32_t index = 10; index < 1010; ++index) {
        ASSERT_EQ(list->SetItemHidden(index, true), S_OK);
    }
    list->LControl::SetFocus(true);
    ASSERT_TRUE(list->HasFocus());
    list->SelectRange(9, -1, true);
    Key(VK_DOWN);
    EXPECT_EQ(list->GetCaret(), 1010);
    EXPECT_TRUE(list->IsItemSelected(1010));
    EXPECT_EQ(list->GetSelectedCount(), 1);
    Key(VK_UP);
    EXPECT_EQ(list->GetCaret(), 9);
    EXPECT_EQ(list->GetSelectedCount(), 1);

    // Hidden at the ends: the key does nothing.
    list->SelectRange(99999, -1, true);
    list->SetItemHidden(99999, true);
    list->SelectRange(99998, -1, true);
    Key(VK_DOWN);
    EXPECT_EQ(list->GetCaret(), 99998);
    list->SetItemHidden(0, true);
    list->SelectRange(1, -1, true);
    Key(VK_UP);
    EXPECT_EQ(list->GetCaret(), 1);
}

// A swap keeps the shown counts by position up to date at its two positions instead of having
// them taken again from every entry: swaps between walks over hidden entries read a few entries
// each, whether both, one or neither of the two is hidden.
TEST_F(ListBoxScale, SwapsKeepTheShownCountsWithoutReadingEveryEntry)
{
    OpenList("list");
    constexpr int32_t kCount = 20000;
    ASSERT_EQ(list->SetItemCount(kCount), kCount);
    for (int32_t index = 0; index < kCount; index += 3) {
        ASSERT_EQ(list->SetItemHidden(index, true), S_OK);  // every third entry hidden
    }
    EXPECT_EQ(list->NextShownItem(0), 1);  // the counts are taken once here
    // Pairs (hidden, shown), (shown, hidden), (shown, shown), (hidden, hidden), then far apart.
    const int32_t pairs[][2] = {{3, 4}, {5, 6}, {7, 8}, {9, 12}, {10, 19998}, {19999, 2}};
    Counting().entryReads = 0;
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& pair : pairs) {
            ASSERT_EQ(list->SwapItems(pair[0], pair[1]), S_OK);
            // The entry after each position is the next shown one, read through the counts.
            for (const int32_t at : pair) {
                int32_t expected = at + 1;
                while (expected < kCount && list->IsItemHidden(expected)) {
                    ++expected;
                }
                EXPECT_EQ(list->NextShownItem(at), expected < kCount ? expected : -1) << at;
            }
        }
    }
    const int64_t swaps = kRounds * static_cast<int64_t>(std::size(pairs));
    EXPECT_LE(Counting().entryReads, swaps * 20) << "entries read over " << swaps << " swaps";
}

// Hiding an entry, or showing it again, moves the rows below it and changes the content's
// height at once: a click on a row then selects the entry it shows.
TEST_F(ListBoxScale, HidingRefreshesTheRows)
{
    OpenList("list");
    Fill(10);
    ASSERT_EQ(list->SetItemHidden(2, true), S_OK);
    EXPECT_EQ(RowTexts(), (Names{"e0", "e1", "e3", "e4", "e5"}));
    EXPECT_EQ(list->GetClientExtent().y, 9 * 20.0);
    Click(RowPoint(2));
    EXPECT_EQ(list->GetCaret(), 3);

    ASSERT_EQ(list->SetItemHidden(2, false), S_OK);
    EXPECT_EQ(RowTexts(), (Names{"e0", "e1", "e2", "e3*", "e4"}));
    EXPECT_EQ(list->GetClientExtent().y, 10 * 20.0);
    Click(RowPoint(2));
    EXPECT_EQ(list->GetCaret(), 2);
}

// Shortening or emptying a list scrolled to its end rewrites the rows once at the end, not once
// per removed entry, with or without a hidden entry; the view lands on the entries left.
TEST_F(ListBoxScale, BulkRemovalLaysOutOnce)
{
    struct Case
    {
        const char* what;
        int32_t keep;  // -1: RemoveAllItems
        bool oneHidden;
    };
    const Case cases[] = {
        {"half", 1000, false},
        {"half, one hidden", 1000, true},
        {"all", -1, false},
        {"all, one hidden", -1, true},
    };
    for (const Case& c : cases) {
        OpenList("list");
        Fill(2000);
        if (c.oneHidden) {
            list->SetItemHidden(3, true);
        }
        ASSERT_EQ(list->ScrollToItem(1999), S_OK) << c.what;
        Counting().rowUpdates = 0;
        if (c.keep >= 0) {
            ASSERT_EQ(list->SetItemCount(c.keep), c.keep) << c.what;
        } else {
            ASSERT_EQ(list->RemoveAllItems(), S_OK) << c.what;
        }
        // Five rows: a few rewrites of each, not one per removal.
        EXPECT_LE(Counting().rowUpdates, 50) << c.what;
        if (c.keep > 0) {
            const int32_t last = c.keep - 1;
            EXPECT_EQ(list->GetTopItem(), last - 4) << c.what;
            EXPECT_EQ(RowTexts().back(), "e" + std::to_string(last)) << c.what;
            EXPECT_EQ(list->GetClientExtent().y, (c.keep - (c.oneHidden ? 1 : 0)) * 20.0) << c.what;
        } else {
            EXPECT_EQ(list->GetTopItem(), 0) << c.what;
            EXPECT_EQ(RowTexts(), (Names{"-", "-", "-", "-", "-"})) << c.what;
            EXPECT_EQ(list->GetClientExtent().y, 0.0) << c.what;
        }
        list = nullptr;
        CloseWindow();
    }
}

}  // namespace
