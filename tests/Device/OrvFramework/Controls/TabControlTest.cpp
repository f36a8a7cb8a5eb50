// The tab control on its fixture skin: the first tab in tab order selected by Initialize, clicks
// on button tabs, names that match no tab, missing holders and pages, the accessors, and a skin
// applied again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TabControlFixture.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LTabControl;

// WithTabControlFixture supplies OpenTabs and the recording control whose initializeResult,
// selections->pages and hookCalls the tests read; TearDown and window handling come from
// ControlLibraryRig.
class TabControlTest : public WithTabControlFixture<ControlLibraryRig>
{
protected:
    // The names of the visible pages, in the page holder's order.
    static Names VisiblePages(const RCPtr<LTabControl>& tabs)
    {
        // Asks each child of the page holder IsVisible(false), in insertion order, and keeps the
        // names of those that answer true; a control with no page holder gives an empty list.
        Names visible;
        const RCPtr<LControl>& holder = tabs->GetPageHolder();
        // The holder test sits in the loop condition, so a null page holder ends the loop before
        // the first pass instead of being dereferenced.
        for (uint32_t index = 0; holder && index < holder->GetChildren().GetCount(); ++index) {
            const LControl& page = holder->GetChildren().InsertionAt(index);
            if (page.IsVisible(false)) {
                visible.push_back(Narrow(page.GetName()));
            }
        }
        return visible;
    }

    // Clicks the named button at its centre through the window, so the tab reacts through the same
    // pointer path a user's click takes.
    void ClickTab(const RCPtr<LTabControl>& tabs, const char* name)
    {
        const RCPtr<LControl> tab = tabs->GetButtonHolder()->FindChild(Orv::WideString(name));
        // An ASSERT inside a void helper only returns from the helper; the calling test goes on
        // with the failure recorded.
        ASSERT_TRUE(tab) << name;
        Click(CentreOf(tab));
    }
};

TEST_F(TabControlTest, InitializeShowsTheFirstPageAndAClickShowsOnlyItsOwn)
{
    const RCPtr<RecordingTabControl> tabs = OpenTabs(u"threeTabs");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->initializeResult, S_OK);
    EXPECT_EQ(VisiblePages(tabs), (Names{"p1"}));
    EXPECT_EQ(tabs->selections->pages, (Names{"p1"})) << "Initialize announces its selection";
    EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "t1");
    EXPECT_EQ(tabs->GetSelectedTabIndex(), 0);

    ClickTab(tabs, "t3");
    EXPECT_EQ(VisiblePages(tabs), (Names{"p3"}));
    // selections->pages keeps every announced page in order, so after one click it holds
    // Initialize's p1 and then the click's p3.
    EXPECT_EQ(tabs->selections->pages, (Names{"p1", "p3"}));
    EXPECT_EQ(tabs->GetSelectedTabIndex(), 2);
    EXPECT_EQ(tabs->GetSelectedPage(), tabs->GetPageHolder()->FindChild(u"p3"));

    ClickTab(tabs, "t2");
    EXPECT_EQ(VisiblePages(tabs), (Names{"p2"}));
    // The hook sees the name stored and the tab's page not yet shown.
    const std::vector<HookCall> expected = {{0, "t1", true}, {2, "t3", false}, {1, "t2", false}};
    // Only the entry from Initialize has its third field true; both clicks record false, with
    // indices 2 and 1 in the order clicked.
    EXPECT_EQ(tabs->hookCalls, expected);
}

