/*
 * Helpers for tests that run the panel on an X server of their own. The free functions read the
 * root window's pixels, compare and save them, find a top-level window by title and ask it to
 * close. The ScriptRunTest methods share `work_`, `run_`, `display_` and `scriptPid_`: MakeFolders
 * and OpenDisplay prepare the folders and the display, StartScript spawns scripts/run as leader of
 * a new process group, and WaitForScript, StopScript and FindInScriptGroup all act through that
 * group's id. TearDown stops the script before it closes the display and removes the work folder.
 */
#include "ScriptRunSupport.h"

#include <cairo.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace ScriptRun {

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
    // XQueryTree lists only the root's direct children, so a window reparented under a frame is
    // not found. A zero return means the query failed and `children` was left unset.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return 0;
    }
    for (unsigned int index = 0; index < count && found == 0; ++index) {
        char* name = nullptr;
        // Windows without a WM_NAME are skipped, and the loop ends at the first exact match.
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

void CloseWindow(Display* display, Window window)
{
    XEvent close{};
    // This is the ICCCM WM_PROTOCOLS message with WM_DELETE_WINDOW and a timestamp, so the panel
    // handles it as its own close request.
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    // The flush sends the request now, because the caller goes straight on to wait for the window
    // or the process.
    XFlush(display);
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
            // The mask keeps the 24 RGB bits, so padding in the top byte never counts as a
            // difference.
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return pixels;
}

std::string RawCapture(Display* display, int left, int top, int width, int height)
{
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    // The copy is bytes_per_line times height and includes any row padding. Two captures of one
    // rectangle therefore compare byte for byte as strings.
    std::string bytes(image->data, static_cast<size_t>(image->bytes_per_line) * height);
    XDestroyImage(image);
    return bytes;
}

int CountDifferences(const Image& a, const Image& b)
{
    // A capture the server refused is empty, so comparing it with a full one gives -1 rather than
    // 0.
    if (a.size() != b.size()) {
        return -1;
    }
    int count = 0;
    for (size_t index = 0; index < a.size(); ++index) {
        count += a[index] != b[index] ? 1 : 0;
    }
    return count;
}

Clock::duration UntilChanged(Display* display, int left, int top, int width, int height,
                             const std::string& before, Clock::time_point since,
                             Clock::duration limit)
{
    // Nothing read before: a capture that comes back would pass for a repaint.
    while (!before.empty() && Clock::now() - since < limit) {
        // The loop polls without sleeping, so a repaint is timed to within one capture.
        if (RawCapture(display, left, top, width, height) != before) {
            return Clock::now() - since;
        }
    }
    // Callers compare the result with a limit, and max fails any such bound.
    return Clock::duration::max();
}

bool WaitStill(Display* display, int left, int top, int width, int height,
               std::chrono::milliseconds quietFor, std::chrono::seconds limit)
{
    // An empty capture is a read the server refused: two of them are equal, not still.
    Image still = Capture(display, left, top, width, height);
    auto quietSince = Clock::now();
    for (const auto end = Clock::now() + limit; !still.empty() && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Image next = Capture(display, left, top, width, height);
        if (next.empty()) {
            return false;
        }
        // Each change restarts the quiet period. With `quietFor` at 300 ms and captures about 20
        // ms apart, the rectangle must stay unchanged for roughly 15 consecutive looks.
        if (CountDifferences(next, still) != 0) {
            quietSince = Clock::now();
            still = std::move(next);
        } else if (Clock::now() - quietSince >= quietFor) {
            return true;
        }
    }
    return false;
}

void WritePng(const Image& image, int width, int height, const std::string& path)
{
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // The surface is flushed before its data is written directly and marked dirty afterwards, as
    // cairo requires for direct access.
    cairo_surface_flush(png);
    unsigned char* rows = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    // Rows stop where the image runs out, so a short or empty image leaves the remaining rows as
    // created.
    for (int y = 0; y < height && static_cast<size_t>(y * width) < image.size(); ++y) {
        for (int x = 0; x < width; ++x) {
            reinterpret_cast<uint32_t*>(rows + y * stride)[x] = image[y * width + x];
        }
    }
    cairo_surface_mark_dirty(png);
    // Because EXPECT_EQ is used, a failed write is recorded against the calling test but does not
    // end it.
    EXPECT_EQ(cairo_surface_write_to_png(png, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);
}

void ScriptRunTest::MakeFolders(const std::string& name)
{
    std::string pattern = "/tmp/quorvel-" + name + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in `pattern` in place, so `work_` receives the folder's real
    // name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    work_ = pattern;
    run_ = work_ / "run";
    std::filesystem::create_directories(run_ / "machine" / "C");
}

void ScriptRunTest::TearDown()
{
    StopScript();
    if (display_ != nullptr) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    xvfb_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(work_, ignored);
}

void ScriptRunTest::OpenDisplay()
{
    std::string why;
    ASSERT_TRUE(xvfb_.Start(&why, "640x480x24")) << "no X server for the test: " << why;
    display_ = XOpenDisplay(xvfb_.Name().c_str());
    ASSERT_NE(display_, nullptr);
    // X errors are ignored, so a request on a window that has already gone does not end the test
    // process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // The tests send their clicks and keys through XTest, so a server without it fails here.
    ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor));
}

