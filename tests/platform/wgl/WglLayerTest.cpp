// The WGL layer without a display (EGL) and the Win32 services the OpenGL set-up takes: a window
// keeps its first pixel format, contexts need the window's format, the two ARB entry points,
// swapping a window without a format, swap hints, a child window's frame in its place, the
// system's error texts and the "STATIC" class.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>  // environ
#include <windows.h>

#include "WglTest/Wgl.h"
#include "Win32Test/HeadlessWindow.h"
#include "Win32Test/Windowing.h"
#include "wgl/Wgl.h"

namespace {

PIXELFORMATDESCRIPTOR Wanted(DWORD flags)
{
    PIXELFORMATDESCRIPTOR d{};
    d.nSize = sizeof(d);
    d.nVersion = 1;
    d.dwFlags = flags;
    d.iPixelType = PFD_TYPE_RGBA;
    d.cColorBits = 32;
    return d;
}

class WglLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Win32Test::ResetWindowing();
        WglTest::Reset();
        window = Win32Test::CreateHeadlessWindow(32, 16);
        ASSERT_NE(window, nullptr);
        dc = GetDC(window);
    }
    void TearDown() override
    {
        wglMakeCurrent(nullptr, nullptr);
        ReleaseDC(window, dc);
        WglTest::Reset();
        Win32Test::ResetWindowing();
    }

    HWND window = nullptr;
    HDC dc = nullptr;
};

TEST_F(WglLayerTest, HeadlessFormatsDoubleBufferAndCopy)
{
    const PIXELFORMATDESCRIPTOR wanted = Wanted(0x425);
    const int format = ChoosePixelFormat(dc, &wanted);
    ASSERT_EQ(format, 1);
    PIXELFORMATDESCRIPTOR described{};
    EXPECT_EQ(DescribePixelFormat(dc, format, sizeof(described), &described), 1);
    EXPECT_EQ(described.dwFlags, 0x425u);
    EXPECT_EQ(described.nSize, 40);
    EXPECT_EQ(described.cRedBits + described.cGreenBits + described.cBlueBits, 24);
    EXPECT_EQ(DescribePixelFormat(dc, 2, sizeof(described), &described), 0);
    EXPECT_EQ(DescribePixelFormat(dc, 1, 39, &described), 0);
    // Nothing fits a single-buffered request.
    const PIXELFORMATDESCRIPTOR single = Wanted(0x24);
    EXPECT_EQ(ChoosePixelFormat(dc, &single), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
}

TEST_F(WglLayerTest, AWindowKeepsItsFirstFormat)
{
    WglTest::FormatTable table;
    table.formats = {{1, 0x425}, {2, 0x8425}};
    WglTest::SetFormatTable(table);
    const PIXELFORMATDESCRIPTOR wanted = Wanted(0x425);
    EXPECT_EQ(GetPixelFormat(dc), 0);
    EXPECT_TRUE(SetPixelFormat(dc, 1, &wanted));
    EXPECT_TRUE(SetPixelFormat(dc, 1, &wanted));  // the same again
    EXPECT_FALSE(SetPixelFormat(dc, 2, &wanted));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    EXPECT_FALSE(SetPixelFormat(dc, 9, &wanted));  // not in the table
    EXPECT_EQ(GetPixelFormat(dc), 1);
    HDC screen = GetDC(nullptr);
    EXPECT_FALSE(SetPixelFormat(screen, 1, &wanted));
    ReleaseDC(nullptr, screen);
}

TEST_F(WglLayerTest, ContextsNeedTheWindowsFormatAndOneIsCurrentAtATime)
{
    EXPECT_EQ(wglCreateContext(dc), nullptr);  // no format yet
    const PIXELFORMATDESCRIPTOR wanted = Wanted(0x425);
    ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &wanted), &wanted));
    HGLRC context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    HWND other = Win32Test::CreateHeadlessWindow(8, 8);
    HDC otherDc = GetDC(other);
    EXPECT_FALSE(wglMakeCurrent(otherDc, context));  // that window has no format
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_EQ(wglGetCurrentContext(), context);
    EXPECT_EQ(wglGetCurrentDC(), dc);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    EXPECT_TRUE(wglDeleteContext(context));  // current: released first
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(glGetString(GL_VERSION), nullptr);
    EXPECT_FALSE(wglDeleteContext(context));
    EXPECT_EQ(WglTest::LiveContextCount(), 0);
    ReleaseDC(other, otherDc);
    DestroyWindow(other);
}

