// The splash screen headless: its window, its place in the work area, the thread messages that
// drive its bar (on the virtual clock, which the splash thread moves on while it waits for its
// timer), and how it ends: in time, given up on, or before its thread has a queue.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ControlBase/SplashScreen.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Win32Test/DebugOutputSink.h"
#include "Win32Test/HeadlessWindow.h"
#include "Win32Test/ProgressBar.h"
#include "Win32Test/SleepClock.h"
#include "Win32Test/Threads.h"
#include "Win32Test/Windowing.h"
#include "gdiplus.h"

namespace {

using Orv::LBitmap;
using Orv::RCPtr;

// The pixel value expected wherever the image shows: alpha FF, then the same red, green and blue
// bytes that Image fills its bitmap with.
constexpr uint32_t kImageBlue = 0xFF2040C0;
// The value the bar's filled part is expected to read as when no bar colour was ever posted.
constexpr uint32_t kDefaultBar = 0xFF06B025;
// A thread message id posted straight to the splash thread, with the colour in lParam; the bar
// colour test expects it to make the bar when there is none yet.
constexpr UINT kSetBarColor = 1033;

// A solid bitmap of the given size; the tests expect the splash window to take exactly this size,
// and its colour is what kImageBlue reads back.
RCPtr<LBitmap> Image(int width, int height)
{
    return LBitmap::CreateFilledBitmap(
        width, height, Orv::ColorT(0x20 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f, 1.0f));
}

// Looks the splash window up by its class; nullptr when none exists, which tests check after Stop
// and after a failed Start.
HWND SplashWindow()
{
    return FindWindowW(u"SplashWnd", nullptr);
}

// The splash window's child: the bar.
HWND BarOf(HWND splash)
{
    RECT placed{};
    GetWindowRect(splash, &placed);
    // The bar lies 4 pixels in from the left, 20 up from the bottom.
    const HWND bar = WindowFromPoint(POINT{placed.left + 6, placed.bottom - 12});
    // With no child at that point the splash window itself is hit, so nullptr here means the bar
    // has not been made yet.
    return bar != splash ? bar : nullptr;
}

// Takes the debug text captured so far, so a second call sees only what was written after the
// first.
std::vector<std::string> DebugTexts()
{
    return Win32Test::TakeDebugOutput();
}

// Holds the splash thread in its wait for the timer once the virtual clock reaches `at`, until
// the test lets it go.
class ClockGate
{
public:
    // The hook runs on whichever thread sleeps on the virtual clock; only a sleep ending at `at`
    // stops, every other value passes straight through.
    explicit ClockGate(uint64_t at) : at_(at)
    {
        Win32Test::UseVirtualSleepClock([this](DWORD, uint64_t after) {
            if (after != at_) {
                return;
            }
            std::unique_lock guard(lock_);
            reached_ = true;
            changed_.notify_all();
            // The wait releases lock_, so WaitReached and Release can run while the splash thread
            // stays frozen here with the clock at `at`.
            changed_.wait(guard, [this] { return released_; });
        });
    }
    // False after 10 real seconds without the clock reaching `at`, so a test fails instead of
    // hanging.
    bool WaitReached()
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [this] { return reached_; });
    }
    // Until this is called the splash thread stays blocked, and TearDown's wait for started
    // threads would fail after 5 s.
    void Release()
    {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    uint64_t at_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

class Splash : public testing::Test
{
protected:
    void SetUp() override
    {
        // Every test starts from a 1024 x 768 screen whose work area is the whole screen.
        Win32Test::UseHeadless();
        Win32Test::ResetWindowing();
        Win32Test::SetScreen(RECT{0, 0, 1024, 768}, RECT{0, 0, 1024, 768});
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        // Drops debug text left from earlier tests, so tests that expect exact text or none see
        // only their own.
        DebugTexts();
    }
    void TearDown() override
    {
        // Checked first so a splash thread left running fails this test; the later resets undo the
        // hooks tests turn on (held threads, timed-out waits, the virtual clock).
        EXPECT_TRUE(Win32Test::WaitForStartedThreads(5000)) << "the splash thread still runs";
        Win32Test::StopMessageLogs();
        Win32Test::HoldNewThreads(false);
        Win32Test::TimeOutNextWaits(0);
        Win32Test::ResetSleepClock();
        Win32Test::ResetWindowing();
        Gdiplus::GdiplusShutdown(token_);
    }

    // The splash thread's id, from its window.
    static DWORD ThreadOf(HWND splash) { return GetWindowThreadProcessId(splash, nullptr); }

    static Win32Test::ProgressBarState BarState(HWND bar)
    {
        Win32Test::ProgressBarState state{};
        // A failed read marks the test failed, and the zeroed state is still returned.
        EXPECT_TRUE(Win32Test::GetProgressBarState(bar, &state));
        return state;
    }

    // How many logged messages went to one window with one message id.
    static int Count(const std::vector<Win32Test::Message>& log, HWND window, UINT message)
    {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const auto& m) {
            return m.window == window && m.message == message;
        }));
    }

    ULONG_PTR token_ = 0;
};

