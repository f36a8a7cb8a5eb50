// The tree view on the fixture skin's "trees" (a tree of six 20-pixel rows whose check boxes are
// 16 pixels wide) and its rows on "treeRows": levels, descendants and ancestors, the check boxes
// as expanders in value and click mode, enabled boxes and indents, insertion and removal with
// their parent links, no sorting, moving a row to another parent, parent links written wrong by
// the owner, and a very deep chain.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ControlBase/LayoutDescriptor.h"
#include "Controls/Button.h"
#include "Controls/IndexedDataParam.h"
#include "Notification/Notification.h"
#include "TreeViewFixture.h"
#include "win32/Input.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LTreeView;
using Orv::LTreeViewItem;

// Keeps what the tree announced about its check boxes, as "<id> <index> <value>%".
class CheckLog : public Orv::LNotificationClient
{
public:
    void Start(const RCPtr<LTreeView>& tree)
    {
        for (const char16_t* id : {u"NID_ITEM_CHECK_CHANGE", u"NID_ITEM_CHECKBOX_CLICKED"}) {
            EXPECT_NE(Register(RCPtr<Orv::LNotificationDistributor>(tree), id, 0), nullptr);
        }
    }

    int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        auto* param = dynamic_cast<Orv::LIndexedDataWithValueParam*>(notification->parameter.Get());
        std::string line = Narrow(Orv::WideString(notification->id));
        line += param ? " " + std::to_string(param->index) + " " +
                            std::to_string(static_cast<int>(param->value * 100)) + "%"
                      : " without parameter";
        log.push_back(line);
        return 0;
    }

    Names log;
};

class TreeView : public WithTreeFixture<ControlLibraryRig>
{
protected:
    void SetUp() override
    {
        WithTreeFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Open(u"trees");
        tree = Find<LTreeView>("tree");
        ASSERT_TRUE(tree);
        // A (top), B (parent A), C (parent B), D (top).
        FillTree(*tree, {{"A", -1}, {"B", 0}, {"C", 1}, {"D", -1}});
    }

    void TearDown() override
    {
        if (checks) {
            checks->UnregisterAll();
            checks = nullptr;
        }
        tree = nullptr;
        WithTreeFixture::TearDown();
    }

    void Listen()
    {
        checks = RCPtr<CheckLog>(new CheckLog());
        checks->Start(tree);
    }

    // The check box of the row control showing the entry; null when none shows it.
    RCPtr<Orv::LButton> BoxOf(int32_t entry)
    {
        const int32_t row = tree->GetRowOfItem(entry);
        const RCPtr<LTreeViewItem> control = row >= 0 ? tree->GetRowControl(row) : nullptr;
        return control ? Orv::DynamicRCPtrCast<Orv::LButton>(control->GetCheckBox())
                       : RCPtr<Orv::LButton>();
    }

    void ClickBoxOf(int32_t entry)
    {
        const RCPtr<Orv::LButton> box = BoxOf(entry);
        ASSERT_TRUE(box) << "entry " << entry << " has no row control";
        Click(CentreOf(RCPtr<LControl>(box)));
    }

    // The entries shown, top to bottom, by their texts.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> shown;
        for (int32_t index = 0; index < tree->GetItemCount(); ++index) {
            if (!tree->IsItemHidden(index)) {
                shown.push_back(Narrow(tree->GetItemText(index)));
            }
        }
        return shown;
    }

    RCPtr<LTreeView> tree;
    RCPtr<CheckLog> checks;
};

