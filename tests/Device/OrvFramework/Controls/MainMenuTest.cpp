// The menu bar on its fixture skin: run-time menus from the string table, the template and the
// fixed menus, insertion with the shift of names, texts and menus (and its undo), the focus
// given back after a chosen item, the edit target, and re-skins.

#include <gtest/gtest.h>

#include <string>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlFactory.h"
#include "MainMenuRig.h"
#include "System/ClipBoard.h"

namespace ControlLibraryTest {
namespace {

using Orv::LMainMenu;
using Orv::WideString;

class MainMenu : public MainMenuRig
{
};

TEST_F(MainMenu, CaptionsAndMenuGroupsOfTheStringTableMakeTheRunTimeMenus)
{
    const RCPtr<LMainMenu> bar = OpenBar(u"barPage", "bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(Buttons(*bar), (Names{"File:File:Open,Quit", "Edit:Edit:Cut,Copy,Paste"}));
    EXPECT_EQ(bar->GetFixedCount(), 0);
    EXPECT_TRUE(bar->HasTemplateMenu());
    ASSERT_TRUE(bar->GetTemplate());
    EXPECT_EQ(Narrow(bar->GetTemplate()->name), "templateMenu");
    EXPECT_FALSE(bar->FindChild(u"templateMenu")) << "the template leaves the bar";
    EXPECT_TRUE(bar->IsNotFocusable());
    // The first takes the template's place, the next follows it.
    EXPECT_EQ(bar->GetMenuAt(0)->GetRect().x, 10);
    EXPECT_EQ(bar->GetMenuAt(1)->GetRect().x, 70);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(bar->GetMenuAt(i)->IsNotFocusable()) << i;
        // Every menu posts its commands to the window's queue.
        EXPECT_EQ(bar->GetMenuAt(i)->GetPopupMenu()->GetCommandTarget().Get(),
                  window->GetPostingReceiver().Get())
            << i;
    }
    EXPECT_EQ(bar->FindMenuIndex(u"Edit"), 1);
    EXPECT_EQ(bar->FindMenuIndex(u"Help"), -1);
    EXPECT_FALSE(bar->GetMenuAt(2));
    EXPECT_FALSE(bar->GetMenuAt(-1));
}

// What each bar's strings and skin give.
TEST_F(MainMenu, StringTablesThatDoNotMatchOrLabelsOutOfRangeGiveWhatTheyCan)
{
    struct Row
    {
        const char16_t* page;
        const char* bar;
        Names buttons;
    };
    for (const Row& row : {
             Row{u"mismatchPage", "mismatch", {}},
             Row{u"badLabelPage", "badLabels", {"File:File:Open", "Edit:Edit:Cut"}},
             Row{u"deferredPage", "deferredBar", {"File:File:Open"}},
             Row{u"noTemplatePage", "bare", {}},
         }) {
        const RCPtr<LMainMenu> bar = OpenBar(row.page, row.bar);
        ASSERT_TRUE(bar) << row.bar;
        EXPECT_EQ(Buttons(*bar), row.buttons) << row.bar;
        CloseWindow();
    }
}

TEST_F(MainMenu, WithoutATemplateNoButtonCanBeMade)
{
    const RCPtr<LMainMenu> bar = OpenBar(u"noTemplatePage", "bare");
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->GetTemplate());
    EXPECT_EQ(bar->CreateMenuButton(u"File"), E_FAIL);
    EXPECT_EQ(bar->InsertMenu(0, u"File", u"File", OneItemMenu(u"Open", u"NID_OPEN")), E_FAIL);
    EXPECT_EQ(bar->InsertMenuBefore(u"", u"File", u"File", OneItemMenu(u"Open", u"NID_OPEN")),
              E_FAIL);
    EXPECT_EQ(bar->GetMenuCount(), 0);
    EXPECT_EQ(bar->GetChildren().GetCount(), 0u);
}

TEST_F(MainMenu, InsertingFirstShiftsTheOthersWithTheirMenusTextsAndNames)
{
    const RCPtr<LMainMenu> bar = OpenBar(u"barPage", "bar");
    ASSERT_TRUE(bar);
    const RCPtr<Orv::LComboMenu> first = bar->GetMenuAt(0);
    EXPECT_EQ(bar->InsertMenu(0, u"Help", u"Help!", OneItemMenu(u"About", u"NID_ABOUT")), 0);
    EXPECT_EQ(Buttons(*bar),
              (Names{"Help:Help!:About", "File:File:Open,Quit", "Edit:Edit:Cut,Copy,Paste"}));
    // The contents moved, not the buttons: the first control shows the new menu.
    EXPECT_EQ(bar->GetMenuAt(0).Get(), first.Get());
    EXPECT_EQ(bar->FindChild(u"File").Get(), bar->GetMenuAt(1).Get());
    // Each still follows the one before it.
    EXPECT_EQ(bar->GetMenuAt(1)->GetRect().x, 70);
    EXPECT_EQ(bar->GetMenuAt(2)->GetRect().x, 130);

    // In the middle, and appended by index and by an empty before name.
    EXPECT_EQ(bar->InsertMenuBefore(u"Edit", u"View", u"View", OneItemMenu(u"Zoom", u"NID_ZOOM")),
              2);
    EXPECT_EQ(bar->InsertMenu(4, u"Tools", u"Tools", OneItemMenu(u"Options", u"NID_OPTIONS")), 4);
    EXPECT_EQ(bar->InsertMenuBefore(u"", u"Window", u"Window", OneItemMenu(u"Tile", u"NID_TILE")),
              5);
    EXPECT_EQ(Buttons(*bar),
              (Names{"Help:Help!:About", "File:File:Open,Quit", "View:View:Zoom",
                     "Edit:Edit:Cut,Copy,Paste", "Tools:Tools:Options", "Window:Window:Tile"}));
    EXPECT_EQ(bar->GetMenuAt(5)->GetRect().x, 310);
}

// Refused insertions leave every button as it was.
TEST_F(MainMenu, ARefusedInsertionChangesNothing)
{
    const RCPtr<LMainMenu> bar = OpenBar(u"barPage", "bar");
    ASSERT_TRUE(bar);
    const Names before = Buttons(*bar);
    struct Row
    {
        const char* name;
        int32_t result;
    };
    const RCPtr<Orv::LMenuDescriptor> menu = OneItemMenu(u"About", u"NID_ABOUT");
    for (const Row& row : {
             Row{"name in use", bar->InsertMenu(0, u"Edit", u"Edit", menu)},
             Row{"name of another button", bar->InsertMenu(1, u"File", u"X", menu)},
             Row{"index past the end", bar->InsertMenu(3, u"Help", u"Help", menu)},
             Row{"negative index", bar->InsertMenu(-1, u"Help", u"Help", menu)},
             Row{"before no menu", bar->InsertMenuBefore(u"Help", u"Tools", u"Tools", menu)},
             Row{"no menu", bar->InsertMenu(0, u"Help", u"Help", RCPtr<Orv::LMenuDescriptor>())},
             Row{"button of a name in use", bar->CreateMenuButton(u"Edit")},
         }) {
        EXPECT_EQ(row.result, E_INVALIDARG) << row.name;
        EXPECT_EQ(Buttons(*bar), before) << row.name;
    }
    EXPECT_EQ(bar->GetChildren().GetCount(), 2u);
}

// A step of the shift that fails takes the new button away and gives every other one back its
// name, text and menu.
TEST_F(MainMenu, AFailedStepOfTheShiftIsUndone)
{
    const RCPtr<LMainMenu> bar = OpenBar(u"barPage", "bar");
    ASSERT_TRUE(bar);
    const Names before = Buttons(*bar);
    // Edit takes File's text in the second step of the shift.
    FlakyComboMenu::failingText = u"File";
    EXPECT_EQ(bar->InsertMenu(0, u"Help", u"Help", OneItemMenu(u"About", u"NID_ABOUT")), E_FAIL);
    FlakyComboMenu::failingText = WideString();
    EXPECT_EQ(Buttons(*bar), before);
    EXPECT_FALSE(bar->FindChild(u"Help"));
    EXPECT_EQ(bar->GetChildren().GetCount(), 2u);
    EXPECT_EQ(bar->GetMenuAt(1)->GetRect().x, 70) << "Edit still follows File";
    // And the bar still inserts.
    EXPECT_EQ(bar->InsertMenu(0, u"Help", u"Help", OneItemMenu(u"About", u"NID_ABOUT")), 0);
    EXPECT_EQ(Buttons(*bar),
              (Names{"Help:Help:About", "File:File:Open,Quit", "Edit:Edit:Cut,Copy,Paste"}));
}

// A sibling already named "File_": the shift's temporary name must be another one.
TEST_F(MainMenu, AnInsertionBesideAChildNamedLikeTheTemporaryNameKeepsEverythingMatching)
{
    const RCPtr<LMainMenu> bar = OpenBar(u"clashPage", "clashBar");
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bar->FindChild(u"File_"));
    EXPECT_EQ(bar->InsertMenu(0, u"Help", u"Help", OneItemMenu(u"About", u"NID_ABOUT")), 0);
    EXPECT_EQ(Buttons(*bar), (Names{"Help:Help:About", "File:File:Open", "Edit:Edit:Cut"}));
    EXPECT_EQ(Narrow(bar->FindChild(u"File_")->GetName()), "File_");
    EXPECT_EQ(bar->GetChildren().GetCount(), 4u);
}

