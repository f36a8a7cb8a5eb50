// Frames the OpenGL renderer presents on an X display of the test's own (Xvfb, GLX): with a
// format that does not swap by copying, RenderFinish copies the back buffer's viewport to the
// front, so a partial frame changes only its viewport and the rest of the window keeps what the
// last frame showed, whatever the back buffer holds there. A frame with dirty rectangles
// presents only those, by either path. Screenshots are kept as PNGs.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "GLX11Fixture.h"

namespace {

using namespace GLSetupTest;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;

bool painted = false;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        painted = true;
        ValidateRect(window, nullptr);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class GLRendererPresentX11Test : public GLX11Test::GLX11Fixture
{
protected:
    void SetUp() override
    {
        painted = false;
        OpenWindow(u"GLPresentX11Test", WindowProcedure, kWidth, kHeight, [] { return painted; });
    }
    void TearDown() override
    {
        context = nullptr;
        renderer = nullptr;
        GLX11Fixture::TearDown();
    }

    // What the server shows of the window, kept as a PNG under the build folder.
    GLX11Test::Picture Shown(const char* name)
    {
        return GLX11Fixture::Shown(kWidth, kHeight,
                                   std::string(ORV_SCREENSHOT_DIR) + "/" + name + ".png");
    }

    // A frame of the whole viewport with the dirty region, which turns the back buffer to the
    // colour everywhere (as drawing past a clip would).
    void Frame(const std::vector<RECT>& dirty, uint32_t argb)
    {
        Orv::RectRegion& region = context->GetDirtyRegion();
        region.Clear();
        for (const RECT& rect : dirty) {
            region.AddRect(rect.left, rect.top, rect.right, rect.bottom);
        }
        ASSERT_EQ(renderer->RenderStart(context), 0);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                     (argb & 0xFF) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glEnable(GL_SCISSOR_TEST);
        ASSERT_EQ(renderer->RenderFinish(context), 0);
    }

    // A full red frame, then one with two dirty rectangles that turns the back buffer green:
    // only those show green.
    void ExpectOnlyTheDirtyRectanglesPresented(const char* name)
    {
        Frame({RECT{0, 0, kWidth, kHeight}}, kRed);
        Frame({RECT{5, 4, 20, 12}, RECT{40, 30, kWidth, kHeight}}, kGreen);
        const GLX11Test::Picture shown = Shown(name);
        std::string wrong;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool dirty = (x >= 5 && x < 20 && y >= 4 && y < 12) || (x >= 40 && y >= 30);
                if (shown(x, y) != (dirty ? kGreen : kRed) && wrong.size() < 200) {
                    wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                }
            }
        }
        EXPECT_EQ(wrong, "") << "pixels not as the frame presents them";
        // And a frame of the whole window presents all of it.
        Frame({RECT{0, 0, kWidth, kHeight}}, kRed);
        const GLX11Test::Picture whole = Shown((std::string(name) + "-whole").c_str());
        EXPECT_EQ(whole(10, 8), kRed);
        EXPECT_EQ(whole(kWidth - 1, kHeight - 1), kRed);
    }

    Orv::RCPtr<Orv::LGLRenderer> renderer;
    Orv::RCPtr<Orv::LRenderContextInfo> context;
};

TEST_F(GLRendererPresentX11Test, APartialFrameCopiedToTheFrontLeavesTheRestOfTheWindow)
{
    // Double-buffered, no copying swap, and no extended format that has one.
    const DWORD flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    WglTest::FormatTable table;
    table.formats = {{1, flags}};
    WglTest::SetFormatTable(table);
    renderer = Orv::RCPtr<Orv::LGLRenderer>(new Orv::LGLRenderer(nullptr, window));
    ASSERT_TRUE(renderer->IsDoubleBuffered());
    ASSERT_FALSE(renderer->SwapCopies());
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window, 0, context), 0);

    ASSERT_EQ(renderer->RenderStart(context), 0);
    renderer->FillRect({0, 0, kWidth, kHeight}, Orv::ColorT::FromPackedARGB(kRed), true);
    WglTest::TakeCalls();
    ASSERT_EQ(renderer->RenderFinish(context), 0);
    GLX11Test::Picture shown = Shown("present-copy-full");
    EXPECT_EQ(shown(0, 0), kRed);
    EXPECT_EQ(shown(kWidth - 1, kHeight - 1), kRed);
    for (const WglTest::RecordedCall& call : WglTest::TakeCalls()) {
        EXPECT_NE(call.call, WglTest::Call::SwapLayerBuffers) << "presented by a swap";
    }

    // The back buffer turns blue everywhere; a frame of a 32 x 24 viewport (the window's lower
    // left quarter, OpenGL counting rows from the bottom) paints green into it.
    const auto& gl = static_cast<Orv::LGLRenderContextInfo&>(*context);
    ASSERT_TRUE(wglMakeCurrent(gl.GetPresentingDeviceContext(), renderer->GetRenderingContext()));
    glDisable(GL_SCISSOR_TEST);
    glDrawBuffer(GL_BACK);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_SCISSOR_TEST);
    context->SetViewport({0, 0, 32, 24});
    ASSERT_EQ(renderer->RenderStart(context), 0);
    renderer->FillRect({0, 0, 32, 24}, Orv::ColorT::FromPackedARGB(kGreen), true);
    ASSERT_EQ(renderer->RenderFinish(context), 0);

    shown = Shown("present-copy-partial");
    const auto at = [&](int x, int y) { return shown(x, y); };
    EXPECT_EQ(at(0, kHeight - 1), kGreen);
    EXPECT_EQ(at(31, 24), kGreen);
    EXPECT_EQ(at(32, 24), kRed);
    EXPECT_EQ(at(31, 23), kRed);
    EXPECT_EQ(at(0, 0), kRed);
    EXPECT_EQ(at(kWidth - 1, kHeight - 1), kRed);
}

TEST_F(GLRendererPresentX11Test, DirtyRectanglesCopiedToTheFrontLeaveTheRestOfTheWindow)
{
    const DWORD flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    WglTest::FormatTable table;
    table.formats = {{1, flags}};
    WglTest::SetFormatTable(table);
    renderer = Orv::RCPtr<Orv::LGLRenderer>(new Orv::LGLRenderer(nullptr, window));
    ASSERT_FALSE(renderer->SwapCopies());
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window, 0, context), 0);
    ExpectOnlyTheDirtyRectanglesPresented("present-copy-dirty");
}

TEST_F(GLRendererPresentX11Test, ACopyingSwapPresentsOnlyTheDirtyRectangles)
{
    renderer = Orv::RCPtr<Orv::LGLRenderer>(new Orv::LGLRenderer(nullptr, window));
    ASSERT_TRUE(renderer->SwapCopies());
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window, 0, context), 0);
    ExpectOnlyTheDirtyRectanglesPresented("present-swap-dirty");
}

}  // namespace