// Levels, descendant counts, parents and the ancestor test on A, B, C, D, and the answers for
// rows past the end.
TEST_F(TreeView, QueriesOfTheHierarchy)
{
    struct Case
    {
        uint32_t row;
        uint32_t level;
        int32_t descendants;
        int32_t parent;
    };
    const Case cases[] = {
        {0, 0, 2, -1}, {1, 1, 1, 0}, {2, 2, 0, 1}, {3, 0, 0, -1}, {4, 0, 0, -1}, {1000, 0, 0, -1},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(tree->GetLevel(each.row), each.level) << "row " << each.row;
        EXPECT_EQ(tree->GetDescendantCount(each.row), each.descendants) << "row " << each.row;
        EXPECT_EQ(tree->GetParent(each.row), each.parent) << "row " << each.row;
    }
    struct AncestorCase
    {
        uint32_t ancestor;
        uint32_t row;
        bool expected;
    };
    const AncestorCase ancestors[] = {
        {0, 2, true},  {1, 2, true},  {2, 2, false}, {2, 0, false},
        {0, 3, false}, {3, 3, false}, {0, 4, false}, {4, 0, false},
    };
    for (const AncestorCase& each : ancestors) {
        EXPECT_EQ(tree->IsAncestor(each.ancestor, each.row), each.expected)
            << each.ancestor << " of " << each.row;
    }
}

// Collapsing A through its check box hides B and C; expanding A again shows B, and C only once B
// is expanded. The rows created by the list's own Initialize are heard by the tree.
TEST_F(TreeView, CheckBoxesExpandAndCollapse)
{
    Listen();
    ASSERT_EQ(Shown(), (Names{"A", "B", "C", "D"}));
    ASSERT_EQ(tree->GetCheckedCount(), 4);
    ClickBoxOf(0);
    EXPECT_FALSE(tree->IsItemChecked(0));
    EXPECT_EQ(tree->GetCheckedCount(), 3);
    EXPECT_EQ(Shown(), (Names{"A", "D"}));
    EXPECT_TRUE(tree->IsItemSelected(0));
    EXPECT_EQ(tree->GetRowOfItem(3), 1) << "D moves up to the second row";

    tree->SetItemChecked(1, false);  // B collapsed while hidden
    ClickBoxOf(0);
    EXPECT_EQ(Shown(), (Names{"A", "B", "D"}));
    ClickBoxOf(1);
    EXPECT_TRUE(tree->IsItemChecked(1));
    EXPECT_EQ(Shown(), (Names{"A", "B", "C", "D"}));
    EXPECT_TRUE(tree->IsItemSelected(1));
    EXPECT_FALSE(tree->IsItemSelected(0));
    EXPECT_EQ(tree->GetCheckedCount(), 4);
    EXPECT_EQ(checks->log, (Names{"NID_ITEM_CHECK_CHANGE 0 0%", "NID_ITEM_CHECK_CHANGE 0 100%",
                                  "NID_ITEM_CHECK_CHANGE 1 100%"}));
}

// In click mode the check box keeps its value: the tree hears the click, announces it, and the
// row keeps its state.
TEST_F(TreeView, ClickModeAnnouncesClicks)
{
    tree->SetCheckBoxSendsValue(false);
    Listen();
    ClickBoxOf(0);
    EXPECT_TRUE(tree->IsItemChecked(0));
    EXPECT_EQ(Shown(), (Names{"A", "B", "C", "D"}));
    EXPECT_TRUE(tree->IsItemSelected(0));
    EXPECT_EQ(checks->log, (Names{"NID_ITEM_CHECKBOX_CLICKED 0 100%"}));
}

// Rows with descendants have their check boxes enabled, the others not; each row control is
// indented by its level in check-box widths.
TEST_F(TreeView, BoxesAndIndentsFollowTheHierarchy)
{
    const struct
    {
        int32_t entry;
        bool enabled;
        double indent;
    } cases[] = {{0, true, 0}, {1, true, 16}, {2, false, 32}, {3, false, 0}};
    for (const auto& each : cases) {
        const RCPtr<Orv::LButton> box = BoxOf(each.entry);
        ASSERT_TRUE(box) << each.entry;
        EXPECT_EQ(box->IsEnabled(false), each.enabled) << each.entry;
        const RCPtr<LControl> row(tree->GetRowControl(tree->GetRowOfItem(each.entry)));
        EXPECT_EQ(row->GetRect().x, each.indent) << each.entry;
    }
    // Moving rows about: the control that showed C now shows D, and takes D's state.
    ASSERT_EQ(tree->RemoveItem(1), 2);
    EXPECT_FALSE(BoxOf(0)->IsEnabled(false)) << "A lost its descendants";
    EXPECT_EQ(tree->GetRowControl(1)->GetRect().x, 0.0);
}

