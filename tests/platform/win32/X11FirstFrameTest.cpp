// The first-frame record the start-up benchmark reads, in a program of its own: it is written
// once per process. A renderer that sizes its surface presents before anything is painted; the
// record is the first present after the window's first WM_PAINT, and the server shows that frame
// by the time it is written.

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gdiplus.h>
#include <windows.h>

#include "Win32Test/FirstFrame.h"
#include "Win32Test/Windowing.h"
#include "X11Pixels.h"
#include "XvfbServer.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr Gdiplus::ARGB kSizing = 0xFF0000FFu;   // what the renderer's surface holds at first
constexpr Gdiplus::ARGB kPainted = 0xFF20C040u;  // what WM_PAINT draws

long long paintBegan = 0;

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void Fill(HWND window, Gdiplus::ARGB color)
{
    Gdiplus::GpGraphics* graphics = nullptr;
    ASSERT_EQ(Gdiplus::GdipCreateFromHWND(window, &graphics), Gdiplus::Ok);
    ASSERT_EQ(Gdiplus::GdipGraphicsClear(graphics, color), Gdiplus::Ok);
    ASSERT_EQ(Gdiplus::GdipDeleteGraphics(graphics), Gdiplus::Ok);  // presents
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        if (paintBegan == 0) {
            paintBegan = MonotonicNs();
        }
        Fill(window, kPainted);
        ValidateRect(window, nullptr);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The recorded time, or 0 while nothing is recorded.
long long Recorded(const std::filesystem::path& file)
{
    long long presented = 0;
    std::ifstream(file) >> presented;
    return presented;
}

TEST(X11FirstFrame, IsTheFirstPresentAfterTheFirstPaintNotTheRenderersSizing)
{
    XvfbServer server;
    std::string why;
    ASSERT_TRUE(server.Start(&why)) << "no X server for the test: " << why;
    Display* tester = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(tester, nullptr);
    ASSERT_TRUE(Win32Test::UseDisplay(server.Name().c_str()));
    const std::filesystem::path record =
        std::filesystem::temp_directory_path() / ("x11-first-frame-" + std::to_string(getpid()));
    std::filesystem::remove(record);
    setenv(Win32Test::kFirstFrameFileVariable, record.c_str(), 1);

    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.lpszClassName = u"FirstFrame";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    HWND window = CreateWindowExW(0, u"FirstFrame", u"first", WS_POPUP, 0, 0, kWidth, kHeight,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const auto native = static_cast<Window>(Win32Test::GetNativeWindow(window));
    ASSERT_NE(native, 0u);

    // The renderer made before the window shows sizes its surface and presents it; once shown,
    // before its first WM_PAINT, the window may present again (an overlay, a resize).
    Fill(window, kSizing);
    ShowWindow(window, SW_SHOW);
    Fill(window, kSizing);
    EXPECT_EQ(Recorded(record), 0) << "recorded before anything was painted";

    const long long before = MonotonicNs();
    UpdateWindow(window);
    ASSERT_NE(paintBegan, 0) << "no WM_PAINT";
    const long long presented = Recorded(record);
    EXPECT_GE(presented, paintBegan);
    EXPECT_GE(paintBegan, before);
    // Written once the server had the painted frame: another program reads it back at once.
    XSync(tester, False);
    const std::vector<uint32_t> shown = X11Pixels::Read(tester, native, 0, 0, kWidth, kHeight);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight)) << "the window is not shown";
    EXPECT_EQ(shown[0], kPainted & 0xFFFFFFu);
    EXPECT_EQ(shown[shown.size() - 1], kPainted & 0xFFFFFFu);

    // Once per process: a later paint leaves the record as it is.
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    EXPECT_EQ(Recorded(record), presented);

    unsetenv(Win32Test::kFirstFrameFileVariable);
    std::filesystem::remove(record);
    DestroyWindow(window);
    Gdiplus::GdiplusShutdown(token);
    XCloseDisplay(tester);
}

}  // namespace
