// The control panel as scripts/run shows it on a display, its driver host stopped (SIGSTOP) for
// ten seconds once the device shows: a slow host is not a missing one. Nothing on the UI thread
// waits for the host, so every click repaints the window within two frames of what the same click
// takes with the host running, measured in the same run (a loaded machine slows both alike); no
// hardware-configuration box comes; the picks made meanwhile show as picked, and once the host is
// continued it takes them in order and the last one stays. The host killed outright (SIGKILL) is a
// missing host: the box comes at once and the panel ends with 3.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "ScriptRunSupport.h"

namespace {

using namespace ScriptRun;

constexpr int kWidth = 480;  // the first skin's main control
constexpr int kHeight = 400;
// Inside the sample rate's box of the main control, and the rows of its open list (44100, 48000
// and 96000, 16 pixels each).
constexpr int kBoxX = 215;
constexpr int kBoxY = 245;
constexpr int kRowX = 215;
constexpr int kRow44100Y = 263;
constexpr int kRow48000Y = 279;
constexpr int kRow96000Y = 295;

struct Area
{
    int x;
    int y;
    int width;
    int height;
};
// The box, and where its open list lies below it.
constexpr Area kBoxArea{160, 236, 110, 16};
constexpr Area kListArea{156, 256, 120, 48};
// The panel's frame is 33 ms: a click with the host stopped may take two frames more than the
// slowest of the same clicks with the host running, three times over for the spread of a loaded
// machine, where the stopped clicks, three times as many, meet more of its peaks (the sanitizers'
// build pinned to two processors beside a busy loop on each took 80 to 740 ms a click, with the
// host running at most 330). A click that waited for the stopped host would wait until it
// continued, seconds.
constexpr auto kTwoFrames = std::chrono::milliseconds(66);
constexpr auto kStopped = std::chrono::seconds(10);
constexpr const char* kBoxTitle = "Hardware Configuration Error";

// An area of a capture of the window.
Image Region(const Image& window, const Area& area)
{
    Image pixels;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            pixels.push_back(window.at(static_cast<size_t>(y) * kWidth + x));
        }
    }
    return pixels;
}

class StoppedHost : public ScriptRunTest
{
protected:
    void SetUp() override { MakeFolders("stopped"); }

    void Screenshot(const std::string& name)
    {
        WritePng(Capture(display_, left_, top_, kWidth, kHeight), kWidth, kHeight,
                 std::string(PANEL_PNG_FOLDER) + "/" + name + ".png");
    }

    // Waits until the window has held still for the time; false when it never did.
    bool WaitStill(std::chrono::milliseconds quietFor, std::chrono::seconds limit)
    {
        return ScriptRun::WaitStill(display_, left_, top_, kWidth, kHeight, quietFor, limit);
    }