// The row's X position Abs becomes level x its check box's width; the other X values stay. A row
// without check box cannot indent.
class TreeViewRow : public WithTreeFixture<ControlLibraryRig>
{
};

TEST_F(TreeViewRow, IndentKeepsTheOtherPlacementValues)
{
    Open(u"treeRows");
    const RCPtr<LTreeViewItem> boxed = Find<LTreeViewItem>("boxedRow");
    const RCPtr<LTreeViewItem> bare = Find<LTreeViewItem>("bareRow");
    ASSERT_TRUE(boxed && bare);
    EXPECT_EQ(bare->SetIndentLevel(1), E_FAIL);
    Orv::AxisPositionSpec before;
    Orv::AxisSizeSpec sizeBefore;
    ASSERT_EQ(boxed->GetLayout()->GetAxisPlacement(0, before, sizeBefore), S_OK);
    for (const unsigned int level : {3u, 0u, 1u}) {
        EXPECT_EQ(boxed->SetIndentLevel(level), S_OK) << level;
        Orv::AxisPositionSpec after;
        Orv::AxisSizeSpec sizeAfter;
        ASSERT_EQ(boxed->GetLayout()->GetAxisPlacement(0, after, sizeAfter), S_OK);
        EXPECT_EQ(after.abs, 16.0 * level);
        after.abs = before.abs;
        EXPECT_TRUE(after == before) << "only Abs changes";
        EXPECT_TRUE(sizeAfter == sizeBefore);
        EXPECT_EQ(boxed->GetRect().x, 16.0 * level);
    }
}

// Removing a row takes its subtree; the rows after it keep their parents; the selection of a
// removed descendant goes with it.
TEST_F(TreeView, RemovalTakesTheSubtree)
{
    struct Case
    {
        const char* what;
        std::vector<TreeRowSpec> rows;
        int32_t removed;
        Names shape;
    };
    const Case cases[] = {
        {"top with two levels", {{"A", -1}, {"B", 0}, {"C", 1}, {"D", -1}}, 0, {"D"}},
        {"middle", {{"A", -1}, {"B", 0}, {"C", 1}, {"D", -1}, {"E", 3}}, 1, {"A", "D", "E<D"}},
        {"leaf", {{"A", -1}, {"B", 0}, {"C", 0}, {"D", 2}}, 1, {"A", "C<A", "D<C"}},
        {"last", {{"A", -1}, {"B", 0}}, 1, {"A"}},
    };
    for (const Case& each : cases) {
        FillTree(*tree, each.rows);
        tree->SelectRange(each.removed + 1, each.removed + 1, true);
        const int32_t remaining = static_cast<int32_t>(each.shape.size());
        EXPECT_EQ(tree->RemoveItem(each.removed), remaining) << each.what;
        EXPECT_EQ(TreeShape(*tree), each.shape) << each.what;
        EXPECT_EQ(tree->GetSelectedCount(),
                  static_cast<int32_t>(tree->GetSelectedItems().GetCount()))
            << each.what;
    }
    EXPECT_EQ(tree->RemoveEntry(1), E_INVALIDARG);
    EXPECT_EQ(tree->RemoveEntry(-1), E_INVALIDARG);
}

