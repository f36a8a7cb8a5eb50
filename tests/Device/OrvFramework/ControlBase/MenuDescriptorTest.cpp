// Menu descriptors: items, separators, item info, clearing and cloning with their parent links,
// and the menu tree built from dotted string-table ids.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "ControlBase/MenuDescriptor.h"
#include "ControlBase/MenuTree.h"
#include "StorageMoves.h"

namespace {

using Orv::LMenuDescriptor;
using Orv::LMenuItemDescriptor;
using Orv::RCPtr;
using Orv::WideString;

// Turns a literal list of (id, text) pairs into the pair array that BuildMenuTree takes. List
// order is kept, and the tree cases depend on it: an index is judged against the entries that came
// before it.
Orv::Array<Orv::Pair<WideString, WideString>> Pairs(
    std::initializer_list<std::pair<const char16_t*, const char16_t*>> list)
{
    Orv::Array<Orv::Pair<WideString, WideString>> pairs;
    for (const auto& [id, text] : list) {
        pairs.AddItem(Orv::Pair<WideString, WideString>{id, text});
    }
    return pairs;
}

// The menu as text: items by label, key in brackets, status after "|", "-" for separators,
// submenus in braces.
std::string Describe(const LMenuDescriptor& menu)
{
    std::string out;
    // Items are walked in stored order, so the string shows insertion order, not index values.
    for (uint32_t index = 0; index < menu.GetItems().GetCount(); ++index) {
        const LMenuItemDescriptor& item = *menu.GetItems().GetData()[index];
        if (!out.empty()) {
            out += ", ";
        }
        // A separator prints only "-". Any label or key it might carry never shows.
        if (item.separator != 0) {
            out += "-";
            continue;
        }
        out += item.label.ToNarrow().GetText();
        if (!item.key.IsEmpty()) {
            out += std::string("[") + item.key.ToNarrow().GetText() + "]";
        }
        if (!item.statusText.IsEmpty()) {
            out += std::string("|") + item.statusText.ToNarrow().GetText();
        }
        // A header's own items go in braces through recursion. An item with no items shows no
        // braces, so an empty submenu and a plain item look alike.
        if (item.GetItems().GetCount() > 0) {
            out += "{" + Describe(item) + "}";
        }
    }
    return out;
}

// One parameter row: the name serves as both the test-name suffix and the printed parameter,
// followed by the string-table pairs and the Describe text expected from the built tree.
struct TreeCase
{
    const char* name;
    std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs;
    const char* menu;
};

// gtest prints a failing parameter through this, so it shows the row name instead of a byte dump
// of the struct.
void PrintTo(const TreeCase& row, std::ostream* out)
{
    *out << row.name;
}

// The rows pin the id rules. A leading number places an entry in the top menu. A trailing dot
// makes a header whose entries carry that name as a prefix. Text after "|" becomes status text. An
// entry is kept only when its index equals the count already kept at its level: in "0.A, 3.X, 1.B,
// 2.Y", X comes when 1 is due and is dropped, while B and Y fit. A non-numeric index counts as 0,
// so "x" fits and then "y" repeats 0.
const TreeCase kTreeCases[] = {
    {"Example",
     {{u"0.FILE.", u"File"},
      {u"1.-", u""},
      {u"2.EXIT", u"Exit|Leave the program"},
      {u"FILE.0.OPEN", u"Open"},
      {u"FILE.1.SAVE", u"Save"}},
     "File{Open[OPEN], Save[SAVE]}, -, Exit[EXIT]|Leave the program"},
    {"OutOfOrderIndexDropped",
     {{u"0.A", u"a"}, {u"3.X", u"x"}, {u"1.B", u"b"}, {u"2.Y", u"y"}},
     "a[A], b[B], y[Y]"},
    {"RepeatedAndNegativeIndexesDropped",
     {{u"0.A", u"a"}, {u"0.B", u"b"}, {u"-1.C", u"c"}, {u".1.D", u"d"}},
     "a[A]"},
    {"IdWithoutDotIgnored", {{u"LONELY", u"x"}, {u"0.A", u"a"}}, "a[A]"},
    {"NonNumericIndexIsZero",
     {{u"0.FILE.", u"File"}, {u"FILE.x.OPEN", u"Open"}, {u"FILE.y.SAVE", u"Save"}},
     "File{Open[OPEN]}"},
    {"SubmenuWithoutEntriesProducesNothing", {{u"0.EDIT.", u"Edit"}, {u"1.A", u"a"}}, "a[A]"},
    {"SubmenuNamingItselfAddsNoSubmenu",
     {{u"0.FILE.", u"File"}, {u"FILE.0.FILE.", u"Again"}, {u"FILE.1.OPEN", u"Open"}},
     "File{Open[OPEN]}"},
    {"SubmenusNamingEachOther",
     {{u"0.A.", u"A"}, {u"A.0.B.", u"B"}, {u"B.0.A.", u"back to A"}, {u"B.1.X", u"x"}},
     "A{B{x[X]}}"},
    {"SharedLevelName",
     {{u"0.P.", u"P"}, {u"1.Q.", u"Q"}, {u"P.0.S.", u"S1"}, {u"Q.0.S.", u"S2"}, {u"S.0.T", u"t"}},
     "P{S1{t[T]}}, Q{S2{t[T]}}"},
    {"NothingQualifies", {{u"x", u"y"}}, ""},
};

class MenuTrees : public testing::TestWithParam<TreeCase>
{
};

TEST_P(MenuTrees, AreBuiltFromDottedIds)
{
    const TreeCase& row = GetParam();
    // Even when no entry qualifies, the builder returns a non-null menu, which the last row
    // expects to be empty.
    RCPtr<LMenuDescriptor> menu = Orv::BuildMenuTree(Pairs(row.pairs));
    ASSERT_TRUE(menu);
    EXPECT_EQ(Describe(*menu), row.menu);
    // The top menu of a built tree never gets a parent.
    EXPECT_EQ(menu->GetParent(), nullptr);
}

// gtest uses the row names as test names, so each one must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Ids, MenuTrees, testing::ValuesIn(kTreeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MenuTree, ADeepChainStopsAtTheDepthLimit)
{
    Orv::Array<Orv::Pair<WideString, WideString>> pairs;
    pairs.AddItem({u"0.L0.", u"level"});
    for (int level = 0; level < 10000; ++level) {
        // Each level names the next, giving a chain of 10001 headers. That is far deeper than the
        // limit, so the builder must cut it short rather than follow it.
        pairs.AddItem({WideString::Format(u"L%d.0.L%d.", level, level + 1), u"level"});
    }
    RCPtr<LMenuDescriptor> menu = Orv::BuildMenuTree(pairs);
    int depth = 0;
    // Following the first item down one level per step counts how many nested menus the builder
    // actually made.
    for (const LMenuDescriptor* at = menu.Get(); at->GetItems().GetCount() > 0;
         at = at->GetItems().GetData()[0].Get()) {
        ++depth;
    }
    EXPECT_EQ(depth, Orv::kMaxMenuDepth);
}

// Items of the whole tree, headers and separators included.
size_t CountItems(const LMenuDescriptor& menu)
{
    size_t count = 0;
    for (uint32_t index = 0; index < menu.GetItems().GetCount(); ++index) {
        // Each item counts once plus everything under it, so a header and its whole submenu are
        // both counted.
        count += 1 + CountItems(*menu.GetItems().GetData()[index]);
    }
    return count;
}

// Each level names the next level's submenu twice, so the tree doubles per level: 2^(levels+2)-2
// items from 2 x levels + 2 entries.
Orv::Array<Orv::Pair<WideString, WideString>> DoublingMenu(int levels)
{
    // Worked case: levels = 1 skips the loop, giving 4 entries. That makes two L0 headers, each
    // holding LEAF and a separator, so 2 + 2 x 2 = 6 items = 2^3 - 2.
    Orv::Array<Orv::Pair<WideString, WideString>> pairs;
    pairs.AddItem({u"0.L0.", u"top"});
    pairs.AddItem({u"1.L0.", u"again"});
    for (int level = 0; level + 1 < levels; ++level) {
        pairs.AddItem({WideString::Format(u"L%d.0.L%d.", level, level + 1), u"down"});
        pairs.AddItem({WideString::Format(u"L%d.1.L%d.", level, level + 1), u"down again"});
    }
    pairs.AddItem({WideString::Format(u"L%d.0.LEAF", levels - 1), u"leaf"});
    pairs.AddItem({WideString::Format(u"L%d.1.-", levels - 1), u""});
    return pairs;
}

TEST(MenuTree, ATreePastTheItemCapIsEmptyAndOneBelowItIsWhole)
{
    struct Row
    {
        int levels;
        size_t items;
    };
    // 12 levels: 16382 items, just below the cap; 13: 32766, past it.
    for (const Row& row : {Row{12, (size_t{1} << 14) - 2}, Row{13, 0}, Row{16, 0}}) {
        SCOPED_TRACE(row.levels);
        RCPtr<LMenuDescriptor> menu = Orv::BuildMenuTree(DoublingMenu(row.levels));
        ASSERT_TRUE(menu);
        // Past the cap, the rows expect no items at all rather than a tree cut off at the cap.
        EXPECT_EQ(CountItems(*menu), row.items);
    }
    // These asserts tie the rows to kMaxMenuTreeItems. If the cap moves outside [16382, 32766),
    // the level counts in the rows must change.
    static_assert(Orv::kMaxMenuTreeItems >= (size_t{1} << 14) - 2);
    static_assert(Orv::kMaxMenuTreeItems < (size_t{1} << 15) - 2);
}

TEST(MenuTree, SubmenuHeadersAndItemsLinkToTheirParents)
{
    RCPtr<LMenuDescriptor> menu =
        Orv::BuildMenuTree(Pairs({{u"0.FILE.", u"File"}, {u"FILE.0.OPEN", u"Open"}}));
    // The header is an item of the top menu and also holds the FILE entries, so parent links run
    // at two levels.
    const LMenuItemDescriptor* header = menu->GetItems().GetData()[0].Get();
    EXPECT_EQ(header->GetParent(), menu.Get());
    EXPECT_EQ(header->GetItems().GetData()[0]->GetParent(), header);
}

// A string table sets how many items one menu has (up to the tree's cap): each joins at the end
// in a step that does not carry the ones already there every time.
TEST(MenuDescriptor, ItemsAddedAtTheEndDoNotCarryTheEarlierOnesEachTime)
{
    StorageMoves::ExpectLinearGrowth([](uint32_t count) {
        RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
        // The returned amount is what CarriedWhileGrowing measures while the items storage grows,
        // tracked through the data address the last lambda hands it.
        const uint64_t carried = StorageMoves::CarriedWhileGrowing(
            count,
            [&](uint32_t index) {
                // An index equal to the current count appends, and AddItem returns the new item's
                // position, so call i returns i.
                EXPECT_EQ(menu->AddItem(menu->GetItems().GetCount(),
                                        WideString::Format(u"i%u", index), u"K", 1, 0),
                          static_cast<int32_t>(index));
            },
            [&] { return static_cast<const void*>(menu->GetItems().GetData()); });
        EXPECT_EQ(menu->GetItems().GetCount(), count);
        EXPECT_EQ(menu->GetItems().GetData()[count - 1]->label,
                  WideString::Format(u"i%u", count - 1));
        // Each item holds one back reference to its menu, so the count equals the number of items.
        EXPECT_EQ(menu->GetBackReferenceCount(), static_cast<int32_t>(count));
        return carried;
    });
}

// A menu whose last outside holder goes clears itself: its items go from the last to the first.
TEST(MenuDescriptor, ItemsAreReleasedLastToFirstWithTheirMenu)
{
    // Logged appends its label from its destructor, so the log records the order in which items
    // are destroyed.
    struct Logged : LMenuItemDescriptor
    {
        explicit Logged(std::string& log) : log(log) {}
        ~Logged() override { log += label.ToNarrow().GetText(); }
        std::string& log;
    };
    std::string log;
    {
        RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
        for (const char16_t* label : {u"a", u"b", u"c", u"d"}) {
            RCPtr<LMenuItemDescriptor> item(new Logged(log));
            item->label = label;
            menu->InsertItem(menu->GetItems().GetCount(), item);
        }
        // While the menu is held, no item has been destroyed.
        EXPECT_EQ(log, "");
    }
    EXPECT_EQ(log, "dcba");
}

TEST(MenuDescriptor, ItemsSeparatorsAndInfo)
{
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    // Index 0 inserts in front: Cut goes ahead of Copy, and the separator at 1 falls between them.
    // Cut's 0, 1 comes back below as enabled 0, checked 1.
    EXPECT_GE(menu->AddItem(0, u"Copy", u"EDIT_COPY", 1, 0), 0);
    EXPECT_GE(menu->AddItem(0, u"Cut", u"EDIT_CUT", 0, 1), 0);
    EXPECT_GE(menu->InsertSeparator(1), 0);
    EXPECT_EQ(Describe(*menu), "Cut[EDIT_CUT], -, Copy[EDIT_COPY]");

    Orv::MenuItemInfo info;
    ASSERT_EQ(menu->GetItemInfo(0, info), 0);
    EXPECT_EQ(info.enabled, 0);
    EXPECT_EQ(info.checked, 1);
    EXPECT_EQ(info.label, u"Cut");
    // Index 3 equals the count, so it is out of range. The call also resets the info that the
    // previous call filled.
    EXPECT_EQ(menu->GetItemInfo(3, info), E_INVALIDARG);
    EXPECT_EQ(info.enabled, 0);
    EXPECT_EQ(info.checked, 0);
    EXPECT_TRUE(info.label.IsEmpty());

    const LMenuItemDescriptor& separator = *menu->GetItems().GetData()[1];
    EXPECT_EQ(separator.separator, 1);
    // A separator is enabled unless changed.
    EXPECT_EQ(separator.enabled, 1);
    EXPECT_EQ(separator.GetParent(), menu.Get());
    EXPECT_EQ(menu->GetItems().GetData()[0]->ToString(), u"Cut");
}

TEST(MenuDescriptor, ClearUnlinksEveryItem)
{
    RCPtr<LMenuDescriptor> menu =
        Orv::BuildMenuTree(Pairs({{u"0.FILE.", u"File"}, {u"1.A", u"a"}, {u"FILE.0.B", u"b"}}));
    // The test's own pointers keep both items alive after Clear, so their parent links can still
    // be checked.
    RCPtr<LMenuItemDescriptor> header = menu->GetItems().GetData()[0];
    RCPtr<LMenuItemDescriptor> item = menu->GetItems().GetData()[1];
    // Only the two top-level items refer back to the menu. B's back reference is held by the FILE
    // header.
    EXPECT_EQ(menu->GetBackReferenceCount(), 2);
    EXPECT_EQ(menu->Clear(), 0);
    EXPECT_EQ(menu->GetItems().GetCount(), 0u);
    EXPECT_EQ(header->GetParent(), nullptr);
    EXPECT_EQ(item->GetParent(), nullptr);
    EXPECT_EQ(menu->GetBackReferenceCount(), 0);
    // Once Clear returns, the test's pointer is the only holder of the menu.
    EXPECT_EQ(menu->GetRefCount(), 1);
    // The header keeps its own items.
    EXPECT_EQ(Describe(*header), "b[B]");
}

TEST(MenuDescriptor, CloneCopiesTextsFlagsAndSubmenus)
{
    RCPtr<LMenuDescriptor> menu = Orv::BuildMenuTree(
        Pairs({{u"0.FILE.", u"File|Files"}, {u"FILE.0.B", u"b"}, {u"1.-", u""}}));
    RCPtr<LMenuItemDescriptor> first = menu->GetItems().GetData()[0];
    // These fields are set after building, so the check shows Clone copies fields the builder
    // never fills.
    first->furtherText = u"more";
    first->checked = 1;
    RCPtr<LMenuDescriptor> copy = menu->Clone();
    EXPECT_EQ(Describe(*copy), Describe(*menu));
    EXPECT_EQ(copy->GetParent(), nullptr);
    const LMenuItemDescriptor* cloned = copy->GetItems().GetData()[0].Get();
    // Clone makes new item objects, and each copied item links to the copy, not to the original.
    EXPECT_NE(cloned, first.Get());
    EXPECT_EQ(cloned->furtherText, u"more");
    EXPECT_EQ(cloned->checked, 1);
    EXPECT_EQ(cloned->statusText, u"Files");
    EXPECT_EQ(cloned->GetParent(), copy.Get());
    EXPECT_EQ(cloned->GetItems().GetData()[0]->GetParent(), cloned);

    // Cloning a single item gives a detached copy that keeps its own submenu.
    RCPtr<LMenuItemDescriptor> item = first->Clone();
    EXPECT_EQ(item->GetParent(), nullptr);
    EXPECT_EQ(Describe(*item), "b[B]");
}

TEST(MenuDescriptor, AMenuHeldOnlyByItsItemsIsReleased)
{
    // Each item's link to its menu is a back reference: dropping the last outside holder frees
    // the whole tree (the address sanitizer's leak check sees anything left).
    RCPtr<LMenuItemDescriptor> kept;
    {
        RCPtr<LMenuDescriptor> menu =
            Orv::BuildMenuTree(Pairs({{u"0.FILE.", u"File"}, {u"FILE.0.B", u"b"}, {u"1.A", u"a"}}));
        // kept is the top-level item "a", so nothing else in the tree keeps the menu alive.
        kept = menu->GetItems().GetData()[1];
    }
    // When the menu is freed, it clears the parent link of each item that survives.
    EXPECT_EQ(kept->GetParent(), nullptr);
    EXPECT_EQ(kept->GetRefCount(), 1);
}

}  // namespace
