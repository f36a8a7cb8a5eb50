// Textures on a real context: sizes, texture coordinates, pixels read back, flags, resampling.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "GLFixture.h"
#include "Renderer/OpenGL/GLTexture.h"

namespace {

using GLTest::ArgbImage;
using GLTest::GLFixture;
using Orv::GLPixelImage;
using Orv::LGLTexture;
using Orv::RCPtr;

// One row of the NextTextureSize table: `name` labels the failure message, and `expected` is the
// size `n` should map to.
struct SizeCase
{
    const char* name;
    int32_t n;
    int32_t expected;
};

TEST(NextTextureSizeTest, RoundsUpToPowersOfTwoUpTo16384)
{
    // Sizes round up to the next power of two, so 65 gives 128 and 3 gives 4, and stop at 16384
    // even for INT_MAX. Zero and negative sizes give 0 rather than 1.
    const SizeCase cases[] = {
        {"one", 1, 1},
        {"power of two stays", 64, 64},
        {"one above rounds up", 65, 128},
        {"two", 2, 2},
        {"three", 3, 4},
        {"largest", 16384, 16384},
        {"past the cap stays at it", 20000, 16384},
        {"int max stays at the cap", INT_MAX, 16384},
        {"zero", 0, 0},
        {"negative", -5, 0},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(Orv::NextTextureSize(c.n), c.expected) << c.name;
    }
}

// A view of an image's words as BGRA bytes, the layout of locked bitmaps.
void ViewOf(GLPixelImage& view, const ArgbImage& image)
{
    // The row pitch is width * 4 bytes with 4 bytes per pixel. Each ARGB word, stored
    // little-endian, reads as the bytes B, G, R, A, which is why GL_BGRA with unsigned bytes
    // describes it.
    ASSERT_EQ(view.SetView(image.pixels.data(), image.width * 4, 4, image.width, image.height,
                           GL_BGRA, GL_UNSIGNED_BYTE),
              S_OK);
}

// Level 0 of the texture as ARGB words, row 0 first.
std::vector<uint32_t> TextureTexels(const LGLTexture& texture)
{
    // The buffer is sized from the texture, not the image, so a 100 x 30 image yields 128 x 32
    // words and texel (x, y) sits at y * textureWidth + x.
    const auto width = static_cast<int32_t>(texture.GetTextureWidth());
    const auto height = static_cast<int32_t>(texture.GetTextureHeight());
    std::vector<uint32_t> texels(static_cast<size_t>(width) * height);
    glBindTexture(GL_TEXTURE_2D, texture.GetName());
    // Alignment 4 and row length 0 pack each row tightly as width words. Reading back as GL_BGRA
    // bytes turns each texel into the same ARGB word the images use, so vectors compare directly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

struct FeedbackRange
{
    // Each minimum starts high and each maximum starts low, so the first vertex replaces all four.
    // A count of 0 vertices means the draw produced no polygon and the ranges are meaningless.
    float minS = 1e9f, maxS = -1e9f, minT = 1e9f, maxT = -1e9f;
    int vertices = 0;
};

// The texture coordinates that reach OpenGL, through feedback mode: per vertex x, y, z, the
// colour (4) and the texture coordinate (4).
FeedbackRange FeedbackOfDraw(const LGLTexture& texture, float l, float t, float r, float b)
{
    std::vector<GLfloat> buffer(4096);
    // GL_3D_COLOR_TEXTURE writes 11 floats per vertex: x, y, z, then four colour values, then s,
    // t, r, q. The buffer holds 4096 floats, well beyond one textured quad.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    texture.Draw(l, t, r, b, l, t, r, b);
    // Leaving feedback mode returns how many floats were written. A negative count from overflow
    // makes the loop below run zero times.
    const GLint used = glRenderMode(GL_RENDER);
    FeedbackRange range;
    // Each polygon is a GL_POLYGON_TOKEN, then its vertex count, then the vertices. Any other
    // token stops parsing, because the stride of its data is unknown here.
    for (GLint i = 0; i < used;) {
        const auto token = static_cast<GLint>(buffer[i++]);
        if (token != GL_POLYGON_TOKEN) {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
        const auto count = static_cast<GLint>(buffer[i++]);
        // s and t sit at offsets 7 and 8 of each 11-float vertex, after 3 position and 4 colour
        // floats.
        for (GLint v = 0; v < count; ++v, i += 11) {
            const float s = buffer[i + 7];
            const float tt = buffer[i + 8];
            range.minS = std::min(range.minS, s);
            range.maxS = std::max(range.maxS, s);
            range.minT = std::min(range.minT, tt);
            range.maxT = std::max(range.maxT, tt);
            ++range.vertices;
        }
    }
    return range;
}

class GLTextureTest : public GLFixture
{
};

// Mesa keeps the feedback stage of a context that used feedback mode when the context is
// destroyed, which the leak checker reports: the test that reads texture coordinates back runs on
// a context kept for the whole process.
GLTest::GLTestContext* FeedbackContext()
{
    // The lambda runs once per process. The context is never deleted, so it outlives every test
    // that uses it.
    static GLTest::GLTestContext* const kept = [] {
        auto* made = new GLTest::GLTestContext;
        EXPECT_TRUE(made->Create(128, 64)) << made->Error();
        return made;
    }();
    // MakeCurrent is called on every use because other tests make their own contexts current in
    // between. A failure yields nullptr, which the caller asserts against.
    return kept->MakeCurrent() ? kept : nullptr;
}

TEST(GLTextureCornerTest, ImageOf100x30GoesIntoTheCornerOf128x32)
{
    constexpr int32_t kWidth = 128;
    constexpr int32_t kHeight = 64;
    GLTest::GLTestContext* context = FeedbackContext();
    ASSERT_NE(context, nullptr);
    GLTest::GLTestContext& gl = *context;
    gl.Clear(0xFF000000u);
    const ArgbImage image = GLTest::Pattern(100, 30);
    GLPixelImage view;
    ViewOf(view, image);
    RCPtr<LGLTexture> texture(new LGLTexture);
    // A scale of 2.0 halves the scaled size: 100 x 30 becomes 50 x 15. The texture rounds each
    // side up to a power of two, giving 128 x 32.
    ASSERT_EQ(texture->Upload(view, GL_RGBA8, LGLTexture::kNearest, 2.0f), S_OK);

    EXPECT_EQ(texture->GetTextureWidth(), 128.0f);
    EXPECT_EQ(texture->GetTextureHeight(), 32.0f);
    EXPECT_EQ(texture->GetImageWidth(), 100.0f);
    EXPECT_EQ(texture->GetImageHeight(), 30.0f);
    EXPECT_EQ(texture->GetScaledWidth(), 50.0f);
    EXPECT_EQ(texture->GetScaledHeight(), 15.0f);
    EXPECT_FALSE(texture->FillsTexture());
    EXPECT_TRUE(glIsTexture(texture->GetName()));

    // The image fills only the texture's corner, so the coordinates end at 100 / 128 = 0.78125 and
    // 30 / 32 = 0.9375 rather than 1.
    const FeedbackRange range = FeedbackOfDraw(*texture, 0, 0, 100, 30);
    EXPECT_GE(range.vertices, 4);
    EXPECT_FLOAT_EQ(range.minS, 0.0f);
    EXPECT_FLOAT_EQ(range.maxS, 0.78125f);
    EXPECT_FLOAT_EQ(range.minT, 0.0f);
    EXPECT_FLOAT_EQ(range.maxT, 0.9375f);

    // Nearest filtering: every drawn pixel is the image's pixel, the rest stays clear.
    texture->Draw(0, 0, 100, 30, 0, 0, 100, 30);
    const std::vector<uint32_t> frame = gl.ReadFrame();
    GLTest::KeepPng("texture_100x30", kWidth, kHeight, frame);
    // Only the first 5 mismatches are reported, so one bad row does not flood the log. `wrong`
    // still counts all of them.
    int wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // The frame was cleared to opaque black, so every pixel outside the 100 x 30 image
            // must still be 0xFF000000.
            const uint32_t expected = x < 100 && y < 30 ? image.At(x, y) : 0xFF000000u;
            if (frame[static_cast<size_t>(y) * kWidth + x] != expected && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                              << frame[static_cast<size_t>(y) * kWidth + x] << " expected "
                              << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // Draw must leave 2D texturing disabled after it finishes.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(GLTextureTest, FlagsChooseFiltersWrapAndMipmaps)
{
    struct FlagCase
    {
        uint32_t flags;
        GLint minFilter;
        GLint magFilter;
        GLint wrap;
    };
    // The table covers every combination of the three flag bits. Bit 1 picks nearest filters, bit
    // 2 clamps both axes, and bit 4 adds mipmaps, which changes only the minifying filter.
    const FlagCase cases[] = {
        {0, GL_LINEAR, GL_LINEAR, GL_REPEAT},
        {1, GL_NEAREST, GL_NEAREST, GL_REPEAT},
        {2, GL_LINEAR, GL_LINEAR, GL_CLAMP},
        {3, GL_NEAREST, GL_NEAREST, GL_CLAMP},
        {4, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT},
        {5, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT},
        {6, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP},
        {7, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_CLAMP},
    };
    const ArgbImage image = GLTest::Pattern(8, 4);
    for (const FlagCase& c : cases) {
        GLPixelImage view;
        ViewOf(view, image);
        RCPtr<LGLTexture> texture(new LGLTexture);
        ASSERT_EQ(texture->Upload(view, GL_RGBA8, c.flags, 1.0f), S_OK);
        glBindTexture(GL_TEXTURE_2D, texture->GetName());
        GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0, level2Width = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        // Querying a level that was never built reports width 0. That 0 is what the non-mipmapped
        // cases expect.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, &level2Width);
        EXPECT_EQ(minFilter, c.minFilter) << "flags " << c.flags;
        EXPECT_EQ(magFilter, c.magFilter) << "flags " << c.flags;
        EXPECT_EQ(wrapS, c.wrap) << "flags " << c.flags;
        EXPECT_EQ(wrapT, c.wrap) << "flags " << c.flags;
        // An 8 x 4 chain has levels 8, 4, 2 ... wide.
        EXPECT_EQ(level2Width, (c.flags & LGLTexture::kMipmaps) != 0 ? 2 : 0)
            << "flags " << c.flags;
        // A power-of-two image fills its texture whatever the flags.
        EXPECT_EQ(TextureTexels(*texture), image.pixels) << "flags " << c.flags;
    }
}

TEST_F(GLTextureTest, RowsLongerThanTheImageUploadOnlyTheImage)
{
    // Three pixels per row, rows of five words: the unpack row length must skip the rest.
    std::vector<uint32_t> rows(5 * 2, 0xFFFFFFFFu);
    // Rows are 20 bytes, 5 words, apart but hold 3 pixels. Unpacking with the wrong row length
    // would bring the 0xFFFFFFFF filler into the texture.
    const uint32_t wanted[6] = {0xFF102030u, 0xFF405060u, 0xFF708090u,
                                0xFFA0B0C0u, 0xFFD0E0F0u, 0xFF010203u};
    for (int i = 0; i < 3; ++i) {
        rows[i] = wanted[i];
        rows[5 + i] = wanted[3 + i];
    }
    GLPixelImage view;
    ASSERT_EQ(view.SetView(rows.data(), 20, 4, 3, 2, GL_BGRA, GL_UNSIGNED_BYTE), S_OK);
    RCPtr<LGLTexture> texture(new LGLTexture);
    ASSERT_EQ(texture->Upload(view, GL_RGBA8, LGLTexture::kNearest, 1.0f), S_OK);
    // Three pixels round up to a texture 4 wide, so the second image row starts at texel 4.
    ASSERT_EQ(texture->GetTextureWidth(), 4.0f);
    const std::vector<uint32_t> texels = TextureTexels(*texture);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(texels[i], wanted[i]) << i;
        EXPECT_EQ(texels[4 + i], wanted[3 + i]) << i;
    }
}

// An image wider than the largest texture: allocated at 16384, the corner upload failed and the
// texture drew nothing. Resampled into the texture, its left half stays left.
TEST_F(GLTextureTest, ImageWiderThanTheLargestTextureIsResampledIntoIt)
{
    const uint32_t red = 0xFFFF0000u;
    const uint32_t green = 0xFF00FF00u;
    // The left 10000 columns are red and the right 10000 green.
    ArgbImage image{20000, 2, std::vector<uint32_t>(40000)};
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 20000; ++x) {
            image.pixels[static_cast<size_t>(y) * 20000 + x] = x < 10000 ? red : green;
        }
    }
    GLPixelImage view;
    ViewOf(view, image);
    RCPtr<LGLTexture> texture(new LGLTexture);
    ASSERT_EQ(texture->Upload(view, GL_RGBA8, LGLTexture::kNearest, 1.0f), S_OK);
    // 20000 exceeds the 16384 cap, so the image is resampled rather than placed in a corner. The
    // colour change moves from column 10000 to 10000 / 20000 * 16384 = 8192, between the checked
    // texels 8000 and 8400.
    EXPECT_EQ(texture->GetTextureWidth(), 16384.0f);
    EXPECT_EQ(texture->GetImageWidth(), 20000.0f);
    EXPECT_TRUE(texture->FillsTexture());

    const std::vector<uint32_t> texels = TextureTexels(*texture);
    EXPECT_EQ(texels[0], red);
    EXPECT_EQ(texels[8000], red);
    EXPECT_EQ(texels[8400], green);
    EXPECT_EQ(texels[16383], green);

    // The last four arguments span 64 pixels, so the colour change falls at pixel 32. Pixels 31
    // and 32, next to it, are not checked.
    texture->Draw(0, 0, 20000, 2, 0, 0, 64, 2);
    const std::vector<uint32_t> frame = gl.ReadFrame();
    for (int32_t x = 0; x < 64; ++x) {
        if (x < 31) {
            EXPECT_EQ(frame[x], red) << x;
        } else if (x > 32) {
            EXPECT_EQ(frame[x], green) << x;
        }
    }
}

// A clamped texture is resampled to fill itself; Draw then maps the image onto all of it. With
// the corner's coordinates it showed only the left 78 % of the image.
TEST_F(GLTextureTest, ClampedImageFillsItsTextureAndDrawsWhole)
{
    const uint32_t red = 0xFFFF0000u;
    const uint32_t blue = 0xFF0000FFu;
    ArgbImage image{100, 30, std::vector<uint32_t>(3000)};
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 100; ++x) {
            image.pixels[static_cast<size_t>(y) * 100 + x] = x < 80 ? red : blue;
        }
    }
    GLPixelImage view;
    ViewOf(view, image);
    RCPtr<LGLTexture> texture(new LGLTexture);
    // Clamping plus a non-power-of-two image makes Upload resample the pixels to the texture size.
    ASSERT_EQ(texture->Upload(view, GL_RGBA8, LGLTexture::kNearest | LGLTexture::kClamp, 1.0f),
              S_OK);
    EXPECT_TRUE(texture->FillsTexture());
    // Upload rewrites the caller's view to describe the resampled 128 x 32 pixels.
    EXPECT_EQ(view.width, 128);
    EXPECT_EQ(view.height, 32);
    // gluScaleImage blends the outermost columns with the opposite edge; inside, the 80 %
    // boundary lands at texel 102.
    const std::vector<uint32_t> texels = TextureTexels(*texture);
    // Row 16 is away from the top and bottom edges. The red/blue boundary at column 80 of 100 maps
    // to 80 / 100 * 128 = 102.4.
    EXPECT_EQ(texels[16 * 128 + 64], red);
    EXPECT_EQ(texels[16 * 128 + 100], red);
    EXPECT_EQ(texels[16 * 128 + 105], blue);
    EXPECT_EQ(texels[16 * 128 + 120], blue);

