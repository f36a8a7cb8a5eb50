// A control that leaves its window's tree while the window's input state points into it: the
// capture it (or a descendant) holds ends the usual way, hover and focus leave it, and the window
// answers the mouse again. A move drag running when the window lets the whole tree go ends before
// the tree goes, so that the drop target (here the root control, an ancestor of the dragged
// control) is let go and nothing stays alive.

#include <gtest/gtest.h>

#include <string>

#include "PointerTestSupport.h"

namespace {

using namespace PointerTest;
using ControlTest::Acceptor;

class ControlLeavesTree : public PointerFixture
{
protected:
    void SetUp() override
    {
        PointerFixture::SetUp();
        MakeRoot();
        root->SetNotFocusable(false);
        panel = Make(root, u"panel", 10, 10, 200, 200);
        button = Make(panel, u"button", 20, 20, 100, 50);
        button->SetNotFocusable(false);
        other = Make(root, u"other", 250, 20, 100, 50);
        otherLog = InputRecorder::Attach(other, log);
    }
    void TearDown() override
    {
        otherLog = nullptr;
        panel = button = other = nullptr;
        PointerFixture::TearDown();
    }

    RCPtr<Solid> panel;
    RCPtr<Solid> button;
    RCPtr<Solid> other;
    RCPtr<InputRecorder> otherLog;
};

// The control holding the capture, hover and focus leaves the tree by itself, or with its parent.
// The keyboard goes where hiding the control would send it: to the old parent (the root takes it
// itself once the panel is gone, the other control not being focusable).
TEST_F(ControlLeavesTree, ItsCaptureHoverAndFocusGoAndTheWindowAnswersTheMouseAgain)
{
    other->SetNotFocusable(true);
    const struct
    {
        const char* name;
        bool parentLeaves;
        const char* focusAfter;
    } rows[] = {
        {"the control leaves", false, "panel"},
        {"the parent leaves", true, "root"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        Press(1, PointL{40, 40});
        ASSERT_EQ(window->GetCaptureControl().Get(), button.Get());
        ASSERT_EQ(window->GetFocusControl().Get(), button.Get());
        ASSERT_EQ(window->GetHoverControl().Get(), button.Get());
        ASSERT_TRUE(button->HasFocus());

        const RCPtr<LControl> leaving = row.parentLeaves ? panel : button;
        ASSERT_EQ(leaving->SetParent(RCPtr<LControl>()), S_OK);

        EXPECT_EQ(window->GetCaptureControl().Get(), nullptr);
        EXPECT_EQ(window->GetHoverControl().Get(), nullptr);
        const LControl* focus = window->GetFocusControl().Get();
        EXPECT_EQ(focus ? ControlTest::Narrow(focus->GetName()) : "none", row.focusAfter);
        EXPECT_EQ(window->GetRememberedFocus().Get(), nullptr);
        EXPECT_FALSE(button->HasFocus());
        EXPECT_EQ(root->HasFocus(), std::string(row.focusAfter) == "root");
        EXPECT_EQ(root->ContainsFocus(), std::string(row.focusAfter) != "root");
        EXPECT_EQ(button->ComputeConditions() & (Orv::kConditionCapture | Orv::kConditionHover),
                  0u);

        // The button is still down: its release and the next press reach the window's controls.
        Release(1, PointL{40, 40});
        Press(1, PointL{260, 30});
        EXPECT_EQ(window->GetCaptureControl().Get(), other.Get());
        Release(1, PointL{260, 30});
        EXPECT_EQ(log, (Names{"NID_MOUSE_DOWN", "NID_MOUSE_UP", "NID_LEFT_CLICK"}));

        // Back for the next round.
        if (row.parentLeaves) {
            ASSERT_EQ(panel->SetParent(root), S_OK);
        } else {
            ASSERT_EQ(button->SetParent(panel), S_OK);
        }
        Move(PointL{0, 0});
    }
}

// The focused control leaves its window for nowhere or for another window's tree: either way the
// window it leaves keeps a focused control, handed on as hiding it would (to the old parent, the
// root when the parent goes with it), and the other window's focus is not touched.
TEST_F(ControlLeavesTree, TheWindowItLeavesKeepsAFocusedControlWhereverItGoes)
{
    other->SetNotFocusable(true);
    RootWindowTest::RecordingServices otherServices;
    RCPtr<Orv::LRootWindow> otherWindow =
        RootWindowTest::MakeWindow(RCPtr<Orv::LRenderer>(), &otherServices);
    const RCPtr<LControl> otherRoot = Make(nullptr, u"otherRoot", 0, 0, 400, 300);
    ASSERT_EQ(otherWindow->SetRootControl(otherRoot), S_OK);
    const RCPtr<LControl> otherPanel = Make(otherRoot, u"otherPanel", 10, 10, 200, 200);

    const struct
    {
        const char* name;
        bool parentLeaves;
        bool intoOtherWindow;
        const char* focusAfter;
    } rows[] = {
        {"the control goes nowhere", false, false, "panel"},
        {"the control goes into another window", false, true, "panel"},
        {"its parent goes nowhere", true, false, "root"},
        {"its parent goes into another window", true, true, "root"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_GE(button->SetFocus(true), 0);
        ASSERT_EQ(window->GetFocusControl().Get(), button.Get());
        const LControl* otherFocus = otherWindow->GetFocusControl().Get();

        const RCPtr<LControl> leaving = row.parentLeaves ? panel : button;
        ASSERT_EQ(leaving->SetParent(row.intoOtherWindow ? otherPanel : RCPtr<LControl>()), S_OK);

        const LControl* focus = window->GetFocusControl().Get();
        EXPECT_EQ(focus ? ControlTest::Narrow(focus->GetName()) : "none", row.focusAfter);
        EXPECT_FALSE(button->HasFocus());
        EXPECT_FALSE(leaving->ContainsFocus());
        EXPECT_EQ(root->HasFocus(), std::string(row.focusAfter) == "root");
        EXPECT_EQ(root->ContainsFocus(), std::string(row.focusAfter) != "root");
        EXPECT_EQ(otherWindow->GetFocusControl().Get(), otherFocus);

        // Back for the next round.
        ASSERT_EQ(leaving->SetParent(row.parentLeaves ? root : panel), S_OK);
    }
    otherWindow->DropBackReferences();
}

// A control moved to another parent in the same window keeps its capture: it has not left.
TEST_F(ControlLeavesTree, AMoveWithinTheWindowKeepsTheCapture)
{
    Press(1, PointL{40, 40});
    ASSERT_EQ(window->GetCaptureControl().Get(), button.Get());
    ASSERT_EQ(button->SetParent(root), S_OK);
    EXPECT_EQ(window->GetCaptureControl().Get(), button.Get());
    EXPECT_NE(button->ComputeConditions() & Orv::kConditionCapture, 0u);
    Release(1, PointL{40, 40});
    EXPECT_EQ(window->GetCaptureControl().Get(), nullptr);
}

// A move drag over the root control (which takes drops) when the window lets its tree go: the
// drag ends as a lost capture ends it, so the drop target hears it and lets the dragged control
// go, and the whole tree goes.
TEST_F(ControlLeavesTree, AMoveDragRunningWhenTheWindowLetsTheTreeGoEndsAndLeavesNothing)
{
    otherLog = nullptr;
    panel = button = other = nullptr;
    root = nullptr;
    ASSERT_EQ(window->SetRootControl(RCPtr<LControl>()), S_OK);
    ASSERT_EQ(LControl::GetLiveCount(), 0);

    RCPtr<Acceptor> target = Make<Acceptor>(nullptr, u"root", 0, 0, 400, 300);
    ASSERT_EQ(window->SetRootControl(target), S_OK);
    RCPtr<Solid> dragged = Make(target, u"dragged", 20, 20, 100, 50);
    Press(1, PointL{40, 40});
    ASSERT_EQ(window->GetCaptureControl().Get(), dragged.Get());
    dragged->SetDragMode(1, 3);
    Move(PointL{60, 60});
    Move(PointL{80, 70});
    ASSERT_EQ(dragged->GetDropTarget().Get(), target.Get());
    ASSERT_NE(target->log.find("enter"), std::string::npos) << target->log;

    dragged = nullptr;
    ASSERT_EQ(window->SetRootControl(RCPtr<LControl>()), S_OK);
    EXPECT_NE(target->log.find("leave"), std::string::npos) << target->log;
    EXPECT_EQ(window->GetCaptureControl().Get(), nullptr);
    target = nullptr;
    EXPECT_EQ(LControl::GetLiveCount(), 0) << "the drag's tree is let go";
}

// The same drag when the window itself goes (its root-window object drops its references).
TEST_F(ControlLeavesTree, AMoveDragRunningWhenTheWindowGoesLeavesNothing)
{
    otherLog = nullptr;
    panel = button = other = nullptr;
    root = nullptr;
    RCPtr<Acceptor> target = Make<Acceptor>(nullptr, u"root2", 0, 0, 400, 300);
    ASSERT_EQ(window->SetRootControl(target), S_OK);
    RCPtr<Solid> dragged = Make(target, u"dragged", 20, 20, 100, 50);
    Press(1, PointL{40, 40});
    dragged->SetDragMode(1, 3);
    Move(PointL{60, 60});
    ASSERT_EQ(dragged->GetDropTarget().Get(), target.Get());
    dragged = nullptr;
    target = nullptr;
    window->DropBackReferences();
    window = nullptr;
    EXPECT_EQ(LControl::GetLiveCount(), 0);
}

}  // namespace
