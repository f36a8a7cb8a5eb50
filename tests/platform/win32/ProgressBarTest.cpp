// The common controls' progress bar and child windows drawn into their top-level window: what a
// splash window with a bar at its foot shows.
#include <gtest/gtest.h>

#include <windows.h>

#include "Win32Test/ProgressBar.h"
#include "WindowingFixture.h"
#include "gdiplus.h"
#include "win32/ProgressPainter.h"

namespace {

using WindowingFixture::Hooks;

// Pixels as they are read back, 0xAARRGGBB with full alpha; kEdge is the bar's frame, kTrough its
// unfilled part, and kDefaultBar the fill while no bar colour is set.
constexpr uint32_t kParentRed = 0xFFC00000;
constexpr uint32_t kTrough = 0xFFE6E6E6;
constexpr uint32_t kEdge = 0xFFBCBCBC;
constexpr uint32_t kDefaultBar = 0xFF06B025;

class ProgressBar : public WindowingFixture::Windowing
{
protected:
    // GDI+ starts after the windowing setup and is shut down after the windowing teardown, so the
    // paint hook and the bar have it for the whole test.
    void SetUp() override
    {
        Windowing::SetUp();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        Register(u"Parent", 0);
        // The parent paints itself red all over.
        Hooks()[WM_PAINT] = [](HWND window, WPARAM, LPARAM, LRESULT* result) {
            Gdiplus::GpGraphics* graphics = nullptr;
            if (Gdiplus::GdipCreateFromHWND(window, &graphics) == Gdiplus::Ok) {
                Gdiplus::GdipGraphicsClear(graphics, kParentRed);
                Gdiplus::GdipDeleteGraphics(graphics);
            }
            // Without validation the window stays invalid and WM_PAINT keeps coming, so PaintAll
            // would not end.
            ValidateRect(window, nullptr);
            *result = 0;
            return true;
        };
    }
    void TearDown() override
    {
        Windowing::TearDown();
        Gdiplus::GdiplusShutdown(token_);
    }
    // A shown parent of 100 x 50 at (10, 10) with a bar at (4, 30) of 92 x 16.
    void OpenWithBar(DWORD parentStyle)
    {
        parent_ = CreateWindowExW(0, u"Parent", u"", WS_POPUP | WS_VISIBLE | parentStyle, 10, 10,
                                  100, 50, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        bar_ = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 4, 30, 92, 16,
                               parent_, nullptr, nullptr, nullptr);
        ASSERT_NE(bar_, nullptr);
    }
    // Paints everything pending, parents before their children.
    static void PaintAll()
    {
        MSG message;
        // Only WM_PAINT is taken from the queue, so other messages stay queued; the loop ends once
        // no window has anything left to paint.
        while (PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }
    uint32_t ParentPixel(int x, int y) const { return Win32Test::GetWindowPixel(parent_, x, y); }

    ULONG_PTR token_ = 0;
    HWND parent_ = nullptr;
    HWND bar_ = nullptr;
};

// One message to the bar, the value it must return (the setting it replaced) and the whole state
// expected after it.
struct Step
{
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
    Win32Test::ProgressBarState after;
};

TEST_F(ProgressBar, MessagesKeepThePositionInTheRangeAndAnswerWhatWasBefore)
{
    OpenWithBar(0);
    Win32Test::ProgressBarState state{};
    ASSERT_TRUE(Win32Test::GetProgressBarState(bar_, &state));
    EXPECT_EQ(state.low, 0);
    EXPECT_EQ(state.high, 100);
    EXPECT_EQ(state.position, 0);
    EXPECT_EQ(state.step, 10);
    EXPECT_EQ(state.barColor, CLR_DEFAULT);
    // In order, each on the state the one before left.
    const Step steps[] = {
        {"range 10..50",
         PBM_SETRANGE,
         0,
         MAKELPARAM(10, 50),
         MAKELONG(0, 100),
         {10, 50, 10, 10, CLR_DEFAULT}},
        {"position in range", PBM_SETPOS, 30, 0, 10, {10, 50, 30, 10, CLR_DEFAULT}},
        {"position above: the high end", PBM_SETPOS, 80, 0, 30, {10, 50, 50, 10, CLR_DEFAULT}},
        {"position below: the low end", PBM_SETPOS, 2, 0, 50, {10, 50, 10, 10, CLR_DEFAULT}},
        {"step 15", PBM_SETSTEP, 15, 0, 10, {10, 50, 10, 15, CLR_DEFAULT}},
        {"step it", PBM_STEPIT, 0, 0, 10, {10, 50, 25, 15, CLR_DEFAULT}},
        {"step it", PBM_STEPIT, 0, 0, 25, {10, 50, 40, 15, CLR_DEFAULT}},
        {"past the end by 5: starts over at 5 past the beginning",
         PBM_STEPIT,
         0,
         0,
         40,
         {10, 50, 15, 15, CLR_DEFAULT}},
        {"negative step",
         PBM_SETSTEP,
         static_cast<WPARAM>(-20),
         0,
         15,
         {10, 50, 15, -20, CLR_DEFAULT}},
        {"past the beginning: from the end", PBM_STEPIT, 0, 0, 15, {10, 50, 35, -20, CLR_DEFAULT}},
        {"bar colour",
         PBM_SETBARCOLOR,
         0,
         RGB(1, 2, 3),
         static_cast<LRESULT>(CLR_DEFAULT),
         {10, 50, 35, -20, RGB(1, 2, 3)}},
        {"range 0..100 again keeps the position",
         PBM_SETRANGE,
         0,
         MAKELPARAM(0, 100),
         MAKELONG(10, 50),
         {0, 100, 35, -20, RGB(1, 2, 3)}},
    };
    // Traced: range 10..50 lifts position 0 to 10; steps of 15 give 25, 40, then 55, which is 5
    // past 50 and wraps to 10 + 5 = 15; with step -20, 15 - 20 = -5 is 15 below 10 and wraps to 50
    // - 15 = 35.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(SendMessageW(bar_, step.message, step.wParam, step.lParam), step.result);
        ASSERT_TRUE(Win32Test::GetProgressBarState(bar_, &state));
        EXPECT_EQ(state.low, step.after.low);
        EXPECT_EQ(state.high, step.after.high);
        EXPECT_EQ(state.position, step.after.position);
        EXPECT_EQ(state.step, step.after.step);
        EXPECT_EQ(state.barColor, step.after.barColor);
    }
    EXPECT_EQ(SendMessageW(bar_, PBM_GETPOS, 0, 0), 35);
    PBRANGE range{};
    // With wParam TRUE the return value is the low end (0), and the PBRANGE gets both ends.
    EXPECT_EQ(SendMessageW(bar_, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 0);
    EXPECT_EQ(range.iHigh, 100);
    DestroyWindow(parent_);
    EXPECT_FALSE(Win32Test::GetProgressBarState(bar_, &state)) << "the bar went with its parent";
}

TEST_F(ProgressBar, TheClassIsThereWithoutRegistrationAndCannotBeTakenOver)
{
    WNDCLASSW found{};
    EXPECT_TRUE(GetClassInfoW(nullptr, u"MSCTLS_PROGRESS32", &found));
    WNDCLASSW again{};
    again.lpfnWndProc = &DefWindowProcW;
    again.lpszClassName = PROGRESS_CLASSW;
    SetLastError(0);
    // A second class of the same name is refused, so no program can put its own window procedure
    // behind the bar's class.
    EXPECT_EQ(RegisterClassW(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

TEST_F(ProgressBar, TheBarPaintsIntoItsTopLevelWindowAndAClippingParentLeavesIt)
{
    OpenWithBar(WS_CLIPCHILDREN);
    SendMessageW(bar_, PBM_SETPOS, 50, 0);
    PaintAll();
    // Inside the edge, 90 pixels: half of them filled.
    EXPECT_EQ(ParentPixel(2, 2), kParentRed);
    // The bar at (4, 30) of 92 x 16 has a one-pixel edge, so its inside runs from (5, 31) to (94,
    // 44): 90 x 14. Position 50 of 0..100 fills 45 columns, 5 to 49, and column 50 is the first of
    // the trough.
    EXPECT_EQ(ParentPixel(4, 30), kEdge);
    EXPECT_EQ(ParentPixel(5, 31), kDefaultBar);
    EXPECT_EQ(ParentPixel(5 + 44, 38), kDefaultBar);
    EXPECT_EQ(ParentPixel(5 + 45, 38), kTrough);
    EXPECT_EQ(ParentPixel(94, 44), kTrough);
    // (95, 45) is the bar's last pixel, 4 + 92 - 1 and 30 + 16 - 1; one pixel further on is the
    // parent again.
    EXPECT_EQ(ParentPixel(95, 45), kEdge);
    EXPECT_EQ(ParentPixel(96, 46), kParentRed);
    // The bar's own pixels are those of the top-level surface where it lies.
    EXPECT_EQ(Win32Test::GetWindowPixel(bar_, 1, 1), kDefaultBar);

    // The parent paints again whole: with WS_CLIPCHILDREN the bar is not painted over and not
    // asked to paint again.
    InvalidateRect(parent_, nullptr, FALSE);
    EXPECT_FALSE(GetUpdateRect(bar_, nullptr, FALSE));
    PaintAll();
    EXPECT_EQ(ParentPixel(5, 31), kDefaultBar);
    EXPECT_EQ(ParentPixel(60, 38), kTrough);
}

TEST_F(ProgressBar, AParentThatDoesNotClipItsChildrenHasThemPaintAgainAfterIt)
{
    OpenWithBar(0);
    SendMessageW(bar_, PBM_SETBARCOLOR, 0, RGB(0, 0, 255));
    SendMessageW(bar_, PBM_SETPOS, 100, 0);
    PaintAll();
    // RGB(0, 0, 255) is the COLORREF 0x00FF0000, with red in the low byte; read back as 0xAARRGGBB
    // it is 0xFF0000FF. Position 100 fills the whole inside, so column 50 is blue.
    EXPECT_EQ(ParentPixel(50, 38), 0xFF0000FFu);
    RECT part{0, 35, 20, 40};
    InvalidateRect(parent_, &part, FALSE);
    RECT asked{};
    // The non-clipping parent passes on the part of its update area that lies over the bar: {0,
    // 35, 20, 40} meets the bar at (4, 35)-(20, 40), which is (0, 5)-(16, 10) in the bar's own
    // coordinates.
    ASSERT_TRUE(GetUpdateRect(bar_, &asked, FALSE));
    EXPECT_EQ(asked.left, 0);
    EXPECT_EQ(asked.top, 5);
    EXPECT_EQ(asked.right, 16);
    EXPECT_EQ(asked.bottom, 10);
    PaintAll();
    // The parent's red lands first and the bar paints after it, so (10, 38) is blue again while
    // (2, 38), left of the bar, stays red.
    EXPECT_EQ(ParentPixel(10, 38), 0xFF0000FFu);
    EXPECT_EQ(ParentPixel(2, 38), kParentRed);
}

TEST_F(ProgressBar, WithoutGdiplusPaintingTheBarChangesNothing)
{
    // With no painter the bar still takes its WM_PAINT and validates, but it draws nothing, so the
    // parent's fill shows through.
    Win32SetProgressPainter(nullptr);
    OpenWithBar(WS_CLIPCHILDREN);
    Win32Test::FillWindow(parent_, 0x123456);
    SendMessageW(bar_, PBM_SETPOS, 50, 0);
    UpdateWindow(bar_);
    EXPECT_EQ(ParentPixel(10, 38), 0xFF123456u);
    EXPECT_FALSE(GetUpdateRect(bar_, nullptr, FALSE)) << "painted, if with nothing";
    // GDI+ hands its painter back when it starts.
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR again = 0;
    // A second startup next to the fixture's token_ puts the painter back; this token is shut down
    // at the end, leaving the fixture's for TearDown.
    ASSERT_EQ(Gdiplus::GdiplusStartup(&again, &input, nullptr), Gdiplus::Ok);
    InvalidateRect(bar_, nullptr, FALSE);
    UpdateWindow(bar_);
    EXPECT_EQ(ParentPixel(10, 38), kDefaultBar);
    Gdiplus::GdiplusShutdown(again);
}

}  // namespace
