// The multi-column list box on the headless rig: which skins make a table, the column
// and header parts, sorting by header clicks (per-column direction, case-blind texts, never as
// numbers, rows kept aligned), the selection and the hover highlight mirrored across the row,
// keyboard scrolling moving every column while the headers stay, the relayed activation, and a
// sort that throws halfway leaving every column mirrored all the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AllocatedBytes.h"
#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/LayoutDescriptor.h"
#include "Controls/Button.h"
#include "FixedWidthMeasurer.h"
#include "MultiColumnListBoxRig.h"
#include "ObjectBase/Exception.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LListBox;
using Orv::LMultiColumnListBox;

constexpr uint32_t kDown = 0x28;

class MultiColumnListBox : public WithMultiColumnSkin<ControlLibraryRig>
{
};

// Records whether each notification came with a parameter: "<id>" or "<id>+param".
class ParameterRecorder : public Orv::LNotificationClient
{
public:
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        log.push_back(Narrow(Orv::WideString(notification->id)) +
                      (notification->parameter ? "+param" : ""));
        return 0;
    }
    Names log;
};

// The creation sequence by hand, to see Initialize's answer, for each table of the skin: a
// header count other than the column count is E_FAIL, no header is fine, a table without its
// first column is refused and stays empty, and numbering stops at the first gap.
TEST_F(MultiColumnListBox, InitializeAnswersByItsColumnsAndHeaders)
{
    struct Row
    {
        const char* name;
        Orv::ORVRESULT initialized;
        uint32_t columns;
        uint32_t headers;
    };
    const Row rows[] = {
        {"table", S_OK, 3, 3},       {"twoHeaders", E_FAIL, 3, 2}, {"noHeaders", S_OK, 3, 0},
        {"noColumns", E_FAIL, 0, 1}, {"gapped", S_OK, 1, 0},
    };
    OpenTable("table");
    for (const Row& row : rows) {
        const RCPtr<LMultiColumnListBox> model = Find<LMultiColumnListBox>(row.name);
        ASSERT_TRUE(model) << row.name;
        RCPtr<LMultiColumnListBox> made(new LMultiColumnListBox(nullptr, u"handMade"));
        made->ApplyDescriptor(model->GetDescriptor());
        made->CreateChildren(model->GetDescriptor());
        EXPECT_EQ(made->Initialize(), row.initialized) << row.name;
        made->SetCreated();
        EXPECT_EQ(made->OnCreated(), S_OK) << row.name;
        EXPECT_EQ(made->GetColumns().GetCount(), row.columns) << row.name;
        EXPECT_EQ(made->GetHeaders().GetCount(), row.headers) << row.name;
        made->PerformSort(0);  // nothing to sort with no column; never a read past the columns
        Orv::RectD bounds{1, 1, 1, 1};
        made->GetClientBounds(bounds);
        if (row.columns == 0) {
            EXPECT_EQ(bounds.width, 0) << row.name;
            EXPECT_EQ(bounds.height, 0) << row.name;
        }
    }
}

// After creation: the columns and headers docked on Y, only the first column focusable, the
// viewport from the first column, the client extent from the last column's right edge and the
// first column's rows, and the column size limits at least one row high with no maximum.
TEST_F(MultiColumnListBox, IsBuiltWithItsColumnsInStep)
{
    OpenTable("table");
    ASSERT_TRUE(table);
    ASSERT_EQ(table->GetColumns().GetCount(), 3u);
    ASSERT_EQ(table->GetHeaders().GetCount(), 3u);
    for (uint32_t index = 0; index < 3; ++index) {
        const RCPtr<LListBox> column = Column(static_cast<int32_t>(index));
        EXPECT_TRUE(column->GetLayout()->yIsDocked) << index;
        EXPECT_FALSE(column->GetLayout()->xIsDocked) << index;
        EXPECT_TRUE(table->GetHeaders().GetAt(index)->GetLayout()->yIsDocked) << index;
        EXPECT_EQ(column->IsNotFocusable(), index != 0) << index;
        EXPECT_EQ(column->GetLayout()->yMinSize.abs, 20) << index;
        EXPECT_EQ(column->GetLayout()->xMaxSize.abs, 0) << index;
    }
    FillRows({{"a", "1", "x"},
              {"b", "2", "y"},
              {"c", "3", "z"},
              {"d", "4", "w"},
              {"e", "5", "v"},
              {"f", "6", "u"},
              {"g", "7", "t"}});
    EXPECT_EQ(table->GetClientExtent().x, 300);
    EXPECT_EQ(table->GetClientExtent().y, 140);  // seven rows of 20
    Orv::RectD bounds;
    table->GetClientBounds(bounds);
    EXPECT_EQ(bounds.x, 0);
    EXPECT_EQ(bounds.y, 20);
    EXPECT_EQ(bounds.height, 100);
    EXPECT_EQ(Narrow(table->GetCellText(6, 2)), "t");
    EXPECT_EQ(Narrow(table->GetCellText(7, 0)), "");  // beyond the first column's rows
    EXPECT_EQ(Narrow(table->GetCellText(0, 3)), "");  // beyond the columns
}