// Inserting keeps every link on its row.
TEST_F(TreeView, InsertionMovesTheLinksAlong)
{
    struct Case
    {
        int32_t at;
        Names shape;
    };
    const Case cases[] = {
        {1, {"A", "X", "B<A", "C<B", "D"}},
        {0, {"X", "A", "B<A", "C<B", "D"}},
        {4, {"A", "B<A", "C<B", "D", "X"}},
    };
    for (const Case& each : cases) {
        FillTree(*tree, {{"A", -1}, {"B", 0}, {"C", 1}, {"D", -1}});
        ASSERT_EQ(tree->InsertItem(each.at, Orv::MakeStringTag(u"X")), each.at);
        EXPECT_EQ(TreeShape(*tree), each.shape) << "at " << each.at;
    }
    EXPECT_EQ(tree->InsertEntry(7), E_INVALIDARG);
}

// A row refreshed (its text changed, the rows rewritten) announces nothing and changes no state.
TEST_F(TreeView, RefreshAnnouncesNothing)
{
    Listen();
    tree->SetItemChecked(1, false);
    tree->UpdateDescendantVisibility(1);
    ASSERT_EQ(tree->SetItemText(0, Orv::MakeStringTag(u"A2")), S_OK);
    ASSERT_EQ(tree->SetItemText(1, Orv::MakeStringTag(u"B2")), S_OK);
    tree->RefreshRows(0);
    EXPECT_TRUE(checks->log.empty()) << checks->log.front();
    EXPECT_TRUE(tree->IsItemChecked(0));
    EXPECT_FALSE(tree->IsItemChecked(1));
    EXPECT_EQ(tree->GetSelectedCount(), 0);
    EXPECT_EQ(BoxOf(1)->GetValuePosition(), 0.0);
}

// No sorting: the rows stay as they were.
TEST_F(TreeView, SortingIsNotAvailable)
{
    FillTree(*tree, {{"d", -1}, {"c", 0}, {"b", 1}, {"a", -1}});
    const Names before = TreeShape(*tree);
    EXPECT_FALSE(tree->Sort());
    EXPECT_EQ(tree->SortRange(0, 4), E_NOTIMPL);
    EXPECT_EQ(tree->SortRange(1, 2), E_NOTIMPL);
    EXPECT_EQ(TreeShape(*tree), before);
}

// The cases that move nothing return the row's index and leave the rows alone.
TEST_F(TreeView, SetParentRefusals)
{
    const Names before = TreeShape(*tree);
    struct Case
    {
        const char* what;
        uint32_t row;
        int32_t parent;
    };
    const Case cases[] = {
        {"row 0", 0, 3},
        {"past the rows", 4, 0},
        {"far past the rows", 1000, -1},
        {"itself", 2, 2},
        {"its present parent", 2, 1},
        {"top-level already", 3, -1},
        {"negative counts as top-level", 3, -7},
        {"parent past the rows", 3, 9},
        {"a row with descendants", 1, 3},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(tree->SetParent(each.row, each.parent), static_cast<int32_t>(each.row))
            << each.what;
        EXPECT_EQ(TreeShape(*tree), before) << each.what;
    }
}

// Each move places the row last among its new parent's children; subtrees stay contiguous and
// every link stays on its row.
TEST_F(TreeView, SetParentMoves)
{
    const std::vector<TreeRowSpec> rows = {{"A", -1}, {"B", 0}, {"C", 1},
                                           {"D", -1}, {"E", 3}, {"F", -1}};
    struct Case
    {
        const char* what;
        uint32_t row;
        int32_t parent;
        int32_t newIndex;
        Names shape;
    };
    const Case cases[] = {
        {"down into a later subtree", 2, 3, 4, {"A", "B<A", "D", "E<D", "C<D", "F"}},
        {"up to a top-level row", 4, -1, 5, {"A", "B<A", "C<B", "D", "F", "E"}},
        {"up one level in place", 2, 0, 2, {"A", "B<A", "C<A", "D", "E<D", "F"}},
        {"up into an earlier subtree", 5, 0, 3, {"A", "B<A", "C<B", "F<A", "D", "E<D"}},
        {"under a leaf", 5, 2, 3, {"A", "B<A", "C<B", "F<C", "D", "E<D"}},
        {"under a later leaf", 2, 5, 5, {"A", "B<A", "D", "E<D", "F", "C<F"}},
    };
    for (const Case& each : cases) {
        FillTree(*tree, rows);
        EXPECT_EQ(tree->SetParent(each.row, each.parent), each.newIndex) << each.what;
        EXPECT_EQ(TreeShape(*tree), each.shape) << each.what;
        EXPECT_TRUE(SubtreesContiguous(*tree)) << each.what;
    }
}

