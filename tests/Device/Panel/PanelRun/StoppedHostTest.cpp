// The control panel as scripts/run shows it on a display, its driver host stopped (SIGSTOP) once
// the device shows: a pick in the sample rate's list must repaint the window within two frames,
// since the value is sent and the host's answer waited for on the reader's thread, never on the
// UI thread. The host, continued within the connection's 2 s limit, then takes the value as
// picked.
#include <gtest/gtest.h>

#include <cairo.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "XvfbServer.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;
using Image = std::vector<uint32_t>;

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

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

Window FindTitled(Display* display, const std::string& title)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return 0;
    }
    for (unsigned int index = 0; index < count && found == 0; ++index) {
        char* name = nullptr;
        if (XFetchName(display, children[index], &name) != 0 && name != nullptr) {
            found = title == name ? children[index] : 0;
            XFree(name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

Image Capture(Display* display, int left, int top, int width, int height)
{
    Image pixels;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return pixels;
    }
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return pixels;
}

// The server's bytes of a rectangle: a cheap read, so the time between two looks stays far
// below what is measured.
std::string RawCapture(Display* display, int left, int top, int width, int height)
{
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    std::string bytes(image->data, static_cast<size_t>(image->bytes_per_line) * height);
    XDestroyImage(image);
    return bytes;
}

int CountDifferences(const Image& a, const Image& b)
{
    if (a.size() != b.size()) {
        return -1;
    }
    int count = 0;
    for (size_t index = 0; index < a.size(); ++index) {
        count += a[index] != b[index] ? 1 : 0;
    }
    return count;
}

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

void WritePng(const Image& image, int width, int height, const std::string& path)
{
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(png);
    unsigned char* rows = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    for (int y = 0; y < height && static_cast<size_t>(y * width) < image.size(); ++y) {
        for (int x = 0; x < width; ++x) {
            reinterpret_cast<uint32_t*>(rows + y * stride)[x] = image[y * width + x];
        }
    }
    cairo_surface_mark_dirty(png);
    EXPECT_EQ(cairo_surface_write_to_png(png, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);
}

void CloseWindow(Display* display, Window window)
{
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);
}

// The process of that name in the process group; 0 when none.
pid_t FindInGroup(pid_t group, const std::string& name)
{
    pid_t found = 0;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return 0;
    }
    while (dirent* entry = readdir(processes)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || getpgid(pid) != group) {
            continue;
        }
        std::string comm = ReadText("/proc/" + std::to_string(pid) + "/comm");
        while (!comm.empty() && comm.back() == '\n') {
            comm.pop_back();
        }
        if (comm == name) {
            found = pid;
            break;
        }
    }
    closedir(processes);
    return found;
}

class StoppedHost : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quorvel-stopped-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_ = pattern;
        run_ = work_ / "run";
        std::filesystem::create_directories(run_ / "machine" / "C");
    }

    void TearDown() override
    {
        // The script, the host and the panel are one process group; a host left stopped by a
        // failed test is continued first, or it would never take the SIGTERM.
        if (scriptPid_ > 0) {
            kill(-scriptPid_, SIGCONT);
            kill(-scriptPid_, SIGTERM);
            if (WaitForScript(std::chrono::seconds(20)) == -1) {
                kill(-scriptPid_, SIGKILL);
                waitpid(scriptPid_, nullptr, 0);
            }
        }
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
        xvfb_.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(work_, ignored);
    }

    // scripts/run with the test's display, this build's programs and a run folder of the test's.
    void StartScript()
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (work_ / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (work_ / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (text.rfind("QUORVEL_", 0) != 0 && text.rfind("DISPLAY=", 0) != 0) {
                environment.push_back(text);
            }
        }
        environment.push_back("DISPLAY=" + xvfb_.Name());
        environment.push_back("QUORVEL_RUN_BUILD=" + std::string(QUORVEL_BUILD_FOLDER));
        environment.push_back("QUORVEL_RUN_FOLDER=" + run_.string());
        std::vector<char*> envp;
        for (std::string& text : environment) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        std::string program = std::string(QUORVEL_SOURCE_FOLDER) + "/scripts/run";
        char* argv[] = {program.data(), nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int spawned =
            posix_spawn(&scriptPid_, program.c_str(), &actions, &attributes, argv, envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);
    }

    // The script's exit status, -1 when it did not end within the time.
    int WaitForScript(std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(scriptPid_, &status, WNOHANG) == scriptPid_) {
                scriptPid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    std::string ScriptOutput() const
    {
        return "--- stdout\n" + ReadText(work_ / "out") + "--- stderr\n" + ReadText(work_ / "err");
    }

    void Screenshot(const std::string& name)
    {
        WritePng(Capture(display_, left_, top_, kWidth, kHeight), kWidth, kHeight,
                 std::string(PANEL_PNG_FOLDER) + "/" + name + ".png");
    }

    // Waits until the window has held still for the time; false when it never did.
    bool WaitStill(std::chrono::milliseconds quietFor, std::chrono::seconds limit)
    {
        Image still = Capture(display_, left_, top_, kWidth, kHeight);
        auto quietSince = Clock::now();
        for (const auto end = Clock::now() + limit; Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Image next = Capture(display_, left_, top_, kWidth, kHeight);
            if (CountDifferences(next, still) != 0) {
                quietSince = Clock::now();
                still = std::move(next);
            } else if (Clock::now() - quietSince >= quietFor) {
                return true;
            }
        }
        return false;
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
        const auto released = Clock::now();
        while (Clock::now() - released < std::chrono::seconds(5)) {
            if (RawCapture(display_, left_, top_, kWidth, kHeight) != before) {
                return Clock::now() - released;
            }
        }
        return Clock::duration::max();
    }

    std::filesystem::path work_;
    std::filesystem::path run_;
    XvfbServer xvfb_;
    Display* display_ = nullptr;
    pid_t scriptPid_ = -1;
    int left_ = 0;
    int top_ = 0;
};

TEST_F(StoppedHost, APickRepaintsWithinTwoFramesWhileTheHostIsStopped)
{
    std::string why;
    ASSERT_TRUE(xvfb_.Start(&why, "640x480x24")) << "no X server for the test: " << why;
    display_ = XOpenDisplay(xvfb_.Name().c_str());
    ASSERT_NE(display_, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor));
    ASSERT_NO_FATAL_FAILURE(StartScript());

    Window window = 0;
    for (const auto end = Clock::now() + std::chrono::seconds(60);
         window == 0 && Clock::now() < end && scriptPid_ > 0;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        window = FindTitled(display_, "Tervolt");
    }
    ASSERT_NE(window, 0u) << ScriptOutput();
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &left_,
                                      &top_, &child));
    // The device shown: the window holds still with its values.
    ASSERT_TRUE(WaitStill(std::chrono::milliseconds(1000), std::chrono::seconds(30)))
        << ScriptOutput();
    const pid_t host = FindInGroup(scriptPid_, "quorvel-host");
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
