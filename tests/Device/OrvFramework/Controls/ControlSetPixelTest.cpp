// A sorted table, an expanded tree, a tab control on its second page and a knob at frame 16 in one
// window (controlset-skin.xml over the four controls' own fixture skins), painted by GDI+ on a
// headless window: each control's pixels are probed with the page around it on the other side of
// its edges, and the table's text ink follows the sort. The PNG stays beside the test program.

#include <gtest/gtest.h>

#include <string>

#include "Application/ControlCreateFunction.h"
#include "Controls/Knob.h"
#include "Controls/TabControl.h"
#include "KnobRig.h"
#include "MultiColumnListBoxRig.h"
#include "PixelRig.h"
#include "TabControlFixture.h"
#include "TreeViewFixture.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LKnob;
using Orv::LTabControl;
using Orv::LTreeView;

// The colours of the four fixture skins.
constexpr uint32_t kWindow = 0x102030;      // knob-skin.xml's panel
constexpr uint32_t kHeader = 0x4060C0;      // mclist-skin.xml
constexpr uint32_t kTableRow = 0xFFFFFF;    // a row showing an entry
constexpr uint32_t kSpareRow = 0xB0B0B0;    // a row showing none
constexpr uint32_t kTreeList = 0x181818;    // tree-skin.xml: the list, not focused
constexpr uint32_t kTreeRow = 0x303048;     // a row, neither hovered nor selected
constexpr uint32_t kTreeRowOff = 0x282828;  // a row past the entries
constexpr uint32_t kBoxExpanded = 0x10A010;
constexpr uint32_t kBoxLeaf = 0x305030;  // checked by FillTree, disabled as a leaf
constexpr uint32_t kTabBack = 0x202020;  // tabcontrol-skin.xml
constexpr uint32_t kStrip = 0x606060;
constexpr uint32_t kTabButton = 0xE0C040;
constexpr uint32_t kPage2 = 0x40C040;

// The colour of the knob strip's frame i.
constexpr uint32_t Frame(uint32_t i)
{
    return ((8 * i) << 16) | 0x4000 | (255 - 8 * i);
}

constexpr uint32_t kInkLimit = 0x50;

class ControlSetPixels : public WithMultiColumnSkin<PixelRig>
{
protected:
    void SetUp() override
    {
        WithMultiColumnSkin<PixelRig>::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        LoadTreeSkin(*factory);
        ASSERT_FALSE(HasFatalFailure());
        LoadTabControlSkin(*factory);
        ASSERT_FALSE(HasFatalFailure());
        LoadKnobSkin(*factory);
        ASSERT_FALSE(HasFatalFailure());
        factory->RegisterControlCreateFunction(u"Framework.TabControl",
                                               &Orv::ControlCreateFunction<LTabControl>);
        const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/controlset-skin.xml";
        ASSERT_EQ(factory->LoadSkins(Orv::WideString(skin.c_str())), 0)
            << Narrow(factory->GetLastErrorText());
        factory->currentSkinIndex = static_cast<int32_t>(factory->GetSkins().GetCount()) - 1;
    }

    struct ProbeRow
    {
        const char* what;
        PointL at;
        uint32_t colour;
    };

    void ExpectColours(std::initializer_list<ProbeRow> rows) const
    {
        for (const ProbeRow& row : rows) {
            EXPECT_EQ(Probe(row.at), row.colour)
                << row.what << " at " << row.at.x << "," << row.at.y;
        }
    }

    int InkPixels(int x0, int y0, int x1, int y1) const
    {
        return PixelRig::InkPixels(x0, y0, x1, y1, kInkLimit);
    }

    // A point of the tree row control showing the entry, x pixels right of the tree's left edge.
    static PointL InRow(const RCPtr<LTreeView>& tree, int32_t row, int32_t x)
    {
        const Orv::PointD treeOrigin = tree->GetWindowOrigin();
        const Orv::PointD rowOrigin = RCPtr<LControl>(tree->GetRowControl(row))->GetWindowOrigin();
        return PointL{static_cast<int32_t>(treeOrigin.x) + x,
                      static_cast<int32_t>(rowOrigin.y) + 10};
    }
};

