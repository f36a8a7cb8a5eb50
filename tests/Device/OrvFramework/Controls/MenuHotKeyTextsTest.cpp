// The hot-key texts beside menu items, from tables searched in order, and the pooled parameter of
// an item's command.

#include <gtest/gtest.h>

#include <string>

#include "ControlBase/MenuActivationParam.h"
#include "ControlBase/MenuDescriptor.h"
#include "ControlTestSupport.h"
#include "Controls/MenuHotKeyTexts.h"

namespace {

using Orv::HotKeyTable;
using Orv::KeyCode;
using Orv::LMenuDescriptor;
using Orv::LMenuItemDescriptor;
using Orv::RCPtr;

std::string Narrow(const Orv::WideString& text)
{
    return ControlTest::Narrow(text);
}

// Dereferences the child at index without checking it, so callers pass only indexes they have just
// added. Item descriptors are passed here too, so nested calls reach a submenu's items.
LMenuItemDescriptor& ItemAt(const LMenuDescriptor& menu, uint32_t index)
{
    return *menu.GetItems().GetData()[index];
}

// One row: which of the three tables bind "NID_GO", and the hot-key text the item should end up
// with.
struct SourceCase
{
    const char* name;
    bool first;   // the first table binds "NID_GO" to F5
    bool second;  // the second binds it to F6
    bool third;   // the third to F7
    const char* expected;
};

class MenuHotKeyTextSources : public ::testing::TestWithParam<SourceCase>
{
};

TEST_P(MenuHotKeyTextSources, TheFirstTableThatBindsTheKeyGivesTheText)
{
    const SourceCase& row = GetParam();
    HotKeyTable tables[3];
    // Each table binds a different key, so the text shows which table gave it.
    const char16_t* keys[3] = {u"VKEY_F5", u"VKEY_F6", u"VKEY_F7"};
    const bool binds[3] = {row.first, row.second, row.third};
    for (int index = 0; index < 3; ++index) {
        // Another command in every table: only the item's own key counts.
        ASSERT_EQ(tables[index].AddHotKey(KeyCode::Parse(u"Ctrl+VKEY_X"), u"NID_OTHER"), 0);
        if (binds[index]) {
            // AddHotKey answers 0 here on success, and a refused binding stops the case before the
            // fill runs.
            ASSERT_EQ(tables[index].AddHotKey(KeyCode::Parse(keys[index]), u"NID_GO"), 0);
        }
    }
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    // The one item carries the command "NID_GO" and starts with an empty furtherText.
    menu->AddItem(0, u"Go", u"NID_GO", 1, 0);
    Orv::MenuHotKeySources sources;
    for (int index = 0; index < 3; ++index) {
        // MenuHotKeySources holds three table pointers, and the fill searches them in index order.
        sources.tables[index] = &tables[index];
    }
    Orv::FillMenuHotKeyTexts(*menu, sources);
    EXPECT_EQ(Narrow(ItemAt(*menu, 0).furtherText), row.expected);
}

// "FirstAndThird" gives F5 because the first table that binds the command wins. "ThirdOnly" shows
// that tables without the binding are passed over, and "None" leaves the text empty.
INSTANTIATE_TEST_SUITE_P(Rows, MenuHotKeyTextSources,
                         ::testing::Values(SourceCase{"AllThree", true, true, true, "F5"},
                                           SourceCase{"SecondAndThird", false, true, true, "F6"},
                                           SourceCase{"ThirdOnly", false, false, true, "F7"},
                                           SourceCase{"FirstAndThird", true, false, true, "F5"},
                                           SourceCase{"None", false, false, false, ""}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(MenuHotKeyTexts, SubmenusAreWalkedAndAGivenTextOrAMissingTableIsLeftAlone)
{
    HotKeyTable table;
    ASSERT_EQ(table.AddHotKey(KeyCode::Parse(u"Ctrl+VKEY_O"), u"NID_OPEN"), 0);
    ASSERT_EQ(table.AddHotKey(KeyCode::Parse(u"Ctrl+VKEY_S"), u"NID_SAVE"), 0);
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    menu->AddItem(0, u"File", u"", 1, 0);
    ItemAt(*menu, 0).AddItem(0, u"Open", u"NID_OPEN", 1, 0);
    // "Deeper" makes a second submenu level, so "Save" below it shows that the walk goes down more
    // than one level.
    ItemAt(*menu, 0).AddItem(1, u"Deeper", u"", 1, 0);
    ItemAt(ItemAt(*menu, 0), 1).AddItem(0, u"Save", u"NID_SAVE", 1, 0);
    // The separator takes index 1, so the second "Save" is added at index 2.
    menu->InsertSeparator(1);
    menu->AddItem(2, u"Save", u"NID_SAVE", 1, 0);
    // A furtherText set before the fill must stay as given, even though the table binds
    // "NID_SAVE".
    ItemAt(*menu, 2).furtherText = u"as given";

    Orv::MenuHotKeySources sources;
    // Only tables[1] is set and the other two pointers stay null; the fill must skip them and
    // still find the bindings.
    sources.tables[1] = &table;  // the others are missing
    Orv::FillMenuHotKeyTexts(*menu, sources);

    // The text drops the "VKEY_" prefix: "Ctrl+VKEY_O" is shown as "Ctrl+O".
    EXPECT_EQ(Narrow(ItemAt(ItemAt(*menu, 0), 0).furtherText), "Ctrl+O");
    EXPECT_EQ(Narrow(ItemAt(ItemAt(ItemAt(*menu, 0), 1), 0).furtherText), "Ctrl+S");
    // A header of a submenu is no command and gets no text.
    EXPECT_EQ(Narrow(ItemAt(*menu, 0).furtherText), "");
    // The separator at index 1 has no command and gets no text.
    EXPECT_EQ(Narrow(ItemAt(*menu, 1).furtherText), "");
    EXPECT_EQ(Narrow(ItemAt(*menu, 2).furtherText), "as given");
}

TEST(MenuActivationParam, HoldsTheMenuAndComesFromItsPool)
{
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    // The block count is taken first, so the test can later show that reuse added at most one
    // block.
    const uint32_t blocksBefore = Orv::LMenuActivationParam::Pool().GetBlockCount();
    const void* first = nullptr;
    {
        const RCPtr<Orv::LMenuActivationParam> param(new Orv::LMenuActivationParam(menu, 3));
        first = param.Get();
        EXPECT_EQ(param->menu.Get(), menu.Get());
        EXPECT_EQ(param->index, 3);
        // The parameter keeps its own reference to the menu, so the count is at least 2 while it
        // lives.
        EXPECT_GE(menu->GetRefCount(), 2);
    }
    // Once the parameter goes out of scope, its reference to the menu is released.
    EXPECT_EQ(menu->GetRefCount(), 1);
    // A freed block is the next one handed out: no new block for the second.
    const RCPtr<Orv::LMenuActivationParam> again(new Orv::LMenuActivationParam(nullptr, -1));
    EXPECT_EQ(static_cast<const void*>(again.Get()), first);
    EXPECT_LE(Orv::LMenuActivationParam::Pool().GetBlockCount(), blocksBefore + 1);
}

}  // namespace