TEST_F(TabControlTest, AccessorsFollowSkinOrderAndAnswerNullOutsideIt)
{
    const RCPtr<RecordingTabControl> tabs = OpenTabs(u"threeTabs");
    ASSERT_TRUE(tabs);
    const RCPtr<LControl>& buttons = tabs->GetButtonHolder();
    const RCPtr<LControl>& pages = tabs->GetPageHolder();
    ASSERT_TRUE(buttons && pages);
    EXPECT_EQ(tabs->GetTabCount(), 3u);

    struct Row
    {
        const char16_t* name;
        int32_t index;
        const char16_t* page;  // null: none
    };
    // The name must be a button's exact name: a page's name, the empty name and "T1", which
    // differs from "t1" only in case, all give -1 and no page.
    const Row rows[] = {
        {u"t1", 0, u"p1"},    {u"t2", 1, u"p2"},  {u"t3", 2, u"p3"},
        {u"p1", -1, nullptr}, {u"", -1, nullptr}, {u"T1", -1, nullptr},
    };
    for (const Row& row : rows) {
        const std::string name = Narrow(Orv::WideString(row.name));
        EXPECT_EQ(tabs->GetTabIndex(row.name), row.index) << name;
        const RCPtr<LControl> expectedPage = row.page ? pages->FindChild(row.page) : nullptr;
        EXPECT_EQ(tabs->GetPageByName(row.name), expectedPage) << name;
        const RCPtr<LControl> expectedButton =
            row.index >= 0 ? buttons->FindChild(row.name) : RCPtr<LControl>();
        EXPECT_EQ(tabs->GetTabButtonByName(row.name), expectedButton) << name;
        // The index accessors run only for real indices, because casting -1 to uint32_t would give
        // 0xFFFFFFFF, which the loop below covers on its own.
        if (row.index >= 0) {
            EXPECT_EQ(tabs->GetPage(static_cast<uint32_t>(row.index)), expectedPage) << name;
            EXPECT_EQ(tabs->GetTabButton(static_cast<uint32_t>(row.index)), expectedButton) << name;
        }
    }
    // 3 is the tab count and 0xFFFFFFFF the largest index; each must give null and E_FAIL rather
    // than wrapping around to an earlier tab.
    for (const uint32_t past : {3u, 4u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(tabs->GetPage(past)) << past;
        EXPECT_FALSE(tabs->GetTabButton(past)) << past;
        EXPECT_EQ(tabs->SelectTabByIndex(past), E_FAIL) << past;
    }
    // Still t1 after the loop shows that none of the failed SelectTabByIndex calls moved the
    // selection.
    EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "t1") << "failed selections change nothing";
}

TEST_F(TabControlTest, AnUnknownNameHidesEveryPageAndAnnouncesNull)
{
    const RCPtr<RecordingTabControl> tabs = OpenTabs(u"threeTabs");
    ASSERT_TRUE(tabs);
    ClickTab(tabs, "t2");
    ASSERT_EQ(VisiblePages(tabs), (Names{"p2"}));

    // An unknown name is not an error: SelectTab returns S_OK and keeps the name while no tab
    // matches it.
    EXPECT_EQ(tabs->SelectTab(u"nowhere"), S_OK);
    EXPECT_EQ(VisiblePages(tabs), Names{});
    // The third announcement carries no page, which the recorder writes as "null".
    EXPECT_EQ(tabs->selections->pages, (Names{"p1", "p2", "null"}));
    EXPECT_EQ(tabs->GetSelectedTabIndex(), -1);
    EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "nowhere");
    EXPECT_FALSE(tabs->GetSelectedPage());
    // The hook is told index -1 along with the name that matched nothing.
    EXPECT_EQ(tabs->hookCalls.back(), (HookCall{-1, "nowhere", false}));

    // Back to a real tab by index.
    EXPECT_EQ(tabs->SelectTabByIndex(2), S_OK);
    // Selecting by index after an unknown name shows a page again, so the no-page state can be
    // left.
    EXPECT_EQ(VisiblePages(tabs), (Names{"p3"}));
}

// The index of SelectTabByIndex counts the tab order; tab indices and pages count the skin order.
TEST_F(TabControlTest, SelectionByIndexFollowsTabOrderWhilePagesFollowSkinOrder)
{
    // In this skin the tab order is tB, tC, tA while skin order puts tB second, and "deco" with
    // page pD is a tab but not a button.
    const RCPtr<RecordingTabControl> tabs = OpenTabs(u"tabOrder");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->initializeResult, S_OK);
    EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "tB") << "first in tab order";
    EXPECT_EQ(tabs->GetSelectedTabIndex(), 1) << "second in skin order";
    EXPECT_EQ(VisiblePages(tabs), (Names{"pB"}));

    struct Row
    {
        uint32_t index;
        int32_t result;
        const char* selected;
        Names visible;
    };
    // Traced in tab order tB, tC, tA: index 1 gives tC, 2 gives tA, 0 gives tB; 3 and 4 lie past
    // the three buttons and fail.
    const Row rows[] = {
        {1, S_OK, "tC", {"pC"}},   {2, S_OK, "tA", {"pA"}},
        {0, S_OK, "tB", {"pB"}},   {3, E_FAIL, "tB", {"pB"}},  // "deco" is no button
        {4, E_FAIL, "tB", {"pB"}},
    };
    // Rows run in sequence on one box, so each failing row checks that the tB selected by the row
    // before is left in place.
    for (const Row& row : rows) {
        EXPECT_EQ(tabs->SelectTabByIndex(row.index), row.result) << row.index;
        EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), row.selected) << row.index;
        EXPECT_EQ(VisiblePages(tabs), row.visible) << row.index;
    }
    // The plain panel tab does not react to clicks; by name it still selects its page.
    ClickTab(tabs, "deco");
    EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "tB");
    // By name, deco is reached even though it is no button and has no place in the tab order.
    EXPECT_EQ(tabs->SelectTab(u"deco"), S_OK);
    EXPECT_EQ(VisiblePages(tabs), (Names{"pD"}));
}

