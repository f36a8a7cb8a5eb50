// Top-level windows under a real window manager (openbox): what the manager reads from them and
// what it does to them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gdiplus.h>
#include <windows.h>

#include "MessagePump.h"
#include "OpenboxServer.h"
#include "Win32Test/Windowing.h"
#include "X11Pixels.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

OpenboxServer server;
Display* tester = nullptr;
bool quitOnDestroy = false;

// The client sizes the test window keeps between, as a program whose layout has bounds.
struct ClientSize
{
    LONG cx, cy;
};
constexpr ClientSize kLeast{150, 100};
constexpr ClientSize kMost{400, 300};

LRESULT CALLBACK PlainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        ValidateRect(window, nullptr);
        Gdiplus::GpGraphics* graphics = nullptr;
        if (Gdiplus::GdipCreateFromHWND(window, &graphics) == Gdiplus::Ok) {
            Gdiplus::GdipGraphicsClear(graphics, 0xFF204060);
            Gdiplus::GpSolidFill* red = nullptr;
            Gdiplus::GdipCreateSolidFill(0xFFFF0000, &red);
            Gdiplus::GdipFillRectangleI(graphics, red, 10, 10, 40, 20);
            Gdiplus::GdipDeleteBrush(red);
            Gdiplus::GdipDeleteGraphics(graphics);
        }
        return 0;
    }
    if (message == WM_DESTROY && quitOnDestroy) {
        PostQuitMessage(0);
        return 0;
    }
    if (message == WM_GETMINMAXINFO) {
        RECT frame{};
        RECT client{};
        GetWindowRect(window, &frame);
        GetClientRect(window, &client);
        const LONG marginX = (frame.right - frame.left) - client.right;
        const LONG marginY = (frame.bottom - frame.top) - client.bottom;
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = POINT{kLeast.cx + marginX, kLeast.cy + marginY};
        info->ptMaxTrackSize = POINT{kMost.cx + marginX, kMost.cy + marginY};
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::vector<long> ReadLongs(Window window, const char* property, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(tester, window, XInternAtom(tester, property, False), 0, 64, False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* values = reinterpret_cast<const long*>(data);
        out.assign(values, values + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return out;
}

class X11WindowManager : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!server.Start(&serverFailure)) {
            return;
        }
        tester = server.Tester();
        if (!Win32Test::UseDisplay(server.Name().c_str())) {
            serverFailure = "the display did not open for the windowing layer";
        }
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
    }

    static void TearDownTestSuite()
    {
        Gdiplus::GdiplusShutdown(token);
        tester = nullptr;
        server.Stop();
    }

    void SetUp() override
    {
        // scripts/setup installs Xvfb and openbox: without them every test here fails.
        ASSERT_TRUE(serverFailure.empty()) << "no managed X display: " << serverFailure;
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = PlainProcedure;
        windowClass.lpszClassName = u"ManagedTest";
        WNDCLASSW existing{};
        if (!GetClassInfoW(nullptr, u"ManagedTest", &existing)) {
            ASSERT_NE(RegisterClassW(&windowClass), 0);
        }
        window = CreateWindowExW(0, u"ManagedTest", u"managed", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 60, 50, 200, 150, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        native = static_cast<Window>(Win32Test::GetNativeWindow(window));
        ASSERT_NE(native, 0u);
        ASSERT_TRUE(PumpUntil([&] { return Viewable(); }));
        // The manager has framed it once it says how thick the frame is.
        ASSERT_TRUE(PumpUntil(
            [&] { return ReadLongs(native, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() == 4; }));
    }

    void TearDown() override
    {
        quitOnDestroy = false;
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
    }

    // Dispatches messages until the condition holds (true) or 5 s pass (false).
    static bool PumpUntil(const std::function<bool()>& done)
    {
        return MessagePump::PumpUntil(done, [] { XSync(tester, False); });
    }

    bool Viewable() const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(tester, native, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }

    // The client area has that size, in the model and on the display.
    bool ClientIs(int width, int height) const
    {
        XWindowAttributes attributes{};
        RECT client{};
        return XGetWindowAttributes(tester, native, &attributes) != 0 &&
               attributes.width == width && attributes.height == height &&
               GetClientRect(window, &client) && client.right == width && client.bottom == height;
    }

    // As a taskbar's button asks the manager to bring the window back and make it the active one.
    void ActivateAsATaskbarDoes() const
    {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = native;
        message.xclient.message_type = XInternAtom(tester, "_NET_ACTIVE_WINDOW", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = 2;  // from a pager
        XSendEvent(tester, DefaultRootWindow(tester), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &message);
    }

    std::vector<uint32_t> Shown() const
    {
        RECT client{};
        GetClientRect(window, &client);
        return X11Pixels::Read(tester, native, 0, 0, client.right, client.bottom);
    }

    static inline std::string serverFailure;
    static inline ULONG_PTR token = 0;
    HWND window = nullptr;
    Window native = 0;
};

// WM_CLASS (the program's name, the window's class), _NET_WM_PID and WM_CLIENT_MACHINE: how a
// manager groups a program's windows and finds the process behind one that hangs.
TEST_F(X11WindowManager, TopLevelWindowNamesItsProgramClassProcessAndMachine)
{
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(tester, native, &hint), 0);
    const std::string instance = hint.res_name != nullptr ? hint.res_name : "";
    const std::string className = hint.res_class != nullptr ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(instance, "windowing_x11_wm_tests");
    EXPECT_EQ(className, "ManagedTest");

    EXPECT_EQ(ReadLongs(native, "_NET_WM_PID", XA_CARDINAL), std::vector<long>{getpid()});

    std::array<char, 256> host{};
    ASSERT_EQ(gethostname(host.data(), host.size() - 1), 0);
    XTextProperty machine{};
    ASSERT_NE(XGetWMClientMachine(tester, native, &machine), 0);
    ASSERT_NE(machine.value, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(machine.value), machine.nitems),
              std::string(host.data()));
    XFree(machine.value);
}

// The manager's iconify reads as the program's minimise, and the program's restore brings the
// window back on screen and asks the manager to make it the active one.
TEST_F(X11WindowManager, IconifiedByTheManagerIsIconicAndRestoreShowsAndActivatesIt)
{
    ASSERT_NE(XIconifyWindow(tester, native, DefaultScreen(tester)), 0);
    XSync(tester, False);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(window) != FALSE; }));
    EXPECT_FALSE(Viewable());

    // The request to the manager, as any client listening on the root sees it go by.
    const Window root = DefaultRootWindow(tester);
    XSelectInput(tester, root, SubstructureNotifyMask);
    XSync(tester, False);
    ShowWindow(window, SW_RESTORE);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(); }));
    EXPECT_FALSE(IsIconic(window));
    const Atom activeWindow = XInternAtom(tester, "_NET_ACTIVE_WINDOW", False);
    bool asked = false;
    PumpUntil([&] {
        while (XPending(tester) > 0) {
            XEvent event{};
            XNextEvent(tester, &event);
            asked = asked ||
                    (event.type == ClientMessage && event.xclient.message_type == activeWindow &&
                     event.xclient.window == native && event.xclient.data.l[0] == 1);
        }
        return asked;
    });
    XSelectInput(tester, root, NoEventMask);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(PumpUntil([&] {
        return ReadLongs(root, "_NET_ACTIVE_WINDOW", XA_WINDOW) ==
               std::vector<long>{static_cast<long>(native)};
    }));
}

