// The status bar on the headless rig: posted texts coalesce to the latest at the next idle pass,
// a direct text wins over one posted before it and repaints the whole window, the resting text
// is the label's "LABEL" as read at Initialize, a post before Initialize never shows, the bar
// never takes the focus, a bar without its label fails Initialize and shows nothing, the
// application's status line reaches a bar only through the process-wide slot, and a tree torn
// down by a throwing sibling lets an initialised bar go.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application/ModalOperationScope.h"
#include "ApplicationTest/StatusBarSeam.h"
#include "ControlBase/ControlDescriptor.h"
#include "StatusBarFixture.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LLabel;
using Orv::LStatusBar;

constexpr uint32_t kTab = 0x09;

class StatusBar : public WithStatusBarFixture<ControlLibraryRig>
{
protected:
    void SetUp() override
    {
        WithStatusBarFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Open(u"statusBars");
        bar = Find<LStatusBar>("status");
        ASSERT_TRUE(bar);
        ASSERT_TRUE(bar->GetLabel());
    }

    void TearDown() override
    {
        Orv::Test::SetProcessStatusBar(nullptr);
        bar = nullptr;
        WithStatusBarFixture::TearDown();
    }

    std::string Shown(const RCPtr<LStatusBar>& which) const
    {
        const RCPtr<LControl> label = which->FindChild(u"label1");
        return label ? Narrow(label->GetText()) : "(no label1)";
    }

    // The bounds of what was invalidated since the last call: "left,top,right,bottom".
    std::string DirtyBounds()
    {
        Orv::RectRegion dirty;
        window->TakeDirtyRegion(dirty);
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        if (!dirty.GetBounds(left, top, right, bottom)) {
            return "none";
        }
        return std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) +
               "," + std::to_string(bottom);
    }

    RCPtr<LStatusBar> bar;
};

TEST_F(StatusBar, IsBuiltWithItsLabelShowingTheRestingText)
{
    EXPECT_EQ(Shown(bar), "Ready");
    EXPECT_EQ(Narrow(bar->GetDefaultText()), "Ready");
    EXPECT_EQ(bar->GetLabel().Get(), Find<LLabel>("status/label1").Get());
}

// Of the texts posted before an idle pass, the label is given only the last, and only by the
// pass; an idle pass with nothing posted gives it nothing.
TEST_F(StatusBar, PostedTextsCoalesceToTheLastAtTheNextIdlePass)
{
    const RCPtr<LStatusBar> counted = Find<LStatusBar>("counted");
    ASSERT_TRUE(counted);
    const RCPtr<RecordingLabel> label = Find<RecordingLabel>("counted/label1");
    ASSERT_TRUE(label);
    label->texts.clear();
    for (const char16_t* text : {u"one", u"two", u"three"}) {
        EXPECT_EQ(counted->PostStatusText(text), S_OK);
    }
    EXPECT_EQ(counted->GetQueuedCount(), 3);
    EXPECT_TRUE(label->texts.empty()) << "nothing before the idle pass";
    EXPECT_EQ(Shown(counted), "Ready");
    Pump();
    EXPECT_EQ(label->texts, (Names{"three"}));
    EXPECT_EQ(Shown(counted), "three");
    EXPECT_EQ(counted->GetQueuedCount(), 0);
    Pump();
    EXPECT_EQ(label->texts, (Names{"three"}));
}

// A direct text first delivers what waits in the queue, so the posted text cannot come back over
// it at the next pass; only the direct text repaints the whole window.
TEST_F(StatusBar, ADirectTextWinsOverOnePostedBeforeItAndRepaintsTheWindow)
{
    const RCPtr<LStatusBar> counted = Find<LStatusBar>("counted");
    const RCPtr<RecordingLabel> label = Find<RecordingLabel>("counted/label1");
    ASSERT_TRUE(counted && label);
    label->texts.clear();
    DirtyBounds();
    const int updatesBefore = services.Count("UpdateNow");

    EXPECT_EQ(counted->PostStatusText(u"posted"), S_OK);
    EXPECT_EQ(counted->SetStatusText(u"direct"), S_OK);
    EXPECT_EQ(label->texts, (Names{"posted", "direct"}));
    EXPECT_EQ(Shown(counted), "direct");
    EXPECT_EQ(DirtyBounds(), "0,0,400,300") << "the whole window";
    EXPECT_EQ(services.Count("UpdateNow"), updatesBefore + 1);
    Pump();
    EXPECT_EQ(Shown(counted), "direct");
    EXPECT_EQ(label->texts, (Names{"posted", "direct"}));

    // A posted text repaints its label only.
    EXPECT_EQ(counted->PostStatusText(u"later"), S_OK);
    Pump();
    EXPECT_EQ(Shown(counted), "later");
    EXPECT_NE(DirtyBounds(), "0,0,400,300");
    EXPECT_EQ(services.Count("UpdateNow"), updatesBefore + 1);
}