// Without either holder nothing is selected, nothing announced and no tab reacts.
TEST_F(TabControlTest, AMissingHolderFailsAndLeavesTheTabsDead)
{
    // Each skin gets its own window; the CloseWindow at the end of a pass lets the next OpenTabs
    // start fresh.
    for (const char16_t* skin : {u"noPages", u"wrongHolders"}) {
        const std::string which = Narrow(Orv::WideString(skin));
        const RCPtr<RecordingTabControl> tabs = OpenTabs(skin);
        ASSERT_TRUE(tabs) << which;
        EXPECT_EQ(tabs->initializeResult, E_FAIL) << which;
        // An empty selected name shows that Initialize selected no tab at all.
        EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "") << which;
        EXPECT_EQ(tabs->SelectTab(u"t1"), E_FAIL) << which;
        EXPECT_EQ(tabs->SelectTabByIndex(0), E_FAIL) << which;
        EXPECT_FALSE(tabs->GetSelectedPage()) << which;
        EXPECT_FALSE(tabs->GetPage(0)) << which;
        // The button's path differs between the two skins, so the click is sure to hit a real t2.
        const RCPtr<LControl> t2 =
            Find(which == "noPages" ? "tabs/buttonHolder/t2" : "tabs/buttons/t2");
        ASSERT_TRUE(t2) << which;
        Click(CentreOf(t2));
        EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "") << which;
        // Neither Initialize nor the click announced anything or called the hook.
        EXPECT_TRUE(tabs->selections->pages.empty()) << which;
        EXPECT_TRUE(tabs->hookCalls.empty()) << which;
        CloseWindow();
    }
}

// A tab without a page selects nothing to show rather than failing inside the click.
TEST_F(TabControlTest, ATabWithoutPageShowsNothingAndThrowsNothing)
{
    const RCPtr<RecordingTabControl> tabs = OpenTabs(u"fewPages");
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->initializeResult, S_OK);
    ASSERT_EQ(VisiblePages(tabs), (Names{"p1"}));

    // The tab itself is still selected although it has no page; only the shown page is missing.
    EXPECT_NO_THROW(ClickTab(tabs, "t3"));
    EXPECT_EQ(VisiblePages(tabs), Names{});
    EXPECT_EQ(tabs->GetSelectedTabIndex(), 2);
    EXPECT_FALSE(tabs->GetSelectedPage());
    // No page is found under t3's name, which is what makes this tab pageless.
    EXPECT_FALSE(tabs->GetPageByName(u"t3"));
    // The click announces a null page after Initialize's p1.
    EXPECT_EQ(tabs->selections->pages, (Names{"p1", "null"}));

    // A tab that does have a page still works after the pageless one.
    EXPECT_NO_THROW(ClickTab(tabs, "t2"));
    EXPECT_EQ(VisiblePages(tabs), (Names{"p2"}));
}

TEST_F(TabControlTest, ASkinAppliedAgainKeepsTheSelectedPage)
{
    const RCPtr<RecordingTabControl> tabs = OpenTabs(u"threeTabs");
    ASSERT_TRUE(tabs);
    ClickTab(tabs, "t2");
    ASSERT_EQ(VisiblePages(tabs), (Names{"p2"}));

    // Applying the skin again to the whole root goes through the same factory that built the
    // window.
    ASSERT_EQ(factory->ApplySkinToControl(root), S_OK);
    // The control is the same object as before, not a newly built one, so its recorded lists carry
    // on.
    EXPECT_EQ(Find<RecordingTabControl>("tabs"), tabs);
    EXPECT_EQ(VisiblePages(tabs), (Names{"p2"}));
    EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "t2");
    // The skin pass selects the stored name again, which announces p2 a second time.
    EXPECT_EQ(tabs->selections->pages, (Names{"p1", "p2", "p2"})) << "selected again by name";

    // The tabs still react afterwards.
    ClickTab(tabs, "t3");
    // The buttons still react after the skin pass, so their click handling was not lost.
    EXPECT_EQ(VisiblePages(tabs), (Names{"p3"}));
}

}  // namespace
