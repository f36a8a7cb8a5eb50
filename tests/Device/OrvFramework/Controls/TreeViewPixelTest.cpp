// The tree view painted by GDI+ on a headless window: an expanded tree whose rows are indented by
// their levels, check boxes enabled on rows with descendants and disabled on leaves, and rows
// past the last entry. The PNG stays beside the test program.

#include <gtest/gtest.h>

#include "PixelRig.h"
#include "TreeViewFixture.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LTreeView;

// The fixture skin's colours (tests/fixtures/skins/tree-skin.xml).
constexpr uint32_t kListFocused = 0x181830;
constexpr uint32_t kRowNormal = 0x303048;
constexpr uint32_t kRowSelected = 0x2050A0;
constexpr uint32_t kRowPastTheEnd = 0x282828;
constexpr uint32_t kBoxExpanded = 0x10A010;
constexpr uint32_t kBoxCollapsed = 0xC8C8C8;
constexpr uint32_t kBoxLeaf = 0x606060;

class TreeViewPixels : public WithTreeFixture<PixelRig>
{
protected:
    // A point of the row control showing the entry, at x pixels right of the tree's left edge.
    static PointL InRow(const RCPtr<LTreeView>& tree, int32_t row, int32_t x)
    {
        const Orv::PointD treeOrigin = tree->GetWindowOrigin();
        const Orv::PointD rowOrigin = RCPtr<LControl>(tree->GetRowControl(row))->GetWindowOrigin();
        return PointL{static_cast<int32_t>(treeOrigin.x) + x,
                      static_cast<int32_t>(rowOrigin.y) + 10};
    }
};

TEST_F(TreeViewPixels, ExpandedTreeIsIndented)
{
    OpenPainted(u"trees", PointL{400, 300});
    const RCPtr<LTreeView> tree = Find<LTreeView>("tree");
    ASSERT_TRUE(tree);
    // A, B (under A), C (under B), D, E (under D, collapsed).
    FillTree(*tree, {{"Inputs", -1}, {"Line", 0}, {"Left", 1}, {"Outputs", -1}, {"Main", 3}});
    tree->SetItemChecked(2, false);
    tree->SetItemChecked(3, false);
    tree->UpdateDescendantVisibility(3);
    tree->SelectRange(1, 1, true);
    ASSERT_TRUE(tree->HasFocus());
    Move(PointL{395, 295});
    Paint();
    WritePng("controllib-treeview.png");

    struct ProbeRow
    {
        const char* what;
        PointL at;
        uint32_t colour;
    };
    // Check boxes sit 2 pixels into their rows, 16 wide; a row is indented 16 per level.
    const ProbeRow probes[] = {
        {"top row's box, expanded", InRow(tree, 0, 4), kBoxExpanded},
        {"top row's text area", InRow(tree, 0, 150), kRowNormal},
        {"indent left of the level-1 row", InRow(tree, 1, 8), kListFocused},
        {"level-1 row's box, expanded", InRow(tree, 1, 16 + 4), kBoxExpanded},
        {"level-1 row, selected", InRow(tree, 1, 150), kRowSelected},
        {"indent left of the level-2 row", InRow(tree, 2, 24), kListFocused},
        {"level-2 leaf's box, disabled", InRow(tree, 2, 32 + 4), kBoxLeaf},
        {"collapsed top row's box", InRow(tree, 3, 4), kBoxCollapsed},
        {"row past the entries", InRow(tree, 4, 150), kRowPastTheEnd},
        {"row past the entries, not indented", InRow(tree, 4, 4), kRowPastTheEnd},
    };
    for (const ProbeRow& probe : probes) {
        EXPECT_EQ(Probe(probe.at), probe.colour)
            << probe.what << " at " << probe.at.x << ", " << probe.at.y;
    }
}

}  // namespace