// The resting text is read once: texts shown since, and the label's own text changed behind the
// bar's back, leave it as it was.
TEST_F(StatusBar, TheDefaultTextIsTheLabelStringReadAtInitialize)
{
    bar->SetStatusText(u"Saving");
    bar->PostStatusText(u"Saved");
    Pump();
    bar->GetLabel()->SetText(u"changed on the label");
    EXPECT_EQ(Narrow(bar->GetDefaultText()), "Ready");
    // A label whose table has no "LABEL" (the fixture's test class of bar has none): empty.
    const RCPtr<LStatusBar> early = Find<LStatusBar>("early");
    ASSERT_TRUE(early && early->GetLabel());
    EXPECT_EQ(Narrow(early->GetDefaultText()), "");
}

// Posted while the bar is being built, before its Initialize: refused, and nothing shows later.
TEST_F(StatusBar, APostBeforeInitializeFailsAndNeverShows)
{
    const RCPtr<EarlyPostStatusBar> early = Find<EarlyPostStatusBar>("early");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->earlyPost, E_FAIL);
    EXPECT_EQ(early->GetQueuedCount(), 0);
    PumpFor(100);
    EXPECT_EQ(Shown(RCPtr<LStatusBar>(early)), "");
    // Once initialised the same bar takes posts.
    EXPECT_EQ(early->PostStatusText(u"now"), S_OK);
    Pump();
    EXPECT_EQ(Shown(RCPtr<LStatusBar>(early)), "now");
}

// The skin says "NOT_FOCUSABLE" false and gives the bar a TabStop: still a click on the bar or
// its label leaves the focus where it was, and Tab passes the bar by, also after the skin is
// applied again.
TEST_F(StatusBar, NeverTakesTheFocus)
{
    const RCPtr<LControl> before = Find("before");
    for (const bool reapplied : {false, true}) {
        if (reapplied) {
            ASSERT_EQ(bar->ApplyDescriptor(bar->GetDescriptor()), S_OK);
        }
        EXPECT_TRUE(bar->IsNotFocusable()) << "reapplied " << reapplied;
        for (const char* path : {"status", "status/label1"}) {
            Click(CentreOf(before));
            ASSERT_EQ(window->GetFocusControl(), before);
            Click(CentreOf(Find(path)));
            EXPECT_FALSE(bar->HasFocus()) << path << " reapplied " << reapplied;
            EXPECT_FALSE(bar->ContainsFocus()) << path << " reapplied " << reapplied;
        }
        Click(CentreOf(before));
        Key(kTab);
        ASSERT_TRUE(window->GetFocusControl());
        EXPECT_EQ(Narrow(window->GetFocusControl()->GetName()), "after")
            << "reapplied " << reapplied;
    }
}

// Bars without a "label1" label, built in the window: every text operation and idle pass runs
// without showing anything and without a crash.
TEST_F(StatusBar, WithoutItsLabelTextsShowNothing)
{
    for (const char* name : {"noLabel", "wrongLabel"}) {
        const RCPtr<LStatusBar> unlabelled = Find<LStatusBar>(name);
        ASSERT_TRUE(unlabelled) << name;
        EXPECT_FALSE(unlabelled->GetLabel()) << name;
        EXPECT_EQ(unlabelled->SetStatusText(u"set"), S_OK) << name;
        EXPECT_EQ(unlabelled->PostStatusText(u"posted"), S_OK) << name;
        PumpFor(100);
        EXPECT_EQ(Narrow(unlabelled->GetText()), "") << name;
        EXPECT_EQ(Narrow(unlabelled->GetDefaultText()), "") << name;
    }
    EXPECT_EQ(Shown(Find<LStatusBar>("noLabel")), "(no label1)");
    // The panel named "label1" shows its own "LABEL" string, and no status text reaches it.
    EXPECT_EQ(Shown(Find<LStatusBar>("wrongLabel")), "Ready");
}

// The creation sequence by hand, to see Initialize's answer: E_FAIL without a "label1" label;
// the bar built anyway takes texts without showing them.
TEST_F(StatusBar, InitializeFailsWithoutItsLabel)
{
    struct Row
    {
        const char* skinBar;
        Orv::ORVRESULT initialized;
        const char* shownAfterPost;
    };
    const Row rows[] = {
        {"status", S_OK, "posted"},
        {"noLabel", E_FAIL, "(no label1)"},
        {"wrongLabel", E_FAIL, "Ready"},  // its panel's own "LABEL" string
    };
    for (const Row& row : rows) {
        const RCPtr<LStatusBar> model = Find<LStatusBar>(row.skinBar);
        ASSERT_TRUE(model) << row.skinBar;
        RCPtr<LStatusBar> made(new LStatusBar(nullptr, u"handMade"));
        made->ApplyDescriptor(model->GetDescriptor());
        made->CreateChildren(model->GetDescriptor());
        EXPECT_EQ(made->Initialize(), row.initialized) << row.skinBar;
        made->SetCreated();
        EXPECT_EQ(made->PostStatusText(u"posted"), S_OK) << row.skinBar;
        made->OnTick();
        EXPECT_EQ(Shown(made), row.shownAfterPost) << row.skinBar;
        EXPECT_EQ(made->SetStatusText(u"set"), S_OK) << row.skinBar;
    }
}