TEST_F(MainMenu, AFixedMenuCountsApartAndTheTemplateMenuIsTheTemplate)
{
    const RCPtr<LMainMenu> bar = OpenBar(u"fixedPage", "fixedBar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->GetFixedCount(), 1);
    ASSERT_TRUE(bar->GetTemplate());
    EXPECT_EQ(Narrow(bar->GetTemplate()->name), "templateMenu");
    ASSERT_EQ(bar->GetMenuCount(), 2);
    EXPECT_EQ(Narrow(bar->GetMenuAt(0)->GetName()), "view");
    EXPECT_EQ(Narrow(bar->GetMenuAt(1)->GetName()), "Tools");
    EXPECT_EQ(bar->GetMenuAt(1)->GetRect().x, 100) << "the template's own place";
    EXPECT_TRUE(bar->GetMenuAt(0)->IsNotFocusable());
    EXPECT_EQ(bar->FindMenuIndex(u"Tools"), 0);
    EXPECT_EQ(bar->FindMenuIndex(u"view"), -1);
    EXPECT_EQ(bar->InsertMenuBefore(u"view", u"Help", u"Help", OneItemMenu(u"About", u"NID_A")),
              E_INVALIDARG);
    EXPECT_EQ(bar->InsertMenu(0, u"Help", u"Help", OneItemMenu(u"About", u"NID_A")), 0);
    ASSERT_EQ(bar->GetMenuCount(), 3);
    EXPECT_EQ(Narrow(bar->GetMenuAt(0)->GetName()), "view");
    EXPECT_EQ(Narrow(bar->GetMenuAt(1)->GetName()), "Help");
    EXPECT_EQ(Narrow(bar->GetMenuAt(2)->GetName()), "Tools");
    EXPECT_EQ(bar->FindMenuIndex(u"Tools"), 1);
}

// Focus in the text box; the user opens File and chooses Open: the box has the focus back, and
// edit commands asked of the bar go to it.
TEST_F(MainMenu, AChosenItemGivesTheFocusBackAndTheBarsEditTargetIsThatControl)
{
    const RCPtr<LMainMenu> bar = OpenBar(u"barPage", "bar");
    ASSERT_TRUE(bar);
    const RCPtr<LControl> text = Find("text");
    ASSERT_TRUE(text);
    ASSERT_GE(text->SetFocus(true), 0);
    ASSERT_TRUE(text->HasFocus());
    EXPECT_NE(bar->GetEditTarget().Get(), text.Get()) << "not before the bar had the focus";

    const RCPtr<Orv::LComboMenu> file = bar->GetMenuAt(0);
    Move(CentreOf(RCPtr<LControl>(file)));
    Press(CentreOf(RCPtr<LControl>(file)));
    const RCPtr<Orv::LPopupMenu> menu = file->GetPopupMenu();
    ASSERT_TRUE(file->IsDropDownOpen());
    EXPECT_TRUE(menu->HasFocus());
    EXPECT_EQ(bar->GetTarget().Get(), text.Get());
    EXPECT_EQ(bar->GetEditTarget().Get(), text.Get());

    // Who has the focus when the menu announces the chosen item, before its command goes out.
    class FocusAtActivation : public Orv::LNotificationClient
    {
    public:
        int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                           const RCPtr<Orv::LNotification>&) override
        {
            const RCPtr<LControl>& focus = watched->GetRootWindowRef()->GetFocusControl();
            seen.push_back(focus ? Narrow(focus->GetName()) : "(none)");
            return 0;
        }
        RCPtr<LControl> watched;
        Names seen;
    };
    RCPtr<FocusAtActivation> spy(new FocusAtActivation());
    spy->watched = text;
    ASSERT_NE(spy->Register(RCPtr<Orv::LNotificationDistributor>(menu), u"NID_ITEM_ACTIVATED", 0),
              nullptr);

    const PointL open = CentreOf(RCPtr<LControl>(menu->GetRowControl(menu->GetRowOfItem(0))));
    Move(PointL{open.x, open.y - 2});
    Move(open);
    Release(open);
    spy->UnregisterAll();
    // The menu's own announcement comes first (the list's follows it).
    ASSERT_FALSE(spy->seen.empty());
    EXPECT_EQ(spy->seen.front(), "text");
    EXPECT_FALSE(file->IsDropDownOpen());
    EXPECT_TRUE(text->HasFocus());
    // A delete asked of the bar's edit target empties the box's selection.
    const RCPtr<LControl> target = bar->GetEditTarget();
    ASSERT_EQ(target.Get(), text.Get());
    auto* box = dynamic_cast<Orv::LTextBox*>(target.Get());
    ASSERT_NE(box, nullptr);
    box->SetText(u"abc");
    box->SelectRange(0, -1);
    EXPECT_TRUE(target->CanPerformEdit(Orv::kEditDelete));
    EXPECT_EQ(target->PerformEdit(Orv::kEditDelete), S_OK);
    EXPECT_EQ(Narrow(box->GetText()), "");
    Orv::MenuItemInfo state;
    EXPECT_EQ(bar->QueryCommandState(RCPtr<Orv::LNotificationDistributor>(),
                                     RCPtr<Orv::LRefCountedObject>(), nullptr, state),
              1);
}