// The window's bounds go to the manager as WM_NORMAL_HINTS: asked for a size outside them (as a
// pager or a frame drag asks), it keeps the window inside.
TEST_F(X11WindowManager, TheManagerKeepsTheSizeWithinTheWindowsBounds)
{
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 320, 260, SWP_NOMOVE | SWP_NOZORDER));
    RECT asked{};
    GetClientRect(window, &asked);
    ASSERT_TRUE(PumpUntil([&] { return ClientIs(asked.right, asked.bottom); }));
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(tester, native, &hints, &supplied), 0);
    ASSERT_NE(hints.flags & PMinSize, 0);
    ASSERT_NE(hints.flags & PMaxSize, 0);
    EXPECT_EQ(hints.min_width, kLeast.cx);
    EXPECT_EQ(hints.min_height, kLeast.cy);
    EXPECT_EQ(hints.max_width, kMost.cx);
    EXPECT_EQ(hints.max_height, kMost.cy);

    struct Case
    {
        int width, height;  // asked of the manager
        int expectWidth, expectHeight;
    };
    const Case cases[] = {{50, 40, kLeast.cx, kLeast.cy},
                          {700, 500, kMost.cx, kMost.cy},
                          {60, 500, kLeast.cx, kMost.cy},
                          {250, 180, 250, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = native;
        message.xclient.message_type = XInternAtom(tester, "_NET_MOVERESIZE_WINDOW", False);
        message.xclient.format = 32;
        // Width and height given, from a pager (2): a request the manager carries out itself.
        message.xclient.data.l[0] = (1 << 10) | (1 << 11) | (2 << 12);
        message.xclient.data.l[3] = c.width;
        message.xclient.data.l[4] = c.height;
        XSendEvent(tester, DefaultRootWindow(tester), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &message);
        XSync(tester, False);
        EXPECT_TRUE(PumpUntil([&] { return ClientIs(c.expectWidth, c.expectHeight); }));
    }
}