// Header clicks: each header sorts all columns by its column, alternating per column, the rows
// staying aligned; texts compare case-blind and never as numbers.
TEST_F(MultiColumnListBox, HeaderClicksSortEveryColumnByThatColumn)
{
    OpenTable("table");
    FillRows({{"b", "10", "r0"}, {"C", "9", "r1"}, {"a", "100", "r2"}, {"A", "8", "r3"}});
    const auto clickHeader = [this](int32_t index) {
        Click(CentreOf(RCPtr<LControl>(table->GetHeaders().GetAt(static_cast<uint32_t>(index)))));
    };
    const auto firstTwoAreAs = [](const Names& rows) {
        ASSERT_EQ(rows.size(), 4u);
        Names firstTwo{rows[0], rows[1]};
        std::sort(firstTwo.begin(), firstTwo.end());
        EXPECT_EQ(firstTwo, (Names{"A|8|r3", "a|100|r2"}));
    };

    clickHeader(0);  // ascending: the two a's in either order, then b, then C
    firstTwoAreAs(Rows());
    EXPECT_EQ(Rows()[2], "b|10|r0");
    EXPECT_EQ(Rows()[3], "C|9|r1");

    clickHeader(0);  // descending
    EXPECT_EQ(Rows()[0], "C|9|r1");
    EXPECT_EQ(Rows()[1], "b|10|r0");

    clickHeader(0);  // ascending again
    firstTwoAreAs(Rows());
    EXPECT_EQ(Rows()[3], "C|9|r1");

    clickHeader(1);  // its own first sort is ascending, by text: "10" < "100" < "8" < "9"
    EXPECT_EQ(Rows(), (Names{"b|10|r0", "a|100|r2", "A|8|r3", "C|9|r1"}));
    clickHeader(1);
    EXPECT_EQ(Rows(), (Names{"C|9|r1", "A|8|r3", "a|100|r2", "b|10|r0"}));
}

TEST_F(MultiColumnListBox, NumbersSortAsTexts)
{
    OpenTable("table");
    FillRows({{"10", "p", "q"}, {"9", "r", "s"}, {"100", "t", "u"}});
    table->PerformSort(0);
    EXPECT_EQ(Rows(), (Names{"10|p|q", "100|t|u", "9|r|s"}));
}

// A sort moves the rows without measuring a cell: entries of one width (numbers, codes) would
// otherwise measure every entry again for each cell rewritten over the widest one. The widest
// widths stand and the rows show the new order.
TEST_F(MultiColumnListBox, SortingMeasuresNoCell)
{
    OpenTable("table");
    const RCPtr<RendererTest::FixedWidthMeasurer> measurer(new RendererTest::FixedWidthMeasurer());
    const RendererTest::MeasurerScope scope(measurer);
    constexpr int32_t kRows = 300;
    for (int32_t row = 0; row < kRows; ++row) {
        const std::string key = std::to_string(1000 + (row * 7919) % kRows);
        for (int32_t column = 0; column < 3; ++column) {
            ASSERT_EQ(
                Column(column)->InsertItem(row, Tag((key + "c" + std::to_string(column)).c_str())),
                row);
        }
    }
    std::vector<int32_t> widths;
    for (int32_t column = 0; column < 3; ++column) {
        widths.push_back(Column(column)->GetWidestItemWidth());
    }
    measurer->measureCalls = 0;
    table->PerformSort(0);
    EXPECT_EQ(measurer->measureCalls, 0);
    for (int32_t column = 0; column < 3; ++column) {
        EXPECT_EQ(Column(column)->GetWidestItemWidth(), widths[static_cast<size_t>(column)]);
        EXPECT_EQ(Narrow(Column(column)->GetRowControl(0)->GetText()),
                  "1000c" + std::to_string(column));
    }
    const Names rows = Rows();
    EXPECT_EQ(rows.front(), "1000c0|1000c1|1000c2");
    EXPECT_EQ(rows.back(), "1299c0|1299c1|1299c2");
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
}

