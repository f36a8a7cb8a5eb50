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
#include "Renderer/OpenGL/GLContextObjects.h"
#include "Renderer/OpenGL/GLPixelImage.h"
#include "Renderer/OpenGL/GLTexture.h"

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

// Each context numbers its textures from 1 and shares none with another: a texture let go of while
// another context is current is not deleted there, where its name is that context's own texture,
// but once its own context is current again; and what waits for a context goes with it.
TEST_F(GLRendererX11Test, ATextureLetGoUnderAnotherContextWaitsForItsOwn)
{
    using Orv::GLContextObjects::DeleteWaiting;
    using Orv::GLContextObjects::Forget;
    using Orv::GLContextObjects::WaitingCount;
    const HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    const HGLRC first = wglCreateContext(dc);
    const HGLRC second = wglCreateContext(dc);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    uint32_t pixels[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
    const auto uploaded = [&pixels] {
        Orv::GLPixelImage view;
        EXPECT_EQ(view.SetView(pixels, 8, 4, 2, 2, GL_BGRA, GL_UNSIGNED_BYTE), 0);
        Orv::RCPtr<Orv::LGLTexture> texture(new Orv::LGLTexture);
        EXPECT_EQ(texture->Upload(view, GL_RGBA8, Orv::LGLTexture::kNearest, 1.0f), 0);
        return texture;
    };
    ASSERT_TRUE(wglMakeCurrent(dc, first));
    Orv::RCPtr<Orv::LGLTexture> made = uploaded();
    ASSERT_TRUE(wglMakeCurrent(dc, second));
    Orv::RCPtr<Orv::LGLTexture> other = uploaded();
    const GLuint name = made->GetName();
    ASSERT_EQ(other->GetName(), name) << "each context numbers its own textures";
    const size_t waiting = WaitingCount();

    made = nullptr;
    EXPECT_TRUE(glIsTexture(name)) << "the second context's texture of that number stays";
    EXPECT_EQ(WaitingCount(), waiting + 1);
    DeleteWaiting();  // the second context's turn: nothing of its own waits
    EXPECT_TRUE(glIsTexture(name));
    ASSERT_TRUE(wglMakeCurrent(dc, first));
    EXPECT_TRUE(glIsTexture(name)) << "not deleted in its own context either, yet";
    DeleteWaiting();
    EXPECT_FALSE(glIsTexture(name)) << "deleted once its own context is current";
    EXPECT_EQ(WaitingCount(), waiting);

    // Let go of with no context current, then its context deleted: nothing waits for it, and a
    // texture let go of after that is not kept for a context that may take its handle.
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    other = nullptr;
    EXPECT_EQ(WaitingCount(), waiting + 1);
    Forget(second);
    EXPECT_TRUE(wglDeleteContext(second));
    EXPECT_EQ(WaitingCount(), waiting);
    Forget(first);
    EXPECT_TRUE(wglDeleteContext(first));
    ReleaseDC(window, dc);
}

}  // namespace
