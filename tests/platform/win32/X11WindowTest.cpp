// Windows on an X display: pixels, input through XTest, exposure, title, close and resize.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gdiplus.h>
#include <windows.h>

#include "MessagePump.h"
#include "MessageSequence.h"
#include "Win32Test/HeadlessWindow.h"
#include "Win32Test/Icons.h"
#include "Win32Test/Windowing.h"
#include "XvfbSuite.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

using namespace MessageSequence;

// Runs the program's Win32 windows against an Xvfb server and checks, from a second X connection,
// what reaches the display: painted pixels, XTest pointer and key input as messages, exposed
// rectangles, title, icon and cursor properties, frame extents, close, resize, minimise, stacking
// and topmost state. The suite starts the server once. SetUp registers one window class and makes
// a 64x48 popup whose procedure records paints, button state and WM_SIZING proposals into the
// namespace vectors. Each test then sends X requests on the tester connection and pumps messages
// until the expected ones arrive. SetUp clears the vectors, so every test starts with empty
// records, and FakeWindowManager lets the tester connection pose as a window manager where a test
// needs one.
XvfbSuite suite;
// Set from the suite once the server runs and reset to null in teardown, so Settle skips syncing
// when there is no connection.
Display* tester = nullptr;  // the test's own connection, as another program's
// One GetKeyState(VK_LBUTTON) result per WM_LBUTTONDOWN; a negative value means the high bit,
// button held, was set while the handler ran.
std::vector<SHORT> buttonStateInPress;
// The update rectangle of each WM_PAINT, read before ValidateRect empties it.
std::vector<RECT> paintedRects;
std::vector<std::pair<WPARAM, RECT>> sizingProposals;  // edge, proposed window rectangle
// Zero means no limit; only the frame-drag test sets it, and SetUp resets it.
LONG sizingMostWidth = 0;                              // a drag wider than this is held back