// Every name the layer knows, as the system answers it: only while a context is current.
constexpr const char* kEntryPoints[] = {"wglGetExtensionsStringARB", "wglChoosePixelFormatARB",
                                        "glAddSwapHintRectWIN"};

// The names that wglGetProcAddress answered on the calling thread; each one it did not answer
// must have set ERROR_INVALID_HANDLE.
std::vector<std::string> AnsweredEntryPoints()
{
    std::vector<std::string> answered;
    for (const char* name : kEntryPoints) {
        SetLastError(0);
        if (wglGetProcAddress(name) != nullptr) {
            answered.push_back(name);
        } else if (GetLastError() != ERROR_INVALID_HANDLE) {
            answered.push_back(std::string(name) + " (null with error " +
                               std::to_string(GetLastError()) + ")");
        }
    }
    return answered;
}

TEST_F(WglLayerTest, ProcAddressesNeedACurrentContextOnTheCallingThread)
{
    EXPECT_EQ(AnsweredEntryPoints(), std::vector<std::string>{});  // nothing made yet
    const PIXELFORMATDESCRIPTOR wanted = Wanted(0x425);
    ASSERT_TRUE(SetPixelFormat(dc, 1, &wanted));
    HGLRC context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(AnsweredEntryPoints(), std::vector<std::string>{});  // made, not current
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_EQ(AnsweredEntryPoints().size(), std::size(kEntryPoints));
    // Current here is not current on another thread.
    std::vector<std::string> otherThread{"not run"};
    std::thread([&] { otherThread = AnsweredEntryPoints(); }).join();
    EXPECT_EQ(otherThread, std::vector<std::string>{});
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(AnsweredEntryPoints(), std::vector<std::string>{});  // released
    EXPECT_TRUE(wglDeleteContext(context));
}

TEST_F(WglLayerTest, ProcAddressesAnswerTheTwoArbEntryPoints)
{
    const PIXELFORMATDESCRIPTOR wanted = Wanted(0x425);
    ASSERT_TRUE(SetPixelFormat(dc, 1, &wanted));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    WglTest::TakeCalls();
    const PROC extensions = wglGetProcAddress("wglGetExtensionsStringARB");
    ASSERT_NE(extensions, nullptr);
    const auto getExtensions = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        reinterpret_cast<void (*)()>(extensions));
    EXPECT_STREQ(getExtensions(dc), "WGL_ARB_extensions_string WGL_ARB_pixel_format");
    const PROC choose = wglGetProcAddress("wglChoosePixelFormatARB");
    ASSERT_NE(choose, nullptr);
    const auto chooseFormat =
        reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(reinterpret_cast<void (*)()>(choose));
    const int copying[] = {WGL_DRAW_TO_WINDOW_ARB,
                           1,
                           WGL_PIXEL_TYPE_ARB,
                           WGL_TYPE_RGBA_ARB,
                           WGL_DOUBLE_BUFFER_ARB,
                           1,
                           WGL_SWAP_METHOD_ARB,
                           WGL_SWAP_COPY_ARB,
                           0,
                           0};
    int formats[4] = {};
    UINT count = 9;
    ASSERT_TRUE(chooseFormat(dc, copying, nullptr, 4, formats, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(formats[0], 1);
    const int exchanging[] = {WGL_SWAP_METHOD_ARB, WGL_SWAP_EXCHANGE_ARB, 0, 0};
    ASSERT_TRUE(chooseFormat(dc, exchanging, nullptr, 4, formats, &count));
    EXPECT_EQ(count, 0u);
    const int unknown[] = {0x7777, 1, 0, 0};
    EXPECT_FALSE(chooseFormat(dc, unknown, nullptr, 4, formats, &count));
    EXPECT_EQ(wglGetProcAddress("wglSwapIntervalEXT"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    const auto calls = WglTest::TakeCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].call, WglTest::Call::GetProcAddress);
    EXPECT_EQ(calls[0].name, "wglGetExtensionsStringARB");
    EXPECT_EQ(calls[1].call, WglTest::Call::GetExtensionsString);
    EXPECT_EQ(calls[1].window, window);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
}

TEST_F(WglLayerTest, SwapNeedsAFormatAndTheMainPlane)
{
    EXPECT_FALSE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    const PIXELFORMATDESCRIPTOR wanted = Wanted(0x425);
    ASSERT_TRUE(SetPixelFormat(dc, 1, &wanted));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_FALSE(wglSwapLayerBuffers(dc, 2));  // an overlay plane
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 0, 0), 0xFF000000u);
    EXPECT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 31, 15), 0xFF00FF00u);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
}