    texture->Draw(0, 0, 100, 30, 0, 0, 100, 30);
    const std::vector<uint32_t> frame = gl.ReadFrame();
    GLTest::KeepPng("texture_clamped", kWidth, kHeight, frame);
    // The whole image is drawn over 100 pixels, so the change stays at pixel 80: 75 is red and 85
    // is blue.
    EXPECT_EQ(frame[10 * kWidth + 10], red);
    EXPECT_EQ(frame[10 * kWidth + 75], red);
    EXPECT_EQ(frame[10 * kWidth + 85], blue);
    EXPECT_EQ(frame[10 * kWidth + 95], blue);
    // Pixel 110 lies right of the 100 drawn pixels and keeps the clear colour.
    EXPECT_EQ(frame[10 * kWidth + 110], 0xFF000000u);
}

// gluBuild2DMipmaps scales an image to a power of two of its own choosing, so a mipmapped image
// is resampled to the texture's size first and drawn as a whole, like a clamped one.
TEST_F(GLTextureTest, MipmappedImageFillsItsTexture)
{
    const uint32_t red = 0xFFFF0000u;
    const uint32_t blue = 0xFF0000FFu;
    ArgbImage image{100, 30, std::vector<uint32_t>(3000)};
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 100; ++x) {
            image.pixels[static_cast<size_t>(y) * 100 + x] = x < 80 ? red : blue;
        }
    }
    GLPixelImage view;
    ViewOf(view, image);
    RCPtr<LGLTexture> texture(new LGLTexture);
    ASSERT_EQ(texture->Upload(view, GL_RGBA8, LGLTexture::kNearest | LGLTexture::kMipmaps, 1.0f),
              S_OK);
    EXPECT_TRUE(texture->FillsTexture());
    glBindTexture(GL_TEXTURE_2D, texture->GetName());
    GLint levelWidth = 0, levelHeight = 0;
    // Level 0 has the texture's own 128 x 32 size, not a size chosen by gluBuild2DMipmaps.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &levelWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &levelHeight);
    EXPECT_EQ(levelWidth, 128);
    EXPECT_EQ(levelHeight, 32);

    texture->Draw(0, 0, 100, 30, 0, 0, 100, 30);
    const std::vector<uint32_t> frame = gl.ReadFrame();
    EXPECT_EQ(frame[10 * kWidth + 10], red);
    EXPECT_EQ(frame[10 * kWidth + 75], red);
    EXPECT_EQ(frame[10 * kWidth + 85], blue);
    EXPECT_EQ(frame[10 * kWidth + 95], blue);
    EXPECT_EQ(frame[10 * kWidth + 110], 0xFF000000u);
}

