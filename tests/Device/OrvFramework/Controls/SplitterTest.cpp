// The splitters on the fixture skin's split panes, driven through the window: how far a drag may
// take a splitter (its pane and the later siblings placed or sized against it), the pane that
// follows the drag and never goes below its natural size, the splitter following its pane again
// after the drag, the relayout that pulls it back inside its limits when the window shrinks, the
// resize cursors, the axis of each orientation and the look table.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ControlBase/LayoutDescriptor.h"
#include "SplitterRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::AxisPositionSpec;
using Orv::AxisSizeLimitSpec;
using Orv::AxisSizeSpec;
using Orv::LSplitterBase;

// The press lands 2 pixels into the 4-pixel bar: the limits of the drag point lie that far
// beyond the splitter's.
constexpr int32_t kPressInto = 2;

class Splitter : public SplitterRig
{
protected:
    void PlaceX(const char* path, const AxisPositionSpec& position, const AxisSizeSpec& size)
    {
        ASSERT_EQ(Find(path)->SetAxisLayout(0, position, size), S_OK) << path;
    }
    void LimitX(const char* path, double minimum, double maximum)
    {
        AxisSizeLimitSpec low;
        low.abs = minimum;
        AxisSizeLimitSpec high;
        high.abs = maximum;
        ASSERT_EQ(Find(path)->SetAxisSizeLimits(0, low, high), S_OK) << path;
    }
    // "right" keeps its place against the bar but is 400 wide by itself.
    void MakeRightSelfSized()
    {
        PlaceX("right", AxisPositionSpec{0, Orv::kPositionToNamed, u"bar", 1.0f, 0, false},
               AxisSizeSpec{Orv::kSizeToSelf, u"", 0, 400});
    }
    AxisPositionSpec BarPosition() const
    {
        AxisPositionSpec position;
        AxisSizeSpec size;
        bar->GetLayout()->GetAxisPlacement(bar->GetAxis(), position, size);
        return position;
    }
};

