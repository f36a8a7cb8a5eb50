// What a paint sends to the X server: the areas it drew, through shared memory where the server
// takes it and through the socket otherwise; what it did not draw stays as the server shows it.

#include <gtest/gtest.h>

#include <sys/shm.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <gdiplus.h>
#include <windows.h>

#include "MessagePump.h"
#include "Win32Test/HeadlessWindow.h"
#include "Win32Test/Windowing.h"
#include "Win32Test/X11Present.h"
#include "X11Pixels.h"
#include "XvfbSuite.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>

namespace {
// On: the system refuses every new segment, as its limits would for one large surface.
std::atomic<bool> refuseSegments{false};
}  // namespace

// This program's own shmget comes first, for the back end's calls too.
extern "C" int shmget(key_t key, size_t size, int flags)
{
    // When switched on, fails exactly as a refused segment does: -1 with errno set to ENOMEM, and
    // no segment made.
    if (refuseSegments.load()) {
        errno = ENOMEM;
        return -1;
    }
    // Calls the kernel by its syscall number, not through shmget by name, which would resolve to
    // this function and recurse.
    return static_cast<int>(syscall(SYS_shmget, key, size, flags));
}

namespace {

using namespace Gdiplus;

// Shared by every test in the program: the server and the tester's connection live for the suite,
// and paints is reset by SetUp and counted by Procedure.
XvfbSuite suite;
Display* tester = nullptr;
int paints = 0;

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr uint32_t kBackground = 0x204060;
// If this colour ever reaches the server, a present sent surface pixels that no graphics drew.
constexpr uint32_t kUnpresented = 0x00FFFF;  // in the surface only, never presented
constexpr uint32_t kFill = 0xE08020;
constexpr uint32_t kImage = 0x3050F0;

// Paints the whole client area with kBackground and counts each WM_PAINT; SetUp and the resize
// tests wait on that count to know a paint happened.
LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        ValidateRect(window, nullptr);
        GpGraphics* graphics = nullptr;
        if (GdipCreateFromHWND(window, &graphics) == Ok) {
            GdipGraphicsClear(graphics, 0xFF000000 | kBackground);
            GdipDeleteGraphics(graphics);
        }
        ++paints;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Dispatches messages for a fixed time rather than until a condition, so presents that arrive late
// still land before the server is read.
void Pump(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    MessagePump::PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
}

struct Drawn
{
    RECT fill;   // a solid fill
    RECT image;  // a bitmap's area copied unscaled, as a renderer presents its back buffer
};

// What the server should show at (x, y): fill wins over image where they overlap, and every other
// pixel keeps the background from the last paint. For example, (20, 15) lies in a fill of {10, 6,
// 30, 26} and gives kFill.
uint32_t Expected(const Drawn& drawn, int x, int y)
{
    const auto inside = [&](const RECT& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    return inside(drawn.fill) ? kFill : inside(drawn.image) ? kImage : kBackground;
}

class X11Present : public ::testing::TestWithParam<bool>
{
protected:
    // On a failed start the message is kept and no window class or GDI+ is set up; each test's
    // SetUp then fails with that message.
    static void SetUpTestSuite()
    {
        suite.Start("640x480x24");
        if (!suite.Failure().empty()) {
            serverFailure = suite.Failure();
            return;
        }
        tester = suite.Tester();
        GdiplusStartupInput input;
        GdiplusStartup(&token, &input, nullptr);
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Procedure;
        windowClass.lpszClassName = u"X11PresentTest";
        RegisterClassW(&windowClass);
    }

    static void TearDownTestSuite()
    {
        GdiplusShutdown(token);
        tester = nullptr;
        suite.Stop();
    }

    // The present path is chosen before the window exists so its first paint already takes it; the
    // wait for that paint, the XSync and the 100 ms pump put the background on the server before a
    // test compares against it.
    void SetUp() override
    {
        ASSERT_TRUE(serverFailure.empty()) << "no X server for the test: " << serverFailure;
        Win32Test::UseSharedMemoryPresents(GetParam());
        paints = 0;
        window = CreateWindowExW(0, u"X11PresentTest", u"present", WS_POPUP | WS_VISIBLE, 20, 20,
                                 kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        native = static_cast<Window>(Win32Test::GetNativeWindow(window));
        ASSERT_TRUE(MessagePump::PumpUntil([] { return paints > 0; }));
        XSync(tester, False);
        Pump(std::chrono::milliseconds(100));
    }

    void TearDown() override
    {
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
        // Puts shared memory back as the default so a socket run does not carry into the next
        // test.
        Win32Test::UseSharedMemoryPresents(true);
        Pump(std::chrono::milliseconds(50));
    }

    // Draws the two areas with a graphics on the window, after the surface was changed
    // everywhere without being presented: only what the graphics drew may reach the server.
    void DrawSmallChange(const Drawn& drawn)
    {
        // Every surface pixel becomes kUnpresented, so anything of the window that reaches the
        // server beyond the two areas shows up in WrongPixels.
        Win32Test::FillWindow(window, kUnpresented);
        GpGraphics* graphics = nullptr;
        ASSERT_EQ(GdipCreateFromHWND(window, &graphics), Ok);
        GpSolidFill* brush = nullptr;
        GdipCreateSolidFill(0xFF000000 | kFill, &brush);
        const RECT& f = drawn.fill;
        GdipFillRectangleI(graphics, brush, f.left, f.top, f.right - f.left, f.bottom - f.top);
        GdipDeleteBrush(brush);
        GpBitmap* bitmap = nullptr;
        // The bitmap is the window's full size and cleared to kImage; only the image rectangle is
        // copied, from the same coordinates, so source and destination match pixel for pixel.
        ASSERT_EQ(
            GdipCreateBitmapFromScan0(kWidth, kHeight, 0, PixelFormat32bppARGB, nullptr, &bitmap),
            Ok);
        GpGraphics* onBitmap = nullptr;
        GdipGetImageGraphicsContext(bitmap, &onBitmap);
        GdipGraphicsClear(onBitmap, 0xFF000000 | kImage);
        GdipDeleteGraphics(onBitmap);
        const RECT& i = drawn.image;
        GdipDrawImagePointRectI(graphics, bitmap, i.left, i.top, i.left, i.top, i.right - i.left,
                                i.bottom - i.top, UnitPixel);
        GdipDisposeImage(bitmap);
        GdipDeleteGraphics(graphics);
        // Waits for the server to handle every request sent so far, so a read that follows sees
        // this draw.
        XSync(tester, False);
    }

    // Counts pixels that differ from Expected; shown must hold kWidth * kHeight values, which each
    // caller asserts before calling.
    int WrongPixels(const std::vector<uint32_t>& shown, const Drawn& drawn)
    {
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                wrong += shown[static_cast<size_t>(y) * kWidth + x] != Expected(drawn, x, y);
            }
        }
        return wrong;
    }

    static inline std::string serverFailure;
    static inline ULONG_PTR token = 0;
    HWND window = nullptr;
    Window native = 0;
};

TEST_P(X11Present, ASmallPaintSendsOnlyTheAreasItDrew)
{
    // The fill is 20 x 20 = 400 pixels and the image 12 x 8 = 96 pixels.
    const Drawn drawn{RECT{10, 6, 30, 26}, RECT{50, 30, 62, 38}};
    const Win32Test::PresentCounts before = Win32Test::GetPresentCounts();
    DrawSmallChange(drawn);
    const Win32Test::PresentCounts after = Win32Test::GetPresentCounts();

    const std::vector<uint32_t> shown = X11Pixels::Read(tester, native, 0, 0, kWidth, kHeight);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight));
    // Kept for a person to look at; a failed write does not fail the test.
    X11Pixels::WritePng(shown, kWidth, kHeight,
                        GetParam() ? ORV_SCREENSHOT_DIR "/x11-present-shm.png"
                                   : ORV_SCREENSHOT_DIR "/x11-present-socket.png");
    EXPECT_EQ(WrongPixels(shown, drawn), 0);
    // Row 15, column 20 is inside the fill; row 33, column 55 inside the image; row 50, column 80
    // inside neither.
    EXPECT_EQ(shown[static_cast<size_t>(15) * kWidth + 20], kFill);
    EXPECT_EQ(shown[static_cast<size_t>(33) * kWidth + 55], kImage);
    EXPECT_EQ(shown[static_cast<size_t>(50) * kWidth + 80], kBackground) << "not drawn: kept";

    // (400 + 96) pixels at 4 bytes each: 1984 bytes, one area per shape.
    const uint64_t drawnBytes = (20 * 20 + 12 * 8) * 4;
    EXPECT_EQ(after.areas - before.areas, 2u);
    EXPECT_EQ(after.pixelBytes - before.pixelBytes, drawnBytes);
    // Xvfb shares memory with a client on its machine: no pixel then goes through the socket.
    EXPECT_EQ(after.socketBytes - before.socketBytes, GetParam() ? 0u : drawnBytes);
}

