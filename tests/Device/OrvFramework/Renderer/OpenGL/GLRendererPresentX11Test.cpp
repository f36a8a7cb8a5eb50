// Frames the OpenGL renderer presents on an X display of the test's own (Xvfb, GLX): with a
// format that does not swap by copying, RenderFinish copies the back buffer's viewport to the
// front, so a partial frame changes only its viewport and the rest of the window keeps what the
// last frame showed, whatever the back buffer holds there. Screenshots are kept as PNGs.

#include <cairo.h>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "GLSetupFixture.h"
#include "XvfbServer.h"

// Last: Xlib's macros clash with names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

bool PumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class GLRendererPresentX11Test : public ::testing::Test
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
        ASSERT_TRUE(failure.empty()) << "no X server for the test: " << failure;
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.lpszClassName = u"GLPresentX11Test";
        WNDCLASSW existing{};
        if (!GetClassInfoW(nullptr, u"GLPresentX11Test", &existing)) {
            ASSERT_NE(RegisterClassW(&windowClass), 0);
        }
        painted = false;
        window = CreateWindowExW(0, u"GLPresentX11Test", u"gl", WS_POPUP | WS_VISIBLE, 20, 20,
                                 kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        native = static_cast<Window>(Win32Test::GetNativeWindow(window));
        ASSERT_TRUE(PumpUntil([] { return painted; }));
    }
    void TearDown() override
    {
        context = nullptr;
        renderer = nullptr;
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
    }

    // What the server shows of the window, kept as a PNG under the build folder.
    std::vector<uint32_t> Shown(const char* name)
    {
        XSync(tester, False);
        XImage* image = XGetImage(tester, native, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        if (image == nullptr) {
            ADD_FAILURE() << "XGetImage failed";
            return pixels;
        }
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                pixels[static_cast<size_t>(y) * kWidth + x] =
                    static_cast<uint32_t>(XGetPixel(image, x, y)) | 0xFF000000u;
            }
        }
        XDestroyImage(image);
        cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        auto* rows = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<ptrdiff_t>(y) * stride);
            for (int x = 0; x < kWidth; ++x) {
                row[x] = pixels[static_cast<size_t>(y) * kWidth + x];
            }
        }
        cairo_surface_mark_dirty(png);
        const std::string path = std::string(ORV_SCREENSHOT_DIR) + "/" + name + ".png";
        EXPECT_EQ(cairo_surface_write_to_png(png, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(png);
        return pixels;
    }

    static inline XvfbServer* server = nullptr;
    static inline Display* tester = nullptr;
    static inline std::string failure;

    SetupEnvironment environment;
    HWND window = nullptr;
    Window native = 0;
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
    std::vector<uint32_t> shown = Shown("present-copy-full");
    EXPECT_EQ(shown[0], kRed);
    EXPECT_EQ(shown[static_cast<size_t>(kWidth) * kHeight - 1], kRed);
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
    const auto at = [&](int x, int y) { return shown[static_cast<size_t>(y) * kWidth + x]; };
    EXPECT_EQ(at(0, kHeight - 1), kGreen);
    EXPECT_EQ(at(31, 24), kGreen);
    EXPECT_EQ(at(32, 24), kRed);
    EXPECT_EQ(at(31, 23), kRed);
    EXPECT_EQ(at(0, 0), kRed);
    EXPECT_EQ(at(kWidth - 1, kHeight - 1), kRed);
}

}  // namespace
