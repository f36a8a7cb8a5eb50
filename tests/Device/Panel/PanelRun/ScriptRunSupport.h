#pragma once
// What the tests of the panel on an X server of their own share: reads of the screen, the window
// found by its title and closed as a window manager closes it, and a fixture that starts
// scripts/run in a process group of its own with the test's display, this build's programs and a
// run folder of the test's.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "XvfbServer.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>

namespace ScriptRun {

using Clock = std::chrono::steady_clock;
using Image = std::vector<uint32_t>;

std::string ReadText(const std::filesystem::path& path);
double Milliseconds(Clock::duration duration);

// The top-level window of that title; 0 when none.
Window FindTitled(Display* display, const std::string& title);
// Asks the window to close, as a window manager's close box does.
void CloseWindow(Display* display, Window window);

// The screen's pixels of a rectangle of the root window.
Image Capture(Display* display, int left, int top, int width, int height);
// The server's bytes of a rectangle of the root window: a cheap read, so the time between two
// looks stays far below what is measured.
std::string RawCapture(Display* display, int left, int top, int width, int height);
// -1 when the sizes differ.
int CountDifferences(const Image& a, const Image& b);
// The time from `since` until the rectangle's bytes differ from `before`; the duration's max when
// they did not within the limit or `before` is empty (not read).
Clock::duration UntilChanged(Display* display, int left, int top, int width, int height,
                             const std::string& before, Clock::time_point since,
                             Clock::duration limit);
// Waits until the rectangle has held still for the time; false when it never did or could not
// be read.
bool WaitStill(Display* display, int left, int top, int width, int height,
               std::chrono::milliseconds quietFor, std::chrono::seconds limit);
void WritePng(const Image& image, int width, int height, const std::string& path);

// The script, the driver host and the panel are one process group, stopped as one at the end.
class ScriptRunTest : public testing::Test
{
protected:
    // A work folder /tmp/quorvel-<name>-XXXXXX holding the run folder and its machine's drive C.
    void MakeFolders(const std::string& name);
    // The script stopped, the display closed, the X server stopped and the work folder removed.
    void TearDown() override;
    // The test's X server of 640x480x24, with XTest.
    void OpenDisplay();

    void StartScript(const std::string& sourceFolder, const std::string& buildFolder);
    // The script's exit status, -1 when it did not end within the time.
    int WaitForScript(std::chrono::seconds limit);
    // A host left stopped by a failed test is continued first, or it would never take the
    // SIGTERM.
    void StopScript();
    std::string ScriptOutput() const;
    // The window of that title once the panel shows it; 0 when it did not within the limit or
    // the script ended.
    Window WaitForWindow(const std::string& title, std::chrono::seconds limit);
    // The process of that name in the script's process group; 0 when none.
    pid_t FindInScriptGroup(const std::string& name) const;

    std::filesystem::path work_;
    std::filesystem::path run_;
    XvfbServer xvfb_;
    Display* display_ = nullptr;
    pid_t scriptPid_ = -1;
    Clock::time_point scriptStarted_;
};

}  // namespace ScriptRun