// The window lost the keyboard while its page (an ancestor of the bar, nothing in it focusable
// but the bar) held it; the user then goes into the menus: the bar remembers the page, and
// letting the window's tree go must still free every control.
TEST_F(MainMenu, ABarThatRemembersItsOwnPageLetsTheTreeGo)
{
    RCPtr<LMainMenu> bar = OpenBar(u"barPage", "bar");
    ASSERT_TRUE(bar);
    Find("text")->SetNotFocusable(true);
    ASSERT_GE(root->SetFocus(true), 0);
    ASSERT_EQ(window->GetFocusControl().Get(), root.Get());
    window->OnWindowFocusLost();
    ASSERT_EQ(window->GetRememberedFocus().Get(), root.Get());
    RCPtr<Orv::LComboMenu> file = bar->GetMenuAt(0);
    Move(CentreOf(RCPtr<LControl>(file)));
    Press(CentreOf(RCPtr<LControl>(file)));
    ASSERT_TRUE(file->IsDropDownOpen());
    ASSERT_EQ(bar->GetTarget().Get(), root.Get()) << Narrow(bar->GetTarget()->GetName());
    Key(0x1B);
    EXPECT_EQ(bar->GetTarget().Get(), root.Get()) << "kept once the menus are left";

    Pump();
    bar = nullptr;
    file = nullptr;
    CloseWindow();
    EXPECT_EQ(LControl::GetLiveCount(), 0);
}

