// The splash screen of the framework program on an X display of the test's own (Xvfb,
// -displayfd): with "Splash.png" in the program's folder it shows, undecorated and out of the
// taskbar, and paints its image and its moving bar while the program's UI thread is blocked; it
// is gone once the main window shows. An image cut short shows nothing and the program starts;
// the product, whose splash folder is "::", shows none. A screenshot stays in the build folder.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ProbeProcess.h"
#include "XvfbServer.h"

namespace {

// The screen matches the Xvfb geometry SetUp asks for; the image size is that of the fixture
// Splash.png, which the splash window is expected to take.
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
constexpr int kImageWidth = 240;
constexpr int kImageHeight = 160;

// Reads up to 64 32-bit items of the given type. Xlib returns format-32 data as an array of C
// long, so it is copied as long. A missing property, another type or another format gives an empty
// vector, and the data is freed either way.
std::vector<long> ReadLongs(Display* display, Window window, const char* property, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False,
                           type, &actual, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* values = reinterpret_cast<const long*>(data);
        out.assign(values, values + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return out;
}

bool Has(const std::vector<long>& values, long wanted)
{
    return std::find(values.begin(), values.end(), wanted) != values.end();
}

// The mapped top-level window that says it is a splash, or 0.
Window FindSplash(Display* display)
{
    XSync(display, False);
    const long splashType =
        static_cast<long>(XInternAtom(display, "_NET_WM_WINDOW_TYPE_SPLASH", False));
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return 0;
    }
    // Only the root window's direct children are checked; the first viewable one whose window type
    // list holds the splash atom is returned.
    for (unsigned int index = 0; index < count && found == 0; ++index) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[index], &attributes) != 0 &&
            attributes.map_state == IsViewable &&
            Has(ReadLongs(display, children[index], "_NET_WM_WINDOW_TYPE", XA_ATOM), splashType)) {
            found = children[index];
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// The screen's pixel as 0xRRGGBB.
uint32_t ScreenPixel(Display* display, int x, int y)
{
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) {
        return 0xDEADBEEF;  // off the screen: reading it would be a protocol error
    }
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0xDEADBEEF;
    }
    // Only the low 24 bits are kept, so 0xDEADBEEF, being above 0xFFFFFF, never equals an expected
    // colour.
    const auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Writes the whole root window to a PNG through cairo; the ASSERT returns from the function if the
// screen cannot be read.
void SaveScreen(Display* display, const char* file)
{
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* rows = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Each XGetPixel value is copied unchanged into a 32-bit cairo pixel, and rows are
            // stepped by the surface's stride rather than by the width.
            reinterpret_cast<uint32_t*>(rows + row * stride)[column] =
                static_cast<uint32_t>(XGetPixel(image, column, row));
        }
    }
    // cairo must be told of these direct writes before the surface is saved.
    cairo_surface_mark_dirty(png);
    EXPECT_EQ(cairo_surface_write_to_png(png, file), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);
    XDestroyImage(image);
}