void ScriptRunTest::StartScript(const std::string& sourceFolder, const std::string& buildFolder)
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
        // Inherited QUORVEL_ and DISPLAY variables are dropped, so only the three set below reach
        // the script. For example, a QUORVEL_HEADLESS in the test's environment never reaches the
        // panel.
        if (text.rfind("QUORVEL_", 0) != 0 && text.rfind("DISPLAY=", 0) != 0) {
            environment.push_back(text);
        }
    }
    environment.push_back("DISPLAY=" + xvfb_.Name());
    environment.push_back("QUORVEL_RUN_BUILD=" + buildFolder);
    environment.push_back("QUORVEL_RUN_FOLDER=" + run_.string());
    std::vector<char*> envp;
    // `envp` points into the strings of `environment`, which must stay unchanged until posix_spawn
    // returns.
    for (std::string& text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::string program = sourceFolder + "/scripts/run";
    char* argv[] = {program.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of 0 makes the child the leader of a new group whose id is its pid. That is
    // why kill(-scriptPid_) reaches the script, host and panel together, and why FindInScriptGroup
    // compares getpgid with `scriptPid_`.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    scriptStarted_ = Clock::now();
    const int spawned =
        posix_spawn(&scriptPid_, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
}

int ScriptRunTest::WaitForScript(std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(scriptPid_, &status, WNOHANG) == scriptPid_) {
            scriptPid_ = -1;
            // A death by signal maps to 128 plus the signal number, as shells report it: SIGTERM
            // gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

void ScriptRunTest::StopScript()
{
    if (scriptPid_ > 0) {
        kill(-scriptPid_, SIGCONT);
        kill(-scriptPid_, SIGTERM);
        // WaitForScript clears `scriptPid_` only when it reaps the script, so after a -1 the pid
        // is still valid for SIGKILL.
        if (WaitForScript(std::chrono::seconds(20)) == -1) {
            kill(-scriptPid_, SIGKILL);
            waitpid(scriptPid_, nullptr, 0);
            scriptPid_ = -1;
        }
    }
}

std::string ScriptRunTest::ScriptOutput() const
{
    return "--- stdout\n" + ReadText(work_ / "out") + "--- stderr\n" + ReadText(work_ / "err");
}

Window ScriptRunTest::WaitForWindow(const std::string& title, std::chrono::seconds limit)
{
    Window window = 0;
    for (const auto end = Clock::now() + limit; window == 0 && Clock::now() < end && scriptPid_ > 0;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        // The window is looked for every 10 ms until it appears or the limit passes.
        window = FindTitled(display_, title);
    }
    return window;
}

pid_t ScriptRunTest::FindInScriptGroup(const std::string& name) const
{
    pid_t found = 0;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return 0;
    }
    while (dirent* entry = readdir(processes)) {
        // atoi gives 0 for non-numeric entries such as "self", and those are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        // getpgid returns -1 for a process that has already ended, so that process is skipped as
        // well.
        if (pid <= 0 || getpgid(pid) != scriptPid_) {
            continue;
        }
        std::string comm = ReadText("/proc/" + std::to_string(pid) + "/comm");
        // The kernel ends comm with a newline and truncates it to 15 characters, so a longer name
        // never matches.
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

}  // namespace ScriptRun
