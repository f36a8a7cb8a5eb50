// The WGL layer without a display (EGL) and the Win32 services the OpenGL set-up takes: a window
// keeps its first pixel format, contexts need the window's format, the two ARB entry points,
// swapping a window without a format, the system's error texts and the "STATIC" class.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>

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

TEST_F(WglLayerTest, ProcAddressesAnswerTheTwoArbEntryPoints)
{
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