struct PlaceCase
{
    const char* name;
    RECT workArea;
    int width;
    int height;
    // The window's expected top-left corner.
    POINT expected;
};

TEST_F(Splash, TheWindowIsCentredInTheWorkAreaEvenWhenLargerThanIt)
{
    // Centring: (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234; a 2000 wide image gives (1024 -
    // 2000) / 2 = -488; a work area from 40 to 768 and a height of 1000 give 40 + (728 - 1000) / 2
    // = -96; an offset work area gives 100 + 312 = 412 and 50 + 234 = 284.
    const PlaceCase cases[] = {
        {"fits", {0, 0, 1024, 768}, 400, 300, {312, 234}},
        {"wider than the work area: overhangs both sides",
         {0, 0, 1024, 768},
         2000,
         300,
         {-488, 234}},
        {"taller, in a work area below a panel", {0, 40, 1024, 768}, 400, 1000, {312, -96}},
        {"work area off the origin", {100, 50, 1124, 818}, 400, 300, {412, 284}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen is larger than every work area, so only the work area can decide the place.
        Win32Test::SetScreen(RECT{0, 0, 2048, 1536}, c.workArea);
        SplashScreen splash;
        splash.SetImage(Image(c.width, c.height));
        splash.Start();
        const HWND window = SplashWindow();
        ASSERT_NE(window, nullptr);
        RECT placed{};
        ASSERT_TRUE(GetWindowRect(window, &placed));
        EXPECT_EQ(placed.left, c.expected.x);
        EXPECT_EQ(placed.top, c.expected.y);
        EXPECT_EQ(placed.right - placed.left, c.width);
        EXPECT_EQ(placed.bottom - placed.top, c.height);
        splash.Stop();
        EXPECT_FALSE(IsWindow(window));
        // The thread must end before the next case, so the next SplashWindow cannot find this
        // case's window.
        ASSERT_TRUE(Win32Test::WaitForStartedThreads(5000));
    }
    EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(Splash, AnUntitledSplashIsAnUnframedToolWindowShownWithoutTakingTheActivation)
{
    struct TitleCase
    {
        const char16_t* title;
        DWORD exStyle;
    };
    // An empty title makes a tool window; any title makes no extended style, while the plain style
    // is the same for both.
    for (const TitleCase& c : {TitleCase{u"", WS_EX_TOOLWINDOW}, TitleCase{u"Starting", 0u}}) {
        SCOPED_TRACE(Orv::NarrowString(Orv::WideString(c.title)).GetText());
        SplashScreen splash;
        splash.SetImage(Image(200, 100));
        splash.SetTitle(Orv::WideString(c.title));
        splash.Start();
        const HWND window = SplashWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), c.exStyle);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                  WS_POPUP | WS_CLIPCHILDREN | WS_VISIBLE);
        EXPECT_EQ(Win32Test::GetTitle(window), std::u16string(c.title));
        EXPECT_TRUE(IsWindowVisible(window));
        // The splash is shown without becoming the active window.
        EXPECT_NE(GetActiveWindow(), window);
        EXPECT_NE(GetWindowLongPtrW(window, GWLP_USERDATA), 0);
        EXPECT_EQ(GetClassLongPtrW(window, GCL_HCURSOR),
                  reinterpret_cast<ULONG_PTR>(LoadCursorW(nullptr, IDC_APPSTARTING)));
        // The window belongs to a thread of its own, not to the caller of Start.
        EXPECT_NE(ThreadOf(window), GetCurrentThreadId());
        splash.Stop();
        EXPECT_FALSE(IsWindow(window));
    }
}

