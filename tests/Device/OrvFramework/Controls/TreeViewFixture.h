#pragma once
// The tree view's fixture on top of a control-library rig: its skin (tests/fixtures/skins/
// tree-skin.xml, read after the library's and made the current skin), the classes the skin
// names, and helpers that fill a tree and read it back as text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "ControlLibraryRig.h"
#include "Controls/TreeView.h"
#include "Controls/TreeViewItem.h"
#include "ObjectBase/WrapperStringable.h"

namespace ControlLibraryTest {

// One row to fill: its text and its parent's index (-1 for a top-level row).
struct TreeRowSpec
{
    std::string text;
    int32_t parent;
};

// Replaces the tree's rows, every row expanded, and brings the row controls in line.
inline void FillTree(Orv::LTreeView& tree, const std::vector<TreeRowSpec>& rows)
{
    tree.RemoveAllItems();
    for (const TreeRowSpec& row : rows) {
        const int32_t index = tree.GetItemCount();
        ASSERT_EQ(tree.InsertItem(index, Orv::MakeStringTag(Orv::WideString(row.text.c_str()))),
                  index);
        tree.GetTreeRow(index).parent = row.parent;
    }
    for (int32_t index = 0; index < tree.GetItemCount(); ++index) {
        tree.SetItemChecked(index, true);
    }
    tree.RefreshRows(0);
}

// The rows as "text<parent text" ("text" alone for a top-level row), in display order.
inline std::vector<std::string> TreeShape(Orv::LTreeView& tree)
{
    std::vector<std::string> shape;
    for (int32_t index = 0; index < tree.GetItemCount(); ++index) {
        std::string line = ControlTest::Narrow(tree.GetItemText(index));
        const int32_t parent = tree.GetParent(static_cast<uint32_t>(index));
        if (parent >= 0) {
            line += "<" + ControlTest::Narrow(tree.GetItemText(parent));
        }
        shape.push_back(line);
    }
    return shape;
}

// Whether every parent lies before its row and every row between a parent and its child
// descends from that parent: each subtree a contiguous run.
inline bool SubtreesContiguous(Orv::LTreeView& tree)
{
    for (int32_t index = 0; index < tree.GetItemCount(); ++index) {
        const int32_t parent = tree.GetParent(static_cast<uint32_t>(index));
        if (parent >= index) {
            return false;
        }
        for (int32_t between = parent + 1; parent >= 0 && between < index; ++between) {
            if (!tree.IsAncestor(static_cast<uint32_t>(parent), static_cast<uint32_t>(between))) {
                return false;
            }
        }
    }
    return true;
}

// Registers the tree's classes and reads its skin after those already read, making it current.
inline void LoadTreeSkin(Orv::LControlFactory& factory)
{
    factory.RegisterControlCreateFunction(u"Framework.TreeView",
                                          &Orv::ControlCreateFunction<Orv::LTreeView>);
    factory.RegisterControlCreateFunction(u"Framework.TreeViewItem",
                                          &Orv::ControlCreateFunction<Orv::LTreeViewItem>);
    const std::string folder = std::string(ORV_CONTROLS_FIXTURES) + "/";
    factory.SetBasePath(Orv::WideString(folder.c_str()));
    const std::string skin = folder + "tree-skin.xml";
    ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), 0)
        << Narrow(factory.GetLastErrorText());
    factory.currentSkinIndex = static_cast<int32_t>(factory.GetSkins().GetCount()) - 1;
}

template <class Rig>
class WithTreeFixture : public Rig
{
protected:
    void SetUp() override
    {
        Rig::SetUp();
        if (this->HasFatalFailure()) {
            return;
        }
        LoadTreeSkin(*this->factory);
        if (this->HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(this->factory->GetSkins().GetCount(), 2u);
    }
};

}  // namespace ControlLibraryTest
