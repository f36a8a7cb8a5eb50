// The control creators: the registered names exactly as skins spell them, in table order, and
// what each builds.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "Application/ControlCreators.h"
#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/ControlFactory.h"
#include "Controls/Button.h"
#include "Controls/CheckedListBox.h"
#include "Controls/CheckedListBoxItem.h"
#include "Controls/ComboBox.h"
#include "Controls/FileDropper.h"
#include "Controls/Knob.h"
#include "Controls/Label.h"
#include "Controls/LevelMeter.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/MenuListBoxItem.h"
#include "Controls/MultiColumnListBox.h"
#include "Controls/Panel.h"
#include "Controls/PopupMenu.h"
#include "Controls/ProgressBar.h"
#include "Controls/Scrollbar.h"
#include "Controls/Slider.h"
#include "Controls/Splitter.h"
#include "Controls/StatusBar.h"
#include "Controls/TabControl.h"
#include "Controls/TextBox.h"
#include "Controls/ToolTip.h"
#include "Controls/TreeView.h"
#include "Controls/TreeViewItem.h"

namespace {

using Orv::LControl;
using Orv::RCPtr;

// Builds a WideString from the UTF-16 text and narrows it, so registered names compare as
// std::string against the expected list and read plainly in failure messages.
std::string Narrow(const char16_t* text)
{
    return Orv::NarrowString(Orv::WideString(text)).GetText();
}

// The names are collected in the table's own order, so the vector comparison at the end fails on a
// missing, extra, reordered or differently cased name; a row added to the table needs its name
// added to the expected list at the same place.
TEST(ControlCreators, FrameworkNamesAreSpelledAndOrderedAsSkinsUseThem)
{
    std::vector<std::string> names;
    for (const Orv::ControlCreatorRow& row : Orv::GetFrameworkControlCreators()) {
        names.push_back(Narrow(row.className));
        // A row whose creator is null would pass the name check, so each row's function pointer is
        // checked on its own and the failure names the row.
        EXPECT_NE(row.create, nullptr) << names.back();
    }
    const std::vector<std::string> expected = {
        "Framework.Button",      "Framework.OverlayButton",
        "Framework.ListBox",     "Framework.listboxNoScroll",
        "Framework.ListBoxItem",
        "Framework.CheckedListBox", "Framework.CheckedListBoxItem", "Framework.ListBoxWithIcons",
        "Framework.listbox2ColumnSortable",
        "Framework.ScrollBar",   "Framework.ScrollChannel",
        "Framework.ComboBox",    "Framework.ComboTextBox",
        "Framework.ComboSlider.DropDownPanel",
        "Framework.Slider",      "Framework.Knob",          "Framework.TabControl",
        "Framework.Label",       "Framework.TextBox",
        "Framework.Panel",       "Framework.ToolTip",
        "Framework.PopupMenu",   "Framework.MenuItem",
        "Framework.FileDropper", "Framework.StatusBar",
        "Framework.SplitterH",   "Framework.SplitterV",     "Framework.LevelMeter",
        "Framework.ProgressBar",
        "Framework.TreeView",    "Framework.TreeViewItem",
    };
    EXPECT_EQ(names, expected);
}

// One parameter row: the name to look up in the factory and a predicate that checks the class of
// the control that name builds.
struct BuiltClass
{
    const char16_t* name;
    // Takes the built control as a raw pointer and answers whether its class is the one the row
    // expects.
    bool (*isExpected)(LControl*);
};

// Accepts T or any class derived from T, so a row using it passes as long as the built control can
// be used as a T.
template <class T>
bool Is(LControl* control)
{
    return dynamic_cast<T*>(control) != nullptr;
}

// The class itself, not one derived from it.
template <class T>
bool IsExactly(LControl* control)
{
    // The null check runs first because typeid on a dereferenced null pointer throws; typeid of
    // the dereferenced control gives its dynamic type, so a subclass of T fails.
    return control != nullptr && typeid(*control) == typeid(T);
}

// No state of its own: each instance takes one BuiltClass row from the instantiation below.
class ControlCreatorsBuild : public ::testing::TestWithParam<BuiltClass>
{
};

// Each name builds its row's class through the one creation sequence, ending marked created.
TEST_P(ControlCreatorsBuild, NameBuildsItsClassMarkedCreated)
{
    // A fresh factory and application per row, so one row's registrations or controls cannot carry
    // over into the next.
    RCPtr<Orv::LControlFactory> factory(new Orv::LControlFactory(u"Quorvel"));
    RCPtr<Orv::Test::FrameworkTestApp> application(new Orv::Test::FrameworkTestApp(factory));
    ASSERT_EQ(application->RunApplicationStartup(), S_OK);
    // Stays null unless the lookup succeeds; the ASSERT on the lookup stops the test before a null
    // pointer could be called.
    Orv::ControlCreateFunctionPointer create = nullptr;
    ASSERT_EQ(factory->GetControlCreateFunction(GetParam().name, create), S_OK);
    // The descriptor carries the row's class name and the control name "made", with a null third
    // argument.
    RCPtr<Orv::LControlDescriptor> descriptor(
        new Orv::LControlDescriptor(GetParam().name, u"made", nullptr));
    RCPtr<LControl> made;
    // The control comes back through the out-parameter, built with a null parent.
    create(made, nullptr, descriptor);
    ASSERT_TRUE(made);
    // The row's name goes into the message, since several rows share the same expected class.
    EXPECT_TRUE(GetParam().isExpected(made.Get())) << Narrow(GetParam().name);
    EXPECT_TRUE(made->IsCreated());
}

// The 31 rows follow the expected list's order; rows using IsExactly fail if their name builds a
// subclass, so ComboBox and ComboTextBox must both build LComboBox itself, and ListBoxWithIcons
// must build LCheckedListBox itself.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, ControlCreatorsBuild,
    ::testing::Values(BuiltClass{u"Framework.Button", &Is<Orv::LButton>},
                      BuiltClass{u"Framework.OverlayButton", &Is<Orv::LListBoxItem>},
                      BuiltClass{u"Framework.ListBox", &Is<Orv::LListBox>},
                      BuiltClass{u"Framework.listboxNoScroll", &Is<Orv::LListBox>},
                      BuiltClass{u"Framework.ListBoxItem", &Is<Orv::LListBoxItem>},
                      BuiltClass{u"Framework.CheckedListBox", &IsExactly<Orv::LCheckedListBox>},
                      BuiltClass{u"Framework.CheckedListBoxItem",
                                 &IsExactly<Orv::LCheckedListBoxItem>},
                      BuiltClass{u"Framework.ListBoxWithIcons", &IsExactly<Orv::LCheckedListBox>},
                      BuiltClass{u"Framework.listbox2ColumnSortable",
                                 &Is<Orv::LMultiColumnListBox>},
                      BuiltClass{u"Framework.ScrollBar", &Is<Orv::LScrollbar>},
                      BuiltClass{u"Framework.ScrollChannel", &Is<Orv::LPanel>},
                      BuiltClass{u"Framework.ComboBox", &IsExactly<Orv::LComboBox>},
                      BuiltClass{u"Framework.ComboTextBox", &IsExactly<Orv::LComboBox>},
                      BuiltClass{u"Framework.ComboSlider.DropDownPanel", &Is<Orv::LPanel>},
                      BuiltClass{u"Framework.Slider", &Is<Orv::LSlider>},
                      BuiltClass{u"Framework.Knob", &Is<Orv::LKnob>},
                      BuiltClass{u"Framework.TabControl", &Is<Orv::LTabControl>},
                      BuiltClass{u"Framework.Label", &Is<Orv::LLabel>},
                      BuiltClass{u"Framework.TextBox", &Is<Orv::LTextBox>},
                      BuiltClass{u"Framework.Panel", &Is<Orv::LPanel>},
                      BuiltClass{u"Framework.ToolTip", &Is<Orv::LToolTip>},
                      BuiltClass{u"Framework.PopupMenu", &Is<Orv::LPopupMenu>},
                      BuiltClass{u"Framework.MenuItem", &Is<Orv::LMenuListBoxItem>},
                      BuiltClass{u"Framework.FileDropper", &Is<Orv::LFileDropper>},
                      BuiltClass{u"Framework.StatusBar", &Is<Orv::LStatusBar>},
                      BuiltClass{u"Framework.SplitterH", &Is<Orv::LSplitterH>},
                      BuiltClass{u"Framework.SplitterV", &Is<Orv::LSplitterV>},
                      BuiltClass{u"Framework.LevelMeter", &Is<Orv::LLevelMeter>},
                      BuiltClass{u"Framework.ProgressBar", &Is<Orv::LProgressBar>},
                      BuiltClass{u"Framework.TreeView", &IsExactly<Orv::LTreeView>},
                      BuiltClass{u"Framework.TreeViewItem", &IsExactly<Orv::LTreeViewItem>}));

// A name differing only in case is not registered: skins must spell it exactly.
TEST(ControlCreators, NamesAreCaseSensitive)
{
    RCPtr<Orv::LControlFactory> factory(new Orv::LControlFactory(u"Quorvel"));
    RCPtr<Orv::Test::FrameworkTestApp> application(new Orv::Test::FrameworkTestApp(factory));
    ASSERT_EQ(application->RunApplicationStartup(), S_OK);
    Orv::ControlCreateFunctionPointer create = nullptr;
    // The lookup reports the unknown name by throwing rather than by a failing result;
    // EXPECT_THROW with std::exception accepts any exception type derived from it.
    EXPECT_THROW(factory->GetControlCreateFunction(u"Framework.panel", create), std::exception);
}

}  // namespace