// The application's status line: E_FAIL while the process-wide slot is empty (as in the product)
// and without a root window; with a bar in the slot, immediate texts show at once, posted ones and
// the reset at the next idle pass, and a modal operation's text comes and goes the same way.
TEST_F(StatusBar, TheApplicationStatusLineReachesABarOnlyThroughTheSlot)
{
    EXPECT_EQ(application->SetStatusText(u"x", true), E_FAIL);
    EXPECT_EQ(application->SetStatusText(u"x", false), E_FAIL);
    EXPECT_EQ(application->ResetStatusText(true), E_FAIL);
    EXPECT_EQ(application->ResetStatusText(false), E_FAIL);
    Pump();
    EXPECT_EQ(Shown(bar), "Ready");

    Orv::Test::SetProcessStatusBar(bar);
    EXPECT_EQ(application->GetStatusBar().Get(), bar.Get());
    EXPECT_EQ(application->SetStatusText(u"Now", true), S_OK);
    EXPECT_EQ(Shown(bar), "Now");
    EXPECT_EQ(application->SetStatusText(u"Later", false), S_OK);
    EXPECT_EQ(Shown(bar), "Now");
    Pump();
    EXPECT_EQ(Shown(bar), "Later");
    EXPECT_EQ(application->ResetStatusText(false), S_OK);
    EXPECT_EQ(Shown(bar), "Later");
    Pump();
    EXPECT_EQ(Shown(bar), "Ready");

    application->SetStatusText(u"Busy", true);
    EXPECT_EQ(application->ResetStatusText(true), S_OK);
    EXPECT_EQ(Shown(bar), "Ready");

    {
        Orv::CModalOperationScope scope(Orv::WideString(u"Loading Skin..."));
        EXPECT_EQ(Shown(bar), "Loading Skin...");
    }
    EXPECT_EQ(Shown(bar), "Loading Skin...") << "the reset is posted";
    Pump();
    EXPECT_EQ(Shown(bar), "Ready");

    ASSERT_EQ(application->RemoveRootWindow(window), S_OK);
    EXPECT_EQ(application->SetStatusText(u"x", true), E_FAIL);
    EXPECT_EQ(application->ResetStatusText(false), E_FAIL);
    EXPECT_EQ(Shown(bar), "Ready");
    application->AddRootWindow(window);
}

// The bar's queue holds the bar: letting the tree go must still free it (the rig's tear-down
// counts every control left alive), with texts still waiting in the queue.
TEST_F(StatusBar, ATreeLetGoWithTextsPendingFreesTheBar)
{
    bar->PostStatusText(u"pending");
    EXPECT_GT(bar->GetBackReferenceCount(), 0);
    bar = nullptr;
    CloseWindow();
    EXPECT_EQ(LControl::GetLiveCount(), 0);
}

// A later sibling's create function throws after the bar was initialised. A standard exception
// leaves the whole creation, and the tree it leaves behind goes with nothing alive; a framework
// exception costs only the sibling, and the tree goes normally later.
class StatusBarTeardown : public WithStatusBarFixture<ControlLibraryRig>
{
};

TEST_F(StatusBarTeardown, AThrowingSiblingLeavesNoBarAlive)
{
    struct Row
    {
        const char16_t* tree;
        ThrowingSibling::Kind kind;
        bool treeSurvives;
    };
    const Row rows[] = {
        {u"throwingTree", ThrowingSibling::Kind::kOutOfMemory, false},
        {u"throwingGroup", ThrowingSibling::Kind::kOutOfMemory, false},
        {u"throwingTree", ThrowingSibling::Kind::kFramework, true},
        {u"throwingGroup", ThrowingSibling::Kind::kFramework, true},
    };
    for (const Row& row : rows) {
        const std::string name = Narrow(Orv::WideString(row.tree));
        SCOPED_TRACE(name + (row.treeSurvives ? " framework exception" : " out of memory"));
        ThrowingSibling::kind = row.kind;
        ThrowingSibling::calls = 0;
        ThrowingSibling::barInitialized = false;
        RCPtr<LControl> tree;
        if (row.treeSurvives) {
            tree = factory->CreateControlByName(Orv::WideString(row.tree), nullptr);
            ASSERT_TRUE(tree);
            EXPECT_FALSE(tree->FindChild(u"boom"));
        } else {
            EXPECT_THROW(tree = factory->CreateControlByName(Orv::WideString(row.tree), nullptr),
                         std::bad_alloc);
            EXPECT_FALSE(tree);
        }
        EXPECT_EQ(ThrowingSibling::calls, 1);
        EXPECT_TRUE(ThrowingSibling::barInitialized) << "the bar was built whole before";
        EXPECT_GT(ThrowingSibling::barBackReferences, 0) << "and its queue held it";
        tree = nullptr;
        EXPECT_EQ(LControl::GetLiveCount(), 0);
    }
}

}  // namespace