// Drawn{} has empty rectangles, so Expected gives the background everywhere and the kUnpresented
// surface must stay off the server.
TEST_P(X11Present, AGraphicsThatDrewNothingSendsNothing)
{
    // As a renderer's surface sizing makes and drops a graphics of the window.
    Win32Test::FillWindow(window, kUnpresented);
    const Win32Test::PresentCounts before = Win32Test::GetPresentCounts();
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(GdipCreateFromHWND(window, &graphics), Ok);
    EXPECT_EQ(GdipFlush(graphics, FlushIntentionSync), Ok);
    GdipDeleteGraphics(graphics);
    XSync(tester, False);
    EXPECT_EQ(Win32Test::GetPresentCounts().areas, before.areas);
    const std::vector<uint32_t> shown = X11Pixels::Read(tester, native, 0, 0, kWidth, kHeight);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(WrongPixels(shown, Drawn{}), 0);
}

// The first fill is drawn before the counts are taken so the first flush is counted too: 8 x 8 + 4
// x 2 = 72 pixels, 288 bytes in two areas, and deleting the graphics after the last flush adds no
// area.
TEST_P(X11Present, AFlushSendsWhatWasDrawnSinceTheLastOne)
{
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(GdipCreateFromHWND(window, &graphics), Ok);
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFF000000 | kFill, &brush);
    GdipFillRectangleI(graphics, brush, 0, 0, 8, 8);
    const Win32Test::PresentCounts before = Win32Test::GetPresentCounts();
    GdipFlush(graphics, FlushIntentionSync);
    GdipFillRectangleI(graphics, brush, 40, 40, 4, 2);
    GdipFlush(graphics, FlushIntentionSync);
    GdipDeleteGraphics(graphics);
    GdipDeleteBrush(brush);
    const Win32Test::PresentCounts after = Win32Test::GetPresentCounts();
    EXPECT_EQ(after.areas - before.areas, 2u);
    EXPECT_EQ(after.pixelBytes - before.pixelBytes, (8u * 8 + 4 * 2) * 4);
}