// In the parent's coordinates, with the bar at x 200 after "left" (200 wide, natural 50): the
// limits each arrangement gives, and where a drag far to either side leaves the bar.
TEST_F(Splitter, PaneAndLaterSiblingsBoundTheDrag)
{
    struct Row
    {
        const char* name;
        std::function<void()> arrange;
        double lower;
        double upper;
        bool resizesPane;
    };
    const Row rows[] = {
        {"right placed against the bar, Rel 1, 400 wide, natural 100", [] {}, 50, 500, true},
        {"right sized by itself does not limit", [&] { MakeRightSelfSized(); }, 50, kNoUpperLimit,
         true},
        {"pane maximum 300",
         [&] {
             MakeRightSelfSized();
             LimitX("left", 50, 300);
         },
         50, 300, true},
        {"pane maximum 300 below right's 500", [&] { LimitX("left", 50, 300); }, 50, 300, true},
        {"right's maximum 450 bounds the way back", [&] { LimitX("right", 100, 450); }, 150, 500,
         true},
        {"right sized against the bar, Rel 0: 100 wide, natural 30, maximum 150",
         [&] {
             PlaceX("right", AxisPositionSpec{0, Orv::kPositionToClient, u"", 0, 100, false},
                    AxisSizeSpec{Orv::kSizeToNamed, u"bar", 0, 0});
             LimitX("right", 30, 150);
         },
         130, 250, true},
        {"an earlier sibling placed against the bar does not limit",
         [&] {
             MakeRightSelfSized();
             PlaceX("early", AxisPositionSpec{0, Orv::kPositionToNamed, u"bar", 1.0f, 0, false},
                    AxisSizeSpec{Orv::kSizeToClient, u"", 1.0f, 0});
             LimitX("early", 390, 0);
         },
         50, kNoUpperLimit, true},
        {"placed in the client area: no pane, right alone limits",
         [&] {
             PlaceX("bar", AxisPositionSpec{0, Orv::kPositionToClient, u"", 0, 200, false},
                    AxisSizeSpec{Orv::kSizeToSelf, u"", 0, 4});
         },
         0, 500, false},
        {"placed against a sibling that does not exist: no pane",
         [&] {
             PlaceX("bar", AxisPositionSpec{0, Orv::kPositionToNamed, u"missing", 1.0f, 200, false},
                    AxisSizeSpec{Orv::kSizeToSelf, u"", 0, 4});
         },
         0, 500, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CloseWindow();
        OpenVertical();
        row.arrange();
        ASSERT_EQ(X("bar"), 200);
        ASSERT_EQ(Width("left"), 200);

        PressAndMove(OnBar(kPressInto, 50), {OnBar(kPressInto - 1, 50)});
        EXPECT_EQ(bar->GetLowerLimit() - kPressInto, row.lower);
        EXPECT_EQ(bar->GetUpperLimit() - kPressInto, row.upper);
        EXPECT_EQ(bar->GetPane().Get(), row.resizesPane ? Find("left").Get() : nullptr);

        Move(PointL{-1000, 50});
        EXPECT_EQ(X("bar"), row.lower);
        EXPECT_EQ(Width("left"), row.resizesPane ? row.lower : 200);
        Move(PointL{1000, 50});
        const double farRight = std::min(row.upper, 1000.0 - kPressInto);
        EXPECT_EQ(X("bar"), farRight);
        EXPECT_EQ(Width("left"), row.resizesPane ? farRight : 200);
        Release(PointL{1000, 50});
        EXPECT_FALSE(bar->GetPane());
        EXPECT_EQ(X("bar"), farRight) << "the splitter stays where the drag left it";
    }
}

// Dragged back and forth through the window: the pane follows the pointer but never gets
// narrower than its natural 50, the right pane follows the splitter, and once released the
// splitter follows the pane's edge again.
TEST_F(Splitter, DragNeverTakesThePaneBelowItsNaturalWidth)
{
    OpenVertical();
    MakeRightSelfSized();
    Press(OnBar(kPressInto, 100));
    for (const int32_t x : {201, 150, 90, 51, 40, 0, -300, 120, 30, 260}) {
        Move(PointL{x, 100});
        const double expected = std::max(50, x - kPressInto);
        EXPECT_EQ(Width("left"), expected) << "pointer at " << x;
        EXPECT_EQ(X("bar"), expected) << "pointer at " << x;
        EXPECT_EQ(X("right"), expected + 4) << "pointer at " << x;
        EXPECT_GE(Width("left"), 50);
    }
    Move(PointL{-50, 100});
    Release(PointL{-50, 100});
    EXPECT_EQ(Width("left"), 50);

    const AxisPositionSpec attached = BarPosition();
    EXPECT_EQ(attached.reference, Orv::kPositionToNamed);
    EXPECT_EQ(Narrow(attached.referenceName), "left");
    EXPECT_EQ(attached.rel, 1.0f);
    EXPECT_EQ(attached.abs, 0);
    // Attached again: the splitter moves with the pane.
    AxisPositionSpec position;
    AxisSizeSpec size;
    Find("left")->GetLayout()->GetAxisPlacement(0, position, size);
    size.abs = 130;
    Find("left")->SetAxisLayout(0, position, size);
    EXPECT_EQ(X("bar"), 130);
    EXPECT_EQ(X("right"), 134);

    // A second drag starts from there with the same natural floor.
    PressAndMove(OnBar(kPressInto, 100), {OnBar(kPressInto - 1, 100), PointL{-10, 100}});
    EXPECT_EQ(bar->GetLowerLimit() - kPressInto, 50);
    EXPECT_EQ(Width("left"), 50);
    Release(PointL{-10, 100});
}

// The relayout after each window size: the pane gives up exactly what "right" needs to stay at
// its natural 100, and nothing while "right" fits; a window growing again leaves the pane alone.
TEST_F(Splitter, ShrinkingWindowShrinksThePaneByTheExcess)
{
    OpenVertical();
    struct Step
    {
        int32_t windowWidth;
        double pane;
        double right;
    };
    const Step steps[] = {
        {604, 200, 400}, {500, 200, 296}, {304, 200, 100}, {300, 196, 100},
        {250, 146, 100}, {604, 146, 454}, {120, 50, 100},
    };
    for (const Step& step : steps) {
        services.client = PointL{step.windowWidth, 300};
        window->OnClientSizeChanged(services.client);
        EXPECT_EQ(Width("left"), step.pane) << "window " << step.windowWidth;
        EXPECT_EQ(X("bar"), step.pane) << "window " << step.windowWidth;
        EXPECT_EQ(Width("right"), step.right) << "window " << step.windowWidth;
    }
}

// One large shrink puts "right" far past the window's edge, where the layout gives it width 0
// rather than the negative width the excess calls for: the pane still shrinks all the way, so
// that "right" keeps its natural 100 inside the window, as the same shrink in steps leaves it.
TEST_F(Splitter, OneLargeShrinkShrinksThePaneAsFarAsSmallSteps)
{
    const struct
    {
        int32_t windowWidth;
        double pane;
    } rows[] = {{160, 56}, {204, 100}, {154, 50}, {130, 50}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.windowWidth);
        CloseWindow();
        OpenVertical();
        ASSERT_EQ(Width("left"), 200);
        services.client = PointL{row.windowWidth, 300};
        window->OnClientSizeChanged(services.client);
        EXPECT_EQ(Width("left"), row.pane);
        EXPECT_EQ(X("bar"), row.pane);
        EXPECT_EQ(X("right"), row.pane + 4);
        EXPECT_EQ(Width("right"), 100);
        if (row.pane + 104 <= row.windowWidth) {
            EXPECT_LE(X("right") + Width("right"), row.windowWidth) << "right ends in the window";
        }
    }
}