// A moved row lands under a collapsed parent: the parent is expanded so that the row shows.
TEST_F(TreeView, SetParentExpandsTheNewParent)
{
    FillTree(*tree, {{"A", -1}, {"B", 0}, {"D", -1}, {"E", 2}});
    ClickBoxOf(2);
    ASSERT_EQ(Shown(), (Names{"A", "B", "D"}));
    EXPECT_EQ(tree->SetParent(1, 2), 3);
    EXPECT_TRUE(tree->IsItemChecked(1)) << "D, now at 1";
    EXPECT_EQ(Shown(), (Names{"A", "D", "E", "B"}));
    EXPECT_FALSE(BoxOf(0)->IsEnabled(false)) << "A has no descendants left";
}

// The anchor and caret go with their rows when a row moves: the moved row itself, and a row
// it passed. Enter then activates the row that was current.
TEST_F(TreeView, SetParentMovesAnchorAndCaretWithTheirRows)
{
    const std::vector<TreeRowSpec> rows = {{"A", -1}, {"B", 0}, {"C", 1},
                                           {"D", -1}, {"E", 3}, {"F", -1}};
    struct Case
    {
        const char* what;
        int32_t current;  // the entry selected before the move
        uint32_t row;
        int32_t parent;
        int32_t currentAfter;
    };
    const Case cases[] = {
        {"the moved row, down", 2, 2, 3, 4}, {"a row passed, down", 4, 2, 3, 3},
        {"the moved row, up", 5, 5, 0, 3},   {"a row passed, up", 3, 5, 0, 4},
        {"a row not passed", 0, 2, 3, 0},
    };
    for (const Case& each : cases) {
        FillTree(*tree, rows);
        const Names before = TreeShape(*tree);
        const std::string text = before[static_cast<size_t>(each.current)].substr(0, 1);
        tree->SelectRange(each.current, -1, true);
        tree->SetParent(each.row, each.parent);
        EXPECT_EQ(tree->GetCaret(), each.currentAfter) << each.what;
        EXPECT_EQ(tree->GetAnchor(), each.currentAfter) << each.what;
        EXPECT_EQ(Narrow(tree->GetItemText(tree->GetCaret())), text) << each.what;
        EXPECT_TRUE(tree->IsItemSelected(each.currentAfter)) << each.what;
    }
}

// Down from a collapsed row passes its hidden subtree: the next shown row becomes current.
TEST_F(TreeView, DownFromACollapsedRowSkipsItsSubtree)
{
    ClickBoxOf(0);
    ASSERT_EQ(Shown(), (Names{"A", "D"}));
    tree->SelectRange(0, -1, true);
    tree->LControl::SetFocus(true);
    ASSERT_TRUE(tree->HasFocus());
    Key(VK_DOWN);
    EXPECT_EQ(tree->GetCaret(), 3);
    EXPECT_EQ(tree->GetSelectedCount(), 1);
    Key(VK_UP);
    EXPECT_EQ(tree->GetCaret(), 0);
}

