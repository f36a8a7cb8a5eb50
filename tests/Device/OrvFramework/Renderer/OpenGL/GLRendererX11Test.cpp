// The OpenGL renderer's window contexts on an X display of the test's own (Xvfb, GLX on Mesa's
// llvmpipe): a frame presented by SwapLayerBuffers is what the X server shows (read with
// XGetImage, kept as a PNG beside the test), the new size after a resize, a copying swap keeps its
// back buffer, and an exposed OpenGL window is asked to paint instead of showing a stale picture.

#include <cairo.h>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "GLSetupFixture.h"
#include "GLSetupFrame.h"
#include "XvfbServer.h"

// Last: Xlib's macros clash with names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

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

class GLRendererX11Test : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new XvfbServer;
        std::string why;
        if (!server->Start(&why)) {
            failure = why;
            return;
        }
        tester = XOpenDisplay(server->Name().c_str());
        if (tester == nullptr || !Win32Test::UseDisplay(server->Name().c_str())) {
            failure = "the display did not open";
        }
    }

    static void TearDownTestSuite()
    {
        if (tester != nullptr) {
            XCloseDisplay(tester);
            tester = nullptr;
        }
        delete server;  // stops the server by its pid
        server = nullptr;
    }

    void SetUp() override
    {
        // scripts/setup installs Xvfb: without a server every test here fails.
        ASSERT_TRUE(failure.empty()) << "no X server for the test: " << failure;
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = OpenGLWindowProcedure;
        windowClass.lpszClassName = u"GLX11Test";
        WNDCLASSW existing{};
        if (!GetClassInfoW(nullptr, u"GLX11Test", &existing)) {
            ASSERT_NE(RegisterClassW(&windowClass), 0);
        }
        paints = 0;
        window = CreateWindowExW(0, u"GLX11Test", u"gl", WS_POPUP | WS_VISIBLE, 20, 20, kWidth,
                                 kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        native = static_cast<Window>(Win32Test::GetNativeWindow(window));
        ASSERT_NE(native, 0u);
        ASSERT_TRUE(PumpUntil([] { return paints > 0; }));  // mapped and exposed
        renderer = MakeRenderer(window);
        ASSERT_EQ(renderer->InitRenderContextInfo(Orv::RectT<Orv::LongCoord>{0, 0, kWidth, kHeight},
                                                  window, 0, context),
                  0);
    }

    void TearDown() override
    {
        context = nullptr;
        renderer = nullptr;
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
    }

    // Dispatches messages until the condition holds (true) or 5 s pass (false).
    static bool PumpUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    Orv::LGLRenderContextInfo& GLContext()
    {
        return static_cast<Orv::LGLRenderContextInfo&>(*context);
    }

    // What the X server shows of the window, as another program reads it.
    struct Shown
    {
        explicit Shown(XImage* taken) : image(taken) {}
        Shown(const Shown&) = delete;
        Shown& operator=(const Shown&) = delete;
        ~Shown()
        {
            if (image != nullptr) {
                XDestroyImage(image);
            }
        }
        uint32_t operator()(int x, int y) const
        {
            return static_cast<uint32_t>(XGetPixel(image, x, y)) | 0xFF000000u;
        }

        XImage* image;
    };

    Shown Read(int width, int height)
    {
        glFinish();
        XSync(tester, False);
        return Shown(XGetImage(tester, native, 0, 0, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), AllPlanes, ZPixmap));
    }

    static void KeepScreenshot(const Shown& shown, int width, int height)
    {
        cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        auto* rows = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<ptrdiff_t>(y) * stride);
            for (int x = 0; x < width; ++x) {
                row[x] = shown(x, y);
            }
        }
        cairo_surface_mark_dirty(png);
        EXPECT_EQ(cairo_surface_write_to_png(png, ORV_SCREENSHOT_FILE), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(png);
    }

    static inline XvfbServer* server = nullptr;
    static inline Display* tester = nullptr;
    static inline std::string failure;

    SetupEnvironment environment;
    HWND window = nullptr;
    Window native = 0;
    Orv::RCPtr<SetupOnlyRenderer> renderer;
    Orv::RCPtr<Orv::LRenderContextInfo> context;
};

TEST_F(GLRendererX11Test, SwapLayerBuffersShowsTheFrameOnTheServer)
{
    EXPECT_TRUE(renderer->IsDoubleBuffered());
    ASSERT_TRUE(DrawFrame(kWidth, kHeight));
    GLContext().SwapLayerBuffers();
    const Shown shown = Read(kWidth, kHeight);
    ASSERT_NE(shown.image, nullptr);
    KeepScreenshot(shown, kWidth, kHeight);
    EXPECT_EQ(CheckFrame([&](int x, int y) { return shown(x, y); }), "");
}

TEST_F(GLRendererX11Test, AfterAResizeTheFrameHasTheNewSize)
{
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 100, 30, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(PumpUntil([&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(tester, native, &attributes);
        return attributes.width == 100 && attributes.height == 30;
    }));
    ASSERT_TRUE(renderer->MakeCurrent(GLContext().GetPresentingDeviceContext()));
    SetWindowProjection(100, 30);
    ClearTo(0xFF10A020);
    FillSquare(96, 26, 4, kFill);  // the new bottom right corner
    GLContext().SwapLayerBuffers();
    const Shown shown = Read(100, 30);
    ASSERT_NE(shown.image, nullptr);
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
    const Shown shown = Read(kWidth, kHeight);
    ASSERT_NE(shown.image, nullptr);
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
    XClearArea(tester, native, 0, 0, 0, 0, True);
    XSync(tester, False);
    ASSERT_TRUE(PumpUntil([] { return paints > 0; }));
    const Shown shown = Read(kWidth, kHeight);
    ASSERT_NE(shown.image, nullptr);
    EXPECT_NE(shown(30, 30), 0xFFFF0000u);
    EXPECT_NE(shown(2, 40), 0xFFFF0000u);
}

}  // namespace