// Exposes the protected texture size, so ProbeSize can start from any size without uploading an
// image.
class ProbingTexture : public LGLTexture
{
public:
    void SetTextureSize(float width, float height)
    {
        textureWidth = width;
        textureHeight = height;
    }
};

// A proxy the driver cannot allocate reports no error, only a size of 0: the probe must halve
// then, or the real allocation fails and the texture stays empty.
TEST_F(GLTextureTest, ProbeSizeHalvesUntilTheProxyTakesTheSize)
{
    struct ProbeCase
    {
        const char* name;
        GLint internalFormat;
        float width;
        float height;
        int32_t factor;
        float probedWidth;
        float probedHeight;
    };
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // The cases depend on RGBA8 fitting at 16384 x 16384. On a driver with a smaller limit they
    // would fail for the wrong reason.
    ASSERT_GE(largest, 16384) << "the cases assume a driver that takes 16384 x 16384 RGBA8";
    // At 16 bytes per texel, a 16384 x 16384 RGBA32F texture is 4 GiB against 1 GiB for RGBA8. The
    // case expects one halving, reported as factor 2.
    const ProbeCase cases[] = {
        {"taken as it is", GL_RGBA8, 16384, 16384, 1, 16384, 16384},
        {"float texels too big once", GL_RGBA32F, 16384, 16384, 2, 8192, 8192},
        {"a one-pixel side is not probed", GL_RGBA32F, 1, 16384, 1, 1, 16384},
    };
    for (const ProbeCase& c : cases) {
        RCPtr<ProbingTexture> texture(new ProbingTexture);
        texture->SetTextureSize(c.width, c.height);
        EXPECT_EQ(texture->ProbeSize(c.internalFormat, GL_BGRA, GL_UNSIGNED_BYTE), c.factor)
            << c.name;
        EXPECT_EQ(texture->GetTextureWidth(), c.probedWidth) << c.name;
        EXPECT_EQ(texture->GetTextureHeight(), c.probedHeight) << c.name;
        // A failed proxy query must leave no GL error behind.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
    }
}