// Hints in OpenGL's window coordinates (rows from the bottom); what the window then shows of the
// second frame, in its client coordinates (rows from the top).
struct HintRow
{
    const char* name;
    std::vector<RECT> hints;  // left, bottom, width, height
    std::vector<RECT> shown;  // left, top, right, bottom
};

void PrintTo(const HintRow& row, std::ostream* out)
{
    *out << row.name;
}

class SwapHintTest : public WglLayerTest, public ::testing::WithParamInterface<HintRow>
{
};

constexpr uint32_t kFirstFrame = 0xFF00FF00u;
constexpr uint32_t kSecondFrame = 0xFFFF0000u;

void ClearBackBuffer(uint32_t argb)
{
    glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                 (argb & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Pixels of the window that do not show the colour they should; empty when all do.
std::string WrongPixels(HWND window, int width, int height, const std::vector<RECT>& shown)
{
    std::string wrong;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool inside = false;
            for (const RECT& r : shown) {
                inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
            }
            if (Win32Test::GetWindowPixel(window, x, y) != (inside ? kSecondFrame : kFirstFrame) &&
                wrong.size() < 200) {
                wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    return wrong;
}

TEST_P(SwapHintTest, ASwapPresentsTheHintedAreasOnly)
{
    const PIXELFORMATDESCRIPTOR wanted = Wanted(0x425);
    ASSERT_TRUE(SetPixelFormat(dc, 1, &wanted));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    const auto hint = reinterpret_cast<PFNGLADDSWAPHINTRECTWINPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("glAddSwapHintRectWIN")));
    ASSERT_NE(hint, nullptr);
    ClearBackBuffer(kFirstFrame);
    ASSERT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));

    ClearBackBuffer(kSecondFrame);
    for (const RECT& r : GetParam().hints) {
        hint(r.left, r.top, r.right, r.bottom);
    }
    ASSERT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    EXPECT_EQ(WrongPixels(window, 32, 16, GetParam().shown), "");

    // The swap forgot the hints: the next one presents everything.
    ASSERT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    EXPECT_EQ(WrongPixels(window, 32, 16, {RECT{0, 0, 32, 16}}), "");
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
}

std::vector<RECT> ManyPixelHints()
{
    // Past the layer's 64 hints they become their bounding box: pixels at two corners.
    std::vector<RECT> hints;
    for (int i = 0; i < 70; ++i) {
        hints.push_back(RECT{i % 2 == 0 ? 2 : 20, i % 2 == 0 ? 1 : 10, 1, 1});
    }
    return hints;
}

