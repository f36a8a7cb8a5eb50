/*
 * Holds the table of skin class names that the framework's start-up registers with the control
 * factory, one row per name, each row pairing the name with the create function of the control
 * class it builds. Several names map to the same class: "OverlayButton" and "ListBoxItem" both
 * build LListBoxItem, "ListBox" and "listboxNoScroll" build LListBox, "CheckedListBox" and
 * "ListBoxWithIcons" build LCheckedListBox, "ComboBox" and "ComboTextBox" build LComboBox, and
 * "ScrollChannel", "ComboSlider.DropDownPanel" and "Panel" all build LPanel. Because the names are
 * matched case-sensitively, the lower-case "listbox..." spellings are names of their own and must
 * be spelled exactly that way in a skin.
 */
#include "Application/ControlCreators.h"

#include "Application/ControlCreateFunction.h"
#include "Controls/Button.h"
#include "Controls/CheckedComboBox.h"
#include "Controls/CheckedListBox.h"
#include "Controls/CheckedListBoxItem.h"
#include "Controls/ComboBox.h"
#include "Controls/ComboMenu.h"
#include "Controls/ComboSlider.h"
#include "Controls/FileDropper.h"
#include "Controls/Knob.h"
#include "Controls/Label.h"
#include "Controls/LevelMeter.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/MainMenu.h"
#include "Controls/MenuListBoxItem.h"
#include "Controls/MultiColumnListBox.h"
#include "Controls/NumericUpDown.h"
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

namespace Orv {

namespace {

// Every "Framework." class a skin may name, in the order they are registered.
const ControlCreatorRow kFrameworkRows[] = {
    {u"Framework.Button", &ControlCreateFunction<LButton>},
    {u"Framework.OverlayButton", &ControlCreateFunction<LListBoxItem>},
    {u"Framework.ListBox", &ControlCreateFunction<LListBox>},
    {u"Framework.listboxNoScroll", &ControlCreateFunction<LListBox>},
    {u"Framework.ListBoxItem", &ControlCreateFunction<LListBoxItem>},
    {u"Framework.CheckedListBox", &ControlCreateFunction<LCheckedListBox>},
    {u"Framework.CheckedListBoxItem", &ControlCreateFunction<LCheckedListBoxItem>},
    {u"Framework.ListBoxWithIcons", &ControlCreateFunction<LCheckedListBox>},
    {u"Framework.listbox2ColumnSortable", &ControlCreateFunction<LMultiColumnListBox>},
    {u"Framework.ScrollBar", &ControlCreateFunction<LScrollbar>},
    {u"Framework.ScrollChannel", &ControlCreateFunction<LPanel>},
    {u"Framework.ComboBox", &ControlCreateFunction<LComboBox>},
    {u"Framework.ComboTextBox", &ControlCreateFunction<LComboBox>},
    {u"Framework.CheckedComboBox", &ControlCreateFunction<LCheckedComboBox>},
    {u"Framework.ComboBoxWithIcons", &ControlCreateFunction<LCheckedComboBox>},
    {u"Framework.ComboSlider", &ControlCreateFunction<LComboSlider>},
    {u"Framework.ComboSlider.DropDownPanel", &ControlCreateFunction<LPanel>},
    {u"Framework.Slider", &ControlCreateFunction<LSlider>},
    {u"Framework.Knob", &ControlCreateFunction<LKnob>},
    {u"Framework.TabControl", &ControlCreateFunction<LTabControl>},
    {u"Framework.Label", &ControlCreateFunction<LLabel>},
    {u"Framework.TextBox", &ControlCreateFunction<LTextBox>},
    {u"Framework.NumericUpDown", &ControlCreateFunction<LNumericUpDown>},
    {u"Framework.Panel", &ControlCreateFunction<LPanel>},
    {u"Framework.ToolTip", &ControlCreateFunction<LToolTip>},
    {u"Framework.PopupMenu", &ControlCreateFunction<LPopupMenu>},
    {u"Framework.MenuItem", &ControlCreateFunction<LMenuListBoxItem>},
    {u"Framework.ComboMenu", &ControlCreateFunction<LComboMenu>},
    {u"Framework.MainMenu", &ControlCreateFunction<LMainMenu>},
    {u"Framework.FileDropper", &ControlCreateFunction<LFileDropper>},
    {u"Framework.StatusBar", &ControlCreateFunction<LStatusBar>},
    {u"Framework.SplitterH", &ControlCreateFunction<LSplitterH>},
    {u"Framework.SplitterV", &ControlCreateFunction<LSplitterV>},
    {u"Framework.LevelMeter", &ControlCreateFunction<LLevelMeter>},
    {u"Framework.ProgressBar", &ControlCreateFunction<LProgressBar>},
    {u"Framework.TreeView", &ControlCreateFunction<LTreeView>},
    {u"Framework.TreeViewItem", &ControlCreateFunction<LTreeViewItem>},
};

}  // namespace

// Hands out a view of the static array without copying it. The span stays valid for the whole
// program, and the start-up's loop registers the rows in array order.
std::span<const ControlCreatorRow> GetFrameworkControlCreators()
{
    // The span's length comes from the array itself, so a new row only has to be added to the
    // initializer; no count needs updating.
    return kFrameworkRows;
}

}  // namespace Orv
