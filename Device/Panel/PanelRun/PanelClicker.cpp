#include "PanelClicker.h"

#include <cairo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "PanelView.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace PanelRun {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kWindowTitle = "Tervolt";
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStepLimit = std::chrono::seconds(5);
constexpr int kPickAttempts = 3;
constexpr int kMostSteps = 4096;

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Window FindTitled(Display* display)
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
            if (std::string(name) == kWindowTitle) {
                found = children[index];
            }
            XFree(name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

class Clicker
{
public:
    Clicker(Display* display, Window window) : display_(display), window_(window) {}

    // Waits until the view satisfies the condition; the panel's loop is kept turning by a
    // pointer move in an empty corner of the window, so its idle pass publishes again.
    bool WaitFor(const std::function<bool(const PanelView&)>& condition,
                 std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end && !IsPanelClosed()) {
            if (condition(ReadView())) {
                return true;
            }
            Nudge();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition(ReadView());
    }

    // Waits, with the pointer still as a user's after a click, until an idle pass publishes a
    // view that satisfies the condition; the time is that pass's, not when this thread looked.
    // Nothing here wakes the panel: it shows the change when its own loop comes round to it.
    std::optional<Clock::time_point> WaitStillFor(std::function<bool(const PanelView&)> condition,
                                                  std::chrono::milliseconds limit)
    {
        WatchView(std::move(condition));
        const auto end = Clock::now() + limit;
        std::optional<Clock::time_point> seen = WatchedViewSeen();
        while (!seen && Clock::now() < end && !IsPanelClosed()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            seen = WatchedViewSeen();
        }
        WatchView(nullptr);
        return seen;
    }

    // When the release was sent: a list takes its row at the release, not the press.
    Clock::time_point Click(int x, int y)
    {
        MoveTo(x, y);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XFlush(display_);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const Clock::time_point released = Clock::now();
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
        return released;
    }

    void Key(KeySym symbol)
    {
        const KeyCode code = XKeysymToKeycode(display_, symbol);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }

    void AltF4()
    {
        const KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L);
        const KeyCode f4 = XKeysymToKeycode(display_, XK_F4);
        XTestFakeKeyEvent(display_, alt, True, CurrentTime);
        XTestFakeKeyEvent(display_, f4, True, CurrentTime);
        XTestFakeKeyEvent(display_, f4, False, CurrentTime);
        XTestFakeKeyEvent(display_, alt, False, CurrentTime);
        XFlush(display_);
    }

    // The window's pixels as a PNG; false when they cannot be read or written.
    bool Screenshot(const std::string& path)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window_, &attributes) == 0) {
            return false;
        }
        XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return false;
        }
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height);
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < attributes.height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < attributes.width; ++x) {
                row[x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
            }
        }
        cairo_surface_mark_dirty(surface);
        const bool written =
            cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        XDestroyImage(image);
        return written;
    }

    // Opens the combo box with a click and clicks the row of that text, as a user picks with the
    // mouse; a row outside the list's shown part is first brought into view with the arrow keys,
    // as the wheel or the keys would. Then waits until the driver's confirmation shows.
    bool Pick(Box PanelView::*combo, std::vector<Row> PanelView::*rows,
              std::vector<std::string> PanelView::*texts, const std::string& text,
              const std::function<bool(const PanelView&)>& confirmed)
    {
        for (int attempt = 0; attempt < kPickAttempts; ++attempt) {
            const PanelView before = ReadView();
            const std::vector<std::string>& all = before.*texts;
            const auto found = std::find(all.begin(), all.end(), text);
            if (found == all.end()) {
                Say("no row \"" + text + "\" in the list");
                return false;
            }
            const int index = static_cast<int>(found - all.begin());
            const int count = static_cast<int>(all.size());
            if (!(before.*rows).empty()) {
                Key(XK_Escape);  // a list left open by an earlier attempt closes
            }
            Click((before.*combo).CentreX(), (before.*combo).CentreY());
            if (!WaitFor([&](const PanelView& v) { return !(v.*rows).empty(); }, kStepLimit)) {
                Say("the list for \"" + text + "\" did not open");
                continue;
            }
            const auto shownRow = [&](const PanelView& v) -> const Row* {
                for (const Row& row : v.*rows) {
                    if (row.text == text && row.box.shown && row.box.height > 0) {
                        return &row;
                    }
                }
                return nullptr;
            };
            if (shownRow(ReadView()) == nullptr) {
                // From any current row, Down as often as there are rows reaches the last one.
                for (int step = 0; step < count; ++step) {
                    Key(XK_Down);
                }
                for (int step = 0; step < count - 1 - index; ++step) {
                    Key(XK_Up);
                }
            }
            if (!WaitFor([&](const PanelView& v) { return shownRow(v) != nullptr; }, kStepLimit)) {
                Say("the row \"" + text + "\" never showed in the open list");
                continue;
            }
            const Box target = shownRow(ReadView())->box;
            MoveTo(target.CentreX(), target.CentreY());
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            Say("clicking the row " + text);
            picked_ = Click(target.CentreX(), target.CentreY());
            // Watched at once: the confirmation needs the host's answer, which no idle pass can
            // have shown in the moment since the release was sent.
            const std::optional<Clock::time_point> shown = WaitStillFor(confirmed, kStepLimit);
            if (shown) {
                confirmedAt_ = *shown;
                return true;
            }
            const PanelView after = ReadView();
            Say("\"" + text + "\" was not confirmed: the panel shows \"" +
                (combo == &PanelView::rateCombo ? after.sampleRate : after.bufferSize) +
                "\", the driver " +
                std::to_string(combo == &PanelView::rateCombo ? after.driverSampleRate
                                                              : after.driverBufferSize));
        }
        return false;
    }

    // The slider's presentation: "+" or "-" pressed once per entry, as a user steps, until the
    // value label shows the size; then the driver's confirmation.
    bool Step(const std::string& text, double size,
              const std::function<bool(const PanelView&)>& confirmed)
    {
        for (int steps = 0; steps < kMostSteps; ++steps) {
            const PanelView now = ReadView();
            if (now.bufferSize == text) {
                return WaitFor(confirmed, kStepLimit);
            }
            const double shown = std::strtod(now.bufferSize.c_str(), nullptr);
            const Box& button = shown < size ? now.bufferIncrement : now.bufferDecrement;
            if (!button.shown) {
                return false;
            }
            Click(button.CentreX(), button.CentreY());
            WaitFor([&](const PanelView& v) { return v.bufferSize != now.bufferSize; }, kStepLimit);
            if (ReadView().bufferSize == now.bufferSize) {
                Say("the size stays at " + now.bufferSize + ", short of " + text);
                return false;
            }
        }
        return false;
    }