// Procedure of the fixture's class: it paints a fixed picture through the GDI+ flat API and
// records what the tests later check.
LRESULT CALLBACK DrawingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        RECT update{};
        // Read before the ValidateRect below, which would leave an empty rectangle; FALSE asks not
        // to erase the background.
        GetUpdateRect(window, &update, FALSE);
        paintedRects.push_back(update);
        // There is no BeginPaint/EndPaint pair here, so validating ends the paint cycle; without
        // it WM_PAINT would keep arriving.
        ValidateRect(window, nullptr);
        Gdiplus::GpGraphics* graphics = nullptr;
        if (Gdiplus::GdipCreateFromHWND(window, &graphics) == Gdiplus::Ok) {
            // The known picture: background 0x204060, a red 20x10 rectangle at (5,5) and a green
            // 24x24 square at (30,12); the pixel test samples (10,10), (42,24) and (60,45), one
            // inside each.
            Gdiplus::GdipGraphicsClear(graphics, 0xFF204060);
            Gdiplus::GpSolidFill* red = nullptr;
            Gdiplus::GdipCreateSolidFill(0xFFFF0000, &red);
            Gdiplus::GdipFillRectangleI(graphics, red, 5, 5, 20, 10);
            Gdiplus::GpSolidFill* green = nullptr;
            Gdiplus::GdipCreateSolidFill(0xFF00C000, &green);
            Gdiplus::GdipFillRectangleI(graphics, green, 30, 12, 24, 24);
            Gdiplus::GdipDeleteBrush(red);
            Gdiplus::GdipDeleteBrush(green);
            Gdiplus::GdipDeleteGraphics(graphics);  // reaches the X window
        }
        return 0;
    }
    if (message == WM_LBUTTONDOWN) {
        // GetKeyState gives the input state as of this message, so the test sees whether the press
        // was already counted when the handler runs.
        buttonStateInPress.push_back(GetKeyState(VK_LBUTTON));
    }
    if (message == WM_SIZING) {
        // lParam points at the proposed window rectangle, which the handler may change in place to
        // hold the drag back.
        auto* proposed = reinterpret_cast<RECT*>(lParam);
        sizingProposals.emplace_back(wParam, *proposed);
        // Example: with sizingMostWidth 74 and a proposal 104 wide, right becomes left + 74.
        if (sizingMostWidth != 0 && proposed->right - proposed->left > sizingMostWidth) {
            proposed->right = proposed->left + sizingMostWidth;
        }
        // TRUE reports that the rectangle was processed.
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class X11Windows : public ::testing::Test
{
protected:
    // Runs once before the suite's tests: it gives the run a folder of its own, starts the server
    // and starts GDI+.
    static void SetUpTestSuite()
    {
        // Test programs running beside this one publish their windows in the shared run folder, so
        // FindWindowW could answer another program's message box: this one gets a folder of its
        // own.
        if (const char* root = std::getenv("QUORVEL_ROOT"); root == nullptr || *root == '\0') {
            // Only when the environment names no root folder; mkdtemp replaces the six X's in
            // place, which is why the string's own buffer is passed.
            std::string pattern =
                (std::filesystem::temp_directory_path() / "x11-windows-run-XXXXXX").string();
            if (mkdtemp(pattern.data()) != nullptr) {
                runFolder = pattern;
                // The third argument 1 overwrites any value already set; if mkdtemp fails nothing
                // is set and the shared folder stays in use.
                setenv("XDG_RUNTIME_DIR", runFolder.c_str(), 1);
            }
        }
        // A 640x480 screen at depth 24.
        suite.Start("640x480x24");
        if (!suite.Failure().empty()) {
            // Kept for SetUp, which fails each test with this text; GDI+ is not started in this
            // case.
            serverFailure = suite.Failure();
            return;
        }
        tester = suite.Tester();
        Gdiplus::GdiplusStartupInput input;
        // GDI+ must be started before DrawingProcedure's flat-API calls.
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
    }

    static void TearDownTestSuite()
    {
        // Cleared before Stop so Settle no longer syncs on this connection.
        tester = nullptr;
        suite.Stop();
        if (!runFolder.empty()) {
            std::error_code ignored;
            // The error_code overload reports failure instead of throwing, so a leftover folder
            // does not fail teardown.
            std::filesystem::remove_all(runFolder, ignored);
            runFolder.clear();
        }
    }

    // For each test: checks the server, clears the records, then makes a fresh window that is
    // mapped, painted and logging messages.
    void SetUp() override
    {
        // scripts/setup installs Xvfb: without a server every test here fails, none passes over.
        ASSERT_TRUE(serverFailure.empty()) << "no X server for the test: " << serverFailure;
        paintedRects.clear();
        buttonStateInPress.clear();
        sizingProposals.clear();
        sizingMostWidth = 0;
        WNDCLASSW windowClass{};
        // CS_HREDRAW and CS_VREDRAW repaint the whole window on a size change; CS_DBLCLKS lets
        // clicks become double-click messages.
        windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        windowClass.lpfnWndProc = DrawingProcedure;
        windowClass.lpszClassName = u"X11Test";
        WNDCLASSW existing{};
        // The class outlives each test's window, so only the first test registers it; a second
        // RegisterClassW for the name would fail.
        if (!GetClassInfoW(nullptr, u"X11Test", &existing)) {
            ASSERT_NE(RegisterClassW(&windowClass), 0);
        }
        // A popup at (40,30) sized 64x48; WS_THICKFRAME marks it as sizable for the resize tests.
        window = CreateWindowExW(0, u"X11Test", u"x11", WS_POPUP | WS_VISIBLE | WS_THICKFRAME,
                                 kLeft, kTop, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // The X window id behind the HWND, which the tester connection addresses directly.
        native = static_cast<Window>(Win32Test::GetNativeWindow(window));
        ASSERT_NE(native, 0u);
        // Mapped, exposed and painted.
        ASSERT_TRUE(PumpUntil([] { return !paintedRects.empty(); }));
        XSync(tester, False);
        Settle();
        // Logging starts after setup, so creation and first-paint messages are not in the log the
        // tests take.
        Win32Test::StartMessageLog(window);
    }

    void TearDown() override
    {
        // A test may already have destroyed the window, as the close test does.
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
        Settle();
    }

    // Dispatches messages until the condition holds (true) or 5 s pass (false).
    static bool PumpUntil(const std::function<bool()>& done)
    {
        return MessagePump::PumpUntil(done);
    }

    // Lets what the server sends arrive and be handled.
    static void Settle()
    {
        if (tester != nullptr) {
            // XSync waits until the server has handled every request sent so far, so the events
            // they cause are queued before pumping starts.
            XSync(tester, False);
        }
        // A fixed 150 ms of pumping; the condition turns true only at the deadline, well inside
        // PumpUntil's 5 s, so this always pumps the full time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }

    std::vector<Win32Test::Message> Received(UINT message)
    {
        // Keeps only the logged messages of one kind; TakeMessages takes the whole log, so the
        // other kinds are gone for later calls.
        std::vector<Win32Test::Message> out;
        for (const auto& m : Win32Test::TakeMessages(window)) {
            if (m.message == message) {
                out.push_back(m);
            }
        }
        return out;
    }

    static void Key(KeySym keysym, bool down)
    {
        // Maps the keysym to the server's keycode for the current keyboard map; XTest sends the
        // press or release as if from a device, and XFlush sends it without waiting for a reply.
        XTestFakeKeyEvent(tester, XKeysymToKeycode(tester, keysym), down ? True : False,
                          CurrentTime);
        XFlush(tester);
    }

    // The fixture window on screen: left 40, top 30, 64x48; tests compute expected points from
    // these.
    static constexpr int kLeft = 40;
    static constexpr int kTop = 30;
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
    // Non-empty when the server did not start.
    static inline std::string serverFailure;
    // The private run folder, or empty when none was made.
    static inline std::string runFolder;
    static inline ULONG_PTR token = 0;
    HWND window = nullptr;
    Window native = 0;
};

TEST_F(X11Windows, DrawnPixelsReadBackAsOnTheSurface)
{
    // Reads the window's pixels from the server, apart from the program's own surface.
    XImage* image = XGetImage(tester, native, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int differences = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Only the low 24 bits are compared: the surface value's top byte is alpha, which a
            // depth-24 server does not keep.
            const uint32_t shown = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
            const uint32_t drawn = Win32Test::GetWindowPixel(window, x, y) & 0xFFFFFF;
            differences += shown != drawn ? 1 : 0;
        }
    }
    // Each of the 64x48 = 3072 pixels must match the surface.
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(XGetPixel(image, 10, 10) & 0xFFFFFF, 0xFF0000u) << "the red rectangle";
    EXPECT_EQ(XGetPixel(image, 42, 24) & 0xFFFFFF, 0x00C000u) << "the green square";
    EXPECT_EQ(XGetPixel(image, 60, 45) & 0xFFFFFF, 0x204060u) << "the background";

    // The screenshot stays in the build folder.
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    auto* rows = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The 0xRRGGBB value the checks above read is the layout cairo's RGB24 format uses for
            // each 32-bit word.
            reinterpret_cast<uint32_t*>(rows + y * stride)[x] =
                static_cast<uint32_t>(XGetPixel(image, x, y));
        }
    }
    // Tells cairo its data was changed outside its own drawing calls, which is required before
    // writing the PNG.
    cairo_surface_mark_dirty(png);
    // ORV_SCREENSHOT_FILE is a macro naming the output path.
    EXPECT_EQ(cairo_surface_write_to_png(png, ORV_SCREENSHOT_FILE), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);
    XDestroyImage(image);
}

