// The OpenGL renderer's window contexts on an X display of the test's own (Xvfb, GLX on Mesa's
// llvmpipe): a frame presented by SwapLayerBuffers is what the X server shows (read with
// XGetImage, kept as a PNG beside the test), the new size after a resize, a copying swap keeps its
// back buffer, and an exposed OpenGL window is asked to paint instead of showing a stale picture.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <string>

#include "GLSetupFrame.h"
#include "GLX11Fixture.h"

namespace {

using GLX11Test::Picture;
using GLX11Test::PumpUntil;
using namespace GLSetupTest;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

int paints = 0;

LRESULT CALLBACK OpenGLWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        ++paints;
        ValidateRect(window, nullptr);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class GLRendererX11Test : public GLX11Test::GLX11Fixture
{
protected:
    void SetUp() override
    {
        paints = 0;
        OpenWindow(u"GLX11Test", OpenGLWindowProcedure, kWidth, kHeight,
                   [] { return paints > 0; });  // mapped and exposed
        if (HasFatalFailure()) {
            return;
        }
        renderer = MakeRenderer(window);
        ASSERT_EQ(renderer->InitRenderContextInfo(Orv::RectT<Orv::LongCoord>{0, 0, kWidth, kHeight},
                                                  window, 0, context),
                  0);
    }

    void TearDown() override
    {
        context = nullptr;
        renderer = nullptr;
        GLX11Fixture::TearDown();
    }

    Orv::LGLRenderContextInfo& GLContext()
    {
        return static_cast<Orv::LGLRenderContextInfo&>(*context);
    }

    // What the X server shows of the window's top left, once OpenGL has drawn all it was asked.
    Picture Read(int width, int height, const std::string& png = std::string())
    {
        glFinish();
        return Shown(width, height, png);
    }

    Orv::RCPtr<SetupOnlyRenderer> renderer;
    Orv::RCPtr<Orv::LRenderContextInfo> context;
};

TEST_F(GLRendererX11Test, SwapLayerBuffersShowsTheFrameOnTheServer)
{
    EXPECT_TRUE(renderer->IsDoubleBuffered());
    ASSERT_TRUE(DrawFrame(kWidth, kHeight));
    GLContext().SwapLayerBuffers();
    const Picture shown = Read(kWidth, kHeight, ORV_SCREENSHOT_FILE);
    ASSERT_FALSE(shown.pixels.empty());
    EXPECT_EQ(CheckFrame([&](int x, int y) { return shown(x, y); }), "");
}

TEST_F(GLRendererX11Test, AfterAResizeTheFrameHasTheNewSize)
{
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 100, 30, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(PumpUntil([&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(Tester(), native, &attributes);
        return attributes.width == 100 && attributes.height == 30;
    }));
    ASSERT_TRUE(renderer->MakeCurrent(GLContext().GetPresentingDeviceContext()));
    SetWindowProjection(100, 30);
    ClearTo(0xFF10A020);
    FillSquare(96, 26, 4, kFill);  // the new bottom right corner
    GLContext().SwapLayerBuffers();
    const Picture shown = Read(100, 30);
    ASSERT_FALSE(shown.pixels.empty());
    EXPECT_EQ(shown(0, 0), 0xFF10A020u);
    EXPECT_EQ(shown(95, 25), 0xFF10A020u);
    EXPECT_EQ(shown(99, 29), kFill);
}

// The layer reports PFD_SWAP_COPY only for GLX_SWAP_COPY_OML configurations, and the renderer
// chose one: a second frame that draws one square leaves every other pixel as the first left it.
TEST_F(GLRendererX11Test, ACopyingFormatKeepsItsBackBufferAcrossTheSwap)
{
    ASSERT_NE(renderer->GetPixelFormatDescriptor().dwFlags & PFD_SWAP_COPY, 0u);
    ASSERT_TRUE(renderer->SwapCopies());
    ASSERT_TRUE(DrawFrame(kWidth, kHeight));
    GLContext().SwapLayerBuffers();
    FillSquare(40, 40, 4, 0xFF00FF00);
    GLContext().SwapLayerBuffers();
    const Picture shown = Read(kWidth, kHeight);
    ASSERT_FALSE(shown.pixels.empty());
    EXPECT_EQ(shown(41, 41), 0xFF00FF00u);
    EXPECT_EQ(CheckFrame([&](int x, int y) { return shown(x, y); }), "");
}

TEST_F(GLRendererX11Test, AnExposedOpenGLWindowPaintsInsteadOfShowingItsKeptSurface)
{
    ASSERT_TRUE(DrawFrame(kWidth, kHeight));
    GLContext().SwapLayerBuffers();
    // Earlier exposures pass first.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= settled; });
    Win32Test::FillWindow(window, 0xFF0000);  // a stale picture in the kept surface
    paints = 0;
    XClearArea(Tester(), native, 0, 0, 0, 0, True);
    XSync(Tester(), False);
    ASSERT_TRUE(PumpUntil([] { return paints > 0; }));
    const Picture shown = Read(kWidth, kHeight);
    ASSERT_FALSE(shown.pixels.empty());
    EXPECT_NE(shown(30, 30), 0xFFFF0000u);
    EXPECT_NE(shown(2, 40), 0xFFFF0000u);
}

}  // namespace