// A window asked to be made smaller than its bounds is made at its least size, and the manager
// has the bounds from the start, before the program ever sizes the window.
TEST_F(X11WindowManager, ANewWindowIsMadeWithinItsBoundsAndTheManagerHasThemAtOnce)
{
    HWND small = CreateWindowExW(0, u"ManagedTest", u"small", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80,
                                 60, 50, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(small, nullptr);
    const auto smallNative = static_cast<Window>(Win32Test::GetNativeWindow(small));
    ASSERT_NE(smallNative, 0u);
    RECT client{};
    GetClientRect(small, &client);
    EXPECT_EQ(client.right * 1000 + client.bottom, kLeast.cx * 1000 + kLeast.cy);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(tester, smallNative, &hints, &supplied), 0);
    EXPECT_NE(hints.flags & PMinSize, 0);
    EXPECT_NE(hints.flags & PMaxSize, 0);
    EXPECT_EQ(hints.min_width * 1000 + hints.min_height, kLeast.cx * 1000 + kLeast.cy);
    EXPECT_EQ(hints.max_width * 1000 + hints.max_height, kMost.cx * 1000 + kMost.cy);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(tester, smallNative, &attributes), 0);
    EXPECT_EQ(attributes.width * 1000 + attributes.height, kLeast.cx * 1000 + kLeast.cy)
        << "made at that size, not resized after";
    DestroyWindow(small);
}