// Text drawn without a clip presents what its glyphs and decorations inked, not all of the
// window: a short label is a small present, and every pixel it changed reaches the server, where
// the world transform moved it too.
TEST_P(X11Present, TextSendsOnlyTheAreaItInked)
{
    struct Case
    {
        const char* what;
        const char16_t* text;
        INT style;
        REAL dx, dy;  // the world transform's translation
        // Upper bound on the bytes sent: a 30 x 20 box for one underlined line, 30 x 40 for two
        // lines, 4 bytes a pixel, well under the window's 96 x 64 x 4.
        uint64_t mostBytes;
    };
    const Case cases[] = {
        {"an underlined label", u"Hi", FontStyleUnderline, 0, 0, 30 * 20 * 4},
        {"two struck-out lines, moved", u"a\nb", FontStyleStrikeout, 30, 20, 30 * 40 * 4},
    };
    GpFontFamily* family = nullptr;
    ASSERT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), Ok);
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFF000000 | kFill, &brush);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GpFont* font = nullptr;
        ASSERT_EQ(GdipCreateFont(family, 12, c.style, UnitPixel, &font), Ok);
        Win32Test::FillWindow(window, kUnpresented);
        const Win32Test::PresentCounts before = Win32Test::GetPresentCounts();
        GpGraphics* graphics = nullptr;
        ASSERT_EQ(GdipCreateFromHWND(window, &graphics), Ok);
        // Prepended, the translation applies to the layout rectangle, so the second case's text
        // lands 30 right and 20 down.
        GdipTranslateWorldTransform(graphics, c.dx, c.dy, MatrixOrderPrepend);
        const GpRectF layout{2, 2, 60, 40};
        EXPECT_EQ(GdipDrawString(graphics, c.text, -1, font, &layout, nullptr, brush), Ok);
        GdipDeleteGraphics(graphics);
        GdipDeleteFont(font);
        XSync(tester, False);
        const Win32Test::PresentCounts after = Win32Test::GetPresentCounts();

        EXPECT_EQ(after.areas - before.areas, 1u);
        const uint64_t bytes = after.pixelBytes - before.pixelBytes;
        EXPECT_GT(bytes, 0u);
        EXPECT_LE(bytes, c.mostBytes)
            << "the text's box, not the window's " << kWidth * kHeight * 4;
        const std::vector<uint32_t> shown = X11Pixels::Read(tester, native, 0, 0, kWidth, kHeight);
        ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight));
        int inked = 0;
        int unsent = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Read from the window's surface: any pixel no longer kUnpresented was inked by
                // the text, and the server must show that same value there.
                const uint32_t drawn = Win32Test::GetWindowPixel(window, x, y) & 0xFFFFFF;
                if (drawn != kUnpresented) {
                    ++inked;
                    unsent += shown[static_cast<size_t>(y) * kWidth + x] != drawn;
                }
            }
        }
        EXPECT_GT(inked, 20);
        EXPECT_EQ(unsent, 0) << "every inked pixel is presented";
        // Column 94, row 62 lies outside both cases' text, so it keeps the background from the
        // last paint.
        EXPECT_EQ(shown[static_cast<size_t>(kHeight - 2) * kWidth + kWidth - 2], kBackground)
            << "far from the text: not presented";
    }
    GdipDeleteBrush(brush);
    GdipDeleteFontFamily(family);
}