// A tree scrolled to its end whose last top-level row is collapsed: its 50 children are hidden
// from the first to the last, as a list's entries hidden in ascending order, and the view comes
// back within the last page (the rows before it and the collapsed row), not left on one row.
TEST_F(TreeView, CollapseAtTheEndKeepsTheLastPageFull)
{
    std::vector<TreeRowSpec> rows;
    for (int32_t index = 0; index < 50; ++index) {
        rows.push_back({"t" + std::to_string(index), -1});
    }
    for (int32_t index = 50; index < 100; ++index) {
        rows.push_back({"c" + std::to_string(index), 49});
    }
    FillTree(*tree, rows);
    ASSERT_EQ(tree->ScrollToItem(99), S_OK);
    const int32_t fully = std::max(tree->GetFullyVisibleRowCount(), 1);
    ASSERT_EQ(tree->GetTopItem(), 100 - fully);
    ASSERT_GE(fully, 3);

    tree->SetItemChecked(49, false);
    tree->UpdateDescendantVisibility(49);

    EXPECT_EQ(Shown().size(), 50u);
    EXPECT_EQ(tree->GetTopItem(), 50 - fully);
    EXPECT_EQ(tree->GetRowOfItem(49), fully - 1) << "the collapsed row on the last full row";
    EXPECT_EQ(Narrow(tree->GetRowControl(0)->GetText()), "t" + std::to_string(50 - fully));
    EXPECT_EQ(tree->GetScrollOffset().y, (50 - fully) * static_cast<double>(tree->GetRowHeight()));
}

// Expand of a row no row control shows: its flag and its subtree, without a selection.
TEST_F(TreeView, ExpandWithoutRowControl)
{
    ClickBoxOf(0);
    ClickBoxOf(0);
    ClickBoxOf(1);
    ClickBoxOf(0);
    ASSERT_EQ(Shown(), (Names{"A", "D"}));
    ASSERT_FALSE(tree->IsItemChecked(1));
    tree->Expand(1);
    EXPECT_TRUE(tree->IsItemChecked(1));
    EXPECT_EQ(Shown(), (Names{"A", "D"})) << "A is still collapsed";
    tree->Expand(0);
    EXPECT_EQ(Shown(), (Names{"A", "B", "C", "D"}));
    tree->Expand(99);
    EXPECT_EQ(tree->GetItemCount(), 4);
}

// An idle request lasts one idle pass.
TEST_F(TreeView, IdleRequestLastsOnePass)
{
    ASSERT_EQ(tree->RequestIdle(), S_OK);
    ASSERT_EQ(tree->GetIdleRequestCount(), 1);
    Pump();
    EXPECT_EQ(tree->GetIdleRequestCount(), 0);
}

// The entry accessors refuse an index outside the rows rather than read past them.
TEST_F(TreeView, AccessorsRefuseIndicesOutsideTheRows)
{
    EXPECT_THROW(tree->GetTreeRow(4), std::exception);
    EXPECT_THROW(tree->GetTreeRow(-1), std::exception);
    EXPECT_THROW(tree->GetEntry(4), std::exception);
    EXPECT_THROW(tree->GetCheckedEntry(100), std::exception);
    EXPECT_NO_THROW(tree->GetTreeRow(3));
}

// Parent links the owner wrote wrong: a cycle and indices past the rows. Every query returns,
// with a parent outside the rows taken as none.
TEST_F(TreeView, WrongLinksFromTheOwnerAreSurvived)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> parents;
    };
    const Case cases[] = {
        {"cycle of three", {2, 0, 1, -1}},        {"row its own parent", {0, 0, 1, -1}},
        {"parent past the rows", {-1, 0, 1, 99}}, {"parent at the count", {4, 0, 1, -1}},
        {"parent after the row", {-1, 2, 3, -1}},
    };
    for (const Case& each : cases) {
        FillTree(*tree, {{"A", -1}, {"B", 0}, {"C", 1}, {"D", -1}});
        for (int32_t row = 0; row < 4; ++row) {
            tree->GetTreeRow(row).parent = each.parents[static_cast<size_t>(row)];
        }
        for (uint32_t row = 0; row < 4; ++row) {
            EXPECT_LE(tree->GetLevel(row), 4u) << each.what;
            EXPECT_LE(tree->GetDescendantCount(row), 3) << each.what;
            tree->IsAncestor(row, (row + 1) % 4);
            tree->UpdateDescendantVisibility(row);
        }
        EXPECT_EQ(tree->GetParent(3), each.parents[3]) << "stored as written";
        tree->RefreshRows(0);
        tree->SetParent(3, 1);
        ClickBoxOf(0);
        EXPECT_GE(tree->RemoveItem(0), 0) << each.what;
        for (int32_t row = 0; row < tree->GetItemCount(); ++row) {
            EXPECT_LT(tree->GetParent(static_cast<uint32_t>(row)), tree->GetItemCount())
                << each.what;
        }
    }
}