// The manager's close button sends WM_DELETE_WINDOW: the window closes as by its own close
// command, and a program that quits when its window goes ends with 0.
TEST_F(X11WindowManager, TheManagersCloseEndsTheProgramWithZero)
{
    quitOnDestroy = true;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = native;
    message.xclient.message_type = XInternAtom(tester, "_NET_CLOSE_WINDOW", False);
    message.xclient.format = 32;
    message.xclient.data.l[1] = 2;  // from a pager, as the frame's button
    XSendEvent(tester, DefaultRootWindow(tester), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XSync(tester, False);
    // The program's own loop: the quit message ends it (MessagePump would dispatch it).
    bool quit = false;
    WPARAM code = 99;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!quit && std::chrono::steady_clock::now() < end) {
        MSG m;
        while (!quit && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                quit = true;
                code = m.wParam;
            } else {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        }
        XSync(tester, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(quit);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(IsWindow(window));
}

// Minimised and restored, by the program or by the manager, the window shows what it showed.
TEST_F(X11WindowManager, MinimiseAndRestoreShowTheSamePixels)
{
    RECT client{};
    GetClientRect(window, &client);
    std::vector<uint32_t> before;
    ASSERT_TRUE(PumpUntil([&] {
        before = Shown();
        // The red rectangle's middle and the background beside it.
        return before.size() == static_cast<size_t>(client.right * client.bottom) &&
               before[20 * client.right + 30] == 0xFF0000u &&
               before[40 * client.right + 60] == 0x204060u;
    }));
    EXPECT_TRUE(X11Pixels::WritePng(before, client.right, client.bottom, ORV_SCREENSHOT_FILE));
    const auto activate = [&] { ActivateAsATaskbarDoes(); };
    struct Case
    {
        const char* what;
        std::function<void()> minimise;
        std::function<void()> restore;
    };
    const Case cases[] = {
        {"by the program", [&] { ShowWindow(window, SW_MINIMIZE); },
         [&] { ShowWindow(window, SW_RESTORE); }},
        {"by the manager", [&] { XIconifyWindow(tester, native, DefaultScreen(tester)); },
         activate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.minimise();
        XSync(tester, False);
        ASSERT_TRUE(PumpUntil([&] { return IsIconic(window) && !Viewable(); }));
        c.restore();
        XSync(tester, False);
        ASSERT_TRUE(PumpUntil([&] { return !IsIconic(window) && Viewable(); }));
        std::vector<uint32_t> after;
        EXPECT_TRUE(PumpUntil([&] {
            after = Shown();
            return after == before;
        }));
    }
}

// Maximised, then iconified by the manager and brought back by it as a taskbar's button does, the
// window comes back maximised at its largest size; restored after that, it takes its normal size.
TEST_F(X11WindowManager, MaximisedThenIconifiedByTheManagerComesBackMaximised)
{
    RECT normal{};
    GetClientRect(window, &normal);
    ASSERT_NE(normal.right * 1000 + normal.bottom, kMost.cx * 1000 + kMost.cy);
    ShowWindow(window, SW_SHOWMAXIMIZED);
    ASSERT_TRUE(IsZoomed(window));
    ASSERT_TRUE(PumpUntil([&] { return ClientIs(kMost.cx, kMost.cy); }));

    ASSERT_NE(XIconifyWindow(tester, native, DefaultScreen(tester)), 0);
    XSync(tester, False);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(window) && !Viewable(); }));
    ActivateAsATaskbarDoes();
    XSync(tester, False);
    ASSERT_TRUE(PumpUntil([&] { return !IsIconic(window) && Viewable(); }));
    EXPECT_TRUE(IsZoomed(window));
    EXPECT_TRUE(PumpUntil([&] { return ClientIs(kMost.cx, kMost.cy); }));

    ShowWindow(window, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(window));
    EXPECT_TRUE(PumpUntil([&] { return ClientIs(normal.right, normal.bottom); }));
}

