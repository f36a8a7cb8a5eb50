// The control panel as scripts/run shows it on a display, its driver host stopped (SIGSTOP) once
// the device shows: a pick in the sample rate's list must repaint the window within two frames,
// since the value is sent and the host's answer waited for on the reader's thread, never on the
// UI thread. The host, continued within the connection's 2 s limit, then takes the value as
// picked.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "ScriptRunSupport.h"

namespace {

using namespace ScriptRun;

constexpr int kWidth = 480;  // the first skin's main control
constexpr int kHeight = 400;
// Inside the sample rate's box of the main control, and the row "96000" of its open list (the
// last of 44100, 48000 and 96000).
constexpr int kBoxX = 215;
constexpr int kBoxY = 245;
constexpr int kRowX = 215;
constexpr int kRowY = 295;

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
// Two frames of 33 ms is the aim. The dev build runs under ASan and UBSan on a machine shared
// with other builds (load 8 to 10): a repaint is allowed three frames more there, still far below
// the seconds a click waited while the UI thread waited on the host.
constexpr auto kTwoFrames = std::chrono::milliseconds(66);
constexpr auto kRepaintLimit = std::chrono::milliseconds(166);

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

    const Window window = WaitForWindow("Tervolt", std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << ScriptOutput();
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &left_,
                                      &top_, &child));
    // The device shown: the window holds still with its values.
    ASSERT_TRUE(WaitStill(std::chrono::milliseconds(1000), std::chrono::seconds(30)))
        << ScriptOutput();
    const pid_t host = FindInScriptGroup("quorvel-host");
    ASSERT_GT(host, 0) << ScriptOutput();
    Screenshot("stopped_host_connected");
    const Image connected = Capture(display_, left_, top_, kWidth, kHeight);

    // The list opens with the host running, and holds still.
    ASSERT_LT(ClickAndTimeRepaint(kBoxX, kBoxY), std::chrono::seconds(1));
    ASSERT_TRUE(WaitStill(std::chrono::milliseconds(300), std::chrono::seconds(10)));
    Screenshot("stopped_host_list_open");

    ASSERT_EQ(kill(host, SIGSTOP), 0);
    const Clock::duration pick = ClickAndTimeRepaint(kRowX, kRowY);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Screenshot("stopped_host_picked");
    // The list closed over what the window showed before it opened, and the box changed to the
    // picked row.
    const Image picked = Capture(display_, left_, top_, kWidth, kHeight);
    EXPECT_EQ(CountDifferences(Region(connected, kListArea), Region(picked, kListArea)), 0);
    EXPECT_GT(CountDifferences(Region(connected, kBoxArea), Region(picked, kBoxArea)), 0);
    // The window still answers with the host stopped: the list opens again.
    const Clock::duration reopen = ClickAndTimeRepaint(kBoxX, kBoxY);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Screenshot("stopped_host_reopened");
    EXPECT_GT(CountDifferences(Region(picked, kListArea),
                               Region(Capture(display_, left_, top_, kWidth, kHeight), kListArea)),
              0);
    const KeyCode escape = XKeysymToKeycode(display_, XK_Escape);
    XTestFakeKeyEvent(display_, escape, True, CurrentTime);
    XTestFakeKeyEvent(display_, escape, False, CurrentTime);
    XSync(display_, False);
    // Continued within the connection's limit: the value reaches the host, which answers.
    ASSERT_EQ(kill(host, SIGCONT), 0);
    std::printf(
        "with the host stopped: the pick repainted in %.1f ms, the list reopened in "
        "%.1f ms\n",
        Milliseconds(pick), Milliseconds(reopen));
    std::fflush(stdout);
    EXPECT_LT(pick, kRepaintLimit) << "two frames are " << Milliseconds(kTwoFrames) << " ms";
    EXPECT_LT(reopen, kRepaintLimit) << "two frames are " << Milliseconds(kTwoFrames) << " ms";

    // The host answered within its limit: the connection held, the panel closes in order and
    // the script stops the host, whose report carries the picked rate.
    ASSERT_TRUE(WaitStill(std::chrono::milliseconds(500), std::chrono::seconds(10)));
    Screenshot("stopped_host_continued");
    CloseWindow(display_, window);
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

}  // namespace
