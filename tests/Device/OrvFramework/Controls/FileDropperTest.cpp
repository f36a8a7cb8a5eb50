// The file dropper under a root window on its fixture skin (filedropper-skin.xml): the press
// alone starts a drag on both axes without limits, the release hands the token to the first
// accepting ancestor of what lies under the pointer, and the parent hides it at once and drops it
// at the next idle pass, whether anything accepted it or not. A token a drop target lets go of
// lives until the drag's end has returned.

#include <gtest/gtest.h>

#include <string>

#include "ControlLibraryRig.h"
#include "FileDropperRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LFileDropper;
using Orv::PointD;

class FileDropper : public FileDropperRig
{
protected:
    void SetUp() override
    {
        FileDropperRig::SetUp();
        Open(u"dropping");
        token = Find<LFileDropper>("tray/token");
        bin = Find<DropBin>("bin");
        ASSERT_TRUE(token && bin);
    }

    void TearDown() override
    {
        token = nullptr;
        bin = nullptr;
        FileDropperRig::TearDown();
    }

    bool InTray(const char* name) const
    {
        return Find("tray")->FindChild(Orv::WideString(name)).Get() != nullptr;
    }

    static HCURSOR Cursor(const char16_t* name) { return Orv::LoadAppCursor(name); }

    RCPtr<LFileDropper> token;
    RCPtr<DropBin> bin;
};

// "token" says NOT_FOCUSABLE false and has a TabStop, "ghost" is invisible in the skin: both are
// shown, and a press on either leaves the focus elsewhere.
TEST_F(FileDropper, CreatedShownAndNeverFocusable)
{
    for (const char* path : {"tray/token", "tray/ghost", "tray/spare"}) {
        const RCPtr<LFileDropper> made = Find<LFileDropper>(path);
        ASSERT_TRUE(made) << path;
        EXPECT_TRUE(made->IsCreated()) << path;
        EXPECT_TRUE(made->IsVisible(true)) << path;
        EXPECT_TRUE(made->IsNotFocusable()) << path;
        EXPECT_EQ(made->GetDragThreshold(), 1) << path << ": untouched until pressed";
    }
    const RCPtr<LFileDropper> ghost = Find<LFileDropper>("tray/ghost");
    RCPtr<LControl> hit;
    PointL local{0, 0};
    window->HitTest(hit, CentreOf(RCPtr<LControl>(ghost)), local, false);
    EXPECT_EQ(hit.Get(), ghost.Get()) << "the shown ghost is hit where it lies";
    for (const RCPtr<LFileDropper>& pressed : {token, ghost}) {
        const PointL at = CentreOf(RCPtr<LControl>(pressed));
        Press(at);
        EXPECT_FALSE(pressed->HasFocus()) << Narrow(pressed->GetName());
        EXPECT_NE(window->GetFocusControl().Get(), pressed.Get()) << Narrow(pressed->GetName());
        Release(at);
    }
}

// The press alone is the drag's start (threshold 0): the left-drag condition is on and the token
// already floats above its siblings. Each further move, of a single pixel too, moves it by as much
// on both axes; nothing limits it to its parent, and the cursor tells whether a target lies under
// the pointer.
TEST_F(FileDropper, PressStartsTheDragAndEachPixelMovesTheToken)
{
    const PointL press = CentreOf(RCPtr<LControl>(token));  // (40, 35)
    Press(press);
    EXPECT_EQ(token->GetDragThreshold(), 0);
    EXPECT_NE(token->ComputeConditions() & Orv::kConditionLeftDrag, 0u);
    EXPECT_FALSE(token->GetLayout()->clipToParent) << "drawn above its siblings while dragged";

    struct Step
    {
        PointL pointer;
        PointD position;  // the token's, in the tray
        bool overBin;
        const char16_t* cursor;  // null: the drag has not touched it
    };
    const Step steps[] = {
        {{41, 35}, {21, 20}, false, nullptr},                    // one pixel right
        {{41, 36}, {21, 21}, false, nullptr},                    // one pixel down
        {{39, 34}, {19, 19}, false, nullptr},                    // back past the start
        {{300, 250}, {280, 235}, true, u"UI_CURSOR_DROP_MOVE"},  // far outside the tray
        {{150, 250}, {130, 235}, false, u"UI_CURSOR_NO_DROP"},   // back over the tray
    };
    for (const Step& step : steps) {
        Move(step.pointer);
        const std::string at =
            std::to_string(step.pointer.x) + "," + std::to_string(step.pointer.y);
        EXPECT_EQ(token->GetRect().x, step.position.x) << at;
        EXPECT_EQ(token->GetRect().y, step.position.y) << at;
        EXPECT_EQ(token->GetDropTarget().Get() == bin.Get(), step.overBin) << at;
        EXPECT_EQ(services.cursor, step.cursor ? Cursor(step.cursor) : nullptr) << at;
    }
    Release(PointL{150, 250});
}

// Only a left press makes a drag: a right press and move leave the token where it is.
TEST_F(FileDropper, RightPressDoesNotDrag)
{
    const PointL press = CentreOf(RCPtr<LControl>(token));
    Press(press, 4);
    Move(PointL{press.x + 30, press.y + 30});
    EXPECT_EQ(token->GetDragThreshold(), 1);
    EXPECT_EQ(token->GetRect().x, 20);
    EXPECT_EQ(token->GetRect().y, 20);
    Release(PointL{press.x + 30, press.y + 30}, 4);
    EXPECT_TRUE(token->IsVisible(true));
    Pump();
    EXPECT_TRUE(InTray("token")) << "a right drag closes nothing";
}

