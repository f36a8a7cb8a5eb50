#pragma once
// The OpenGL renderer drawing into a headless window (EGL): a real renderer without a font
// renderer, one window context, frames started and finished through the renderer, and the pixels
// read back while the frame is current (alpha included) or from the window once presented.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "GLSetupFixture.h"
#include "PngFile.h"
#include "Renderer/FontRenderer/FontRenderer.h"
#include "Renderer/OpenGL/GLRenderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "gdiplus.h"

namespace GLDrawingTest {

inline constexpr int kWidth = 64;
inline constexpr int kHeight = 48;

inline Orv::ColorT Argb(uint32_t argb)
{
    return Orv::ColorT::FromPackedARGB(argb);
}

class GLDrawingFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        Win32Test::ResetWindowing();
        window = Win32Test::CreateHeadlessWindow(kWidth, kHeight);
        ASSERT_NE(window, nullptr);
        renderer = Orv::RCPtr<Orv::LGLRenderer>(new Orv::LGLRenderer(MakeFontRenderer(), window));
        ASSERT_EQ(renderer->InitRenderContextInfo(Orv::RectT<Orv::LongCoord>{0, 0, kWidth, kHeight},
                                                  window, 0, context),
                  0);
        folder =
            std::filesystem::temp_directory_path() / ("orv_gldrawing_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        // A test that ends inside its frame leaves only the window's context on the stack.
        if (renderer && renderer->GetContextDepth() > 0) {
            renderer->RenderFinish(context);
        }
        context = nullptr;
        renderer = nullptr;
        Win32Test::ResetWindowing();
        std::filesystem::remove_all(folder);
        Gdiplus::GdiplusShutdown(token);
    }

    // The renderer's font renderer: none unless the test's text needs one.
    virtual Orv::ConstRCPtr<Orv::LFontRenderer> MakeFontRenderer() { return nullptr; }

    // Starts a frame on the window and fills it opaque.
    void Start(uint32_t background = 0xFF203040)
    {
        ASSERT_EQ(renderer->RenderStart(context), 0);
        renderer->FillRect({0, 0, kWidth, kHeight}, Argb(background), true);
    }
    void Finish() { ASSERT_EQ(renderer->RenderFinish(context), 0); }

    // A pixel of the frame being drawn (top-left origin), alpha included.
    // The whole frame being drawn, top row first, kept as a PNG under the build folder.
    static std::vector<uint32_t> Frame(const std::string& name)
    {
        std::vector<uint32_t> bottomUp(static_cast<size_t>(kWidth) * kHeight);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glFinish();
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp.data());
        std::vector<uint32_t> topDown(bottomUp.size());
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                topDown[static_cast<size_t>(y) * kWidth + x] =
                    bottomUp[static_cast<size_t>(kHeight - 1 - y) * kWidth + x];
            }
        }
        const std::string path = std::string(ORV_TEST_OUTPUT_DIR) + "/" + name + ".png";
        EXPECT_TRUE(PngFile::Write(topDown, kWidth, kHeight, path.c_str())) << path;
        return topDown;
    }

    static uint32_t Pixel(int x, int y)
    {
        uint32_t value = 0;
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glFinish();
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &value);
        return value;
    }

    // A bitmap of the ARGB words, width x height, loaded from a PNG the test writes.
    Orv::RCPtr<Orv::LBitmap> MakeBitmap(const std::string& name, int width, int height,
                                        const std::vector<uint32_t>& argb)
    {
        const std::string path = (folder / (name + ".png")).string();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        auto* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
            for (int x = 0; x < width; ++x) {
                row[x] = argb[static_cast<size_t>(y) * width + x];
            }
        }
        cairo_surface_mark_dirty(surface);
        EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
        return Orv::GetBitmap(Orv::WideString(path.c_str()));
    }

    // Every pixel its own opaque colour: red from x, green from y.
    static uint32_t PatternAt(int x, int y)
    {
        return 0xFF000080u | (x * 20u) << 16 | (y * 20u) << 8;
    }
    Orv::RCPtr<Orv::LBitmap> PatternBitmap(int width, int height)
    {
        std::vector<uint32_t> argb(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                argb[static_cast<size_t>(y) * width + x] = PatternAt(x, y);
            }
        }
        return MakeBitmap("pattern" + std::to_string(width) + "x" + std::to_string(height), width,
                          height, argb);
    }

    // The cache entry of the object's handle, or null when the handle is not indexed.
    template <class Cache, class Handle>
    static const typename Cache::Entry* EntryOf(const Cache& cache, Handle handle)
    {
        for (int i = 0; i < cache.GetCapacity(); ++i) {
            const auto& entry = cache.GetEntry(i);
            if (!entry.IsEmpty() && entry.id == handle) {
                return &entry;
            }
        }
        return nullptr;
    }

    GLSetupTest::SetupEnvironment environment;
    ULONG_PTR token = 0;
    HWND window = nullptr;
    Orv::RCPtr<Orv::LGLRenderer> renderer;
    Orv::RCPtr<Orv::LRenderContextInfo> context;
    std::filesystem::path folder;
};

}  // namespace GLDrawingTest
