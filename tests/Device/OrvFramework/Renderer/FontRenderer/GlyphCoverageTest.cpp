// Every pixel mode FreeType can hand back, read through buffers of exactly rows x |pitch| bytes
// (the address sanitizer stops a read past them), to 8-bit coverage rows, top row first.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Renderer/FontRenderer/GlyphCoverage.h"

using Orv::ConvertGlyphBitmap;
using Orv::GlyphCoverage;

namespace {

// One conversion case: the FreeType bitmap fields to hand in, followed by the coverage size and
// pixels expected back.
struct Row
{
    const char* name;
    unsigned char mode;
    unsigned width;
    unsigned rows;
    // A negative pitch stores the bottom row first, so "grey-bottom-up" reads {5, 6, 3, 4, 1, 2}
    // back as {1, 2, 3, 4, 5, 6}.
    int pitch;
    unsigned short grays;
    std::vector<uint8_t> bytes;  // exactly rows x |pitch|
    // Zero in the refusal cases, where these output fields go unused.
    int32_t outWidth;
    int32_t outRows;
    std::vector<uint8_t> expected;
};

// The bitmap points into storage, so the caller must keep storage alive while the bitmap is read.
FT_Bitmap BitmapOf(const Row& row, std::vector<uint8_t>& storage)
{
    storage = row.bytes;  // a block of its own, as long as the row says
    FT_Bitmap bitmap{};
    bitmap.pixel_mode = row.mode;
    bitmap.width = row.width;
    bitmap.rows = row.rows;
    bitmap.pitch = row.pitch;
    bitmap.num_grays = row.grays;
    // An empty byte list gives a null buffer, which is how "rows-without-buffer" describes rows
    // with nothing behind them.
    bitmap.buffer = storage.empty() ? nullptr : storage.data();
    return bitmap;
}

TEST(GlyphCoverageTest, EachPixelModeBecomesCoverage)
{
    // Worked cases: mono 0xA0 0x40 is bits 1010000001, so pixels 0, 2 and 9 are 0xFF; grey2 0x1B
    // splits into levels 0, 1, 2, 3, giving 0, 85, 170, 255; grey4 level 8 of 15 gives 136; five
    // grey levels put 2 at 128 and 9 at 255; LCD averages three subpixels, (30+60+90)/3 = 60; BGRA
    // keeps byte 3 of each pixel.
    const Row rows[] = {
        {"mono-bits-msb-first",
         FT_PIXEL_MODE_MONO,
         10,
         2,
         2,
         2,
         {0xA0, 0x40, 0xFF, 0xC0},
         10,
         2,
         {0xFF, 0,    0xFF, 0,    0,    0,    0,    0,    0,    0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"mono-bottom-up",
         FT_PIXEL_MODE_MONO,
         3,
         2,
         -1,
         2,
         {0x20, 0xC0},
         3,
         2,
         {0xFF, 0xFF, 0, 0, 0, 0xFF}},
        {"grey-wide-pitch",
         FT_PIXEL_MODE_GRAY,
         2,
         2,
         4,
         256,
         {1, 2, 99, 99, 3, 4, 99, 99},
         2,
         2,
         {1, 2, 3, 4}},
        {"grey-bottom-up",
         FT_PIXEL_MODE_GRAY,
         2,
         3,
         -2,
         256,
         {5, 6, 3, 4, 1, 2},
         2,
         3,
         {1, 2, 3, 4, 5, 6}},
        {"grey-of-five-levels", FT_PIXEL_MODE_GRAY, 3, 1, 3, 5, {0, 2, 9}, 3, 1, {0, 128, 255}},
        {"grey2", FT_PIXEL_MODE_GRAY2, 5, 1, 2, 4, {0x1B, 0xC0}, 5, 1, {0, 85, 170, 255, 255}},
        {"grey4", FT_PIXEL_MODE_GRAY4, 3, 1, 2, 16, {0x0F, 0x80}, 3, 1, {0, 255, 136}},
        {"lcd-subpixels-averaged",
         FT_PIXEL_MODE_LCD,
         6,
         1,
         6,
         256,
         {0, 0, 0, 30, 60, 90},
         2,
         1,
         {0, 60}},
        {"lcd-vertical", FT_PIXEL_MODE_LCD_V, 2, 3, 2, 256, {0, 90, 0, 90, 0, 90}, 2, 1, {0, 90}},
        {"bgra-takes-alpha",
         FT_PIXEL_MODE_BGRA,
         2,
         1,
         8,
         256,
         {9, 9, 9, 0, 200, 100, 50, 200},
         2,
         1,
         {0, 200}},
        {"empty", FT_PIXEL_MODE_GRAY, 0, 0, 0, 256, {}, 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> storage;
        const FT_Bitmap bitmap = BitmapOf(row, storage);
        GlyphCoverage coverage;
        ASSERT_TRUE(ConvertGlyphBitmap(bitmap, coverage));
        EXPECT_EQ(coverage.width, row.outWidth);
        EXPECT_EQ(coverage.rows, row.outRows);
        EXPECT_EQ(coverage.pixels, row.expected);
    }
}

TEST(GlyphCoverageTest, BitmapsThatCannotBeReadSafelyAreRefused)
{
    // Each refused case would need more bytes per row than |pitch|: grey width 4 needs 4, mono
    // width 9 needs 2, and BGRA width 2 needs 8.
    const Row rows[] = {
        {"pitch-shorter-than-grey-row",
         FT_PIXEL_MODE_GRAY,
         4,
         2,
         3,
         256,
         std::vector<uint8_t>(6),
         0,
         0,
         {}},
        {"pitch-shorter-than-mono-row",
         FT_PIXEL_MODE_MONO,
         9,
         1,
         1,
         2,
         std::vector<uint8_t>(1),
         0,
         0,
         {}},
        {"pitch-shorter-than-colour-row",
         FT_PIXEL_MODE_BGRA,
         2,
         1,
         -7,
         256,
         std::vector<uint8_t>(7),
         0,
         0,
         {}},
        {"rows-without-buffer", FT_PIXEL_MODE_GRAY, 2, 2, 2, 256, {}, 0, 0, {}},
        {"unknown-mode", FT_PIXEL_MODE_NONE, 2, 1, 2, 256, std::vector<uint8_t>(2), 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> storage;
        const FT_Bitmap bitmap = BitmapOf(row, storage);
        GlyphCoverage coverage;
        // A nonzero width shows that a refused conversion resets the output rather than leaving it
        // as it was.
        coverage.width = 7;
        EXPECT_FALSE(ConvertGlyphBitmap(bitmap, coverage));
        EXPECT_EQ(coverage.width, 0);
        EXPECT_TRUE(coverage.pixels.empty());
    }
}

}  // namespace