TEST_F(GLTextureTest, AlphaFormatsConvertLuminanceToAlpha)
{
    const ArgbImage image{4, 1, {0xFF000000u, 0xFFFFFFFFu, 0u, 0xFFFF0000u}};
    GLPixelImage view;
    ViewOf(view, image);
    RCPtr<LGLTexture> texture(new LGLTexture);
    // Uploading into GL_ALPHA8 converts the BGRA view to GL_ALPHA bytes in place.
    ASSERT_EQ(texture->Upload(view, GL_ALPHA8, LGLTexture::kNearest, 1.0f), S_OK);
    EXPECT_EQ(view.format, static_cast<GLenum>(GL_ALPHA));
    uint8_t alpha[4] = {};
    glBindTexture(GL_TEXTURE_2D, texture->GetName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha);
    // Each opaque pixel becomes 255 minus its luminance: black gives 255, white gives 0, and red,
    // weighted 0.299, gives 255 - 76. The fully transparent pixel gives 0.
    EXPECT_EQ(alpha[0], 255);
    EXPECT_EQ(alpha[1], 0);
    EXPECT_EQ(alpha[2], 0);
    EXPECT_EQ(alpha[3], 255 - 76);

    // Pixels that are already alpha bytes go up unchanged.
    const uint8_t bytes[4] = {7, 70, 140, 210};
    GLPixelImage alphaView;
    ASSERT_EQ(alphaView.SetView(bytes, 4, 1, 4, 1, GL_ALPHA, GL_UNSIGNED_BYTE), S_OK);
    ASSERT_EQ(texture->Upload(alphaView, GL_ALPHA8, LGLTexture::kNearest, 1.0f), S_OK);
    // The view still points at the caller's bytes, so no converted copy was made. The upload
    // reuses the texture from the first half.
    EXPECT_EQ(alphaView.pixels, bytes);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha);
    EXPECT_EQ(alpha[0], 7);
    EXPECT_EQ(alpha[3], 210);
}