// With no image no window is made: Start waits at least about 4990 ms of real time, then writes
// one error line.
TEST_F(Splash, StartWithoutAnImageWaitsItsFiveSecondsAndSaysSo)
{
    SplashScreen splash;
    const auto start = std::chrono::steady_clock::now();
    splash.Start();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4990));
    EXPECT_EQ(DebugTexts(), std::vector<std::string>{"Error starting SplashThread\n"});
    EXPECT_EQ(SplashWindow(), nullptr);
    splash.Stop();
}

// Refuses WM_NCCREATE, so every window of a class using it fails to be created.
LRESULT CALLBACK RefusingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return message == WM_NCCREATE ? FALSE : DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(Splash, AWindowThatCannotBeCreatedIsSaidOnTheDebuggerAndStartGoesOn)
{
    // "SplashWnd" taken already by a class whose windows refuse to be made: the splash takes the
    // class as its own and its window fails.
    WNDCLASSW refusing{};
    refusing.lpfnWndProc = &RefusingProcedure;
    refusing.lpszClassName = u"SplashWnd";
    ASSERT_NE(RegisterClassW(&refusing), 0);
    // Makes Start's wait give up at once instead of after its five seconds.
    Win32Test::TimeOutNextWaits(1);
    SplashScreen splash;
    splash.SetImage(Image(200, 100));
    splash.Start();
    ASSERT_TRUE(Win32Test::WaitForStartedThreads(5000));
    std::vector<std::string> texts = DebugTexts();
    // Sorted because the two lines come from two threads in no fixed order.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"Error starting SplashThread\n",
                                               "Unable to create SplashWnd\n"}));
    EXPECT_EQ(SplashWindow(), nullptr);
    splash.Stop();
}

// A second Start returns within a second and leaves the same window on the same thread.
TEST_F(Splash, ASecondStartWhileRunningDoesNothing)
{
    SplashScreen splash;
    splash.SetImage(Image(200, 100));
    splash.Start();
    const HWND window = SplashWindow();
    ASSERT_NE(window, nullptr);
    const DWORD thread = ThreadOf(window);
    const auto start = std::chrono::steady_clock::now();
    splash.Start();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(SplashWindow(), window);
    EXPECT_EQ(ThreadOf(window), thread);
    EXPECT_TRUE(DebugTexts().empty());
    splash.Stop();
    EXPECT_TRUE(Win32Test::WaitForStartedThreads(5000));
}

struct AnimationCase
{
    const char* name;
    int from;
    int to;
    int seconds;
    int ticks;       // PBM_STEPIT sent
    // -1 marks a case whose step is left unchecked.
    int step;        // -1: not set
    int position;    // at the end
    uint64_t clock;  // virtual ms at the end
};