// How the user leaves a menu of the bar: Escape or Enter on the current row, in the menu or in
// the submenu of its second item.
struct BarMenuEnd
{
    const char* name;
    bool inSubmenu;
    uint32_t key;
};

class MainMenuEnd : public MainMenuRig, public testing::WithParamInterface<BarMenuEnd>
{
};

// Focus in the text box, the user opens File with a press and leaves the menus: the whole chain
// closes, the button shows its closed look and the text box has the keyboard back.
TEST_P(MainMenuEnd, TheChainClosesAndTheFocusGoesBack)
{
    constexpr uint32_t kVkDown = 0x28;
    constexpr uint32_t kVkRight = 0x27;
    const BarMenuEnd& row = GetParam();
    const RCPtr<LMainMenu> bar = OpenBar(u"barPage", "bar");
    ASSERT_TRUE(bar);
    const RCPtr<LControl> text = Find("text");
    ASSERT_GE(text->SetFocus(true), 0);
    const RCPtr<Orv::LComboMenu> file = bar->GetMenuAt(0);
    const RCPtr<Orv::LPopupMenu> menu = file->GetPopupMenu();
    const RCPtr<Orv::LMenuDescriptor> items = OneItemMenu(u"Save", u"NID_SAVE");
    items->AddItem(1, u"More", u"NID_MORE", 1, 0);
    items->GetItems().GetData()[1]->AddItem(0, u"Deep", u"NID_DEEP", 1, 0);
    ASSERT_EQ(menu->SetMenuDescriptor(items), S_OK);

    Move(CentreOf(RCPtr<LControl>(file)));
    Click(CentreOf(RCPtr<LControl>(file)));
    ASSERT_TRUE(file->IsDropDownOpen());
    ASSERT_TRUE(menu->HasFocus());
    Key(kVkDown);
    RCPtr<Orv::LPopupMenu> submenu;
    if (row.inSubmenu) {
        Key(kVkDown);
        Key(kVkRight);
        submenu = menu->GetSubmenu();
        ASSERT_TRUE(submenu);
        ASSERT_TRUE(submenu->HasFocus());
    }
    Key(row.key);
    EXPECT_FALSE(file->IsDropDownOpen());
    EXPECT_FALSE(menu->GetSubmenu());
    EXPECT_EQ(file->FirstVisibleLookIndex(), 1);
    EXPECT_TRUE(text->HasFocus());
    Pump();
    if (submenu) {
        EXPECT_FALSE(submenu->GetParent());
    }
    EXPECT_EQ(file->GetPopupMenu().Get(), menu.Get());
    EXPECT_EQ(bar->GetEditTarget().Get(), text.Get());
}