// Marks travel with their rows in every column; a column shorter than the first keeps its rows.
TEST_F(MultiColumnListBox, MarksFollowTheirRows)
{
    OpenTable("table");
    FillRows({{"c", "1", "x"}, {"a", "2", "y"}, {"b", "3", "z"}});
    Column(0)->SetItemMarked(0, true);  // "c"
    table->PerformSort(0);
    EXPECT_EQ(Rows(), (Names{"a|2|y", "b|3|z", "c|1|x"}));
    for (int32_t column = 0; column < 3; ++column) {
        EXPECT_FALSE(Column(column)->IsItemMarked(0)) << column;
        EXPECT_TRUE(Column(column)->IsItemMarked(2)) << column;
    }
}

// A click on row 2 of the second column selects row 2 in every column, with one
// "NID_SELECTION_CHANGE" from the table; after a sort the selection follows the row.
TEST_F(MultiColumnListBox, SelectionIsMirroredAndFollowsTheSort)
{
    OpenTable("table");
    FillRows({{"d", "1", "x"}, {"c", "2", "y"}, {"b", "3", "z"}, {"a", "4", "w"}});
    recorder->Listen(RCPtr<LControl>(table), {u"NID_SELECTION_CHANGE"});
    const RCPtr<Orv::LListBoxItem> row = Column(1)->GetRowControl(2);
    ASSERT_TRUE(row);
    Click(CentreOf(RCPtr<LControl>(row)));
    EXPECT_EQ(Selection(), "0:2 1:2 2:2");
    EXPECT_EQ(recorder->TimesOf("table:NID_SELECTION_CHANGE").size(), 1u);

    table->PerformSort(0);  // "b" moves from row 2 to row 1
    EXPECT_EQ(Rows()[1], "b|3|z");
    EXPECT_EQ(Selection(), "0:1 1:1 2:1");
    EXPECT_EQ(recorder->TimesOf("table:NID_SELECTION_CHANGE").size(), 1u);  // a sort is silent

    // A selection made in the last column reaches the others, the old row cleared everywhere.
    Click(CentreOf(RCPtr<LControl>(Column(2)->GetRowControl(3))));
    EXPECT_EQ(Selection(), "0:3 1:3 2:3");
    EXPECT_EQ(recorder->TimesOf("table:NID_SELECTION_CHANGE").size(), 2u);
}

// Keys in the first column scroll it; every column follows to the same offset, the table's own
// offset with them, and the headers stay where they were.
TEST_F(MultiColumnListBox, KeyboardScrollingMovesEveryColumnWhileHeadersStay)
{
    OpenTable("table");
    std::vector<Names> rows;
    for (int32_t index = 0; index < 12; ++index) {
        const std::string n = std::to_string(index);
        rows.push_back({"a" + n, "b" + n, "c" + n});
    }
    FillRows(rows);
    std::vector<Orv::PointD> headerOrigins;
    for (uint32_t index = 0; index < 3; ++index) {
        headerOrigins.push_back(table->GetHeaders().GetAt(index)->GetWindowOrigin());
    }
    Click(CentreOf(RCPtr<LControl>(Column(0)->GetRowControl(0))));
    for (int press = 0; press < 8; ++press) {
        Key(kDown);
        Key(kDown, false);
    }
    const double offset = Column(0)->GetScrollOffset().y;
    EXPECT_GT(offset, 0);
    EXPECT_EQ(table->GetScrollOffset().y, offset);
    for (int32_t column = 1; column < 3; ++column) {
        EXPECT_EQ(Column(column)->GetScrollOffset().y, offset) << column;
        EXPECT_EQ(Column(column)->GetTopItem(), Column(0)->GetTopItem()) << column;
    }
    EXPECT_EQ(Selection(), "0:8 1:8 2:8");
    for (uint32_t index = 0; index < 3; ++index) {
        const Orv::PointD origin = table->GetHeaders().GetAt(index)->GetWindowOrigin();
        EXPECT_EQ(origin.x, headerOrigins[index].x) << index;
        EXPECT_EQ(origin.y, headerOrigins[index].y) << index;
    }
}

// Pointing at a row of the second column lights that row in every column; leaving it clears the
// highlight everywhere, and nothing mirrors back.
// The skin sets how many "listboxNoScroll<n>" and "buttonColumnHeader<n>" children a table has;
// each joins its list without the list moving to a block one element larger every time.
TEST_F(MultiColumnListBox, ManyColumnsAndHeadersJoinInLinearWork)
{
    ASSERT_TRUE(AllocatedBytes::Available()) << AllocatedBytes::kNeeds;
    AllocatedBytes::ExpectLinearGrowth([](uint32_t count) {
        RCPtr<LMultiColumnListBox> made(new LMultiColumnListBox(nullptr, u"manyColumns"));
        const RCPtr<Orv::LControl> parent(made);
        for (uint32_t number = 1; number <= count; ++number) {
            const RCPtr<LListBox> column(
                new LListBox(parent, Orv::WideString::Format(u"listboxNoScroll%u", number)));
            const RCPtr<Orv::LButton> header(
                new Orv::LButton(parent, Orv::WideString::Format(u"buttonColumnHeader%u", number)));
        }
        Orv::ORVRESULT initialized = E_FAIL;
        const uint64_t bytes = AllocatedBytes::During([&] { initialized = made->Initialize(); });
        EXPECT_EQ(initialized, S_OK);
        EXPECT_EQ(made->GetColumns().GetCount(), count);
        EXPECT_EQ(made->GetHeaders().GetCount(), count);
        EXPECT_EQ(made->GetColumns().GetAt(count - 1)->GetName(),
                  Orv::WideString::Format(u"listboxNoScroll%u", count));
        return bytes;
    });
}