// A chain 100,000 rows deep: queries in one pass, and removing its top takes every row without
// running out of stack.
TEST_F(TreeView, DeepChain)
{
    constexpr int32_t kRows = 100000;
    tree->RemoveAllItems();
    ASSERT_EQ(tree->SetItemCount(kRows), kRows);
    for (int32_t row = 1; row < kRows; ++row) {
        tree->GetTreeRow(row).parent = row - 1;
    }
    tree->RefreshRows(0);
    EXPECT_EQ(tree->GetLevel(kRows - 1), static_cast<uint32_t>(kRows - 1));
    EXPECT_EQ(tree->GetDescendantCount(0), kRows - 1);
    EXPECT_TRUE(tree->IsAncestor(0, kRows - 1));
    tree->UpdateDescendantVisibility(0);
    EXPECT_TRUE(tree->IsItemHidden(1)) << "row 0 is collapsed";
    EXPECT_TRUE(tree->IsItemHidden(kRows - 1));
    EXPECT_EQ(tree->RemoveItem(0), 0);
    EXPECT_EQ(tree->GetItemCount(), 0);
}

// A tree that counts the reads of its entry records.
class EntryCountingTree : public LTreeView
{
public:
    using LTreeView::LTreeView;

    Orv::ListBoxEntry& GetEntry(int32_t index) override
    {
        ++entryReads;
        return LTreeView::GetEntry(index);
    }

    int64_t entryReads = 0;
};

class TreeViewScale : public ControlLibraryRig
{
protected:
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        // The first registration of a class stands: this one comes before the skin's.
        factory->RegisterControlCreateFunction(u"Framework.TreeView",
                                               &Orv::ControlCreateFunction<EntryCountingTree>);
        LoadTreeSkin(*factory);
        Open(u"trees");
        tree = RCPtr<EntryCountingTree>(
            dynamic_cast<EntryCountingTree*>(Find<LTreeView>("tree").Get()));
        ASSERT_TRUE(tree);
    }

    void TearDown() override
    {
        tree = nullptr;
        ControlLibraryRig::TearDown();
    }

    RCPtr<EntryCountingTree> tree;
};

// Emptying or shortening a tree reads each entry a few times, not every entry per removal; the
// counts of checked and hidden rows follow.
TEST_F(TreeViewScale, BulkRemovalReadsEachEntryAFewTimes)
{
    constexpr int32_t kRows = 4000;
    std::vector<TreeRowSpec> rows;
    for (int32_t index = 0; index < kRows; ++index) {
        rows.push_back({"r" + std::to_string(index), index % 4 == 0 ? -1 : index - index % 4});
    }
    FillTree(*tree, rows);
    tree->SetItemChecked(kRows / 2, false);
    tree->UpdateDescendantVisibility(kRows / 2);
    ASSERT_TRUE(tree->IsItemHidden(kRows / 2 + 1));

    tree->entryReads = 0;
    ASSERT_EQ(tree->SetItemCount(kRows / 2 + 2), kRows / 2 + 2);
    EXPECT_LE(tree->entryReads, 20 * kRows);
    EXPECT_EQ(tree->GetCheckedCount(), kRows / 2 + 1);
    EXPECT_EQ(tree->GetContentHeight(), (kRows / 2 + 1) * tree->GetRowHeight());

    tree->entryReads = 0;
    ASSERT_EQ(tree->RemoveAllItems(), S_OK);
    EXPECT_LE(tree->entryReads, 20 * kRows);
    EXPECT_EQ(tree->GetCheckedCount(), 0);
    EXPECT_EQ(tree->GetContentHeight(), 0);
}

}  // namespace
