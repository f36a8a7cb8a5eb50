// The sizes a window answers to WM_GETMINMAXINFO, as the headless windowing model keeps it to
// them: made, sized, maximised and restored.

#include "WindowingFixture.h"

namespace {

using namespace MessageSequence;
using WindowingFixture::Hooks;
using WindowingFixture::Windowing;

constexpr POINT kLeast{150, 100};
constexpr POINT kMost{400, 300};
constexpr POINT kMaximisedAt{5, 7};
constexpr POINT kMaximisedSize{500, 350};

// A window of the class keeps between kLeast and kMost, and maximised lies at kMaximisedAt with
// kMaximisedSize.
void AnswerTrackSizes()
{
    Hooks()[WM_GETMINMAXINFO] = [](HWND, WPARAM, LPARAM bounds, LRESULT* result) {
        auto* info = reinterpret_cast<MINMAXINFO*>(bounds);
        info->ptMinTrackSize = kLeast;
        info->ptMaxTrackSize = kMost;
        info->ptMaxPosition = kMaximisedAt;
        info->ptMaxSize = kMaximisedSize;
        *result = 0;
        return true;
    };
}

// DefWindowProc holds a new size to the track sizes for a window with a sizing border, child or
// not, and for one that is neither a pop-up nor a child, maximised or not; maximising places the
// window at its maximised position with its maximised size, held the same way.
TEST_F(Windowing, ChildrenWithASizingBorderAndMaximisedWindowsKeepWithinTheirTrackSizes)
{
    Register(u"Bounded", 0);
    AnswerTrackSizes();
    HWND parent = CreateWindowExW(0, u"Bounded", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 800,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    struct Case
    {
        const char* what;
        DWORD style;
        bool maximise;      // shown maximised before it is sized
        int width, height;  // asked of SetWindowPos and of MoveWindow; 0: not sized
        int expectWidth, expectHeight;
    };
    const Case cases[] = {
        {"sizing-border child, too small", WS_CHILD | WS_THICKFRAME, false, 50, 40, 150, 100},
        {"sizing-border child, too large", WS_CHILD | WS_THICKFRAME, false, 700, 500, 400, 300},
        {"sizing-border child, within", WS_CHILD | WS_THICKFRAME, false, 250, 180, 250, 180},
        {"plain child", WS_CHILD, false, 50, 40, 50, 40},
        {"maximised overlapped, too small", WS_OVERLAPPEDWINDOW, true, 50, 40, 150, 100},
        {"maximised overlapped, too large", WS_OVERLAPPEDWINDOW, true, 700, 500, 400, 300},
        {"maximised pop-up without border", WS_POPUP, true, 700, 500, 700, 500},
        {"maximising an overlapped window", WS_OVERLAPPEDWINDOW, true, 0, 0, 400, 300},
        {"maximising a sizing-border pop-up", WS_POPUP | WS_THICKFRAME, true, 0, 0, 400, 300},
        {"maximising a pop-up without border", WS_POPUP, true, 0, 0, 500, 350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool child = (c.style & WS_CHILD) != 0;
        HWND window = CreateWindowExW(0, u"Bounded", u"", c.style | WS_VISIBLE, 10, 10, 200, 150,
                                      child ? parent : nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        if (c.maximise) {
            ShowWindow(window, SW_SHOWMAXIMIZED);
            ASSERT_TRUE(IsZoomed(window));
        }
        for (const bool move : {false, true}) {
            if (c.width != 0) {
                ASSERT_TRUE(move ? MoveWindow(window, 20, 30, c.width, c.height, TRUE)
                                 : SetWindowPos(window, nullptr, 0, 0, c.width, c.height,
                                                SWP_NOMOVE | SWP_NOZORDER));
            }
            RECT rect{};
            GetWindowRect(window, &rect);
            EXPECT_EQ(rect.right - rect.left, c.expectWidth) << (move ? "MoveWindow" : "");
            EXPECT_EQ(rect.bottom - rect.top, c.expectHeight) << (move ? "MoveWindow" : "");
            if (c.width == 0) {
                EXPECT_EQ(rect.left * 1000 + rect.top, kMaximisedAt.x * 1000 + kMaximisedAt.y);
                break;
            }
            SetWindowPos(window, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
        }
        DestroyWindow(window);
    }
}

// As the system does, a window whose size keeps within its track sizes is asked for them before
// WM_NCCREATE and made within them: its first WM_SIZE already reports a size it accepts.
TEST_F(Windowing, CreationAsksForTheTrackSizesFirstAndMakesTheWindowWithinThem)
{
    Register(u"Bounded", 0);
    AnswerTrackSizes();
    HWND parent = CreateWindowExW(0, u"Bounded", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 800,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    struct Case
    {
        DWORD style;
        int width, height;  // asked of CreateWindowExW
        int expectWidth, expectHeight;
    };
    const Case cases[] = {
        {WS_OVERLAPPEDWINDOW, 50, 40, 150, 100},
        {WS_OVERLAPPEDWINDOW, 700, 500, 400, 300},
        {WS_OVERLAPPED | WS_CAPTION, 250, 180, 250, 180},
        {WS_POPUP | WS_THICKFRAME, 700, 40, 400, 100},
        {WS_CHILD | WS_THICKFRAME, 50, 500, 150, 300},
        {WS_POPUP, 50, 40, 50, 40},
        {WS_CHILD, 700, 500, 700, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.style << std::dec << ", " << c.width << " x " << c.height);
        const bool child = (c.style & WS_CHILD) != 0;
        const bool asks = (c.style & WS_THICKFRAME) != 0 || (c.style & (WS_POPUP | WS_CHILD)) == 0;
        Win32Test::StartMessageLog(nullptr);
        HWND window = CreateWindowExW(0, u"Bounded", u"", c.style, 10, 20, c.width, c.height,
                                      child ? parent : nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        std::vector<Expected> expected{{WM_NCCREATE, kSent, 0, 0, window},
                                       {WM_CREATE, kSent, 0, 0, window},
                                       {WM_SIZE, kSent, 0, 0, window},
                                       {WM_MOVE, kSent, 0, 0, window}};
        if (asks) {
            expected.insert(expected.begin(), Expected{WM_GETMINMAXINFO, kSent, 0, 0, window});
        }
        EXPECT_TRUE(MatchSequence(Win32Test::TakeMessages(nullptr), expected));
        RECT rect{};
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.left * 1000 + rect.top, 10 * 1000 + 20);
        EXPECT_EQ(rect.right - rect.left, c.expectWidth);
        EXPECT_EQ(rect.bottom - rect.top, c.expectHeight);
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        ASSERT_TRUE(GetWindowPlacement(window, &placement));
        EXPECT_EQ(placement.rcNormalPosition.right - placement.rcNormalPosition.left, c.expectWidth)
            << "restored, it comes back to the size it was made with";
        DestroyWindow(window);
    }
}

// A window comes back from maximised or minimised to its normal rectangle, which
// SetWindowPlacement takes as given while the window is not in it: the restored window is held to
// its track sizes as any other size is, and its placement then reports the size it took.
TEST_F(Windowing, RestoringHoldsTheNormalRectangleToTheTrackSizes)
{
    Register(u"Bounded", 0);
    AnswerTrackSizes();
    enum class Restore
    {
        kShowRestore,       // SW_RESTORE after a placement that leaves the window as it is
        kShowNormal,        // SW_SHOWNORMAL the same way
        kPlacementNormal,   // SetWindowPlacement with SW_SHOWNORMAL
        kPlacementRestore,  // SetWindowPlacement with SW_RESTORE
    };
    struct Case
    {
        const char* what;
        DWORD style;
        int from;  // SW_SHOWMAXIMIZED or SW_MINIMIZE
        Restore how;
        int width, height;  // of the normal rectangle placed
        int expectWidth, expectHeight;
    };
    const Case cases[] = {
        {"maximised, SW_RESTORE, too small", WS_OVERLAPPEDWINDOW, SW_SHOWMAXIMIZED,
         Restore::kShowRestore, 50, 40, 150, 100},
        {"maximised, SW_SHOWNORMAL, too large", WS_OVERLAPPEDWINDOW, SW_SHOWMAXIMIZED,
         Restore::kShowNormal, 700, 500, 400, 300},
        {"maximised, placement shown normal, too small", WS_OVERLAPPEDWINDOW, SW_SHOWMAXIMIZED,
         Restore::kPlacementNormal, 50, 500, 150, 300},
        {"maximised, placement restored, too large", WS_OVERLAPPEDWINDOW, SW_SHOWMAXIMIZED,
         Restore::kPlacementRestore, 700, 40, 400, 100},
        {"maximised sizing-border pop-up", WS_POPUP | WS_THICKFRAME, SW_SHOWMAXIMIZED,
         Restore::kPlacementNormal, 700, 500, 400, 300},
        {"maximised, within", WS_OVERLAPPEDWINDOW, SW_SHOWMAXIMIZED, Restore::kShowRestore, 250,
         180, 250, 180},
        {"maximised pop-up without border", WS_POPUP, SW_SHOWMAXIMIZED, Restore::kShowRestore, 50,
         40, 50, 40},
        {"minimised, SW_RESTORE, too small", WS_OVERLAPPEDWINDOW, SW_MINIMIZE,
         Restore::kShowRestore, 50, 40, 150, 100},
        {"minimised, placement shown normal, too large", WS_OVERLAPPEDWINDOW, SW_MINIMIZE,
         Restore::kPlacementNormal, 700, 500, 400, 300},
        {"minimised pop-up without border", WS_POPUP, SW_MINIMIZE, Restore::kPlacementNormal, 700,
         500, 700, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND window = CreateWindowExW(0, u"Bounded", u"", c.style | WS_VISIBLE, 10, 10, 200, 150,
                                      nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, c.from);
        ASSERT_TRUE(c.from == SW_MINIMIZE ? IsIconic(window) : IsZoomed(window));
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        ASSERT_TRUE(GetWindowPlacement(window, &placement));
        placement.rcNormalPosition = RECT{20, 30, 20 + c.width, 30 + c.height};
        const bool byShow = c.how == Restore::kShowRestore || c.how == Restore::kShowNormal;
        placement.showCmd = byShow                               ? placement.showCmd
                            : c.how == Restore::kPlacementNormal ? SW_SHOWNORMAL
                                                                 : SW_RESTORE;
        ASSERT_TRUE(SetWindowPlacement(window, &placement));
        if (byShow) {
            ASSERT_TRUE(c.from == SW_MINIMIZE ? IsIconic(window) : IsZoomed(window));
            ShowWindow(window, c.how == Restore::kShowRestore ? SW_RESTORE : SW_SHOWNORMAL);
        }
        EXPECT_FALSE(IsZoomed(window));
        EXPECT_FALSE(IsIconic(window));
        RECT rect{};
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.right - rect.left, c.expectWidth);
        EXPECT_EQ(rect.bottom - rect.top, c.expectHeight);
        ASSERT_TRUE(GetWindowPlacement(window, &placement));
        const RECT& normal = placement.rcNormalPosition;
        EXPECT_EQ(normal.left * 1000 + normal.top, 20 * 1000 + 30) << "where it was placed";
        EXPECT_EQ(normal.right - normal.left, c.expectWidth) << "the size it took";
        EXPECT_EQ(normal.bottom - normal.top, c.expectHeight) << "the size it took";
        DestroyWindow(window);
    }
}

// Leaving its maximised place a window is asked its track sizes again, as DefWindowProc asks
// when it validates the restored size: what it answers now holds it, not what it answered when it
// was maximised. A normal rectangle at the far end of 32 bits keeps its size, moved in to fit.
TEST_F(Windowing, LeavingMaximisedAsksForTheTrackSizesAgain)
{
    Register(u"Bounded", 0);
    AnswerTrackSizes();
    HWND window = CreateWindowExW(0, u"Bounded", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                                  150, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWMAXIMIZED);
    ASSERT_TRUE(IsZoomed(window));
    Hooks()[WM_GETMINMAXINFO] = [](HWND, WPARAM, LPARAM bounds, LRESULT* result) {
        reinterpret_cast<MINMAXINFO*>(bounds)->ptMinTrackSize = POINT{320, 260};
        *result = 0;
        return true;
    };
    ShowWindow(window, SW_RESTORE);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 260);

    constexpr LONG kFar = std::numeric_limits<LONG>::max();
    ShowWindow(window, SW_SHOWMAXIMIZED);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = RECT{kFar - 10, kFar - 10, kFar, kFar};
    ASSERT_TRUE(SetWindowPlacement(window, &placement));
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right, kFar);
    EXPECT_EQ(rect.bottom, kFar);
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 260);
    DestroyWindow(window);
}

}  // namespace
