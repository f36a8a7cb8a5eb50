// Pixel records: views and owned blocks, alpha conversion, resampling, refused sizes.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "GLFixture.h"
#include "Renderer/OpenGL/GLPixelImage.h"

namespace {

using Orv::GLPixelImage;

// Checks every field against the all-zero state that a moved-from, freed, cleared or refused image
// must be left in; `what` names the case in each failure.
void ExpectEmpty(const GLPixelImage& image, const char* what)
{
    EXPECT_EQ(image.pixels, nullptr) << what;
    EXPECT_FALSE(image.ownsPixels) << what;
    EXPECT_EQ(image.width, 0) << what;
    EXPECT_EQ(image.height, 0) << what;
    EXPECT_EQ(image.rowLength, 0) << what;
    EXPECT_EQ(image.bytesPerPixel, 0) << what;
    EXPECT_EQ(image.format, 0u) << what;
    EXPECT_EQ(image.type, 0u) << what;
}

TEST(GLPixelImageTest, ToAlphaTurnsLuminanceIntoPaddedOwnedAlpha)
{
    struct AlphaCase
    {
        const char* name;
        uint32_t argb;
        uint8_t alpha;
    };
    // Each expected alpha is 255 minus the truncated luminance, and the word's own alpha byte
    // plays no part. For example, red gives 0.3 × 255 = 76.5, truncated to 76, so alpha is 179;
    // green gives 150.45 → 150 → 105; blue gives 28.05 → 28 → 227.
    const AlphaCase cases[] = {
        {"black is opaque", 0xFF000000u, 255},
        {"white is transparent", 0xFFFFFFFFu, 0},
        {"all zero stays zero", 0x00000000u, 0},
        {"alpha alone does not count", 0x7F000000u, 255},
        {"red: 0.3 of 255 truncated", 0xFFFF0000u, 255 - 76},
        {"green: 0.59 of 255 truncated", 0xFF00FF00u, 255 - 150},
        {"blue: 0.11 of 255 truncated", 0xFF0000FFu, 255 - 28},
        {"transparent blue 1 is not all zero", 0x00000001u, 255},
    };
    constexpr int32_t kCount = static_cast<int32_t>(std::size(cases));
    // Two rows, the second reversed, so the padded row stride shows.
    std::vector<uint32_t> words(2 * kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        words[i] = cases[i].argb;
        words[kCount + i] = cases[kCount - 1 - i].argb;
    }
    GLPixelImage image;
    // The arguments are the pixels, the row length in bytes, bytes per pixel, width, height,
    // format and type. Rows here are kCount four-byte words with no gap.
    ASSERT_EQ(image.SetView(words.data(), kCount * 4, 4, kCount, 2, GL_BGRA, GL_UNSIGNED_BYTE),
              S_OK);
    ASSERT_EQ(image.ToAlpha(), S_OK);
    EXPECT_TRUE(image.ownsPixels);
    EXPECT_EQ(image.format, static_cast<GLenum>(GL_ALPHA));
    EXPECT_EQ(image.type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
    EXPECT_EQ(image.bytesPerPixel, 1);
    EXPECT_EQ(image.width, kCount);
    EXPECT_EQ(image.height, 2);
    // The converted rows are one byte per pixel, rounded up to a multiple of four bytes: 8 pixels
    // stay 8, and 9 would take 12.
    EXPECT_EQ(image.rowLength, (kCount + 3) / 4 * 4);
    const auto* alpha = static_cast<const uint8_t*>(image.pixels);
    for (int32_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(alpha[i], cases[i].alpha) << cases[i].name;
        // The second row is read at rowLength, not at width, so the check depends on ToAlpha's
        // stride. Reversing the row puts each case at a different column in each row.
        EXPECT_EQ(alpha[image.rowLength + i], cases[kCount - 1 - i].alpha) << cases[i].name;
    }
}

TEST(GLPixelImageTest, ToAlphaWantsThirtyTwoBitPixels)
{
    // A single-byte pixel format must be refused.
    uint8_t bytes[4] = {1, 2, 3, 4};
    GLPixelImage image;
    ASSERT_EQ(image.SetView(bytes, 4, 1, 4, 1, GL_ALPHA, GL_UNSIGNED_BYTE), S_OK);
    EXPECT_EQ(image.ToAlpha(), E_INVALIDARG);
    // The refusal leaves the image as the caller's view, not a new block.
    EXPECT_EQ(image.pixels, bytes);
    EXPECT_EQ(image.bytesPerPixel, 1);
}

TEST(GLPixelImageTest, ViewsOwnedBlocksAndMoves)
{
    uint32_t words[6] = {0xFF000000u, 0, 0, 0, 0, 0};
    GLPixelImage owner;
    // 12 bytes per row is 3 pixels of 4 bytes. After ToAlpha the row length becomes 4, which is 3
    // rounded up.
    ASSERT_EQ(owner.SetView(words, 12, 4, 3, 2, GL_BGRA, GL_UNSIGNED_BYTE), S_OK);
    EXPECT_FALSE(owner.ownsPixels);
    EXPECT_EQ(owner.pixels, words);
    ASSERT_EQ(owner.ToAlpha(), S_OK);
    ASSERT_TRUE(owner.ownsPixels);
    void* block = owner.pixels;

    GLPixelImage taker;
    // MoveFrom hands the owned block over and empties the source, so only the taker frees it.
    taker.MoveFrom(owner);
    ExpectEmpty(owner, "moved from");
    EXPECT_EQ(taker.pixels, block);
    EXPECT_TRUE(taker.ownsPixels);
    EXPECT_EQ(taker.width, 3);
    EXPECT_EQ(taker.height, 2);
    EXPECT_EQ(taker.rowLength, 4);
    EXPECT_EQ(taker.bytesPerPixel, 1);
    EXPECT_EQ(taker.format, static_cast<GLenum>(GL_ALPHA));

    // A new view frees the owned block first (the leak checker sees it otherwise).
    ASSERT_EQ(taker.SetView(words, 12, 4, 3, 2, GL_BGRA, GL_UNSIGNED_BYTE), S_OK);
    EXPECT_FALSE(taker.ownsPixels);
    // Freeing a view empties it without touching the caller's words.
    taker.Free();
    ExpectEmpty(taker, "freed view");

    GLPixelImage cleared;
    ASSERT_EQ(cleared.SetView(words, 12, 4, 3, 2, GL_BGRA, GL_UNSIGNED_BYTE), S_OK);
    cleared.Clear();
    ExpectEmpty(cleared, "cleared");
}

TEST(GLPixelImageTest, ViewsThatCannotBeReadSafelyAreRefused)
{
    static uint8_t someByte = 0;
    struct ViewCase
    {
        const char* name;
        int32_t rowLength;
        int32_t bytesPerPixel;
        int32_t width;
        int32_t height;
        bool taken;
    };
    // The byte count is rowLength × height. The first case is 2^18 × 2^16 = 2^34. The next two are
    // 2^20 × 2047, just under 2^31, and 2^20 × 2048, exactly 2^31. A row of 11 bytes cannot hold 3
    // × 4 bytes, and INT_MAX × 2 overflows a 32-bit int.
    const ViewCase cases[] = {
        {"byte count past 31 bits", 65536 * 4, 4, 65536, 65536, false},
        {"just below 2^31 bytes", 1 << 20, 4, 1 << 18, 2047, true},
        {"exactly 2^31 bytes", 1 << 20, 4, 1 << 18, 2048, false},
        {"row shorter than its pixels", 11, 4, 3, 1, false},
        {"row of INT_MAX bytes, two rows", INT_MAX, 1, 10, 2, false},
        {"negative width", 16, 4, -1, 1, false},
        {"negative height", 16, 4, 1, -1, false},
        {"negative row length", -16, 4, 1, 1, false},
        {"no bytes per pixel", 16, 0, 1, 1, false},
    };
    for (const ViewCase& c : cases) {
        GLPixelImage image;
        const Orv::ORVRESULT result = image.SetView(&someByte, c.rowLength, c.bytesPerPixel,
                                                    c.width, c.height, GL_BGRA, GL_UNSIGNED_BYTE);
        EXPECT_EQ(result, c.taken ? S_OK : E_INVALIDARG) << c.name;
        if (!c.taken) {
            // A refused view must leave nothing behind, not a half-set image.
            ExpectEmpty(image, c.name);
        }
        // The view covers a single byte, so it is cleared before anything could read past it.
        image.Clear();  // the view points at one byte: nothing here may read it
    }
    GLPixelImage missing;
    EXPECT_EQ(missing.SetView(nullptr, 16, 4, 4, 1, GL_BGRA, GL_UNSIGNED_BYTE), E_INVALIDARG);
    // A null pointer is accepted only when the view holds no pixels.
    EXPECT_EQ(missing.SetView(nullptr, 0, 4, 0, 0, GL_BGRA, GL_UNSIGNED_BYTE), S_OK)
        << "an empty view needs no pixels";
}

// Rescale runs with the live context that GLFixture creates in SetUp.
class GLPixelImageRescaleTest : public GLTest::GLFixture
{
};

TEST_F(GLPixelImageRescaleTest, RescaleMakesAnOwnedBlockWithPaddedRows)
{
    const uint32_t words[2 * 2] = {0xFF336699u, 0xFF336699u, 0xFF336699u, 0xFF336699u};
    GLPixelImage image;
    ASSERT_EQ(image.SetView(words, 8, 4, 2, 2, GL_BGRA, GL_UNSIGNED_BYTE), S_OK);
    // 2×2 to 3×5 with one uniform colour, so every output pixel must equal the input whatever the
    // sampling. Rows of 3 × 4 = 12 bytes are already a multiple of four.
    ASSERT_EQ(image.Rescale(3, 5), S_OK);
    EXPECT_TRUE(image.ownsPixels);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 5);
    EXPECT_EQ(image.rowLength, 12);
    EXPECT_EQ(image.format, static_cast<GLenum>(GL_BGRA));
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, static_cast<const uint8_t*>(image.pixels) + y * 12 + x * 4, 4);
            EXPECT_EQ(pixel, 0xFF336699u) << x << "," << y;
        }
    }

    // One byte per pixel: rows of 3 bytes are padded to 4.
    const uint8_t alpha[2] = {200, 200};
    GLPixelImage narrow;
    ASSERT_EQ(narrow.SetView(alpha, 2, 1, 2, 1, GL_ALPHA, GL_UNSIGNED_BYTE), S_OK);
    ASSERT_EQ(narrow.Rescale(3, 2), S_OK);
    EXPECT_EQ(narrow.rowLength, 4);
    const auto* scaled = static_cast<const uint8_t*>(narrow.pixels);
    // With 4-byte rows, offsets 0 and 2 are the first and last pixels of row 0, and 4 and 6 those
    // of row 1.
    EXPECT_EQ(scaled[0], 200);
    EXPECT_EQ(scaled[2], 200);
    EXPECT_EQ(scaled[4], 200);
    EXPECT_EQ(scaled[6], 200);
}

TEST_F(GLPixelImageRescaleTest, RescaleRefusesSizesPast31BitsAndKeepsTheImage)
{
    const uint32_t words[1] = {0xFF000000u};
    GLPixelImage image;
    ASSERT_EQ(image.SetView(words, 4, 4, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE), S_OK);
    // 40000 × 40000 × 4 bytes is about 6.4e9, past 2^31. A width of INT_MAX overflows on its own,
    // and a zero width is refused too.
    EXPECT_EQ(image.Rescale(40000, 40000), E_INVALIDARG);
    EXPECT_EQ(image.Rescale(INT_MAX, 1), E_INVALIDARG);
    EXPECT_EQ(image.Rescale(0, 5), E_INVALIDARG);
    // After each refusal the image is still the caller's original 1×1 view.
    EXPECT_EQ(image.pixels, words);
    EXPECT_EQ(image.width, 1);
    EXPECT_FALSE(image.ownsPixels);
}

}  // namespace
