// Quorvel as a user runs it, on an X display of the test's own (Xvfb, -displayfd) and a machine
// root of the test's own: what the screen shows is read back and held against an off-screen
// rendering of the same tree in this process; the window manager's close, a second start, a
// driver-interface process that goes away, a missing client library, broken resources and bad
// command lines. The screenshot stays in the build folder.
#include <gtest/gtest.h>

#include <cairo.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gdiplus.h>
#include <windows.h>

#include "Application.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "OpenboxServer.h"
#include "ProbeProcess.h"
#include "ProductWindow.h"
#include "Registry/MachineRegistry.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "Renderer/RenderContextInfo.h"
#include "Renderer/Renderer.h"
#include "UI/Common/MainControl.h"
#include "Win32Test/FirstFrame.h"
#include "Win32Test/HeadlessWindow.h"
#include "XvfbServer.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kWidth = 480;  // the first skin's main control
constexpr int kHeight = 400;
constexpr const char16_t* kMainClass = u"_ControlPanel{6242F6B0-04E7-497F-AE8D-287E12D19420}";

using ProductWindowTest::Image;
using ProductWindowTest::ProductWindow;

const std::string kDriverKey =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Tervolt\\Audio\\Drivers\\"
    "{6242F6B0-04E7-497F-AE8D-287E12D19420}]\n";

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WritePng(const Image& image, int width, int height, const std::string& path)
{
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(png);
    unsigned char* rows = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            reinterpret_cast<uint32_t*>(rows + y * stride)[x] = image[y * width + x];
        }
    }
    cairo_surface_mark_dirty(png);
    EXPECT_EQ(cairo_surface_write_to_png(png, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);
}