TEST_F(Splash, AnimationsStepEveryQuarterSecondForTheirSeconds)
{
    // Ticks are seconds x 4, one each 250 ms: 8 s gives 32, step 100 / 32 = 3 and 32 x 3 = 96 at
    // 8000 ms; 10 / 32 gives step 0; 1 s downwards gives 4 ticks of -100 / 4 = -25, ending at 0 at
    // 1000 ms; zero or negative seconds set `to` at once, with no tick and the clock unmoved.
    const AnimationCase cases[] = {
        {"0 to 100 over 8 s: step 3, to 96", 0, 100, 8, 32, 3, 96, 8000},
        {"a range below seconds x 4: step 0, never moves", 0, 10, 8, 32, 0, 0, 8000},
        {"downwards", 100, 0, 1, 4, -25, 0, 1000},
        {"no seconds: the end at once", 20, 100, 0, 0, -1, 100, 0},
        {"negative seconds: the end at once", 20, 70, -3, 0, -1, 70, 0},
    };
    for (const AnimationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own virtual clock, so the expected end clock counts from zero.
        Win32Test::UseVirtualSleepClock();
        SplashScreen splash;
        splash.SetImage(Image(200, 100));
        splash.Start();
        const HWND window = SplashWindow();
        ASSERT_NE(window, nullptr);
        // Logging begins after Start, so the log holds only what AnimateProgress caused.
        Win32Test::StartMessageLog(nullptr);
        splash.AnimateProgress(c.from, c.to, c.seconds);
        // The loop goes idle only once the virtual clock has run through every tick of the
        // animation.
        ASSERT_TRUE(Win32Test::WaitForMessageLoopIdle(ThreadOf(window), 10000));
        const HWND bar = BarOf(window);
        ASSERT_NE(bar, nullptr);
        const auto log = Win32Test::TakeMessages(nullptr);
        EXPECT_EQ(Count(log, bar, PBM_STEPIT), c.ticks);
        const Win32Test::ProgressBarState state = BarState(bar);
        EXPECT_EQ(state.position, c.position);
        EXPECT_EQ(state.low, 0);
        EXPECT_EQ(state.high, 100);
        // Only cases that set a step check it.
        if (c.step >= -100 && c.step != -1) {
            EXPECT_EQ(state.step, c.step);
        }
        EXPECT_EQ(Win32Test::VirtualSleepClock(), c.clock);
        splash.Stop();
        Win32Test::StopMessageLogs();
        ASSERT_TRUE(Win32Test::WaitForStartedThreads(5000));
    }
}

TEST_F(Splash, SetProgressDuringAnAnimationStopsIt)
{
    // Holds the splash thread in its wait for the tick due at 2000 ms.
    ClockGate gate(2000);
    SplashScreen splash;
    splash.SetImage(Image(200, 100));
    splash.Start();
    const HWND window = SplashWindow();
    ASSERT_NE(window, nullptr);
    Win32Test::StartMessageLog(nullptr);
    splash.AnimateProgress(0, 100, 8);
    ASSERT_TRUE(gate.WaitReached());
    // Posted while the thread is held, so it is queued ahead of the tick due at 2000 ms.
    splash.SetProgress(100);
    gate.Release();
    ASSERT_TRUE(Win32Test::WaitForMessageLoopIdle(ThreadOf(window), 10000));
    const HWND bar = BarOf(window);
    // Seven ticks (250 to 1750 ms); the one due at 2000 ms comes after the position, which ends
    // the animation first.
    EXPECT_EQ(Count(Win32Test::TakeMessages(nullptr), bar, PBM_STEPIT), 7);
    EXPECT_EQ(BarState(bar).position, 100);
    EXPECT_EQ(Win32Test::VirtualSleepClock(), 2000u);
    splash.Stop();
}

// INT_MAX x 4 ticks does not fit in an int; the expected step of 0 is 100 divided by a tick count
// that large.
TEST_F(Splash, HugeSecondsDoNotOverflowTheTickCount)
{
    Win32Test::UseVirtualSleepClock();
    SplashScreen splash;
    splash.SetImage(Image(200, 100));
    splash.Start();
    const HWND window = SplashWindow();
    ASSERT_NE(window, nullptr);
    splash.AnimateProgress(0, 100, INT_MAX);
    // Ends the endless animation, so the loop can go idle with the bar at 50.
    splash.SetProgress(50);
    ASSERT_TRUE(Win32Test::WaitForMessageLoopIdle(ThreadOf(window), 10000));
    const Win32Test::ProgressBarState state = BarState(BarOf(window));
    EXPECT_EQ(state.position, 50);
    EXPECT_EQ(state.step, 0);
    splash.Stop();
}