// Doubling both sides makes a 192 x 128 area; after the second paint every pixel of it, old and
// new, must be the background.
TEST_P(X11Present, AGrownWindowShowsItsWholeNewArea)
{
    SetWindowPos(window, nullptr, 0, 0, kWidth * 2, kHeight * 2, SWP_NOMOVE | SWP_NOZORDER);
    XSync(tester, False);
    ASSERT_TRUE(MessagePump::PumpUntil([] { return paints > 1; }));
    XSync(tester, False);
    Pump(std::chrono::milliseconds(100));
    const std::vector<uint32_t> shown =
        X11Pixels::Read(tester, native, 0, 0, kWidth * 2, kHeight * 2);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight * 4));
    int wrong = 0;
    for (const uint32_t pixel : shown) {
        wrong += pixel != kBackground;
    }
    EXPECT_EQ(wrong, 0);
}

// Over shared memory only: a server refusing a segment is a path the socket never takes.
class X11PresentSharedMemory : public X11Present
{
};

// Segments are refused only while the resize and its paint happen, and switched back before the
// assert so a failed wait does not leave them refused for later tests.
TEST_P(X11PresentSharedMemory, ASegmentNotMadeOnceCostsOnlyThosePresents)
{
    refuseSegments = true;
    const Win32Test::PresentCounts before = Win32Test::GetPresentCounts();
    // A new size needs a new segment.
    SetWindowPos(window, nullptr, 0, 0, kWidth + 8, kHeight + 8, SWP_NOMOVE | SWP_NOZORDER);
    XSync(tester, False);
    const bool painted = MessagePump::PumpUntil([] { return paints > 1; });
    refuseSegments = false;
    ASSERT_TRUE(painted);
    const Win32Test::PresentCounts refused = Win32Test::GetPresentCounts();
    // With no segment for the new size, that paint's pixels had to go through the socket.
    EXPECT_GT(refused.socketBytes - before.socketBytes, 0u) << "no segment: through the socket";

    // Once segments are allowed again, a later draw must use shared memory, not stay on the
    // socket.
    DrawSmallChange(Drawn{RECT{10, 6, 30, 26}, RECT{50, 30, 62, 38}});
    const Win32Test::PresentCounts after = Win32Test::GetPresentCounts();
    EXPECT_GT(after.pixelBytes - refused.pixelBytes, 0u);
    EXPECT_EQ(after.socketBytes - refused.socketBytes, 0u) << "shared memory again";
}

// Run with shared memory only, as the refused-segment test needs.
INSTANTIATE_TEST_SUITE_P(SharedMemory, X11PresentSharedMemory, ::testing::Values(true));
// Each test runs once per path; the name generator gives the runs readable suffixes instead of
// parameter indices.
INSTANTIATE_TEST_SUITE_P(SharedMemoryAndSocket, X11Present, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SharedMemory" : "Socket";
                         });

}  // namespace