TEST_F(MultiColumnListBox, HoverLightsTheWholeRow)
{
    OpenTable("table");
    FillRows({{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}});
    Move(CentreOf(RCPtr<LControl>(Column(1)->GetRowControl(1))));
    for (int32_t column : {0, 2}) {
        const RCPtr<Orv::LListBoxItem> row = Column(column)->GetRowControl(1);
        EXPECT_TRUE(row->IsForcedHover()) << column;
        EXPECT_FALSE(Column(column)->GetRowControl(0)->IsForcedHover()) << column;
    }
    EXPECT_FALSE(Column(1)->GetRowControl(1)->IsForcedHover());  // hovered itself, not forced
    Move(PointL{390, 290});
    for (int32_t column = 0; column < 3; ++column) {
        EXPECT_FALSE(Column(column)->GetRowControl(1)->IsForcedHover()) << column;
        const RCPtr<Orv::LConditionsParam>& conditions =
            Column(column)->GetRowControl(1)->GetConditionsParam();
        if (conditions) {
            EXPECT_EQ(conditions->newConditions & Orv::kConditionHoverOrForced, 0u) << column;
        }
    }
}

// Activation and double clicks of any column reach the table's listeners without a parameter.
TEST_F(MultiColumnListBox, ActivationIsRelayedWithoutParameter)
{
    OpenTable("table");
    FillRows({{"a", "1", "x"}, {"b", "2", "y"}});
    RCPtr<ParameterRecorder> listener(new ParameterRecorder());
    const RCPtr<Orv::LNotificationDistributor> source(table);
    ASSERT_NE(listener->Register(source, u"NID_ITEM_ACTIVATED", 0), nullptr);
    ASSERT_NE(listener->Register(source, u"NID_ITEM_DOUBLE_CLICKED", 0), nullptr);
    Column(2)->ActivateItem(1);
    Column(0)->ActivateItem(0);
    const PointL onRow = CentreOf(RCPtr<LControl>(Column(1)->GetRowControl(1)));
    Click(onRow);
    DoubleClickPress(onRow);
    Release(onRow);
    EXPECT_GE(listener->log.size(), 3u);
    for (const std::string& entry : listener->log) {
        EXPECT_TRUE(entry == "NID_ITEM_ACTIVATED" || entry == "NID_ITEM_DOUBLE_CLICKED") << entry;
    }
    EXPECT_EQ(std::count(listener->log.begin(), listener->log.end(), "NID_ITEM_DOUBLE_CLICKED"), 1);
    listener->UnregisterAll();
}

// A sort that finds a column's selection handler gone throws the handler-bookkeeping failure,
// and afterwards the selection is mirrored from every column again.
TEST_F(MultiColumnListBox, AThrowingSortLeavesEveryColumnMirrored)
{
    const RCPtr<SeamMultiColumnListBox> seam = OpenTable<SeamMultiColumnListBox>("seamTable");
    ASSERT_TRUE(seam);
    FillRows({{"b", "1"}, {"a", "2"}});
    ASSERT_TRUE(seam->DropSelectionHandlerOf(0));
    try {
        seam->PerformSort(0);
        ADD_FAILURE() << "the sort did not throw";
    } catch (const Orv::FailedResultException& failure) {
        const std::string text = failure.what();
        EXPECT_NE(text.find("Failed Result : "), std::string::npos) << text;
        EXPECT_NE(text.find(" : Orv::LMultiColumnListBox::PerformSort : "
                            "Controls\\MultiColumnListBox : Line 708"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(Rows(), (Names{"b|1", "a|2"}));  // nothing sorted
    for (int32_t source = 0; source < 2; ++source) {
        Click(CentreOf(RCPtr<LControl>(Column(source)->GetRowControl(source))));
        const std::string row = std::to_string(source);
        EXPECT_EQ(Selection(), "0:" + row + " 1:" + row) << "selected in column " << source;
    }
    seam->PerformSort(0);  // and the next sort works
    EXPECT_EQ(Rows(), (Names{"a|2", "b|1"}));
}

}  // namespace