TEST_F(X11Windows, PointerInputArrivesAsMouseMessages)
{
    // -1 selects the current screen; the coordinates are root coordinates, so this is client point
    // (7,9) of the window at (40,30).
    XTestFakeMotionEvent(tester, -1, kLeft + 7, kTop + 9, CurrentTime);
    XFlush(tester);
    // Waits for the first WM_MOUSEMOVE; later ones in the same batch are taken from the log with
    // it.
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& m : Win32Test::TakeMessages(window)) {
            if (m.message == WM_MOUSEMOVE) {
                EXPECT_EQ(m.lParam, MAKELPARAM(7, 9));
                return true;
            }
        }
        return false;
    }));
    // Button 1 is the left button; a press and release of button 4 is one wheel step upward,
    // expected as a delta of 120.
    XTestFakeButtonEvent(tester, 1, True, CurrentTime);
    XTestFakeButtonEvent(tester, 1, False, CurrentTime);
    XTestFakeButtonEvent(tester, 4, True, CurrentTime);
    XTestFakeButtonEvent(tester, 4, False, CurrentTime);
    XFlush(tester);
    Settle();
    std::vector<Win32Test::Message> all = Win32Test::TakeMessages(window);
    // The three messages must come in this order among messages of the listed kinds; the wheel's
    // lParam is in screen coordinates (47,39), unlike the client coordinates of the buttons.
    EXPECT_TRUE(MatchSequence(all,
                              {{WM_LBUTTONDOWN, kPosted | kLParam, 0, MAKELPARAM(7, 9)},
                               {WM_LBUTTONUP, kPosted | kLParam, 0, MAKELPARAM(7, 9)},
                               {WM_MOUSEWHEEL, kPosted | kWParam | kLParam, MAKEWPARAM(0, 120),
                                MAKELPARAM(kLeft + 7, kTop + 9)}},
                              {WM_MOUSEMOVE, WM_SETCURSOR, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS,
                               WM_KILLFOCUS, WM_ACTIVATEAPP, WM_PAINT}));
    // Only one WM_LBUTTONDOWN was sent, so exactly one state was recorded.
    ASSERT_EQ(buttonStateInPress.size(), 1u);
    EXPECT_LT(buttonStateInPress[0], 0) << "GetKeyState reports the button inside the handler";

    // Captured: a move left of the window is a negative client point.
    SetCapture(window);
    Settle();
    // Discards what capture and settling logged, so the loop below sees only the new move.
    Win32Test::TakeMessages(window);
    // Root (30,35) is 10 left of the window and 5 down, so the client point is (-10,5);
    // GET_X_LPARAM keeps the sign that LOWORD would lose.
    XTestFakeMotionEvent(tester, -1, kLeft - 10, kTop + 5, CurrentTime);
    XFlush(tester);
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& m : Win32Test::TakeMessages(window)) {
            if (m.message == WM_MOUSEMOVE) {
                EXPECT_EQ(GET_X_LPARAM(m.lParam), -10);
                EXPECT_EQ(GET_Y_LPARAM(m.lParam), 5);
                return true;
            }
        }
        return false;
    }));
    ReleaseCapture();
}

TEST_F(X11Windows, KeysArriveAsKeyMessagesAndCharacters)
{
    // Puts the pointer inside the window first; this move goes out with the next key's XFlush.
    XTestFakeMotionEvent(tester, -1, kLeft + 5, kTop + 5, CurrentTime);
    SetFocus(window);
    Settle();
    // Drops focus and pointer messages so the match starts with the keys.
    Win32Test::TakeMessages(window);
    Key(XK_Shift_L, true);
    Key(XK_a, true);
    Key(XK_a, false);
    Key(XK_Shift_L, false);
    Settle();
    // Bit 30 of a key message's lParam is the previous key state: set when the key was already
    // down.
    constexpr LPARAM kWasDown = 1 << 30;
    // With Shift held the character is an uppercase 'A'; the virtual key is 'A' either way.
    EXPECT_TRUE(MatchSequence(Win32Test::TakeMessages(window),
                              {{WM_KEYDOWN, kPosted | kWParam, VK_SHIFT},
                               {WM_KEYDOWN, kPosted | kWParam, 'A'},
                               {WM_CHAR, kPosted | kWParam, 'A'},
                               {WM_KEYUP, kPosted | kWParam, 'A'},
                               {WM_KEYUP, kPosted | kWParam, VK_SHIFT}},
                              {WM_MOUSEMOVE, WM_SETCURSOR, WM_PAINT}));
    // Held: the server repeats the press (detectable auto-repeat, no release between).
    Key(XK_c, true);
    // Collects key messages while the key stays held, until three arrive: the first press and two
    // repeats.
    std::vector<Win32Test::Message> keys;
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& m : Win32Test::TakeMessages(window)) {
            if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) {
                keys.push_back(m);
            }
        }
        return keys.size() >= 3;
    }));
    Key(XK_c, false);
    // Each one is a down, none an up: the first has bit 30 clear and each repeat has it set.
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].message, WM_KEYDOWN) << i;
        EXPECT_EQ(keys[i].wParam, static_cast<WPARAM>('C'));
        EXPECT_EQ(keys[i].lParam & kWasDown, i == 0 ? 0 : kWasDown) << i;
    }
    Key(XK_c, false);
    Settle();
}