// Where the X server shows a window's client area: its origin on the root and its size.
struct ShownClient
{
    int x, y, width, height;
    bool operator==(const ShownClient&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ShownClient& shown)
{
    return out << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height;
}

ShownClient ShownOnRoot(Window native)
{
    XWindowAttributes attributes{};
    int x = 0;
    int y = 0;
    Window child = 0;
    if (XGetWindowAttributes(tester, native, &attributes) == 0 ||
        !XTranslateCoordinates(tester, native, DefaultRootWindow(tester), 0, 0, &x, &y, &child)) {
        return ShownClient{};
    }
    return ShownClient{x, y, attributes.width, attributes.height};
}

// A program that keeps its placement, as the control panel does: stored as the window closes,
// given back before the next window of the next start shows. The manager frames each new window
// after it was placed: ten starts keep the window's size and place to the pixel, in the stored
// placement and on the screen, and the manager's frame is never stored into the size.
TEST_F(X11WindowManager, AStoredPlacementGivesTheSameWindowStartAfterStart)
{
    const RECT first{100, 80, 100 + 220, 80 + 170};
    WINDOWPLACEMENT stored{};
    stored.length = sizeof stored;
    stored.showCmd = SW_SHOWNORMAL;
    stored.rcNormalPosition = first;
    std::vector<ShownClient> shown;
    for (int start = 0; start < 10; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start + 1);
        // As the skin makes it, elsewhere and of another size, not yet shown.
        HWND next = CreateWindowExW(0, u"ManagedTest", u"placed", WS_OVERLAPPEDWINDOW, 60, 50, 200,
                                    150, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(next, nullptr);
        const auto nextNative = static_cast<Window>(Win32Test::GetNativeWindow(next));
        ASSERT_NE(nextNative, 0u);
        ASSERT_TRUE(SetWindowPlacement(next, &stored));
        // Then fitted to the desktop by the window's own rectangle, as the program does.
        RECT placed{};
        ASSERT_TRUE(GetWindowRect(next, &placed));
        ASSERT_TRUE(MoveWindow(next, placed.left, placed.top, placed.right - placed.left,
                               placed.bottom - placed.top, TRUE));
        // Framed by the manager, and the model holding the client area where the server shows it.
        const auto settled = [&] {
            RECT outer{};
            RECT client{};
            POINT origin{0, 0};
            const ShownClient now = ShownOnRoot(nextNative);
            return ReadLongs(nextNative, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() == 4 &&
                   GetWindowRect(next, &outer) && GetClientRect(next, &client) &&
                   ClientToScreen(next, &origin) && outer.right - outer.left > client.right &&
                   outer.bottom - outer.top > client.bottom && now.x == origin.x &&
                   now.y == origin.y && now.width == client.right && now.height == client.bottom;
        };
        ASSERT_TRUE(PumpUntil(settled));
        shown.push_back(ShownOnRoot(nextNative));
        // And it stays there: a report of a place it has left must not send it back there.
        const auto watched = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        bool moved = false;
        PumpUntil([&] {
            moved = moved || !(ShownOnRoot(nextNative) == shown.back()) || !settled();
            return std::chrono::steady_clock::now() > watched;
        });
        EXPECT_FALSE(moved) << "from " << shown.back() << ", now " << ShownOnRoot(nextNative);
        WINDOWPLACEMENT closing{};
        closing.length = sizeof closing;
        ASSERT_TRUE(GetWindowPlacement(next, &closing));
        EXPECT_EQ(closing.rcNormalPosition.left, first.left);
        EXPECT_EQ(closing.rcNormalPosition.top, first.top);
        EXPECT_EQ(closing.rcNormalPosition.right - closing.rcNormalPosition.left,
                  first.right - first.left);
        EXPECT_EQ(closing.rcNormalPosition.bottom - closing.rcNormalPosition.top,
                  first.bottom - first.top);
        EXPECT_EQ(shown.front(), shown.back());
        stored = closing;
        DestroyWindow(next);
    }
    // The size asked is the client area's: the manager's frame lies around it.
    EXPECT_EQ(shown.front().width, first.right - first.left);
    EXPECT_EQ(shown.front().height, first.bottom - first.top);
}

// Placed while the manager frames it, the window keeps the placement's size as its client area
// and reads back the placement it was given.
TEST_F(X11WindowManager, APlacementGivenToAFramedWindowReadsBackTheSame)
{
    WINDOWPLACEMENT given{};
    given.length = sizeof given;
    given.showCmd = SW_SHOWNORMAL;
    given.rcNormalPosition = RECT{120, 90, 120 + 260, 90 + 190};
    ASSERT_TRUE(SetWindowPlacement(window, &given));
    ASSERT_TRUE(PumpUntil([&] { return ClientIs(260, 190); }));
    WINDOWPLACEMENT read{};
    read.length = sizeof read;
    ASSERT_TRUE(GetWindowPlacement(window, &read));
    EXPECT_EQ(read.rcNormalPosition.left, 120);
    EXPECT_EQ(read.rcNormalPosition.top, 90);
    EXPECT_EQ(read.rcNormalPosition.right, 120 + 260);
    EXPECT_EQ(read.rcNormalPosition.bottom, 90 + 190);
}

}  // namespace