class SplashX11 : public testing::Test
{
protected:
    void SetUp() override
    {
        // scripts/setup installs Xvfb: without a server the test fails, it never passes over.
        std::string why;
        const std::string screen =
            std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        // A failed start stops the test with the server's reason; the screen string here is
        // 800x600x24.
        ASSERT_TRUE(server_.Start(&why, screen.c_str())) << "no X server for the test: " << why;
        root_ = std::filesystem::temp_directory_path() /
                ("quorvel-splash-x11-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        // The program's root is a fresh temporary folder per process, removed in TearDown; DISPLAY
        // points at this test's own server.
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        unsetenv("QUORVEL_HEADLESS");
        setenv("DISPLAY", server_.Name().c_str(), 1);
        display_ = XOpenDisplay(server_.Name().c_str());
        ASSERT_NE(display_, nullptr);
        // The fixture is read whole; an unreadable file gives an empty vector, which the size
        // check turns into a failure.
        std::ifstream fixture(ORV_FIXTURES_DIR "/splash/Splash.png", std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(fixture), {});
        ASSERT_GT(image_.size(), 100u);
    }
    void TearDown() override
    {
        // Removed even after a failed test, because the file sits at one path shared by every
        // test; the display is closed before the server stops.
        std::filesystem::remove(splashFile_);
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
        unsetenv("QUORVEL_ROOT");
        if (!root_.empty()) {
            std::filesystem::remove_all(root_);
        }
        server_.Stop();
    }
    // "Splash.png" in the program's folder.
    void PlaceImage(const std::vector<char>& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the program starts.
        std::ofstream(splashFile_, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    XvfbServer server_;
    std::filesystem::path root_;
    Display* display_ = nullptr;
    std::vector<char> image_;
    const std::filesystem::path splashFile_ =
        std::filesystem::path(INSTANCE_PROBE_FILE).parent_path() / "Splash.png";
};

TEST_F(SplashX11, TheSplashPaintsWhileStartUpIsBlockedAndGoesWhenTheMainWindowShows)
{
    PlaceImage(image_);
    // With splash-beside the program takes its image from beside itself; the last test, without
    // it, expects no splash. The line holding means it now waits, blocked, for go.
    ProbeProcess program({"splash-beside", "splash-hold"});
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.ReadLine(), "holding");
    const Window splash = FindSplash(display_);
    ASSERT_NE(splash, 0u) << "no splash window shown";

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display_, splash, &attributes), 0);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, splash, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    // Centred on the screen: (800 - 240) / 2 = 280 and (600 - 160) / 2 = 220.
    EXPECT_EQ(x, (kScreenWidth - kImageWidth) / 2);
    EXPECT_EQ(y, (kScreenHeight - kImageHeight) / 2);
    EXPECT_EQ(attributes.width, kImageWidth);
    EXPECT_EQ(attributes.height, kImageHeight);
    EXPECT_TRUE(Has(ReadLongs(display_, splash, "_NET_WM_STATE", XA_ATOM),
                    static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_SKIP_TASKBAR", False))));
    const Atom motif = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    const std::vector<long> hints = ReadLongs(display_, splash, "_MOTIF_WM_HINTS", motif);
    ASSERT_GE(hints.size(), 3u);
    // In the Motif hints, the 2 bit of the first value says that the third value, the decorations,
    // counts.
    EXPECT_EQ(hints[0] & 2, 2) << "decorations given";
    EXPECT_EQ(hints[2], 0) << "and none of them";

    // The bar at its foot moves on while the UI thread waits: its first filled pixels come.
    const int barLeft = x + 5;  // 4 in, inside a one-pixel edge
    // With y at 220 the bar's inner top is 220 + 160 - 20 + 1 = 361: a strip 20 pixels above the
    // image's foot, inside its one-pixel edge.
    const int barTop = y + kImageHeight - 20 + 1;
    // The bar is polled every 50 ms for up to six seconds; the check after the loop reports a
    // timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (ScreenPixel(display_, barLeft + 2, barTop + 4) != 0x06B025 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ScreenPixel(display_, barLeft + 2, barTop + 4), 0x06B025u) << "the bar never moved";
    EXPECT_EQ(ScreenPixel(display_, barLeft - 1, barTop - 1), 0xBCBCBCu) << "the bar's edge";
    // Six pixels in from the image's right the trough is still empty while its left end has
    // filled.
    EXPECT_EQ(ScreenPixel(display_, x + kImageWidth - 6, barTop + 4), 0xE6E6E6u)
        << "the bar's trough, not yet filled";
    // The image around it.
    EXPECT_EQ(ScreenPixel(display_, x + 10, y + 2), 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(display_, x + 10, y + 40), 0xE08020u);
    EXPECT_EQ(ScreenPixel(display_, x + kImageWidth - 10, y + 40), 0x2090A0u);
    EXPECT_EQ(ScreenPixel(display_, x + 2, barTop + 4), 0xE08020u) << "left of the bar";
    // Saved before go, so the screenshot shows the splash.
    SaveScreen(display_, ORV_SPLASH_SCREENSHOT_FILE);

    ASSERT_TRUE(program.WriteLine("go"));
    ASSERT_EQ(program.ReadLine(), "running");
    // Once the program answers running, no viewable splash window may be left.
    EXPECT_EQ(FindSplash(display_), 0u) << "the splash stayed after the main window showed";
}

TEST_F(SplashX11, AnImageCutShortShowsNoSplashAndTheProgramStarts)
{
    // Only the first half of the fixture's bytes: no splash may show, yet the program must still
    // reach holding and then running.
    PlaceImage(std::vector<char>(image_.begin(), image_.begin() + image_.size() / 2));
    ProbeProcess program({"splash-beside", "splash-hold"});
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.ReadLine(), "holding");
    EXPECT_EQ(FindSplash(display_), 0u);
    ASSERT_TRUE(program.WriteLine("go"));
    EXPECT_EQ(program.ReadLine(), "running");
}

TEST_F(SplashX11, TheProductLooksInItsResourcesAndShowsNone)
{
    PlaceImage(image_);
    // Without splash-beside the image placed beside the program is not used.
    ProbeProcess program({"splash-hold"});
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.ReadLine(), "holding");
    EXPECT_EQ(FindSplash(display_), 0u);
    ASSERT_TRUE(program.WriteLine("go"));
    EXPECT_EQ(program.ReadLine(), "running");
}

}  // namespace
