// The framework program's main window on an X display of the test's own (Xvfb, -displayfd): the
// skin's place and size, the company name as title, the program's icon group 128 as _NET_WM_ICON.
// A screenshot of the screen stays in the build folder.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProbeProcess.h"
#include "X11Pixels.h"
#include "XvfbServer.h"

namespace {

// The top-level window titled so, or 0.
Window FindTitled(Display* display, const char* title)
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
            if (std::string(name) == title) {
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

class ApplicationX11 : public testing::Test
{
protected:
    void SetUp() override
    {
        // scripts/setup installs Xvfb: without a server the test fails, it never passes over.
        std::string why;
        ASSERT_TRUE(server_.Start(&why)) << "no X server for the test: " << why;
        root_ = std::filesystem::temp_directory_path() /
                ("quorvel-application-x11-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        unsetenv("QUORVEL_HEADLESS");
        setenv("DISPLAY", server_.Name().c_str(), 1);
        display_ = XOpenDisplay(server_.Name().c_str());
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override
    {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
        unsetenv("QUORVEL_ROOT");
        if (!root_.empty()) {
            std::filesystem::remove_all(root_);
        }
        server_.Stop();
    }
    XvfbServer server_;
    std::filesystem::path root_;
    Display* display_ = nullptr;
};

TEST_F(ApplicationX11, MainWindowHasTheSkinsPlaceTitleAndIcon)
{
    ProbeProcess program({});
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.ReadLine(), "running");
    const Window window = FindTitled(display_, "Tervolt");
    ASSERT_NE(window, 0u) << "no top-level window titled with the company name";

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display_, window, &attributes), 0);
    Window child = 0;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    // The first skin's main control: at 0,0, 480 by 400.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(attributes.width, 480);
    EXPECT_EQ(attributes.height, 400);
    EXPECT_EQ(attributes.map_state, IsViewable);

    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0,
                                 8192, False, XA_CARDINAL, &type, &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // Xlib hands 32-bit items out as longs: the low 32 bits are the value.
    std::vector<uint32_t> icon(count);
    for (unsigned long index = 0; index < count; ++index) {
        icon[index] = static_cast<uint32_t>(reinterpret_cast<const unsigned long*>(data)[index]);
    }
    XFree(data);
    // The fixture group's 32x32 image (first pixel opaque blue, the next half green) and its
    // 16x16 one (second pixel opaque red), for the big icon and again for the small one.
    const size_t group = 2 + 32 * 32 + 2 + 16 * 16;
    ASSERT_EQ(icon.size(), 2 * group);
    for (size_t start : {size_t{0}, group}) {
        EXPECT_EQ(icon[start + 0], 32u);
        EXPECT_EQ(icon[start + 1], 32u);
        EXPECT_EQ(icon[start + 2], 0xFF0000FFu);
        EXPECT_EQ(icon[start + 3], 0x8000FF00u);
        EXPECT_EQ(icon[start + 2 + 32 * 32], 16u);
        EXPECT_EQ(icon[start + 2 + 32 * 32 + 2 + 1], 0xFFFF0000u);
    }

    const int width = DisplayWidth(display_, DefaultScreen(display_));
    const int height = DisplayHeight(display_, DefaultScreen(display_));
    const std::vector<uint32_t> screen =
        X11Pixels::Read(display_, DefaultRootWindow(display_), 0, 0, width, height);
    ASSERT_FALSE(screen.empty());
    EXPECT_TRUE(X11Pixels::WritePng(screen, width, height, ORV_SCREENSHOT_FILE));
}

}  // namespace