INSTANTIATE_TEST_SUITE_P(Rows, MainMenuEnd,
                         testing::Values(BarMenuEnd{"EscapeInTheMenu", false, 0x1B},
                                         BarMenuEnd{"EscapeInTheSubmenu", true, 0x1B},
                                         BarMenuEnd{"ChoiceInTheSubmenu", true, 0x0D}),
                         [](const testing::TestParamInfo<BarMenuEnd>& info) {
                             return std::string(info.param.name);
                         });

// A re-skin: the run-time menus come back with their names, texts and menus.
TEST_F(MainMenu, AReskinKeepsTheRunTimeMenus)
{
    const RCPtr<LMainMenu> bar = OpenBar(u"barPage", "bar");
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->InsertMenu(1, u"Help", u"Help!", OneItemMenu(u"About", u"NID_ABOUT")), 1);
    const Names before = Buttons(*bar);
    ASSERT_EQ(factory->ApplySkinToControl(root), S_OK);
    const RCPtr<LMainMenu> after = Find<LMainMenu>("bar");
    ASSERT_EQ(after.Get(), bar.Get());
    EXPECT_EQ(Buttons(*bar), before);
    ASSERT_TRUE(bar->GetTemplate());
    EXPECT_EQ(Narrow(bar->GetTemplate()->name), "templateMenu");
    EXPECT_EQ(bar->GetMenuAt(0)->GetRect().x, 10);
    EXPECT_EQ(bar->GetMenuAt(2)->GetRect().x, 130);
    EXPECT_EQ(bar->InsertMenu(3, u"Tools", u"Tools", OneItemMenu(u"Options", u"NID_OPT")), 3);
}

}  // namespace
}  // namespace ControlLibraryTest