TEST_F(ControlSetPixels, SortedTableExpandedTreeSecondTabAndKnobFrame16)
{
    OpenPainted(u"controlSet", PointL{560, 370});
    table = Find<Orv::LMultiColumnListBox>("table");
    const RCPtr<LTreeView> tree = Find<LTreeView>("tree");
    const RCPtr<LTabControl> tabs = Find<LTabControl>("tabs");
    const RCPtr<LKnob> knob = Find<LKnob>("knob");
    ASSERT_TRUE(table && tree && tabs && knob);

    // The first column's texts differ in width, so their ink tells the rows apart; the second
    // column's numbers put the widest first once sorted by it.
    FillRows({{"MM", "3", "c"}, {"MMMM", "1", "a"}, {"M", "4", "d"}, {"MMM", "2", "b"}});
    Click(CentreOf(RCPtr<LControl>(table->GetHeaders().GetAt(1))));
    ASSERT_EQ(Rows(), (Names{"MMMM|1|a", "MMM|2|b", "MM|3|c", "M|4|d"}));

    // A, B under A, C under B, D, E under D: every row expanded and shown.
    FillTree(*tree, {{"A", -1}, {"B", 0}, {"C", 1}, {"D", -1}, {"E", 3}});
    ASSERT_EQ(tree->GetItemCount(), 5);

    // Tab t2 spans the window's x 80..139, y 150..173.
    Click(PointL{110, 160});
    ASSERT_EQ(tabs->GetSelectedTabIndex(), 1);
    ASSERT_EQ(Narrow(tabs->GetSelectedTabName()), "t2");

    knob->SetValue(knob->PositionFromValue(64));
    ASSERT_EQ(knob->FirstVisibleLookIndex(), 16);

    Move(PointL{555, 365});  // nothing hovered
    ASSERT_FALSE(tree->HasFocus());
    Paint();
    WritePng("controllib-controlset.png");

    ExpectColours({
        // The table at (10, 10), 300 x 120: headers y 10..29, rows of 20 from y 30.
        {"window left of the first header", {9, 20}, kWindow},
        {"window above the headers", {50, 9}, kWindow},
        {"first header's top-left corner", {10, 10}, kHeader},
        {"clicked header past its text", {198, 27}, kHeader},
        {"third header's bottom-right corner", {309, 29}, kHeader},
        {"window right of the headers", {310, 20}, kWindow},
        {"sorted row 0, column 1, past its text", {108, 35}, kTableRow},
        {"sorted row 3, column 3", {308, 109}, kTableRow},
        {"spare row below the entries", {50, 120}, kSpareRow},
        {"table's last pixel", {309, 129}, kSpareRow},
        {"window below the table", {50, 130}, kWindow},
        // The tree at (330, 10): rows indented 16 per level, boxes 2 pixels into the row.
        {"window left of the tree", {329, 40}, kWindow},
        {"A's box, expanded", InRow(tree, 0, 4), kBoxExpanded},
        {"A's text area", InRow(tree, 0, 150), kTreeRow},
        {"indent left of B", InRow(tree, 1, 8), kTreeList},
        {"B's box, expanded", InRow(tree, 1, 16 + 4), kBoxExpanded},
        {"left of B's box", InRow(tree, 1, 16 + 1), kTreeRow},
        {"indent left of C", InRow(tree, 2, 24), kTreeList},
        {"C's box, a leaf", InRow(tree, 2, 32 + 4), kBoxLeaf},
        {"D's box, expanded", InRow(tree, 3, 4), kBoxExpanded},
        {"E's box, a leaf", InRow(tree, 4, 16 + 4), kBoxLeaf},
        {"row past the entries", InRow(tree, 5, 150), kTreeRowOff},
        {"window right of the tree", {530, 40}, kWindow},
        // The tab control at (10, 150): the strip y 150..179, the pages y 190..359.
        {"tab t1's top-left corner", {10, 150}, kTabButton},
        {"strip between t1 and t2", {75, 160}, kStrip},
        {"tab t2's top-left corner", {80, 150}, kTabButton},
        {"tab t2's bottom-right corner", {139, 173}, kTabButton},
        {"strip below t2", {110, 176}, kStrip},
        {"strip past the tabs", {250, 160}, kStrip},
        {"between the strip and the pages", {150, 185}, kTabBack},
        {"page 2's top-left corner", {10, 190}, kPage2},
        {"page 2's centre", {160, 275}, kPage2},
        {"page 2's bottom-right corner", {309, 359}, kPage2},
        {"window below the pages", {160, 360}, kWindow},
        {"window right of the pages", {310, 275}, kWindow},
        // The knob at (330, 150), 40 x 40: frame 16 over the whole of it.
        {"window left of the knob", {329, 170}, kWindow},
        {"knob's top-left corner", {330, 150}, Frame(16)},
        {"knob's centre", {350, 170}, Frame(16)},
        {"knob's bottom-right corner", {369, 189}, Frame(16)},
        {"window right of the knob", {370, 170}, kWindow},
        {"window below the knob", {350, 190}, kWindow},
    });

    // The sorted rows' texts in ink, widest first: the paint follows the sort, not the insertion.
    int previous = 1 << 30;
    for (int row = 0; row < 4; ++row) {
        const int y = 30 + row * 20;
        const int ink = InkPixels(10, y, 110, y + 20);
        EXPECT_GT(ink, 5) << "row " << row << " of the first column";
        EXPECT_LT(ink, previous) << "row " << row << " narrower than the row above";
        previous = ink;
        EXPECT_GT(InkPixels(110, y, 210, y + 20), 3) << "row " << row << "'s number";
    }
    EXPECT_EQ(InkPixels(10, 110, 310, 130), 0) << "no ink in the spare row";
    EXPECT_EQ(InkPixels(10, 10, 310, 30), 0) << "headers have no text";
}

}  // namespace
