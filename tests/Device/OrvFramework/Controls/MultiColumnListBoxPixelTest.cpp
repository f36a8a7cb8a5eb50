// The multi-column list box painted by GDI+ on a headless window: a sorted table with its header
// buttons above three columns, the selected row shown alike in every column, a spare row
// below the last entry. The PNG stays beside the test program.

#include <gtest/gtest.h>

#include <string>

#include "MultiColumnListBoxRig.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;

// The fixture skin's colours (tests/fixtures/skins/mclist-skin.xml).
constexpr uint32_t kPage = 0x202020;
constexpr uint32_t kHeader = 0x4060C0;
constexpr uint32_t kSpareRow = 0xB0B0B0;  // a row control showing no entry
constexpr uint32_t kRow = 0xFFFFFF;

bool IsInk(uint32_t colour)
{
    return ((colour >> 16) & 0xFF) < 0x50 && ((colour >> 8) & 0xFF) < 0x50 &&
           (colour & 0xFF) < 0x50;
}

class MultiColumnListBoxPixels : public WithMultiColumnSkin<PixelRig>
{
protected:
    int InkPixels(int x0, int y0, int x1, int y1) const
    {
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                count += IsInk(Probe(PointL{x, y})) ? 1 : 0;
            }
        }
        return count;
    }
};

TEST_F(MultiColumnListBoxPixels, SortedTableWithHeadersAndASelectedRow)
{
    OpenPainted(u"tables", PointL{400, 300});
    table = Find<Orv::LMultiColumnListBox>("table");
    ASSERT_TRUE(table);
    FillRows(
        {{"Delta", "4", "d"}, {"Alpha", "1", "a"}, {"Charlie", "3", "c"}, {"Bravo", "2", "b"}});
    Click(CentreOf(RCPtr<LControl>(table->GetHeaders().GetAt(0))));  // sorted by the first column
    ASSERT_EQ(Narrow(table->GetCellText(0, 0)), "Alpha");
    ASSERT_EQ(Narrow(table->GetCellText(3, 2)), "d");
    Click(CentreOf(RCPtr<LControl>(Column(1)->GetRowControl(2))));  // "Charlie" selected
    Move(PointL{395, 295});
    Paint();
    WritePng("controllib-multicolumnlistbox.png");

    // The table spans x 10..309, y 10..129: headers y 10..29, rows of 20 from y 30, the fourth
    // row ending at y 109; the fifth row control shows no entry.
    struct ProbeRow
    {
        PointL at;
        uint32_t colour;
        const char* what;
    };
    const ProbeRow probes[] = {
        {{5, 5}, kPage, "page left of the table"},
        {{108, 27}, kHeader, "first header's face past its text"},
        {{308, 27}, kHeader, "third header's bottom-right"},
        {{108, 35}, kRow, "row 0 of column 1"},
        {{208, 55}, kRow, "row 1 of column 2"},
        {{308, 95}, kRow, "row 3 of column 3"},
        {{50, 120}, kSpareRow, "the spare row below the entries, column 1"},
        {{250, 125}, kSpareRow, "the spare row below the entries, column 3"},
        {{320, 60}, kPage, "right of the table"},
    };
    for (const ProbeRow& probe : probes) {
        EXPECT_EQ(Probe(probe.at), probe.colour) << probe.what;
    }
    // The selected row (row 2, y 70..89) looks the same in every column and unlike a plain row.
    const uint32_t selected = Probe(PointL{98, 80});
    EXPECT_NE(selected, kRow);
    EXPECT_EQ(Probe(PointL{198, 80}), selected);
    EXPECT_EQ(Probe(PointL{298, 80}), selected);
    // Every cell of the four rows has its text in ink; the headers have none (no text given).
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int x = 10 + column * 100;
            const int y = 30 + row * 20;
            EXPECT_GT(InkPixels(x, y, x + 100, y + 20), 5) << row << "," << column;
        }
    }
    // The first column's texts are sorted: "Alpha" is wider in ink than the single letters.
    EXPECT_GT(InkPixels(10, 30, 110, 50), InkPixels(210, 30, 310, 50));
}

}  // namespace