TEST_F(Splash, TheBarColourMessageMakesTheBarWhenThereIsNone)
{
    SplashScreen splash;
    splash.SetImage(Image(200, 100));
    splash.Start();
    const HWND window = SplashWindow();
    ASSERT_NE(window, nullptr);
    // Start alone makes no bar.
    EXPECT_EQ(BarOf(window), nullptr);
    // Posted to the thread rather than the window, since the splash thread takes it from its own
    // queue.
    ASSERT_TRUE(PostThreadMessageW(ThreadOf(window), kSetBarColor, 0, RGB(200, 10, 20)));
    ASSERT_TRUE(Win32Test::WaitForMessageLoopIdle(ThreadOf(window), 10000));
    // The colour message alone made the bar, at position 0 in the posted colour.
    const Win32Test::ProgressBarState state = BarState(BarOf(window));
    EXPECT_EQ(state.position, 0);
    EXPECT_EQ(state.barColor, RGB(200, 10, 20));
    splash.Stop();
}

TEST_F(Splash, TheWindowShowsTheImageWithTheBarAtItsFoot)
{
    Win32Test::UseVirtualSleepClock();
    SplashScreen splash;
    splash.SetImage(Image(200, 100));
    splash.Start();
    const HWND window = SplashWindow();
    ASSERT_NE(window, nullptr);
    splash.AnimateProgress(0, 100, 8);
    ASSERT_TRUE(Win32Test::WaitForMessageLoopIdle(ThreadOf(window), 10000));
    // Repainted whole: the image does not cover the bar, which keeps what it drew.
    InvalidateRect(window, nullptr, FALSE);
    ASSERT_TRUE(Win32Test::WaitForMessageLoopIdle(ThreadOf(window), 10000));
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 0, 0), kImageBlue);
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 199, 99), kImageBlue);
    // Just left of the bar, still image.
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 3, 85), kImageBlue);
    // The bar: 4 in, 20 up, 192 x 16, at 96 of 100 inside its edge of one pixel.
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 4, 80), 0xFFBCBCBCu);
    // The fill starts one pixel inside the border.
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 5, 81), kDefaultBar);
    // 190 x 96 / 100: 182 pixels filled.
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 5 + 181, 90), kDefaultBar);
    // The first unfilled pixel shows the bar's background.
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 5 + 182, 90), 0xFFE6E6E6u);
    // The bar ends at row 96 (80 + 16), so this row is image again.
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 100, 96), kImageBlue);
    splash.Stop();
}