// Pixels whose channels differ by more than 2 between the two images.
int CountDifferences(const Image& a, const Image& b)
{
    if (a.size() != b.size()) {
        return -1;
    }
    int count = 0;
    for (size_t index = 0; index < a.size(); ++index) {
        for (int shift : {0, 8, 16}) {
            const int left = static_cast<int>((a[index] >> shift) & 0xFF);
            const int right = static_cast<int>((b[index] >> shift) & 0xFF);
            if (std::abs(left - right) > 2) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The top-level window titled so, or 0; with its stacking position among the root's children.
Window FindTitled(Display* display, const char* title, int* position = nullptr)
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
                if (position != nullptr) {
                    *position = static_cast<int>(index);
                }
            }
            XFree(name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// The window of that title anywhere in the tree: under a window manager it sits in the
// manager's frame, not on the root.
Window FindTitledBelow(Display* display, Window under, const char* title)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count) == 0) {
        return 0;
    }
    for (unsigned int index = 0; index < count && found == 0; ++index) {
        char* name = nullptr;
        if (XFetchName(display, children[index], &name) != 0 && name != nullptr) {
            found = std::string(name) == title ? children[index] : 0;
            XFree(name);
        }
        if (found == 0) {
            found = FindTitledBelow(display, children[index], title);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// The ICCCM state a window manager gives a window (1 normal, 3 iconic), -1 without one.
long ManagedState(Display* display, Window window)
{
    const Atom state = XInternAtom(display, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(display, window, state, 0, 2, False, state, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 32 && count >= 1) {
        value = reinterpret_cast<const long*>(data)[0];
    }
    if (data != nullptr) {
        XFree(data);
    }
    return value;
}

bool Viewable(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

int StackingPosition(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int position = -1;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned int index = 0; index < count; ++index) {
        if (children[index] == window) {
            position = static_cast<int>(index);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return position;
}

// A 32-bit value as the registry file writes its bytes: "28,00,00,00" for 40.
std::string HexBytes(int value)
{
    const auto bits = static_cast<uint32_t>(value);
    char text[16];
    std::snprintf(text, sizeof text, "%02x,%02x,%02x,%02x", bits & 0xFF, (bits >> 8) & 0xFF,
                  (bits >> 16) & 0xFF, bits >> 24);
    return text;
}

// Where the X server shows the window: its origin on the root and its size.
struct Geometry
{
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& geometry)
{
    return out << geometry.x << "," << geometry.y << " " << geometry.width << "x"
               << geometry.height;
}

Geometry ShownGeometry(Display* display, Window window)
{
    Geometry shown;
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    Window child = 0;
    if (XGetGeometry(display, window, &root, &x, &y, &shown.width, &shown.height, &border,
                     &depth) == 0 ||
        !XTranslateCoordinates(display, window, root, 0, 0, &shown.x, &shown.y, &child)) {
        return Geometry{};
    }
    return shown;
}

class QuorvelProcess : public testing::Test
{
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() /
                ("quorvel-process-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "C");
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        setenv("QUORVEL_HEADLESS", "1", 1);
        unsetenv("DISPLAY");
        unsetenv("QUORVEL_TEST_DEVICE");
    }

    void TearDown() override
    {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
        server_.Stop();
        managed_.Stop();
        unsetenv("QUORVEL_TEST_DEVICE");
        unsetenv("DISPLAY");
        setenv("QUORVEL_HEADLESS", "1", 1);
        unsetenv("QUORVEL_ROOT");
        std::filesystem::remove_all(root_);
    }

    // The machine's registry: the driver key's values (.reg lines) and the uninstall entry of the
    // package they name, read by this process and by the program.
    void WriteRegistry(const std::string& driverValues, const std::string& displayVersion)
    {
        std::string text = "Windows Registry Editor Version 5.00\n\n" + kDriverKey + driverValues;
        if (!displayVersion.empty()) {
            text +=
                "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\"
                "Uninstall\\{QUORVEL-PACKAGE}]\n\"DisplayVersion\"=\"" +
                displayVersion + "\"\n";
        }
        std::ofstream(root_ / "Registry.reg") << text;
        ASSERT_EQ(Platform::Registry::MachineRegistry::Instance().Open(root_), "");
    }

    // The product's tree as the program builds it, painted off-screen by GDI+ (or the renderer
    // of the type) with the given device values applied (none with attached empty).
    Image RenderOffscreen(std::optional<bool> attached, bool streaming,
                          Orv::RendererType type = Orv::kRendererGdiPlus)
    {
        Image pixels;
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        {
            ProductWindow product(type, kWidth, kHeight);
            if (attached) {
                product.Apply(-2, *attached);
                product.Apply(9, streaming);
                if (*attached) {
                    product.ApplySimulatedDriverValues();
                }
            }
            product.PaintAll();
            pixels = product.Read();
        }
        Gdiplus::GdiplusShutdown(token);
        return pixels;
    }

    // "RendererType"=0 stored in the settings, as the program's own choice writes it.
    static void ChooseOpenGLInTheSettings()
    {
        Orv::RCPtr<Orv::LControlFactory> factory(new Orv::LControlFactory(u"Quorvel"));
        ASSERT_EQ(factory->LoadSkinsAndStrings(u"::", 0x0409), 0);
        Orv::RCPtr<LApplication> application(new LApplication(factory));
        ASSERT_EQ(application->RunApplicationStartup(), 0);
        ASSERT_TRUE(application->SetRendererType(Orv::kRendererOpenGL));
        LApplication::ForgetRendererType();
    }

    // From here on the programs started show their windows on the test's X server.
    void StartDisplay(const char* withoutExtension = nullptr)
    {
        std::string why;
        ASSERT_TRUE(server_.Start(&why, "640x480x24", withoutExtension))
            << "no X server for the test: " << why;
        setenv("DISPLAY", server_.Name().c_str(), 1);
        unsetenv("QUORVEL_HEADLESS");
        display_ = XOpenDisplay(server_.Name().c_str());
        ASSERT_NE(display_, nullptr);
        // A window the program destroys while the test looks at it is no failure of the test's.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }

    // The same with a window manager (openbox) running on it.
    void StartManagedDisplay()
    {
        std::string why;
        ASSERT_TRUE(managed_.Start(&why, "800x600x24"))
            << "no managed X display for the test: " << why;
        setenv("DISPLAY", managed_.Name().c_str(), 1);
        unsetenv("QUORVEL_HEADLESS");
        display_ = XOpenDisplay(managed_.Name().c_str());
        ASSERT_NE(display_, nullptr);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }

    // Polls every 20 ms for up to `milliseconds`: whether the condition came to hold.
    static bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000)
    {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    Window WaitForWindow(const std::chrono::seconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (const Window found = FindTitled(display_, "Tervolt")) {
                return found;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    // What the screen shows where the window's client area lies (the root's pixels, so a window
    // not yet mapped reads as what covers the place, not as an X error).
    Image Capture(Window window, int width = kWidth, int height = kHeight)
    {
        Image pixels;
        int left = 0;
        int top = 0;
        Window child = 0;
        const Window screen = DefaultRootWindow(display_);
        if (window != screen &&
            !XTranslateCoordinates(display_, window, screen, 0, 0, &left, &top, &child)) {
            return pixels;
        }
        XImage* image = XGetImage(display_, screen, left, top, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return pixels;
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    // Waits until the window shows the expected image; the differences seen last.
    int WaitForImage(Window window, const Image& expected, const std::string& name)
    {
        int differences = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            differences = CountDifferences(Capture(window), expected);
            if (differences == 0) {
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        WritePng(expected, kWidth, kHeight,
                 std::string(ORV_PANEL_PNG_FOLDER) + "/" + name + "_expected.png");
        WritePng(Capture(window), kWidth, kHeight,
                 std::string(ORV_PANEL_PNG_FOLDER) + "/" + name + "_shown.png");
        return differences;
    }

    // Waits until the window's client area shows more than what lies under it (the server's
    // black, or the colour of a window over it).
    bool WaitUntilDrawn(Window window, int width = kWidth, int height = kHeight, uint32_t under = 0)
    {
        const Image blank(static_cast<size_t>(width) * height, under);
        for (int waited = 0; waited < 20000; waited += 50) {
            if (CountDifferences(Capture(window, width, height), blank) > 1000) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Asks every named top-level window to close, as a window manager's close box does; whether
    // there was one.
    bool CloseNamedWindows()
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        bool any = false;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) ==
            0) {
            return false;
        }
        for (unsigned int index = 0; index < count; ++index) {
            char* name = nullptr;
            if (XFetchName(display_, children[index], &name) != 0 && name != nullptr) {
                XFree(name);
                XEvent close{};
                close.xclient.type = ClientMessage;
                close.xclient.window = children[index];
                close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
                close.xclient.format = 32;
                close.xclient.data.l[0] =
                    static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
                close.xclient.data.l[1] = CurrentTime;
                XSendEvent(display_, children[index], False, NoEventMask, &close);
                any = true;
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        XFlush(display_);
        return any;
    }

    void Screenshot(const std::string& name)
    {
        const int width = DisplayWidth(display_, DefaultScreen(display_));
        const int height = DisplayHeight(display_, DefaultScreen(display_));
        WritePng(Capture(DefaultRootWindow(display_), width, height), width, height,
                 std::string(ORV_PANEL_PNG_FOLDER) + "/" + name + ".png");
    }

    std::filesystem::path root_;
    XvfbServer server_;
    OpenboxServer managed_;
    Display* display_ = nullptr;
};

TEST_F(QuorvelProcess, TheWindowShowsTheDeviceItsStreamingAndTheDriverVersion)
{
    WriteRegistry("\"ProductCode\"=\"{QUORVEL-PACKAGE}\"\n", "3.1.4");
    const Image connected = RenderOffscreen(true, false);
    const Image streaming = RenderOffscreen(true, true);
    ASSERT_GT(CountDifferences(connected, streaming), 0);
    ASSERT_GT(CountDifferences(connected, RenderOffscreen(std::nullopt, false)), 0);

    StartDisplay();
    setenv("QUORVEL_TEST_DEVICE", "Desk", 1);
    // The X11 layer's record of the first painted frame (the start-up benchmark reads it).
    const std::filesystem::path firstFrame = root_ / "first-frame";
    setenv(Win32Test::kFirstFrameFileVariable, firstFrame.c_str(), 1);
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    ProbeProcess program({}, QUORVEL_PROBE_FILE);
    unsetenv(Win32Test::kFirstFrameFileVariable);
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.ReadLine(30000), "device connected");
    const Window window = WaitForWindow();
    ASSERT_NE(window, 0u);
    long long presented = 0;
    for (int waited = 0; waited < 10000 && presented == 0; waited += 10) {
        std::ifstream(firstFrame) >> presented;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(presented, static_cast<long long>(started.tv_sec) * 1000000000LL + started.tv_nsec);
    EXPECT_EQ(WaitForImage(window, connected, "quorvel_connected"), 0);
    ASSERT_TRUE(program.WriteLine("stream on"));
    ASSERT_EQ(program.ReadLine(), "done");
    EXPECT_EQ(WaitForImage(window, streaming, "quorvel_streaming"), 0);
    Screenshot("quorvel_screen");
}

// "RendererType"=0 in the settings: the program draws its window through OpenGL (GLX on the
// test's server), which shows what the OpenGL renderer paints off-screen and not what GDI+ does
// (their text falls a pixel or two apart).
TEST_F(QuorvelProcess, RendererTypeZeroDrawsTheWindowThroughOpenGL)
{
    WriteRegistry("\"ProductCode\"=\"{QUORVEL-PACKAGE}\"\n", "3.1.4");
    ASSERT_NO_FATAL_FAILURE(ChooseOpenGLInTheSettings());
    const Image opengl = RenderOffscreen(true, false, Orv::kRendererOpenGL);
    const Image gdiplus = RenderOffscreen(true, false);
    ASSERT_GT(CountDifferences(opengl, gdiplus), 100);

    StartDisplay();
    setenv("QUORVEL_TEST_DEVICE", "Desk", 1);
    ProbeProcess program({}, QUORVEL_PROBE_FILE);
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.ReadLine(30000), "device connected");
    const Window window = WaitForWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(WaitForImage(window, opengl, "quorvel_opengl"), 0);
    EXPECT_GT(CountDifferences(Capture(window), gdiplus), 100);
    Screenshot("quorvel_opengl_screen");
}

// On a display without GLX the OpenGL renderer cannot be had: the box names the failed step with
// the driver hint and the program ends with 1; "/renderer_gdi" then starts it drawing with GDI+.
TEST_F(QuorvelProcess, WithoutGLXRendererTypeZeroFailsAndRendererGdiStartsIt)
{
    WriteRegistry("\"ProductCode\"=\"{QUORVEL-PACKAGE}\"\n", "3.1.4");
    ASSERT_NO_FATAL_FAILURE(ChooseOpenGLInTheSettings());
    const Image gdiplus = RenderOffscreen(true, false);
    StartDisplay("GLX");

    const std::string errors = (root_ / "stderr.txt").string();
    {
        ProbeProcess program({}, QUORVEL_FILE, errors);
        ASSERT_TRUE(program.Started());
        // A box waits for its OK: each one that shows is looked at and closed, until none has
        // come for two seconds.
        bool shown = false;
        int quiet = 0;
        for (int waited = 0; waited < 30000 && (!shown || quiet < 2000); waited += 100) {
            const Window box = FindTitled(display_, "OpenGL Error");
            if (box != 0 && !shown) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                Screenshot("quorvel_without_glx_box");
                shown = true;
            }
            quiet = CloseNamedWindows() ? 0 : quiet + 100;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(shown) << "no OpenGL Error box";
        EXPECT_EQ(program.WaitForExit(20000), 1);
    }
    const std::string text = ReadText(errors);
    EXPECT_NE(text.find("ChoosePixelFormat failed."), std::string::npos) << text;
    EXPECT_NE(text.find("Updating your video card driver"), std::string::npos) << text;

    setenv("QUORVEL_TEST_DEVICE", "Desk", 1);
    ProbeProcess program({"/renderer_gdi"}, QUORVEL_PROBE_FILE);
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.ReadLine(30000), "device connected");
    const Window window = WaitForWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(WaitForImage(window, gdiplus, "quorvel_without_glx_gdiplus"), 0);
}

// The window manager's close: the program ends in order with exit code 0 and its placement saved
// in the profile, where the next start reads it and shows the window there again.
TEST_F(QuorvelProcess, ClosedByTheWindowManagerItComesBackWhereItWas)
{
    struct Case
    {
        const char* name;
        Geometry moved;  // by the window manager before the close
        Geometry next;   // where the next start shows it
    };
    // The screen is 640 x 480: a window left partly outside comes back inside, its size kept.
    const Case cases[] = {
        {"moved and made larger", {40, 30, 500, 420}, {40, 30, 500, 420}},
        {"partly off the screen", {300, 200, 500, 420}, {140, 60, 500, 420}},
    };
    StartDisplay();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRegistry("", "");
        {
            ProbeProcess program({}, QUORVEL_FILE);
            const Window window = WaitForWindow();
            ASSERT_NE(window, 0u);
            // Once the program has drawn its first frame, its own placement requests are behind
            // it.
            ASSERT_TRUE(WaitUntilDrawn(window));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            XMoveResizeWindow(display_, window, c.moved.x, c.moved.y, c.moved.width,
                              c.moved.height);
            XSync(display_, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            XEvent close{};
            close.xclient.type = ClientMessage;
            close.xclient.window = window;
            close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] =
                static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
            close.xclient.data.l[1] = CurrentTime;
            ASSERT_NE(XSendEvent(display_, window, False, NoEventMask, &close), 0);
            XFlush(display_);
            EXPECT_EQ(program.WaitForExit(20000), 0);
        }
        // The registry file is UTF-16: its ASCII is the bytes without their zeros.
        std::string registry = ReadText(root_ / "Registry.reg");
        std::erase(registry, '\0');
        // A WINDOWPLACEMENT of 44 bytes whose normal position is the moved window.
        const size_t entry = registry.find("\"WP\"=hex:2c,00,00,00");
        ASSERT_NE(entry, std::string::npos) << registry;
        std::string bytes = registry.substr(entry, 200);
        std::erase(bytes, '\\');
        std::erase(bytes, '\n');
        std::erase(bytes, ' ');
        const std::string normal = HexBytes(c.moved.x) + "," + HexBytes(c.moved.y) + "," +
                                   HexBytes(c.moved.x + static_cast<int>(c.moved.width)) + "," +
                                   HexBytes(c.moved.y + static_cast<int>(c.moved.height));
        EXPECT_NE(bytes.find(normal), std::string::npos) << bytes << " has no " << normal;

        // The next start: the server shows the window there, not where the skin puts it, once
        // its first frame is drawn and for as long as it then runs.
        ProbeProcess again({}, QUORVEL_FILE);
        const Window window = WaitForWindow();
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(WaitUntilDrawn(window, static_cast<int>(c.next.width),
                                   static_cast<int>(c.next.height)));
        EXPECT_EQ(ShownGeometry(display_, window), c.next);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(ShownGeometry(display_, window), c.next);
        Screenshot(std::string("quorvel_placement_restored_") + (&c == cases ? "1" : "2"));
        again.Kill();
        for (int waited = 0; waited < 5000 && FindTitled(display_, "Tervolt") != 0; waited += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

// A second start hands its command line over and ends; the first window comes forward, over the
// window of another program that covered it.
TEST_F(QuorvelProcess, ASecondStartRaisesTheFirstWindow)
{
    WriteRegistry("", "");
    StartDisplay();
    ProbeProcess first({}, QUORVEL_FILE);
    const Window window = WaitForWindow();
    ASSERT_NE(window, 0u);
    // Another program's window over it.
    const Window cover =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 600, 450, 0, 0, 0x808080);
    XMapRaised(display_, cover);
    XSync(display_, False);
    ASSERT_GT(StackingPosition(display_, cover), StackingPosition(display_, window));

    ProbeProcess second({"-renderer_gdi"}, QUORVEL_FILE);
    EXPECT_EQ(second.WaitForExit(20000), 0);
    // The first program has asked the server before it answered the hand-over; the server may
    // read that request a moment after this connection's.
    for (int waited = 0;
         waited < 5000 && StackingPosition(display_, window) < StackingPosition(display_, cover);
         waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(StackingPosition(display_, window), StackingPosition(display_, cover));
    // Uncovered, it shows its pixels again.
    EXPECT_TRUE(WaitUntilDrawn(window, kWidth, kHeight, 0x808080));
    Screenshot("quorvel_brought_forward");
    // The first program is still there with its one window (the wait ends it).
    EXPECT_EQ(FindTitled(display_, "Tervolt"), window);
    EXPECT_EQ(first.WaitForExit(500), -1);
    XDestroyWindow(display_, cover);
}

// Under a window manager, a first window the user minimised comes back when the program is
// started again: the manager shows it again as a normal window, and the second start ends with
// 0 without a window of its own.
TEST_F(QuorvelProcess, ASecondStartRestoresAFirstWindowTheManagerMinimised)
{
    WriteRegistry("", "");
    StartManagedDisplay();
    ProbeProcess first({}, QUORVEL_FILE);
    const Window root = DefaultRootWindow(display_);
    Window window = 0;
    ASSERT_TRUE(
        WaitFor([&] { return (window = FindTitledBelow(display_, root, "Tervolt")) != 0; }, 20000));
    ASSERT_TRUE(WaitFor([&] { return ManagedState(display_, window) == NormalState; }));
    ASSERT_TRUE(WaitUntilDrawn(window));
    const Geometry placed = ShownGeometry(display_, window);
    Screenshot("quorvel_managed");

    ASSERT_NE(XIconifyWindow(display_, window, DefaultScreen(display_)), 0);
    XSync(display_, False);
    ASSERT_TRUE(WaitFor([&] {
        return ManagedState(display_, window) == IconicState && !Viewable(display_, window);
    }));
    Screenshot("quorvel_minimised");

    ProbeProcess second({"-renderer_gdi"}, QUORVEL_FILE);
    EXPECT_EQ(second.WaitForExit(20000), 0);
    EXPECT_TRUE(WaitFor([&] {
        return ManagedState(display_, window) == NormalState && Viewable(display_, window);
    })) << "WM_STATE "
        << ManagedState(display_, window);
    const Atom netState = XInternAtom(display_, "_NET_WM_STATE", False);
    const Atom hidden = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
    EXPECT_TRUE(WaitFor([&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool isHidden = false;
        if (XGetWindowProperty(display_, window, netState, 0, 32, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            isHidden = std::find(atoms, atoms + count, hidden) != atoms + count;
        }
        if (data != nullptr) {
            XFree(data);
        }
        return !isHidden;
    })) << "not hidden for the manager";
    // Where it was, not where the manager's animation from the icon had it a moment ago, and it
    // stays there.
    EXPECT_TRUE(WaitFor([&] { return ShownGeometry(display_, window) == placed; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ShownGeometry(display_, window), placed);
    EXPECT_TRUE(WaitUntilDrawn(window));
    Screenshot("quorvel_restored_by_a_second_start");
    // The first program still runs with its one window (the wait ends it).
    EXPECT_EQ(FindTitledBelow(display_, root, "Tervolt"), window);
    EXPECT_EQ(first.WaitForExit(500), -1);
}

TEST_F(QuorvelProcess, WithoutTheClientLibraryTheWindowStaysWithTheSkinsTexts)
{
    std::filesystem::create_directories(root_ / "C" / "Empty");
    WriteRegistry("\"SoftwarePath\"=\"C:\\\\Empty\"\n\"DeviceInterfaceLib\"=\"Ulvane.dll\"\n", "");
    const Image untouched = RenderOffscreen(std::nullopt, false);
    StartDisplay();
    ProbeProcess program({}, QUORVEL_FILE);
    const Window window = WaitForWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(WaitForImage(window, untouched, "quorvel_no_library"), 0);
    // Still there after the engine's first cycles.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(CountDifferences(Capture(window), untouched), 0);
}

// The driver-interface process goes away: the library reports that it cannot answer, the device
// list cannot be read, the box says so (its texts reach stderr) and the program exits 3.
TEST_F(QuorvelProcess, ALostDriverInterfaceShowsTheBoxAndExitsThree)
{
    WriteRegistry("", "");
    setenv("QUORVEL_TEST_DEVICE", "Desk", 1);
    const std::string errors = (root_ / "stderr.txt").string();
    ProbeProcess program({}, QUORVEL_PROBE_FILE, errors);
    ASSERT_EQ(program.ReadLine(30000), "device connected");
    ASSERT_TRUE(program.WriteLine("driver gone"));
    EXPECT_EQ(program.WaitForExit(20000), 3);
    const std::string text = ReadText(errors);
    EXPECT_NE(text.find("Hardware Configuration Error"), std::string::npos) << text;
    EXPECT_NE(text.find("The Quorvel driver service cannot be reached."), std::string::npos)
        << text;
}

// The driver-interface process is missing from the start: nothing is ever connected, so only the
// engine can say that the library cannot answer; the device list cannot be read, the box says so
// and the program exits 3, as when the process goes away later.
TEST_F(QuorvelProcess, WithoutTheDriverInterfaceFromTheStartTheBoxShowsAndItExitsThree)
{
    WriteRegistry("", "");
    setenv("QUORVEL_TEST_DEVICE", "Desk", 1);
    setenv("QUORVEL_TEST_NO_DRIVER_INTERFACE", "1", 1);
    const std::string errors = (root_ / "stderr.txt").string();
    ProbeProcess program({}, QUORVEL_PROBE_FILE, errors);
    const int exitCode = program.WaitForExit(20000);
    unsetenv("QUORVEL_TEST_NO_DRIVER_INTERFACE");
    EXPECT_EQ(exitCode, 3);
    const std::string text = ReadText(errors);
    EXPECT_NE(text.find("Hardware Configuration Error"), std::string::npos) << text;
    EXPECT_NE(text.find("The Quorvel driver service cannot be reached."), std::string::npos)
        << text;
}

TEST_F(QuorvelProcess, BrokenResourcesShowTheStartupErrorAndExitOne)
{
    WriteRegistry("", "");
    const std::string errors = (root_ / "stderr.txt").string();
    ProbeProcess program({}, QUORVEL_BROKEN_SKIN_FILE, errors);
    EXPECT_EQ(program.WaitForExit(20000), 1);
    EXPECT_NE(ReadText(errors).find("The application encountered problems during startup"),
              std::string::npos)
        << ReadText(errors);
    EXPECT_EQ(FindWindowW(kMainClass, nullptr), nullptr);
}

// Command lines nobody should write: the program starts, reaches its window and keeps running.
TEST_F(QuorvelProcess, BadCommandLinesNeverCrashThePanel)
{
    WriteRegistry("", "");
    std::vector<std::string> many;
    for (int index = 0; index < 10000; ++index) {
        many.push_back(index % 3 == 0 ? "/renderer_gdi" : "-x" + std::to_string(index));
    }
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"console switch with junk", {"-DEBUG_CONSOLE:x"}},
        {"console switch cut short", {"-DEBUG_CONSOLE:", "-DEBUG_CONSOLE:9"}},
        {"10,000 arguments", many},
        {"bytes that are not UTF-8", {"\xFF\xFE-renderer_gdi\xC3", "/\x80\x80", "-\xED\xA0\x80"}},
    };
    for (const auto& [name, arguments] : cases) {
        SCOPED_TRACE(name);
        ProbeProcess program(arguments, QUORVEL_FILE);
        ASSERT_TRUE(program.Started());
        bool shown = false;
        for (int waited = 0; waited < 20000 && !shown; waited += 50) {
            shown = FindWindowW(kMainClass, nullptr) != nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(shown);
        EXPECT_EQ(program.WaitForExit(500), -1) << "still running";
    }
}

}  // namespace