INSTANTIATE_TEST_SUITE_P(
    Hints, SwapHintTest,
    ::testing::Values(
        HintRow{"None", {}, {RECT{0, 0, 32, 16}}},
        // The window is 16 rows high: rows 2 to 5 from the bottom are rows 10 to 13 from the top.
        HintRow{"OneRectangle", {RECT{4, 2, 8, 4}}, {RECT{4, 10, 12, 14}}},
        HintRow{"TwoRectangles",
                {RECT{0, 0, 2, 2}, RECT{30, 14, 2, 2}},
                {RECT{0, 14, 2, 16}, RECT{30, 0, 32, 2}}},
        HintRow{"PastTheEdges",
                {RECT{-5, -5, 10, 8}, RECT{28, 12, 50, 50}},
                {RECT{0, 13, 5, 16}, RECT{28, 0, 32, 4}}},
        HintRow{"NoArea", {RECT{4, 4, 0, 5}}, {}},
        HintRow{"NegativeSizeIgnored", {RECT{4, 4, -3, 5}}, {RECT{0, 0, 32, 16}}},
        HintRow{"ManyBecomeTheirBounds", ManyPixelHints(), {RECT{2, 5, 21, 15}}}),
    [](const ::testing::TestParamInfo<HintRow>& info) { return std::string(info.param.name); });

TEST_F(WglLayerTest, HintsWithoutACurrentContextAddNothing)
{
    const PIXELFORMATDESCRIPTOR wanted = Wanted(0x425);
    ASSERT_TRUE(SetPixelFormat(dc, 1, &wanted));
    HGLRC context = wglCreateContext(dc);
    EXPECT_EQ(wglGetProcAddress("glAddSwapHintRectWIN"), nullptr);  // nothing current
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    const auto hint = reinterpret_cast<PFNGLADDSWAPHINTRECTWINPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("glAddSwapHintRectWIN")));
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    hint(0, 0, 1, 1);  // nothing current: not the context's
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    ClearBackBuffer(kSecondFrame);
    ASSERT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    EXPECT_EQ(WrongPixels(window, 32, 16, {RECT{0, 0, 32, 16}}), "");
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
}