// Limits that cross after a relayout are swapped before the splitter is clamped into them.
// "right" needing 180 in a window of 220 bounds the splitter at 36, below the pane's 50: swapped,
// the pane is stored at its natural 50 (unswapped, at 36, which only its minimum would hide).
// "right" needing 420 (upper 176) and "under", sized against the bar and needing 80 (lower 230),
// bracket the splitter's 200: swapped, it lies within them and nothing moves (unswapped, the pane
// would grow to 230).
TEST_F(Splitter, CrossedLimitsAreSwappedBeforeTheClamp)
{
    struct Row
    {
        const char* name;
        std::function<void()> arrange;
        int32_t windowWidth;
        double paneSize;
        double bar;
    };
    const Row rows[] = {
        {"both bounds below the splitter", [&] { LimitX("right", 180, 0); }, 220, 50, 50},
        {"bounds on either side of the splitter",
         [&] {
             LimitX("right", 420, 0);
             PlaceX("under", AxisPositionSpec{0, Orv::kPositionToClient, u"", 0, 150, false},
                    AxisSizeSpec{Orv::kSizeToNamed, u"bar", 0, 0});
             LimitX("under", 80, 0);
         },
         600, 200, 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CloseWindow();
        OpenVertical();
        row.arrange();
        ASSERT_EQ(X("bar"), 200);
        services.client = PointL{row.windowWidth, 300};
        window->OnClientSizeChanged(services.client);
        AxisPositionSpec position;
        AxisSizeSpec size;
        Find("left")->GetLayout()->GetAxisPlacement(0, position, size);
        EXPECT_EQ(size.abs, row.paneSize);
        EXPECT_EQ(Width("left"), row.bar);
        EXPECT_EQ(X("bar"), row.bar);
    }
}

// Each orientation: its cursor (shown while the pointer is over it), the one axis it drags on,
// and the one axis of the drag range it sets.
TEST_F(Splitter, CursorAndAxisFollowTheOrientation)
{
    struct Row
    {
        const char* name;
        bool vertical;
        const char16_t* cursor;
        const char16_t* otherCursor;
    };
    const Row rows[] = {
        {"horizontal", false, u"UI_CURSOR_SIZE_NS", u"UI_CURSOR_SIZE_WE"},
        {"vertical", true, u"UI_CURSOR_SIZE_WE", u"UI_CURSOR_SIZE_NS"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CloseWindow();
        if (row.vertical) {
            OpenVertical();
        } else {
            OpenHorizontal();
        }
        EXPECT_EQ(bar->GetOrientation(), row.vertical ? 1 : 0);
        EXPECT_EQ(bar->GetAxis(), row.vertical ? 0 : 1);
        EXPECT_TRUE(row.vertical ? Orv::DynamicRCPtrCast<Orv::LSplitterV>(bar).Get() != nullptr
                                 : Orv::DynamicRCPtrCast<Orv::LSplitterH>(bar).Get() != nullptr);
        const HCURSOR expected = Orv::LoadAppCursor(row.cursor);
        ASSERT_NE(expected, Orv::LoadAppCursor(row.otherCursor));
        EXPECT_EQ(bar->GetCursor(), expected);
        Move(OnBar(2, 2));
        EXPECT_EQ(services.cursor, expected);

        const Orv::RectD start = bar->GetRect();
        PressAndMove(OnBar(2, 2), {OnBar(3, 3), OnBar(32, 32)});
        const Orv::RectD moved = bar->GetRect();
        EXPECT_EQ(moved.x - start.x, row.vertical ? 30 : 0);
        EXPECT_EQ(moved.y - start.y, row.vertical ? 0 : 30);

        Orv::RectD range{-1, -2, 3, 4};
        bar->GetDragRange(range);
        const double lower = bar->GetLowerLimit();
        const double extent = bar->GetUpperLimit() - lower;
        const Orv::RectD expectedRange =
            row.vertical ? Orv::RectD{lower, -2, extent, 4} : Orv::RectD{-1, lower, 3, extent};
        EXPECT_EQ(range.x, expectedRange.x);
        EXPECT_EQ(range.y, expectedRange.y);
        EXPECT_EQ(range.width, expectedRange.width);
        EXPECT_EQ(range.height, expectedRange.height);
        Release(OnBar(2, 2));
        EXPECT_EQ(row.vertical ? Width("left") : Height("top"), row.vertical ? 230 : 130)
            << "the pane took the drag";
    }
}

// The look of every combination that matters.
TEST(SplitterLook, IndexFollowsTheTable)
{
    using namespace Orv;
    struct Row
    {
        const char* name;
        ControlConditions conditions;
        uint32_t look;
    };
    constexpr ControlConditions on = kConditionEnabled | kConditionVisible;
    const Row rows[] = {
        {"resting", on, 0},
        {"pointer over", on | kConditionHover | kConditionHoverOrForced, 1},
        {"forced highlight only", on | kConditionHoverOrForced, 0},
        {"pressed, not yet dragged",
         on | kConditionCapture | kConditionHover | kConditionLeftPressed, 0},
        {"dragged under the pointer", on | kConditionCapture | kConditionLeftDrag | kConditionHover,
         2},
        {"dragged away from the pointer", on | kConditionCapture | kConditionLeftDrag, 1},
        {"focused", on | kConditionHasFocus, 3},
        {"focused, pointer over", on | kConditionHasFocus | kConditionHover, 4},
        {"focused, dragged under the pointer",
         on | kConditionHasFocus | kConditionCapture | kConditionLeftDrag | kConditionHover, 5},
        {"focused, dragged away", on | kConditionHasFocus | kConditionCapture | kConditionLeftDrag,
         4},
        {"disabled", kConditionVisible, 6},
        {"disabled with focus and pointer", kConditionHasFocus | kConditionHover, 6},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LSplitterBase::LookIndexFor(row.conditions), row.look) << row.name;
    }
}

// The same table driven through the window: the horizontal splitter never takes the focus; the
// vertical one does, and shows it on top of each state.
TEST_F(Splitter, LookFollowsPointerDragFocusAndEnabled)
{
    struct Step
    {
        const char* name;
        std::function<void()> act;
        int32_t look;
    };
    OpenHorizontal();
    const PointL away{200, 250};
    const std::vector<Step> horizontal = {
        {"created", [] {}, 0},
        {"pointer over", [&] { Move(OnBar(50, 2)); }, 1},
        {"pressed", [&] { Press(OnBar(50, 2)); }, 0},
        // The hover bit is found before the move drags the bar under the pointer: it shows at
        // the next move.
        {"dragged", [&] { Move(OnBar(50, 12)); }, 1},
        {"dragged under the pointer", [&] { Move(OnBar(50, 3)); }, 2},
        {"dragged past the limit, pointer off the bar",
         [&] {
             Move(PointL{50, 2});
         },
         1},
        {"back under the pointer", [&] { Move(OnBar(50, 2)); }, 2},
        {"released over it", [&] { Release(OnBar(50, 2)); }, 1},
        {"pointer away", [&] { Move(away); }, 0},
        {"disabled", [&] { bar->SetEnabled(false); }, 6},
        {"enabled", [&] { bar->SetEnabled(true); }, 0},
    };
    for (const Step& step : horizontal) {
        step.act();
        EXPECT_EQ(Look(), step.look) << "horizontal: " << step.name;
    }
    EXPECT_FALSE(bar->HasFocus());
    EXPECT_EQ(Height("top"), 30) << "the drag past the limit stopped at the natural height";

    CloseWindow();
    OpenVertical();
    const std::vector<Step> vertical = {
        {"clicked: focused, pointer over", [&] { Click(OnBar(2, 50)); }, 4},
        {"pointer away",
         [&] {
             Move(PointL{400, 50});
         },
         3},
        {"pressed and dragged",
         [&] {
             Press(OnBar(2, 50));
             Move(OnBar(12, 50));
             Move(OnBar(3, 50));
         },
         5},
        {"released over it", [&] { Release(OnBar(2, 50)); }, 4},
        {"disabled", [&] { bar->SetEnabled(false); }, 6},
    };
    for (const Step& step : vertical) {
        step.act();
        EXPECT_EQ(Look(), step.look) << "vertical: " << step.name;
    }
}

// With nothing bounding the way on, the range reaches 2^52 and a drag to the far end of the
// pointer's range keeps the pane exact: the range is never rounded to an integer on its way.
TEST_F(Splitter, UnboundedRangeStaysExactToTheFarEnd)
{
    OpenVertical();
    MakeRightSelfSized();
    PressAndMove(OnBar(kPressInto, 50), {OnBar(kPressInto + 1, 50)});
    ASSERT_EQ(bar->GetUpperLimit(), kNoUpperLimit + kPressInto);
    Orv::RectD range{0, 0, 604, 300};
    bar->GetDragRange(range);
    EXPECT_EQ(range.x, 50 + kPressInto);
    EXPECT_EQ(range.x + range.width, kNoUpperLimit) << "the far edge saturates at 2^52";

    constexpr int32_t kFar = 2'000'000'000;
    Move(PointL{kFar, 50});
    EXPECT_EQ(X("bar"), kFar - kPressInto);
    EXPECT_EQ(Width("left"), kFar - kPressInto);
    Move(PointL{300, 50});
    EXPECT_EQ(Width("left"), 300 - kPressInto);
    Release(PointL{300, 50});
    EXPECT_EQ(X("bar"), 300 - kPressInto);
}

// The pane is held only during the drag: a window closed in the middle of one takes the whole
// tree with it (the rig's tear-down checks that no control is left).
TEST_F(Splitter, WindowClosedMidDragLeavesNothingAlive)
{
    OpenVertical();
    PressAndMove(OnBar(kPressInto, 50), {OnBar(kPressInto - 20, 50)});
    ASSERT_TRUE(bar->GetPane());
    bar = nullptr;
    CloseWindow();
    EXPECT_EQ(LControl::GetLiveCount(), 0);
}

}  // namespace
