// Textures made from bitmaps: the whole root image behind a bitmap goes up, the bitmap is kept.

#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "GLFixture.h"
#include "Renderer/OpenGL/GLTexture.h"
#include "Utilities/Graphics/Bitmap.h"
#include "gdiplus.h"

namespace {

using GLTest::ArgbImage;
using Orv::LGLTexture;
using Orv::RCPtr;

// Fixture for bitmap textures: the GL fixture's context, plus a GDI+ session and a temporary
// folder that exist from SetUp to TearDown so PNGs can be written and loaded back as bitmaps.
class GLBitmapTextureTest : public GLTest::GLFixture
{
protected:
    void SetUp() override
    {
        // The GL fixture is set up before GDI+ is started and the folder is made.
        GLFixture::SetUp();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        // The folder name carries the process id, so test processes running side by side never
        // write into each other's folder.
        folder =
            std::filesystem::temp_directory_path() / ("orv_gltexture_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        // Deletes every PNG written through WritePng, then ends the GDI+ session opened in SetUp
        // with the same token.
        std::filesystem::remove_all(folder);
        Gdiplus::GdiplusShutdown(token);
    }

    // Copies the image word by word into a cairo ARGB32 surface, writes it as a PNG in the
    // fixture's folder and returns the file's path for loading.
    std::string WritePng(const char* name, const ArgbImage& image)
    {
        const std::string path = (folder / name).string();
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
        auto* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int32_t y = 0; y < image.height; ++y) {
            // The stride is in bytes and can be wider than width * 4, so each row is found from
            // the byte pointer before it is viewed as 32-bit words.
            auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
            for (int32_t x = 0; x < image.width; ++x) {
                row[x] = image.At(x, y);
            }
        }
        // Tells cairo its pixels were changed directly, before it encodes them.
        cairo_surface_mark_dirty(surface);
        EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
        return path;
    }

    ULONG_PTR token = 0;
    std::filesystem::path folder;
};

// A 20 x 10 part at (10, 5) of a 100 x 30 image: the texture keeps the part as its source but
// uploads every pixel of the root.
TEST_F(GLBitmapTextureTest, SubBitmapUploadsItsWholeRootImageLinearAndRepeating)
{
    const ArgbImage image = GLTest::Pattern(100, 30);
    RCPtr<Orv::LBitmap> root =
        Orv::GetBitmap(Orv::WideString(WritePng("pattern.png", image).c_str()));
    ASSERT_FALSE(root.IsNull());
    RCPtr<Orv::LBitmap> part = root->CreateSubBitmap(10, 5, 20, 10);
    ASSERT_FALSE(part.IsNull());

    RCPtr<LGLTexture> texture = LGLTexture::CreateFromBitmap(Orv::ConstRCPtr<Orv::LBitmap>(part));
    ASSERT_FALSE(texture.IsNull());
    EXPECT_EQ(texture->GetSourceBitmap().Get(), part.Get());
    // The image size is the root's 100 x 30, not the part's 20 x 10.
    EXPECT_EQ(texture->GetImageWidth(), 100.0f);
    EXPECT_EQ(texture->GetImageHeight(), 30.0f);
    // 128 and 32 are the powers of two at or above 100 and 30.
    EXPECT_EQ(texture->GetTextureWidth(), 128.0f);
    EXPECT_EQ(texture->GetTextureHeight(), 32.0f);
    ASSERT_TRUE(glIsTexture(texture->GetName()));

    glBindTexture(GL_TEXTURE_2D, texture->GetName());
    GLint minFilter = 0, wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(wrap, GL_REPEAT);
    // The read buffer is sized to the whole 128 x 32 texture; an alignment of 4 keeps each
    // 512-byte row packed with no padding.
    std::vector<uint32_t> texels(128 * 32);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // BGRA bytes read as 32-bit words on a little-endian machine give the same 0xAARRGGBB values
    // that image.At returns.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    int wrong = 0;
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 100; ++x) {
            // Texels are indexed with a row length of 128; only the 100 x 30 image area is
            // compared, not the padding up to 128 x 32.
            wrong += texels[static_cast<size_t>(y) * 128 + x] != image.At(x, y);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(GLBitmapTextureTest, BitmapWithoutPixelsLeavesTheTextureUnnamed)
{
    // A null bitmap still gives a texture object, just one without a GL texture.
    RCPtr<LGLTexture> texture = LGLTexture::CreateFromBitmap(nullptr);
    ASSERT_FALSE(texture.IsNull());
    EXPECT_EQ(texture->GetName(), LGLTexture::kNoName);
    EXPECT_EQ(texture->GetTextureWidth(), 0.0f);
    // Drawing it draws nothing.
    texture->Draw(0, 0, 10, 10, 0, 0, 10, 10);
    // The first pixel of the frame keeps its opaque black value.
    EXPECT_EQ(gl.ReadFrame()[0], 0xFF000000u);
}

}  // namespace