TEST_F(GLTextureTest, ImagesThatCannotBeReadAreRefusedAndReleasingDeletesTheName)
{
    GLPixelImage empty;
    RCPtr<LGLTexture> texture(new LGLTexture);
    // An empty view is refused before any texture name is generated.
    EXPECT_EQ(texture->Upload(empty, GL_RGBA8, 0, 1.0f), E_INVALIDARG);
    EXPECT_EQ(texture->GetName(), LGLTexture::kNoName);
    const ArgbImage image = GLTest::Pattern(2, 2);
    GLPixelImage view;
    ViewOf(view, image);
    // A scale of zero or below is refused.
    EXPECT_EQ(texture->Upload(view, GL_RGBA8, 0, 0.0f), E_INVALIDARG);
    EXPECT_EQ(texture->Upload(view, GL_RGBA8, 0, -1.0f), E_INVALIDARG);
    ASSERT_EQ(texture->Upload(view, GL_RGBA8, 0, 1.0f), S_OK);
    const GLuint name = texture->GetName();
    ASSERT_TRUE(glIsTexture(name));
    // Uploading again keeps the name.
    ASSERT_EQ(texture->Upload(view, GL_RGBA8, 0, 1.0f), S_OK);
    EXPECT_EQ(texture->GetName(), name);
    // Dropping the last reference deletes the GL name, so glIsTexture reports false afterwards.
    texture = nullptr;
    EXPECT_FALSE(glIsTexture(name));
}

}  // namespace