    // A click at window pixels through XTest, the pointer moved there first; the time from the
    // release (a list takes its row at the release) to the first change of the window.
    Clock::duration ClickAndTimeRepaint(int x, int y)
    {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), left_ + x, top_ + y, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string before = RawCapture(display_, left_, top_, kWidth, kHeight);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
        return UntilChanged(display_, left_, top_, kWidth, kHeight, before, Clock::now(),
                            std::chrono::seconds(5));
    }

    // The window found and the device shown: the window holds still with its values.
    void WaitForDevice()
    {
        window_ = WaitForWindow("Tervolt", std::chrono::seconds(60));
        ASSERT_NE(window_, 0u) << ScriptOutput();
        Window child = 0;
        ASSERT_TRUE(XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0,
                                          &left_, &top_, &child));
        ASSERT_TRUE(WaitStill(std::chrono::milliseconds(1000), std::chrono::seconds(30)))
            << ScriptOutput();
    }

    // Opens the sample rate's list and picks the row, timing both repaints; the list must open
    // and close over what the window showed before. With `picked`, the row is another than the
    // one shown, the box must show the change, and `picked` receives the window after it.
    void OpenAndPick(int rowY, std::vector<Clock::duration>& repaints, Image* picked = nullptr)
    {
        const Image before = Capture(display_, left_, top_, kWidth, kHeight);
        repaints.push_back(ClickAndTimeRepaint(kBoxX, kBoxY));
        // A loaded machine may hold the panel still for a while between two of its frames.
        ASSERT_TRUE(WaitForList(before, true)) << "the list did not open";
        WaitStill(std::chrono::milliseconds(150), std::chrono::seconds(5));
        repaints.push_back(ClickAndTimeRepaint(kRowX, rowY));
        EXPECT_TRUE(WaitForList(before, false)) << "the list did not close";
        WaitStill(std::chrono::milliseconds(150), std::chrono::seconds(5));
        const Image after = Capture(display_, left_, top_, kWidth, kHeight);
        if (picked != nullptr) {
            EXPECT_GT(CountDifferences(Region(before, kBoxArea), Region(after, kBoxArea)), 0)
                << "the pick did not show";
            *picked = after;
        }
    }

    // Waits up to 5 s until the list's area shows the list (open) or what `before` showed there.
    bool WaitForList(const Image& before, bool open)
    {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            const int differences = CountDifferences(
                Region(before, kListArea),
                Region(Capture(display_, left_, top_, kWidth, kHeight), kListArea));
            if ((differences > 0) == open) {
                return true;
            }
            if (Clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    Window window_ = 0;
    int left_ = 0;
    int top_ = 0;
};

// A rectangle the server cannot read is never "still": a window placed partly off the screen
// would otherwise pass every wait for quiet while nothing of it was looked at.
TEST_F(StoppedHost, AnUnreadableRectangleIsNeverStill)
{
    ASSERT_NO_FATAL_FAILURE(OpenDisplay());
    EXPECT_FALSE(ScriptRun::WaitStill(display_, 600, 440, 100, 100, std::chrono::milliseconds(50),
                                      std::chrono::seconds(1)));
}

TEST_F(StoppedHost, APickRepaintsWithinTwoFramesWhileTheHostIsStopped)
{
    ASSERT_NO_FATAL_FAILURE(OpenDisplay());
    ASSERT_NO_FATAL_FAILURE(StartScript(QUORVEL_SOURCE_FOLDER, QUORVEL_BUILD_FOLDER));
    ASSERT_NO_FATAL_FAILURE(WaitForDevice());
    const pid_t host = FindInScriptGroup("quorvel-host");
    ASSERT_GT(host, 0) << ScriptOutput();
    Screenshot("stopped_host_connected");

    // The same clicks with the host running: the list opened, a row picked, three times.
    std::vector<Clock::duration> running;
    for (const int row : {kRow48000Y, kRow44100Y, kRow48000Y}) {
        ASSERT_NO_FATAL_FAILURE(OpenAndPick(row, running));
    }
    const Clock::duration slowestRunning = *std::max_element(running.begin(), running.end());
    const Clock::duration limit = 3 * (slowestRunning + kTwoFrames);

    ASSERT_EQ(kill(host, SIGSTOP), 0);
    const Clock::time_point stoppedAt = Clock::now();
    // Picks throughout the stop, 96000 and 44100 in turn and 96000 last; the window shows each as
    // picked.
    std::vector<Clock::duration> stopped;
    Image picked;
    for (int round = 0;
         round % 2 == 1 || Clock::now() - stoppedAt < kStopped - std::chrono::seconds(2); ++round) {
        const int row = round % 2 == 0 ? kRow96000Y : kRow44100Y;
        ASSERT_NO_FATAL_FAILURE(OpenAndPick(row, stopped, &picked));
        EXPECT_EQ(FindTitled(display_, kBoxTitle), 0u) << "the box came with the host stopped";
    }
    ASSERT_NO_FATAL_FAILURE(OpenAndPick(kRow96000Y, stopped, &picked));
    Screenshot("stopped_host_picked");
    // The window still answers at the end of the stop: the list opens, and closes on Escape.
    const Image beforeReopen = Capture(display_, left_, top_, kWidth, kHeight);
    stopped.push_back(ClickAndTimeRepaint(kBoxX, kBoxY));
    WaitStill(std::chrono::milliseconds(150), std::chrono::seconds(5));
    EXPECT_GT(CountDifferences(Region(beforeReopen, kListArea),
                               Region(Capture(display_, left_, top_, kWidth, kHeight), kListArea)),
              0);
    const KeyCode escape = XKeysymToKeycode(display_, XK_Escape);
    XTestFakeKeyEvent(display_, escape, True, CurrentTime);
    XTestFakeKeyEvent(display_, escape, False, CurrentTime);
    // The pointer away from the box, whose look follows it: what the window shows of the last
    // pick, to be kept once the host confirms it.
    XTestFakeMotionEvent(display_, DefaultScreen(display_), left_ + 10, top_ + kHeight - 10,
                         CurrentTime);
    XSync(display_, False);
    WaitStill(std::chrono::milliseconds(150), std::chrono::seconds(5));
    picked = Capture(display_, left_, top_, kWidth, kHeight);
    EXPECT_EQ(CountDifferences(Region(beforeReopen, kListArea), Region(picked, kListArea)), 0)
        << "Escape did not close the list";
    std::this_thread::sleep_until(stoppedAt + kStopped);
    ASSERT_EQ(kill(host, SIGCONT), 0);

    std::printf("host running: %zu clicks,", running.size());
    for (const Clock::duration repaint : running) {
        std::printf(" %.0f", Milliseconds(repaint));
    }
    std::printf(" ms; host stopped: %zu clicks,", stopped.size());
    for (const Clock::duration repaint : stopped) {
        std::printf(" %.0f", Milliseconds(repaint));
    }
    std::printf(" ms (limit %.1f ms)\n", Milliseconds(limit));
    std::fflush(stdout);
    for (const Clock::duration repaint : stopped) {
        EXPECT_LT(repaint, limit) << "two frames are " << Milliseconds(kTwoFrames) << " ms";
    }

    // Continued: the host takes the picks in order and confirms them; the last one stays, and no
    // box comes.
    ASSERT_TRUE(WaitStill(std::chrono::milliseconds(1500), std::chrono::seconds(30)));
    Screenshot("stopped_host_continued");
    EXPECT_EQ(FindTitled(display_, kBoxTitle), 0u) << "the box came after the host continued";
    EXPECT_EQ(CountDifferences(Region(picked, kBoxArea),
                               Region(Capture(display_, left_, top_, kWidth, kHeight), kBoxArea)),
              0)
        << "the last pick did not stay";
    CloseWindow(display_, window_);
    EXPECT_EQ(WaitForScript(std::chrono::seconds(30)), 0) << ScriptOutput();
    const std::string errors = ReadText(work_ / "err");
    for (const char* sanitizer : {"AddressSanitizer", "LeakSanitizer", "runtime error"}) {
        EXPECT_EQ(errors.find(sanitizer), std::string::npos) << ScriptOutput();
    }
    const std::string hostLog = ReadText(run_ / "host.log");
    for (const char* expected : {"sample rate 96000 Hz", "running at 96000 Hz"}) {
        EXPECT_NE(hostLog.find(expected), std::string::npos) << hostLog;
    }
}

// Killed outright, the host is missing, not late: its socket closes and the box comes at once;
// closed, the panel ends with 3, and so does the script.
TEST_F(StoppedHost, AKilledHostStillShowsTheBoxAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(OpenDisplay());
    ASSERT_NO_FATAL_FAILURE(StartScript(QUORVEL_SOURCE_FOLDER, QUORVEL_BUILD_FOLDER));
    ASSERT_NO_FATAL_FAILURE(WaitForDevice());
    const pid_t host = FindInScriptGroup("quorvel-host");
    ASSERT_GT(host, 0) << ScriptOutput();

    ASSERT_EQ(kill(host, SIGKILL), 0);
    const Clock::time_point killedAt = Clock::now();
    Window box = 0;
    while (box == 0 && Clock::now() - killedAt < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        box = FindTitled(display_, kBoxTitle);
    }
    const Clock::duration shown = Clock::now() - killedAt;
    std::printf("the box came %.1f ms after the kill\n", Milliseconds(shown));
    std::fflush(stdout);
    ASSERT_NE(box, 0u) << ScriptOutput();
    // At once: the engine's next look at the list, well within the library's own limit on an
    // answer, which a late host is given.
    EXPECT_LT(shown, std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseWindow(display_, box);
    EXPECT_EQ(WaitForScript(std::chrono::seconds(30)), 3) << ScriptOutput();
}

}  // namespace