// A driver without GL_WIN_swap_hint, for callers' path without it.
TEST_F(WglLayerTest, AWithheldSwapHintIsNotFoundUntilReset)
{
    const PIXELFORMATDESCRIPTOR wanted = Wanted(0x425);
    ASSERT_TRUE(SetPixelFormat(dc, 1, &wanted));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    WglTest::WithholdSwapHint(true);
    EXPECT_EQ(wglGetProcAddress("glAddSwapHintRectWIN"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);
    EXPECT_NE(wglGetProcAddress("wglChoosePixelFormatARB"), nullptr);
    WglTest::WithholdSwapHint(false);
    EXPECT_NE(wglGetProcAddress("glAddSwapHintRectWIN"), nullptr);
    WglTest::WithholdSwapHint(true);
    WglTest::Reset();
    EXPECT_NE(wglGetProcAddress("glAddSwapHintRectWIN"), nullptr);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
}

// A child window's frame goes where its client area lies in its top-level window's surface, and
// not over its parent's other pixels.
TEST_F(WglLayerTest, AChildWindowsFrameLandsOnItsClientArea)
{
    HWND child = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 10, 5, 8, 6, window,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    HDC childDc = GetDC(child);
    const PIXELFORMATDESCRIPTOR wanted = Wanted(0x425);
    ASSERT_TRUE(SetPixelFormat(childDc, 1, &wanted));
    HGLRC context = wglCreateContext(childDc);
    ASSERT_TRUE(wglMakeCurrent(childDc, context));
    ClearBackBuffer(kSecondFrame);
    ASSERT_TRUE(wglSwapLayerBuffers(childDc, WGL_SWAP_MAIN_PLANE));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool inChild = x >= 10 && x < 18 && y >= 5 && y < 11;
            EXPECT_EQ(Win32Test::GetWindowPixel(window, x, y), inChild ? kSecondFrame : 0xFF000000u)
                << "at (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(Win32Test::GetWindowPixel(child, 0, 0), kSecondFrame);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(child, childDc);
    DestroyWindow(child);
}

// Names of the process's threads that start with the prefix.
std::vector<std::string> ThreadsNamed(const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// The value the process was started with: its environment as it was handed over, which setenv
// leaves alone. Null for none.
std::optional<std::string> StartingValue(const std::string& name)
{
    std::ifstream starting("/proc/self/environ", std::ios::binary);
    std::string entry;
    while (std::getline(starting, entry, '\0')) {
        if (entry.rfind(name + "=", 0) == 0) {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

// The environment's entries as they stand: any setenv, unsetenv or putenv changes the array or
// one of its entries.
std::vector<const char*> EnvironmentEntries()
{
    std::vector<const char*> entries{reinterpret_cast<const char*>(environ)};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.push_back(*entry);
    }
    return entries;
}

// The headless back end's frames are rasterised by the thread that swaps them, without a pool of
// llvmpipe threads, unless the user chose otherwise in the environment. The setting is made while
// the program loads, before any thread could read the environment, and stays: opening the display
// and drawing leave the environment untouched, as another thread may read it at any moment. Also
// run first in a process of its own, without and with a choice (see CMakeLists.txt), where this
// test is the one that opens the display.
TEST_F(WglLayerTest, HeadlessFramesAreRasterisedInTheSwappingThread)
{
    const std::optional<std::string> chosen = StartingValue("LP_NUM_THREADS");
    const std::vector<const char*> before = EnvironmentEntries();
    const char* setting = getenv("LP_NUM_THREADS");
    ASSERT_NE(setting, nullptr) << "not set while the program loaded";
    EXPECT_EQ(std::string(setting), chosen.value_or("0"));
    const PIXELFORMATDESCRIPTOR wanted = Wanted(0x425);
    ASSERT_TRUE(SetPixelFormat(dc, 1, &wanted));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    ClearBackBuffer(kSecondFrame);
    ASSERT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 31, 15), kSecondFrame);
    EXPECT_TRUE(EnvironmentEntries() == before) << "the environment changed while threads ran";
    const std::vector<std::string> rasterisers = ThreadsNamed("llvmpipe");
    if (!chosen || *chosen == "0") {
        EXPECT_EQ(rasterisers, std::vector<std::string>{});
    } else {
        EXPECT_EQ(std::to_string(rasterisers.size()), *chosen) << "the user's choice was not taken";
    }
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
}

TEST_F(WglLayerTest, InjectedFailuresHitTheNthCall)
{
    WglTest::FailCall(WglTest::Call::ChoosePixelFormat, 2);
    const PIXELFORMATDESCRIPTOR wanted = Wanted(0x425);
    EXPECT_EQ(ChoosePixelFormat(dc, &wanted), 1);
    EXPECT_EQ(ChoosePixelFormat(dc, &wanted), 0);
    EXPECT_EQ(ChoosePixelFormat(dc, &wanted), 1);  // once only
    WglTest::FailTemporaryWindow(true);
    EXPECT_EQ(CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    WglTest::FailTemporaryWindow(false);
    HWND made = CreateWindowExW(0, u"static", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_NE(made, nullptr);
    char16_t name[16] = {};
    EXPECT_EQ(GetClassNameW(made, name, 16), 6);
    EXPECT_EQ(std::u16string(name), u"Static");
    DestroyWindow(made);
}

struct SystemTextRow
{
    DWORD code;
    const char16_t* text;
};

class FormatMessageTest : public ::testing::TestWithParam<SystemTextRow>
{
};

TEST_P(FormatMessageTest, AllocatesTheSystemsText)
{
    LPWSTR text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, GetParam().code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (GetParam().text == nullptr) {
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
        return;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, length), GetParam().text);
    EXPECT_EQ(text[length], 0);
    EXPECT_EQ(LocalFree(text), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FormatMessageTest,
    ::testing::Values(SystemTextRow{127, u"The specified procedure could not be found.\r\n"},
                      SystemTextRow{2000, u"The pixel format is invalid.\r\n"},
                      SystemTextRow{0, u"The operation completed successfully.\r\n"},
                      SystemTextRow{0xDEAD, nullptr}));

TEST(FormatMessageBufferTest, CopiesIntoTheCallersBufferWhenItFits)
{
    char16_t buffer[64];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, buffer, 64, nullptr), 19u);
    EXPECT_EQ(std::u16string(buffer), u"Access is denied.\r\n");
    char16_t small[8];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, small, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Only the system's texts are served.
    EXPECT_EQ(FormatMessageW(0, nullptr, 5, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

}  // namespace