// Released over the bin's "slot" (which does not accept) or the bin itself, the bin receives the
// token; released over the tray, the window's background or outside the window, nobody does.
// Every time the token is hidden at once and gone after the next idle pass, and only it.
TEST_F(FileDropper, DroppedTokenIsHiddenThenGoneWhetherAcceptedOrNot)
{
    struct Row
    {
        const char* token;
        PointL release;
        bool accepted;
    };
    const Row rows[] = {
        {"token", {300, 70}, true},    // the slot: its accepting ancestor receives it
        {"spare", {300, 250}, true},   // the bin itself
        {"ghost", {150, 280}, false},  // the tray
    };
    for (const Row& row : rows) {
        const RCPtr<LFileDropper> dragged = Find<LFileDropper>(std::string("tray/") + row.token);
        ASSERT_TRUE(dragged) << row.token;
        const LControl* identity = dragged.Get();
        const size_t dropsBefore = bin->drops.size();
        const int32_t liveBefore = LControl::GetLiveCount();
        Press(CentreOf(RCPtr<LControl>(dragged)));
        Move(PointL{row.release.x - 1, row.release.y});
        Move(row.release);
        Release(row.release);

        EXPECT_FALSE(dragged->IsVisible(false)) << row.token << ": hidden at the release";
        EXPECT_TRUE(InTray(row.token)) << row.token << ": still in the tree until idle";
        EXPECT_TRUE(dragged->GetLayout()->clipToParent) << row.token;
        EXPECT_EQ(services.cursor, Cursor(u"UI_CURSOR_ARROW")) << row.token;
        ASSERT_EQ(bin->drops.size(), dropsBefore + (row.accepted ? 1 : 0)) << row.token;
        if (row.accepted) {
            const DropBin::Drop& drop = bin->drops.back();
            EXPECT_EQ(drop.dragged, identity) << row.token;
            EXPECT_TRUE(drop.wasVisible) << row.token << ": dropped before it is hidden";
            EXPECT_EQ(drop.parent, "tray") << row.token;
        }
        Pump();
        EXPECT_FALSE(InTray(row.token)) << row.token << ": gone after the idle pass";
        EXPECT_EQ(dragged->GetParent().Get(), nullptr) << row.token;
        EXPECT_EQ(Find("tray")->GetIdleRequestCount(), 0) << row.token;
        EXPECT_EQ(LControl::GetLiveCount(), liveBefore) << row.token << ": held by the test only";
    }
    EXPECT_EQ(Find("tray")->GetChildren().GetCount(), 0u);
}

// Released outside the window's client area: no target, hidden, then gone.
TEST_F(FileDropper, ReleasedOutsideTheWindowIsClosedToo)
{
    Press(CentreOf(RCPtr<LControl>(token)));
    Move(PointL{-50, 400});
    EXPECT_EQ(token->GetRect().x, -70) << "follows the pointer out of the window";
    Release(PointL{-50, 400});
    EXPECT_TRUE(bin->drops.empty());
    EXPECT_FALSE(token->IsVisible(false));
    Pump();
    EXPECT_FALSE(InTray("token"));
}

// The bin lets go of the token in OnDrop (takes it out of the tree) and the test keeps nothing:
// the release's handling runs to its end with the token alive, nothing is queued for closing, and
// the token is freed once the window's hover lets go of it.
TEST_F(FileDropper, TargetThatLetsGoOfTheTokenThroughTheWindow)
{
    bin->letGo = true;
    const int32_t liveBefore = LControl::GetLiveCount();
    Press(CentreOf(RCPtr<LControl>(token)));
    Move(PointL{300, 250});
    token = nullptr;
    Release(PointL{300, 250});
    ASSERT_EQ(bin->drops.size(), 1u);
    EXPECT_FALSE(InTray("token"));
    EXPECT_EQ(Find("tray")->GetIdleRequestCount(), 0) << "no parent left to close it";
    Move(PointL{10, 290});
    Pump();
    EXPECT_EQ(LControl::GetLiveCount(), liveBefore - 1);
}

// The drag engine driven the way an idle step drives a dragged source, by a caller holding no
// count on the token: the bin lets go of it in OnDrop, so the tree's count goes while the token's
// EndDrag still runs. It must still finish there (no use after free) and only then go.
TEST_F(FileDropper, EndDragOutlivesATargetThatLetsGo)
{
    bin->letGo = true;
    ASSERT_EQ(token->SetDragMode(1, 3), S_OK);
    token->SetDragInput(PointD{40, 35}, true);  // the press, in the tray's coordinates
    ASSERT_EQ(token->BeginDragGeometry(), S_OK);
    ASSERT_EQ(token->DragToPoint(PointD{280, 215}), S_OK);  // the window's (300, 250)
    ASSERT_EQ(token->GetDropTarget().Get(), bin.Get());
    const int32_t liveBefore = LControl::GetLiveCount();
    LControl* const raw = token.Get();
    token = nullptr;
    EXPECT_EQ(raw->EndDrag(), S_OK);
    ASSERT_EQ(bin->drops.size(), 1u);
    EXPECT_EQ(LControl::GetLiveCount(), liveBefore - 1) << "gone once EndDrag returned";
    EXPECT_FALSE(InTray("token"));
}

}  // namespace
