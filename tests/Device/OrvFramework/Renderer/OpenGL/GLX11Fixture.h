#pragma once
// An OpenGL test window on an X display of the suite's own (Xvfb, GLX): one server for the suite,
// a visible popup window mapped and exposed before each test, and what the server shows of it,
// read as another program reads it and kept as a PNG.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GLSetupFixture.h"
#include "MessagePump.h"
#include "XvfbSuite.h"
// Last of ours: it brings Xlib, whose macros clash with names of the headers above.
#include "X11Pixels.h"

namespace GLX11Test {

using MessagePump::PumpUntil;

// What the server showed of the window's top left: 0xFFRRGGBB, row by row; empty when unread.
struct Picture
{
    std::vector<uint32_t> pixels;
    int width = 0;

    uint32_t operator()(int x, int y) const
    {
        const size_t at =
            static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        return at < pixels.size() ? pixels[at] : 0;
    }
};

class GLX11Fixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { suite.Start("640x480x24"); }
    static void TearDownTestSuite() { suite.Stop(); }

    // Opens a visible popup window of the class (registered on first use) at (20, 20), width x
    // height, and waits until `painted` says it was mapped and exposed.
    void OpenWindow(const char16_t* className, WNDPROC procedure, int width, int height,
                    const std::function<bool()>& painted)
    {
        // scripts/setup installs Xvfb: without a server every test here fails.
        ASSERT_TRUE(suite.Failure().empty()) << "no X server for the test: " << suite.Failure();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.lpszClassName = className;
        WNDCLASSW existing{};
        if (!GetClassInfoW(nullptr, className, &existing)) {
            ASSERT_NE(RegisterClassW(&windowClass), 0);
        }
        window = CreateWindowExW(0, className, u"gl", WS_POPUP | WS_VISIBLE, 20, 20, width, height,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        native = static_cast<Window>(Win32Test::GetNativeWindow(window));
        ASSERT_NE(native, 0u);
        ASSERT_TRUE(PumpUntil(painted));
    }

    void TearDown() override
    {
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
    }

    static Display* Tester() { return suite.Tester(); }

    // What the server shows of the window's top left width x height, kept as a PNG at `png`
    // when one is named.
    Picture Shown(int width, int height, const std::string& png = std::string())
    {
        XSync(Tester(), False);
        Picture picture{X11Pixels::Read(Tester(), native, 0, 0, width, height), width};
        if (picture.pixels.empty()) {
            ADD_FAILURE() << "the window's pixels were not read";
            return picture;
        }
        if (!png.empty()) {
            EXPECT_TRUE(X11Pixels::WritePng(picture.pixels, width, height, png.c_str())) << png;
        }
        for (uint32_t& pixel : picture.pixels) {
            pixel |= 0xFF000000u;
        }
        return picture;
    }

    static inline XvfbSuite suite;

    GLSetupTest::SetupEnvironment environment;
    HWND window = nullptr;
    Window native = 0;
};

}  // namespace GLX11Test