private:
    void MoveTo(int x, int y)
    {
        int left = 0;
        int top = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &left, &top,
                              &child);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), left, top, CurrentTime);
        XFlush(display_);
    }

    void Nudge()
    {
        nudge_ = !nudge_;
        MoveTo(2 + (nudge_ ? 1 : 0), 2);
    }

public:
    // From the release that took the row to the first idle pass whose view showed the driver's
    // confirmation.
    double LastPickMilliseconds() const
    {
        return std::chrono::duration<double, std::milli>(confirmedAt_ - picked_).count();
    }

private:
    Display* display_;
    Window window_;
    Clock::time_point picked_{};
    Clock::time_point confirmedAt_{};
    bool nudge_ = false;
};

void Describe(const PanelView& view)
{
    Say("attached: " + view.attached);
    Say("streaming: " + view.streaming);
    Say("version: " + view.version);
    Say("buffer size: " + view.bufferSize);
    Say("sample rate: " + view.sampleRate);
    Say("clock source: " + view.clockSource);
    std::string sources;
    for (const Row& row : view.clockRows) {
        sources += (sources.empty() ? "" : ", ") + row.text;
    }
    Say("clock sources: " + sources);
}

// One line of stdin; false at its end or once the panel has closed (a panel that ends on its own
// leaves nobody to tell).
bool ReadLine(std::string& line)
{
    line.clear();
    while (!IsPanelClosed()) {
        pollfd readable = {STDIN_FILENO, POLLIN, 0};
        if (poll(&readable, 1, 50) <= 0) {
            continue;
        }
        char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        line += c;
    }
    return false;
}