// A null image is skipped; of the two real images only the first, 300 x 120, sizes the window.
TEST_F(Splash, ANullImageIsIgnoredAndOnlyTheFirstImageCounts)
{
    SplashScreen splash;
    splash.SetImage(RCPtr<LBitmap>());
    splash.SetImage(Image(300, 120));
    splash.SetImage(Image(50, 50));
    splash.Start();
    const HWND window = SplashWindow();
    ASSERT_NE(window, nullptr);
    RECT placed{};
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.right - placed.left, 300);
    EXPECT_EQ(placed.bottom - placed.top, 120);
    splash.Stop();
    EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(Splash, StopWithoutStartOnlyDropsTheImageAndTheTitle)
{
    SplashScreen splash;
    splash.SetImage(Image(300, 120));
    splash.SetTitle(Orv::WideString(u"Titled"));
    const auto start = std::chrono::steady_clock::now();
    splash.Stop();
    // Stop without Start returns at once, with nothing to wait for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(SplashWindow(), nullptr);
    // With no wait this holds only if no thread is running, and none was started.
    EXPECT_TRUE(Win32Test::WaitForStartedThreads(0)) << "no thread was started";
    // The image went: another is taken; the title went: the window is an untitled tool window.
    splash.SetImage(Image(50, 40));
    splash.Start();
    const HWND window = SplashWindow();
    ASSERT_NE(window, nullptr);
    RECT placed{};
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.right - placed.left, 50);
    EXPECT_EQ(Win32Test::GetTitle(window), u"");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), WS_EX_TOOLWINDOW);
    splash.Stop();
    EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(Splash, AThreadThatOutlivesStopAndItsObjectEndsCleanly)
{
    // Holds the splash thread at its first tick, 250 ms.
    ClockGate gate(250);
    auto* splash = new SplashScreen();
    splash->SetImage(Image(200, 100));
    splash->Start();
    const HWND window = SplashWindow();
    ASSERT_NE(window, nullptr);
    const DWORD thread = ThreadOf(window);
    splash->AnimateProgress(0, 100, 8);
    ASSERT_TRUE(gate.WaitReached());
    const HWND bar = BarOf(window);
    ASSERT_NE(bar, nullptr);
    // Queued ahead of the quit: the thread handles them after Stop gave up and the object went.
    splash->SetProgress(40);
    splash->AnimateProgress(10, 90, 2);
    const auto start = std::chrono::steady_clock::now();
    splash->Stop();
    // Stop waits about a second for the held thread, then gives up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
    delete splash;
    // The held thread has not yet reached the quit, so its window lives on past the object.
    EXPECT_TRUE(IsWindow(window)) << "the held thread still has its window";
    // Logging starts here, so it records only what the thread does once released.
    Win32Test::StartMessageLog(nullptr);
    gate.Release();
    ASSERT_TRUE(Win32Test::WaitForStartedThreads(5000));
    // Released, the thread handles the queued messages and the quit, and its window is destroyed.
    EXPECT_FALSE(IsWindow(window));
    const auto log = Win32Test::TakeMessages(nullptr);
    // It did use what it shares: the bar took the position and the new animation's start.
    const auto positions = std::count_if(log.begin(), log.end(), [&](const auto& m) {
        return m.window == bar && m.message == PBM_SETPOS && (m.wParam == 40 || m.wParam == 10);
    });
    EXPECT_EQ(positions, 2);
    SetLastError(0);
    // The thread has ended, so a message can no longer be posted to its id.
    EXPECT_FALSE(PostThreadMessageW(thread, WM_USER, 0, 0));
}

TEST_F(Splash, AStopBeforeTheThreadHasAQueueIsKeptAndTheSplashNeverShows)
{
    // The new splash thread is kept from running, so it has no queue while Start and Stop post to
    // it.
    Win32Test::HoldNewThreads(true);
    // Start's wait and Stop's wait give up at once, as after their time.
    Win32Test::TimeOutNextWaits(2);
    Win32Test::StartMessageLog(nullptr);
    SplashScreen splash;
    splash.SetImage(Image(200, 100));
    splash.Start();
    // Start's wait gave up, so it writes its error line at once.
    EXPECT_EQ(DebugTexts(), std::vector<std::string>{"Error starting SplashThread\n"});
    splash.Stop();
    // Once let go, the thread must still find the quit from Stop and end without showing its
    // window.
    Win32Test::HoldNewThreads(false);
    const bool ended = Win32Test::WaitForStartedThreads(3000);
    EXPECT_TRUE(ended) << "the quit was lost: the splash thread runs on";
    const auto log = Win32Test::TakeMessages(nullptr);
    // The window must never have been shown.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const auto& m) { return m.message == WM_SHOWWINDOW; }),
              0);
    // Only when the thread did not end is it ended here, so the next test does not find it.
    if (!ended) {
        // Let a thread that lost its quit go, so the next test starts clean.
        if (const HWND window = SplashWindow()) {
            PostThreadMessageW(ThreadOf(window), WM_QUIT, 0, 0);
        }
    }
}

}  // namespace