TEST_F(X11Windows, UncoveringPaintsThatRectangle)
{
    // override_redirect keeps any window manager from placing the cover, so it lies at exactly
    // these root coordinates.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // 20x15 at root (50,38), which is client rectangle (10,8)-(30,23) of the window.
    Window cover =
        XCreateWindow(tester, DefaultRootWindow(tester), kLeft + 10, kTop + 8, 20, 15, 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(tester, cover);
    XSync(tester, False);
    Settle();
    // Cleared after covering, so only the paint for uncovering is counted.
    paintedRects.clear();
    XUnmapWindow(tester, cover);
    XDestroyWindow(tester, cover);
    XSync(tester, False);
    // Destroying the cover exposes the area under it; the window is expected to paint that
    // rectangle alone, once.
    ASSERT_TRUE(PumpUntil([] { return !paintedRects.empty(); }));
    Settle();
    ASSERT_EQ(paintedRects.size(), 1u);
    EXPECT_EQ(paintedRects[0].left, 10);
    EXPECT_EQ(paintedRects[0].top, 8);
    EXPECT_EQ(paintedRects[0].right, 30);
    EXPECT_EQ(paintedRects[0].bottom, 23);
}

TEST_F(X11Windows, TitleIsTheUtf8NetWmName)
{
    // The title holds é and a check mark, so the encoding has multi-byte UTF-8 sequences.
    ASSERT_TRUE(SetWindowTextW(window, u"Quorvel \u00e9\u2713"));
    XSync(tester, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads up to 64 32-bit units of _NET_WM_NAME of type UTF8_STRING; with format 8, count is the
    // number of bytes.
    ASSERT_EQ(XGetWindowProperty(tester, native, XInternAtom(tester, "_NET_WM_NAME", False), 0, 64,
                                 False, XInternAtom(tester, "UTF8_STRING", False), &type, &format,
                                 &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // The expected bytes are the UTF-8 encoding of the title set above.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), "Quorvel \xc3\xa9\xe2\x9c\x93");
    XFree(data);
    XTextProperty name{};
    // The older WM_NAME must be present as well; its value is only freed, not compared.
    ASSERT_TRUE(XGetWMName(tester, native, &name));
    XFree(name.value);
}

// The program's icon group reaches the window manager as _NET_WM_ICON: each image as width,
// height and straight ARGB rows, the big icon's images first.
TEST_F(X11Windows, IconIsTheNetWmIcon)
{
    // Icon resource 128 of the program's module; the test expects a 32x32 and a 16x16 image in it.
    const HICON icon =
        LoadIconW(reinterpret_cast<HINSTANCE>(GetProgramModuleHandle()), MAKEINTRESOURCEW(128));
    ASSERT_NE(icon, nullptr);
    // ICON_BIG, so this icon's images lead the property.
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    XSync(tester, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Up to 4096 32-bit items, more than the 1284 this icon needs.
    ASSERT_EQ(XGetWindowProperty(tester, native, XInternAtom(tester, "_NET_WM_ICON", False), 0,
                                 4096, False, XA_CARDINAL, &type, &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // Xlib hands 32-bit items out as longs, sign-extended: the low 32 bits are the value.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    const auto values = [longs](size_t i) { return static_cast<uint32_t>(longs[i]); };
    // Each image is width, height, then width×height pixels: 2 + 1024 for 32x32 and 2 + 256 for
    // 16x16, 1284 in all.
    ASSERT_EQ(count, 2u + 32u * 32u + 2u + 16u * 16u);
    EXPECT_EQ(values(0), 32u);
    EXPECT_EQ(values(1), 32u);
    // The pixels are ARGB with straight alpha, so a half-transparent pixel keeps its full colour
    // channel.
    EXPECT_EQ(values(2), 0xFF0000FFu);
    EXPECT_EQ(values(3), 0x8000FF00u);
    // The 16x16 image starts after 2 + 32*32 items, with its width.
    EXPECT_EQ(values(2 + 32 * 32), 16u);
    EXPECT_EQ(values(2 + 32 * 32 + 2 + 1), 0xFFFF0000u);
    XFree(data);
    // Removing the big icon with a null handle must delete the property.
    SendMessageW(window, WM_SETICON, ICON_BIG, 0);
    // The program's request travels on its own connection: the server may take this one's
    // first, so the property is read again until the removal shows or a second passes.
    for (int waited = 0; waited <= 1000; waited += 10) {
        XSync(tester, False);
        data = nullptr;
        XGetWindowProperty(tester, native, XInternAtom(tester, "_NET_WM_ICON", False), 0, 4096,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data);
        if (data != nullptr) {
            XFree(data);
        }
        // count is 0 when the property is absent, which ends the wait.
        if (count == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(count, 0u) << "no icon, no property";
}

// A message box on the display: a window of its own with the caption as title, painted with
// GDI+ (face, dark text), modal over its disabled owner until Enter, and answered IDOK.
TEST_F(X11Windows, MessageBoxIsAModalPaintedWindow)
{
    // Written only by the user thread and read here after join(), which orders those writes before
    // these reads.
    struct Seen
    {
        bool found = false;
        std::u16string title;
        bool ownerEnabled = true;
        bool painted = false;
        bool textDrawn = false;
        uintptr_t native = 0;
    } seen;
    const HWND owner = window;
    // Plays the user: finds the box, waits for its face and text, records what it saw and presses
    // Enter; MessageBoxW blocks the main thread in its modal loop, so this must run on another
    // thread.
    std::thread user([&seen, owner] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        HWND box = nullptr;
        while (box == nullptr && std::chrono::steady_clock::now() < deadline) {
            // Polls every 20 ms for up to 10 s.
            box = FindWindowW(u"QuorvelMessageBox", nullptr);
            // Before this box shows, the search may reach another program's box (a test of
            // another process showing one meanwhile): only this program's own will do.
            if (box != nullptr && Win32Test::GetNativeWindow(box) == 0) {
                box = nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (box == nullptr) {
            return;
        }
        seen.found = true;
        while (!seen.painted && std::chrono::steady_clock::now() < deadline) {
            // The face colour at (2,2) shows the box has painted.
            seen.painted = Win32Test::GetWindowPixel(box, 2, 2) == 0xFFF0F0F0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The face comes first, then the text on it: look until the text is there.
        while (!seen.textDrawn && std::chrono::steady_clock::now() < deadline) {
            for (int y = 10; y < 40 && !seen.textDrawn; ++y) {
                for (int x = 10; x < 200 && !seen.textDrawn; ++x) {
                    // A low blue channel in the text area marks dark text over the light face.
                    seen.textDrawn = (Win32Test::GetWindowPixel(box, x, y) & 0xFF) < 0x80;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        seen.title = Win32Test::GetTitle(box);
        seen.ownerEnabled = IsWindowEnabled(owner) != FALSE;
        seen.native = Win32Test::GetNativeWindow(box);
        // Posted, not sent, so the box's own loop on the main thread handles Enter and returns
        // IDOK.
        PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
    });
    // The box is expected to print caption and text on stderr, which is captured to check that.
    testing::internal::CaptureStderr();
    const int answer = MessageBoxW(owner, u"The device was not found.", u"Quorvel", MB_ICONERROR);
    const std::string printed = testing::internal::GetCapturedStderr();
    user.join();
    EXPECT_EQ(answer, IDOK);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, u"Quorvel");
    EXPECT_TRUE(seen.painted);
    EXPECT_TRUE(seen.textDrawn);
    EXPECT_NE(seen.native, 0u);
    EXPECT_FALSE(seen.ownerEnabled) << "modal: the owner is disabled while the box shows";
    // Once the box closes, the owner must be enabled again.
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(FindWindowW(u"QuorvelMessageBox", nullptr), nullptr) << "the box is gone";
    EXPECT_NE(printed.find("Quorvel: The device was not found."), std::string::npos);
}

// ShowCursor's counter below 0 hides the pointer over the program's windows; back at 0 it shows.
TEST_F(X11Windows, CursorHiddenBelowZero)
{
    // Starts from a display count of 0, whatever earlier tests left.
    Win32Test::ResetCursorDisplayCount();
    // Puts the pointer at (10,10) inside the window so the program's cursor is the one shown.
    XWarpPointer(tester, 0, native, 0, 0, 0, 0, 10, 10);
    XSync(tester, False);
    const auto shownSize = [] {
        XFixesCursorImage* image = XFixesGetCursorImage(tester);
        if (image == nullptr) {
            return std::make_pair(0, 0u);
        }
        // A hidden cursor can be reported as a 1x1 image with a transparent pixel; anything wider,
        // or a pixel with alpha, counts as visible.
        const bool visible = image->width > 1 || (image->pixels[0] >> 24) != 0;
        const auto result = std::make_pair(static_cast<int>(image->width), visible ? 1u : 0u);
        XFree(image);
        return result;
    };
    EXPECT_EQ(shownSize().second, 1u);
    // ShowCursor returns the new count: 0 - 1 = -1 hides the pointer.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    XSync(tester, False);
    Settle();
    EXPECT_EQ(shownSize().second, 0u) << "hidden";
    // Down to -2 and back to -1 stays hidden; only reaching 0 shows the pointer again.
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    XSync(tester, False);
    Settle();
    EXPECT_EQ(shownSize().second, 0u) << "still below 0";
    EXPECT_EQ(ShowCursor(TRUE), 0);
    XSync(tester, False);
    Settle();
    EXPECT_EQ(shownSize().second, 1u) << "shown again";
    Win32Test::ResetCursorDisplayCount();
}

// A cursor of the program's resources shows as its own image with its hot spot.
TEST_F(X11Windows, ProgramCursorShowsItsImage)
{
    // Cursor resource 102 of the program's module; the test expects a 32x32 image with hot spot
    // (5,1).
    const HCURSOR hand =
        LoadCursorW(reinterpret_cast<HINSTANCE>(GetProgramModuleHandle()), MAKEINTRESOURCEW(102));
    ASSERT_NE(hand, nullptr);
    // The pointer must lie over the window for the window's cursor to be the one displayed.
    XWarpPointer(tester, 0, native, 0, 0, 0, 0, 12, 12);
    XSync(tester, False);
    SetCursor(hand);
    XSync(tester, False);
    Settle();
    XFixesCursorImage* image = XFixesGetCursorImage(tester);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 32);
    EXPECT_EQ(image->xhot, 5);
    EXPECT_EQ(image->yhot, 1);
    // Row 3, column 3 is pixel 3*32+3 = 99, opaque black; the pixel at column 4 must have zero
    // alpha.
    EXPECT_EQ(static_cast<uint32_t>(image->pixels[3 * 32 + 3]), 0xFF000000u) << "the diagonal";
    EXPECT_EQ(static_cast<uint32_t>(image->pixels[3 * 32 + 4]) >> 24, 0u)
        << "transparent beside it";
    XFree(image);
    // Restores the standard arrow for later tests.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(X11Windows, WindowIsTheClientAreaUntilAWindowManagerReportsItsFrame)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    // Left and top are joined in one value so a failure prints both: 40*1000+30 = 40030.
    EXPECT_EQ(rect.left * 1000 + rect.top, kLeft * 1000 + kTop);
    EXPECT_EQ(rect.right - rect.left, kWidth);
    // Written as a window manager would; the values are longs because Xlib takes format-32 data as
    // longs.
    const long extents[4] = {3, 4, 20, 5};  // left, right, top, bottom
    XChangeProperty(tester, native, XInternAtom(tester, "_NET_FRAME_EXTENTS", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(extents), 4);
    XSync(tester, False);
    // Waits until the program has read the property and grown its window rectangle.
    ASSERT_TRUE(PumpUntil([&] {
        GetWindowRect(window, &rect);
        return rect.left != kLeft;
    }));
    // The window rectangle widens by the extents: left 40-3=37, top 30-20=10, right 104+4=108,
    // bottom 78+5=83, while the client area keeps its size and screen origin.
    EXPECT_EQ(rect.left, kLeft - 3);
    EXPECT_EQ(rect.top, kTop - 20);
    EXPECT_EQ(rect.right, kLeft + kWidth + 4);
    EXPECT_EQ(rect.bottom, kTop + kHeight + 5);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right * 1000 + client.bottom, kWidth * 1000 + kHeight);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x * 1000 + origin.y, kLeft * 1000 + kTop) << "the client area stays";
}

TEST_F(X11Windows, DeleteWindowIsTheCloseCommandAndResizeIsOnePaint)
{
    // A resize from outside keeps the top-left corner, so the reported edge is the bottom right.
    XResizeWindow(tester, native, 100, 70);
    XSync(tester, False);
    Settle();
    std::vector<Win32Test::Message> resized = Win32Test::TakeMessages(window);
    // A resize from the server comes as WM_SIZING with the edge, WM_GETMINMAXINFO, WM_SIZE with
    // the new client size, then one posted WM_PAINT.
    EXPECT_TRUE(
        MatchSequence(resized,
                      {{WM_SIZING, kSent | kWParam, WMSZ_BOTTOMRIGHT},
                       {WM_GETMINMAXINFO, kSent},
                       {WM_SIZE, kSent | kWParam | kLParam, SIZE_RESTORED, MAKELPARAM(100, 70)},
                       {WM_PAINT, kPosted}},
                      {WM_MOVE, WM_SETCURSOR, WM_MOUSEMOVE}));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right * 1000 + client.bottom, 100 * 1000 + 70);

    // The WM_DELETE_WINDOW client message a window manager sends when the user closes a window;
    // data.l[1] carries the timestamp.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = native;
    close.xclient.message_type = XInternAtom(tester, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(tester, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With no event mask, XSendEvent delivers the event to the client that created the window,
    // which is the program.
    XSendEvent(tester, native, False, NoEventMask, &close);
    XFlush(tester);
    // A copy of the handle for the condition; TearDown then finds IsWindow false and skips
    // DestroyWindow.
    HWND handle = window;
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(handle); }))
        << "WM_SYSCOMMAND SC_CLOSE closes through the default procedure";
}

// The atoms of a window's _NET_WM_STATE as the server holds them.
std::vector<Atom> NetWmState(Window native)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> out;
    // Reads up to 64 atoms; if the property is absent or the read fails, the vector comes back
    // empty.
    if (XGetWindowProperty(tester, native, XInternAtom(tester, "_NET_WM_STATE", False), 0, 64,
                           False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Xlib returns format-32 items as longs, the size of Atom, so the data is read as an array
        // of Atom.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        out.assign(atoms, atoms + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return out;
}

bool HasState(Window native, const char* name)
{
    const std::vector<Atom> state = NetWmState(native);
    // Interns the name, creating the atom if needed, and looks for it among the window's states.
    return std::find(state.begin(), state.end(), XInternAtom(tester, name, False)) != state.end();
}

// The test's connection poses as an EWMH window manager: it names a check window on the root and
// hears the root's substructure (without redirecting it, so windows still map by themselves).
class FakeWindowManager
{
public:
    // The check window names itself in _NET_SUPPORTING_WM_CHECK and the root points at it, the way
    // EWMH marks a running manager.
    FakeWindowManager()
    {
        const Window root = DefaultRootWindow(tester);
        check_ = XCreateSimpleWindow(tester, root, 0, 0, 1, 1, 0, 0, 0);
        const Atom property = XInternAtom(tester, "_NET_SUPPORTING_WM_CHECK", False);
        XChangeProperty(tester, check_, property, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check_), 1);
        XChangeProperty(tester, root, property, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check_), 1);
        // Client messages sent to the root with the substructure masks reach this connection too,
        // which is how StateRequests sees them.
        XSelectInput(tester, root, SubstructureNotifyMask);
        // XSync with True discards the events queued so far, so StateRequests starts from nothing.
        XSync(tester, True);
    }

    ~FakeWindowManager()
    {
        const Window root = DefaultRootWindow(tester);
        XSelectInput(tester, root, NoEventMask);
        XDeleteProperty(tester, root, XInternAtom(tester, "_NET_SUPPORTING_WM_CHECK", False));
        XDestroyWindow(tester, check_);
        // Discards what the fake manager heard so it does not reach later tests.
        XSync(tester, True);
    }

    // The _NET_WM_STATE requests the root received, as (action, first property) per window.
    std::vector<std::pair<long, Atom>> StateRequests(Window about)
    {
        XSync(tester, False);
        std::vector<std::pair<long, Atom>> out;
        const Atom netWmState = XInternAtom(tester, "_NET_WM_STATE", False);
        // Drains every queued event and keeps only _NET_WM_STATE messages about the given window;
        // in EWMH, data.l[0] is 1 to add and 0 to remove.
        while (XPending(tester) > 0) {
            XEvent event;
            XNextEvent(tester, &event);
            if (event.type == ClientMessage && event.xclient.message_type == netWmState &&
                event.xclient.window == about) {
                out.emplace_back(event.xclient.data.l[0],
                                 static_cast<Atom>(event.xclient.data.l[1]));
            }
        }
        return out;
    }

private:
    Window check_ = 0;
};

TEST_F(X11Windows, TopmostIsKeptAboveThroughTheWindowManagerAndOnTheWindow)
{
    const Atom above = XInternAtom(tester, "_NET_WM_STATE_ABOVE", False);
    struct Case
    {
        HWND insertAfter;
        bool kept;
    };
    // The sequence checks that a repeated request changes nothing and that each change, either
    // way, shows both in _NET_WM_STATE and in WS_EX_TOPMOST.
    const Case cases[] = {{HWND_TOPMOST, true},
                          {HWND_TOPMOST, true},  // again: nothing more to ask
                          {HWND_NOTOPMOST, false},
                          {HWND_TOPMOST, true},
                          {HWND_NOTOPMOST, false}};
    // Runs once without a manager and once with the fake one; with the manager, each change must
    // also send one client message to the root.
    for (const bool manager : {false, true}) {
        std::unique_ptr<FakeWindowManager> wm;
        if (manager) {
            wm = std::make_unique<FakeWindowManager>();
        }
        bool keptBefore = false;
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(::testing::Message() << (manager ? "manager, " : "no manager, ") << i);
            ASSERT_TRUE(SetWindowPos(window, c.insertAfter, 0, 0, 0, 0,
                                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
            XSync(tester, False);
            EXPECT_EQ(HasState(native, "_NET_WM_STATE_ABOVE"), c.kept);
            EXPECT_EQ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, c.kept);
            if (wm) {
                std::vector<std::pair<long, Atom>> expected;
                // A request is expected only when the state changes, so the second TOPMOST case
                // expects none.
                if (c.kept != keptBefore) {
                    expected.emplace_back(c.kept ? 1 : 0, above);
                }
                EXPECT_EQ(wm->StateRequests(native), expected);
            }
            keptBefore = c.kept;
        }
    }
    // Other states on the window stay as they were.
    const Atom sticky = XInternAtom(tester, "_NET_WM_STATE_STICKY", False);
    // A sticky state set from outside; the program must add and remove ABOVE around it without
    // dropping it.
    XChangeProperty(tester, native, XInternAtom(tester, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&sticky), 1);
    XSync(tester, False);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    XSync(tester, False);
    EXPECT_EQ(NetWmState(native), (std::vector<Atom>{sticky, above}));
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    XSync(tester, False);
    EXPECT_EQ(NetWmState(native), (std::vector<Atom>{sticky}));
}

// Where the window lies among the root's children, bottom first; -1 when it is not one.
int StackingPosition(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int position = -1;
    // XQueryTree lists the root's children from bottom to top, so a larger index is higher in the
    // stack.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned int index = 0; index < count; ++index) {
            if (children[index] == window) {
                position = static_cast<int>(index);
            }
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return position;
}

// The server's stacking follows the model's z-order, also against another program's window that
// the model does not know: to the front of its band (under our topmost window), to the bottom, or
// left where it is for an order relative to one of our windows.
TEST_F(X11Windows, ZOrderChangesRestackOnTheServer)
{
    // A second window of ours, topmost and overlapping, sets the band that topmost windows keep
    // above the others.
    const HWND pinned =
        CreateWindowExW(WS_EX_TOPMOST, u"X11Test", u"pinned", WS_POPUP | WS_VISIBLE, kLeft + 8,
                        kTop + 8, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(pinned, nullptr);
    const auto pinnedNative = static_cast<Window>(Win32Test::GetNativeWindow(pinned));
    // A window the program's model does not know, created and raised by the tester connection.
    const Window other =
        XCreateSimpleWindow(tester, DefaultRootWindow(tester), 0, 0, 200, 150, 0, 0, 0x808080);
    XMapRaised(tester, other);
    Settle();
    struct Case
    {
        const char* name;
        HWND insertAfter;       // null: BringWindowToTop
        bool otherRaisedFirst;  // the other program's window comes to the front first
        bool aboveOther;
    };
    const Case cases[] = {
        {"brought to the top", nullptr, true, true},
        {"to the bottom", HWND_BOTTOM, false, false},
        {"to the top", HWND_TOP, true, true},
        {"after one of ours: not restacked", pinned, true, false},
        {"no longer topmost, in front", HWND_NOTOPMOST, true, true},
    };
    // Each case may first raise the other window so ours starts below it, then restacks ours and
    // compares positions on the server.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherRaisedFirst) {
            XRaiseWindow(tester, other);
            XSync(tester, False);
        }
        // A null insertAfter stands for BringWindowToTop.
        if (c.insertAfter == nullptr) {
            ASSERT_TRUE(BringWindowToTop(window));
        } else {
            ASSERT_TRUE(SetWindowPos(window, c.insertAfter, 0, 0, 0, 0,
                                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
        }
        Settle();
        // In the 'after one of ours' case, ours goes under pinned and the other window stays where
        // it was, on top, so ours stays below it.
        EXPECT_EQ(StackingPosition(tester, native) > StackingPosition(tester, other), c.aboveOther);
        if (c.aboveOther) {
            // Whenever ours comes in front of the other window, it must still stay below the
            // topmost pinned one.
            EXPECT_GT(StackingPosition(tester, pinnedNative), StackingPosition(tester, native));
        }
    }
    XDestroyWindow(tester, other);
    DestroyWindow(pinned);
}

// The window's messages of the kinds named, in the order received.
std::vector<Win32Test::Message> OnlyOf(const std::vector<Win32Test::Message>& all,
                                       std::initializer_list<UINT> kinds)
{
    std::vector<Win32Test::Message> out;
    for (const auto& m : all) {
        // Keeps the order of all; an empty kinds list gives an empty result.
        if (std::find(kinds.begin(), kinds.end(), m.message) != kinds.end()) {
            out.push_back(m);
        }
    }
    return out;
}

TEST_F(X11Windows, AFrameDragIsSizingThenSizeAndTheProgramsResizeIsNot)
{
    struct Case
    {
        const char* what;
        int x, y, width, height;  // the client area the window manager gives
        WPARAM edge;
    };
    // Each from the window as the fixture makes it.
    const Case cases[] = {
        {"right", kLeft, kTop, kWidth + 20, kHeight, WMSZ_RIGHT},
        {"bottom", kLeft, kTop, kWidth, kHeight + 12, WMSZ_BOTTOM},
        {"bottom right", kLeft, kTop, kWidth + 6, kHeight + 7, WMSZ_BOTTOMRIGHT},
        {"left", kLeft - 10, kTop, kWidth + 10, kHeight, WMSZ_LEFT},
        {"top", kLeft, kTop - 5, kWidth, kHeight + 5, WMSZ_TOP},
        {"top left", kLeft - 4, kTop - 3, kWidth + 4, kHeight + 3, WMSZ_TOPLEFT},
        {"top right", kLeft, kTop - 6, kWidth + 8, kHeight + 6, WMSZ_TOPRIGHT},
        {"bottom left", kLeft - 4, kTop, kWidth + 4, kHeight + 9, WMSZ_BOTTOMLEFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that after this case's drag the count is exactly one.
        sizingProposals.clear();
        // Each case moves the left or top side or grows the right or bottom, and the expected edge
        // follows from which sides changed.
        XMoveResizeWindow(tester, native, c.x, c.y, static_cast<unsigned>(c.width),
                          static_cast<unsigned>(c.height));
        XSync(tester, False);
        ASSERT_TRUE(PumpUntil([&] {
            RECT client{};
            GetClientRect(window, &client);
            return client.right == c.width && client.bottom == c.height;
        }));
        // The drag gives WM_SIZING with that edge, then WM_SIZE with the new client size.
        EXPECT_TRUE(MatchSequence(
            OnlyOf(Win32Test::TakeMessages(window), {WM_SIZING, WM_SIZE}),
            {{WM_SIZING, kSent | kWParam, c.edge},
             {WM_SIZE, kSent | kWParam | kLParam, SIZE_RESTORED, MAKELPARAM(c.width, c.height)}}));
        ASSERT_EQ(sizingProposals.size(), 1u);
        const RECT& proposed = sizingProposals[0].second;
        // The proposal is the new rectangle in screen coordinates; for 'left' that is
        // (30,30)-(104,78).
        EXPECT_EQ(proposed.left * 1000 + proposed.top, c.x * 1000 + c.y);
        EXPECT_EQ(proposed.right * 1000 + proposed.bottom, (c.x + c.width) * 1000 + c.y + c.height);
        // The program puts it back: WM_SIZE without WM_SIZING.
        ASSERT_TRUE(MoveWindow(window, kLeft, kTop, kWidth, kHeight, TRUE));
        Settle();
        EXPECT_TRUE(MatchSequence(OnlyOf(Win32Test::TakeMessages(window), {WM_SIZING, WM_SIZE}),
                                  {{WM_SIZE, kSent | kLParam, 0, MAKELPARAM(kWidth, kHeight)}}));
        EXPECT_EQ(sizingProposals.size(), 1u);
    }

    // The window holds the drag back: the X window takes the size it allows.
    sizingProposals.clear();
    // Limits the width to 74, while the drag below asks for 104.
    sizingMostWidth = kWidth + 10;
    XResizeWindow(tester, native, kWidth + 40, kHeight);
    XSync(tester, False);
    Settle();
    RECT client{};
    GetClientRect(window, &client);
    // The procedure cut the proposal, so both the client area and the X window are 74 wide.
    EXPECT_EQ(client.right, kWidth + 10);
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    ASSERT_TRUE(XGetGeometry(tester, native, &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, static_cast<unsigned>(kWidth + 10));
    EXPECT_EQ(sizingProposals.size(), 1u) << "its own answer is not taken for another drag";
}

TEST_F(X11Windows, TheWindowManagersMinimiseAndRestoreAreTheSystemCommands)
{
    const Atom wmState = XInternAtom(tester, "WM_STATE", False);
    const Atom netWmState = XInternAtom(tester, "_NET_WM_STATE", False);
    const Atom hidden = XInternAtom(tester, "_NET_WM_STATE_HIDDEN", False);
    // Writes WM_STATE as a window manager does, state first and then icon window 0, typed by the
    // property's own atom.
    auto setWmState = [&](long state) {
        const long value[2] = {state, 0};
        XChangeProperty(tester, native, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 2);
    };
    // Replaces _NET_WM_STATE with HIDDEN alone, or with no atoms when off, which removes any other
    // state.
    auto setHidden = [&](bool on) {
        XChangeProperty(tester, native, netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&hidden), on ? 1 : 0);
    };
    // What a window manager does to the client window, without one running.
    struct Case
    {
        const char* what;
        std::function<void()> minimise;
        std::function<void()> restore;
    };
    // Four ways a manager minimises and restores: ICCCM WM_STATE, the EWMH hidden state, iconic
    // and then mapped without WM_STATE changing, and hidden without unmapping.
    const Case cases[] = {
        {"WM_STATE",
         [&] {
             setWmState(IconicState);
             XUnmapWindow(tester, native);
         },
         [&] {
             setWmState(NormalState);
             XMapWindow(tester, native);
         }},
        {"_NET_WM_STATE_HIDDEN",
         [&] {
             setHidden(true);
             XUnmapWindow(tester, native);
         },
         [&] {
             setHidden(false);
             XMapWindow(tester, native);
         }},
        {"iconified, then mapped again",
         [&] {
             setWmState(IconicState);
             XUnmapWindow(tester, native);
         },
         [&] { XMapWindow(tester, native); }},
        {"hidden only", [&] { setHidden(true); }, [&] { setHidden(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops earlier messages so the match covers only this case.
        Win32Test::TakeMessages(window);
        c.minimise();
        XSync(tester, False);
        ASSERT_TRUE(PumpUntil([&] { return IsIconic(window) != FALSE; }));
        Settle();
        EXPECT_TRUE(MatchSequence(
            OnlyOf(Win32Test::TakeMessages(window), {WM_SYSCOMMAND, WM_SIZE}),
            {{WM_SYSCOMMAND, kSent | kWParam, SC_MINIMIZE},
             {WM_SIZE, kSent | kWParam | kLParam, SIZE_MINIMIZED, MAKELPARAM(0, 0)}}));
        c.restore();
        XSync(tester, False);
        ASSERT_TRUE(PumpUntil([&] { return IsIconic(window) == FALSE; }));
        Settle();
        EXPECT_TRUE(MatchSequence(
            OnlyOf(Win32Test::TakeMessages(window), {WM_SYSCOMMAND, WM_SIZE}),
            {{WM_SYSCOMMAND, kSent | kWParam, SC_RESTORE},
             {WM_SIZE, kSent | kWParam | kLParam, SIZE_RESTORED, MAKELPARAM(kWidth, kHeight)}}));
        // Back to a window no window manager has touched.
        XDeleteProperty(tester, native, wmState);
        XDeleteProperty(tester, native, netWmState);
        XSync(tester, False);
        Settle();
        // With both properties deleted, the window must stay restored.
        EXPECT_FALSE(IsIconic(window));
    }
    // The program's own minimise is not undone by its own state written on the window.
    ShowWindow(window, SW_MINIMIZE);
    // Making the window topmost writes _NET_WM_STATE on it; that write must not be read back as a
    // restore of the program's own minimise.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Settle();
    EXPECT_TRUE(IsIconic(window));
    ShowWindow(window, SW_RESTORE);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Default handling only; the test checks which thread handles the events, not what is drawn.
LRESULT CALLBACK PlainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(X11Windows, EventsForAnotherThreadsWindowAreHandledOnThatThread)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PlainProcedure;
    windowClass.lpszClassName = u"X11Owned";
    WNDCLASSW existing{};
    if (!GetClassInfoW(nullptr, u"X11Owned", &existing)) {
        ASSERT_NE(RegisterClassW(&windowClass), 0);
    }
    std::mutex lock;
    std::condition_variable changed;
    int stage = 0;  // 1: made; 2: may wait for messages
    HWND other = nullptr;
    DWORD otherThread = 0;
    // This thread creates the window, so its messages belong here; it reports the window, then
    // waits for stage 2 before entering its loop.
    std::thread owner([&] {
        HWND made = CreateWindowExW(0, u"X11Owned", u"owned", WS_POPUP | WS_VISIBLE | WS_THICKFRAME,
                                    300, 200, 50, 40, nullptr, nullptr, nullptr, nullptr);
        {
            std::unique_lock guard(lock);
            other = made;
            otherThread = GetCurrentThreadId();
            stage = 1;
            changed.notify_all();
            // Held here so the main thread can feed events while nothing on this thread reads
            // messages.
            changed.wait(guard, [&] { return stage == 2; });
        }
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Reached once WM_QUIT ends GetMessageW, so the window is destroyed on its own thread.
        DestroyWindow(made);
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return stage == 1; });
    }
    // However the test ends, the owner's loop ends and its thread is joined.
    struct Ending
    {
        // The destructor runs on every exit, including an ASSERT that returns early; a std::thread
        // still joinable when destroyed calls std::terminate.
        std::function<void()> run;
        ~Ending() { run(); }
    } ending{[&] {
        {
            std::lock_guard guard(lock);
            stage = 2;
            changed.notify_all();
        }
        // WM_QUIT posted to the thread makes GetMessageW return 0 and ends the owner's loop.
        PostThreadMessageW(otherThread, WM_QUIT, 0, 0);
        owner.join();
    }};
    ASSERT_NE(other, nullptr);
    const auto otherNative = static_cast<Window>(Win32Test::GetNativeWindow(other));
    Win32Test::StartMessageLog(other);
    // Read here, on a thread that does not own the window, while its owner does not wait.
    XResizeWindow(tester, otherNative, 90, 60);
    const long iconic[2] = {IconicState, 0};
    const Atom wmState = XInternAtom(tester, "WM_STATE", False);
    XSync(tester, False);
    Settle();
    // Before stage 2 the owner is not reading messages, so no sizing message may have been handled
    // yet.
    EXPECT_TRUE(OnlyOf(Win32Test::TakeMessages(other), {WM_SIZING, WM_SIZE}).empty())
        << "nothing handled off its thread";
    {
        std::lock_guard guard(lock);
        stage = 2;
        changed.notify_all();
    }
    std::vector<Win32Test::Message> received;
    // Once the owner runs its loop, the queued resize is expected to be handled there.
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& m : Win32Test::TakeMessages(other)) {
            received.push_back(m);
        }
        return !OnlyOf(received, {WM_SIZE}).empty();
    }));
    EXPECT_TRUE(
        MatchSequence(OnlyOf(received, {WM_SIZING, WM_SIZE}),
                      {{WM_SIZING, kSent | kWParam, WMSZ_BOTTOMRIGHT},
                       {WM_SIZE, kSent | kWParam | kLParam, SIZE_RESTORED, MAKELPARAM(90, 60)}}));
    RECT client{};
    GetClientRect(other, &client);
    EXPECT_EQ(client.right * 1000 + client.bottom, 90 * 1000 + 60);

    // While its owner waits in GetMessageW, this thread reading the events as well.
    received.clear();
    // Writes WM_STATE iconic without unmapping; the owner then minimises the window on its own
    // thread.
    XChangeProperty(tester, otherNative, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(iconic), 2);
    XSync(tester, False);
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& m : Win32Test::TakeMessages(other)) {
            received.push_back(m);
        }
        // The owner marks the window iconic before it sends WM_SIZE: both are waited for.
        return IsIconic(other) != FALSE && !OnlyOf(received, {WM_SIZE}).empty();
    }));
    EXPECT_TRUE(
        MatchSequence(OnlyOf(received, {WM_SYSCOMMAND, WM_SIZE}),
                      {{WM_SYSCOMMAND, kSent | kWParam, SC_MINIMIZE},
                       {WM_SIZE, kSent | kWParam | kLParam, SIZE_MINIMIZED, MAKELPARAM(0, 0)}}));
}

}  // namespace