bool IsNumber(const std::string& text, double number)
{
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0' && read == number;
}

}  // namespace

int RunClicks(const ClickPlan& plan)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        Say("no X display");
        return 4;
    }
    // A window destroyed while the thread looks at it is no failure of the thread's.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window window = 0;
    for (const auto end = Clock::now() + kStartLimit;
         window == 0 && Clock::now() < end && !IsPanelClosed();) {
        window = FindTitled(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (window == 0) {
        Say("the panel's window never showed");
        XCloseDisplay(display);
        return 4;
    }
    Clicker clicker(display, window);
    bool ok = clicker.WaitFor(
        [](const PanelView& v) {
            return v.created && v.driverBufferSize > 0 && v.driverSampleRate > 0.0 &&
                   v.bufferEntries > 1 && v.rateEntries > 0;
        },
        kStartLimit);
    if (!ok) {
        Say("the panel never showed the driver's values");
    }
    const double size = std::strtod(plan.bufferSize.c_str(), nullptr);
    const double rate = std::strtod(plan.sampleRate.c_str(), nullptr);
    const auto sizeConfirmed = [&](const PanelView& v) {
        return v.driverBufferSize == static_cast<int32_t>(size) && IsNumber(v.bufferSize, size) &&
               v.bufferRows.empty();
    };
    if (ok && ReadView().bufferLinear) {
        ok = clicker.Step(plan.bufferSize, size, sizeConfirmed);
    } else {
        ok = ok && clicker.Pick(&PanelView::bufferCombo, &PanelView::bufferRows,
                                &PanelView::bufferTexts, plan.bufferSize, sizeConfirmed);
    }
    if (ok) {
        Say("buffer size confirmed: " + plan.bufferSize);
    }
    ok = ok && clicker.Pick(&PanelView::rateCombo, &PanelView::rateRows, &PanelView::rateTexts,
                            plan.sampleRate, [&](const PanelView& v) {
                                return v.driverSampleRate == rate && IsNumber(v.sampleRate, rate) &&
                                       v.rateRows.empty();
                            });
    if (ok) {
        Say("sample rate confirmed: " + plan.sampleRate);
    }
    Describe(ReadView());
    if (!plan.png.empty()) {
        Say(clicker.Screenshot(plan.png) ? "screenshot: " + plan.png
                                         : "screenshot failed: " + plan.png);
    }
    if (plan.hold) {
        Say("holding");
        std::string line;
        while (ReadLine(line) && line != "close") {
            if (line.rfind("pick rate ", 0) == 0) {
                const std::string wanted = line.substr(10);
                const double hertz = std::strtod(wanted.c_str(), nullptr);
                const bool done =
                    clicker.Pick(&PanelView::rateCombo, &PanelView::rateRows, &PanelView::rateTexts,
                                 wanted, [&](const PanelView& v) {
                                     return v.driverSampleRate == hertz &&
                                            IsNumber(v.sampleRate, hertz) && v.rateRows.empty();
                                 });
                Say(done ? "picked in " + std::to_string(clicker.LastPickMilliseconds()) + " ms"
                         : "not picked");
                continue;
            }
            if (line == "show") {
                clicker.WaitFor([](const PanelView&) { return false; },
                                std::chrono::milliseconds(200));
                Describe(ReadView());
                Say("shown");
            }
        }
    }
    if (!IsPanelClosed()) {
        // An open list keeps every key to itself: Escape closes it first.
        const PanelView last = ReadView();
        if (!last.bufferRows.empty() || !last.rateRows.empty()) {
            clicker.Key(XK_Escape);
            clicker.WaitFor(
                [](const PanelView& v) { return v.bufferRows.empty() && v.rateRows.empty(); },
                kStepLimit);
        }
        clicker.AltF4();
    }
    XCloseDisplay(display);
    return ok ? 0 : 4;
}

}  // namespace PanelRun
