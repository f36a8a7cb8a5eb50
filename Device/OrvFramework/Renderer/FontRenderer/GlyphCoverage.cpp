/*
 * Turns a FreeType glyph bitmap of any pixel mode into 8-bit coverage, one byte per pixel, top row
 * first. LayoutOf gives, for each known mode, the output size and the bytes a source row must
 * hold. ConvertGlyphBitmap checks the pitch and buffer against that before reading anything. It
 * then decodes each output pixel by mode, with ScaleGrey spreading a grey level over 0..255. A
 * local lambda finds source rows so that a negative pitch is read bottom up.
 */
#include "Renderer/FontRenderer/GlyphCoverage.h"

#include <cstdlib>

namespace Orv {
namespace {

// Output size in pixels for one pixel mode, and the shortest source row that mode needs.
struct Layout
{
    int32_t outWidth;
    int32_t outRows;
    uint64_t bytesPerRow;  // that a source row needs
};

// Returns false for any mode not listed, which makes ConvertGlyphBitmap fail. Example: a MONO
// bitmap 13 pixels wide needs (13 + 7) / 8 = 2 bytes per row.
bool LayoutOf(const FT_Bitmap& bitmap, Layout& layout)
{
    const uint64_t width = bitmap.width;
    switch (bitmap.pixel_mode) {
        case FT_PIXEL_MODE_MONO:
            layout = {static_cast<int32_t>(width), static_cast<int32_t>(bitmap.rows),
                      (width + 7) / 8};
            return true;
        case FT_PIXEL_MODE_GRAY2:
            layout = {static_cast<int32_t>(width), static_cast<int32_t>(bitmap.rows),
                      (width + 3) / 4};
            return true;
        case FT_PIXEL_MODE_GRAY4:
            layout = {static_cast<int32_t>(width), static_cast<int32_t>(bitmap.rows),
                      (width + 1) / 2};
            return true;
        case FT_PIXEL_MODE_GRAY:
            layout = {static_cast<int32_t>(width), static_cast<int32_t>(bitmap.rows), width};
            return true;
        case FT_PIXEL_MODE_LCD:
            // Three sub-pixels across make one output pixel, so a 30-byte row gives 10 pixels; a
            // width that is not a multiple of 3 drops its remainder.
            layout = {static_cast<int32_t>(width / 3), static_cast<int32_t>(bitmap.rows), width};
            return true;
        case FT_PIXEL_MODE_LCD_V:
            // Three stacked source rows make one output row: 9 rows give 3, and each source row
            // still holds width bytes.
            layout = {static_cast<int32_t>(width), static_cast<int32_t>(bitmap.rows / 3), width};
            return true;
        case FT_PIXEL_MODE_BGRA:
            layout = {static_cast<int32_t>(width), static_cast<int32_t>(bitmap.rows), width * 4};
            return true;
        default:
            return false;
    }
}

// A level of 0..levels-1 as 0..255; a level past the top (a grey bitmap claiming fewer levels
// than its bytes hold) is full coverage.
uint8_t ScaleGrey(unsigned value, unsigned levels)
{
    value = value < levels ? value : levels - 1;
    // Rounds to the nearest step. Example: levels 4, value 2 gives (510 + 1) / 3 = 170, and value
    // 3 gives 255. One level or none yields 0 and avoids dividing by zero.
    return static_cast<uint8_t>(levels <= 1 ? 0 : (value * 255u + (levels - 1) / 2) / (levels - 1));
}

}  // namespace

bool ConvertGlyphBitmap(const FT_Bitmap& bitmap, GlyphCoverage& out)
{
    // Cleared first, so every false return leaves out empty.
    out = GlyphCoverage{};
    Layout layout{};
    // Refusing dimensions past 65536 keeps the int32 sizes and the width x rows pixel count small.
    if (!LayoutOf(bitmap, layout) || bitmap.width > 0x10000 || bitmap.rows > 0x10000) {
        return false;
    }
    // Taking the magnitude in 64 bits keeps even the most negative pitch from overflowing.
    const uint64_t stride = static_cast<uint64_t>(std::abs(static_cast<int64_t>(bitmap.pitch)));
    // A bitmap with no rows or empty rows needs no buffer; any other must have a buffer and a
    // stride that holds a full row.
    if (bitmap.rows > 0 && layout.bytesPerRow > 0 &&
        (bitmap.buffer == nullptr || stride < layout.bytesPerRow)) {
        return false;
    }
    // Source row r from the top, whichever way the rows are stored.
    auto row = [&](uint32_t r) {
        // With a negative pitch the top row is stored last: with 10 rows, r = 0 reads stored row
        // 9.
        const uint64_t stored = bitmap.pitch >= 0 ? r : bitmap.rows - 1 - r;
        return bitmap.buffer + stored * stride;
    };
    out.width = layout.outWidth;
    out.rows = layout.outRows;
    out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.rows), 0);
    for (int32_t y = 0; y < out.rows; ++y) {
        uint8_t* target = out.pixels.data() + static_cast<size_t>(y) * out.width;
        const unsigned char* source =
            bitmap.pixel_mode == FT_PIXEL_MODE_LCD_V ? nullptr : row(static_cast<uint32_t>(y));
        for (int32_t x = 0; x < out.width; ++x) {
            switch (bitmap.pixel_mode) {
                case FT_PIXEL_MODE_MONO:
                    // Leftmost pixel is the high bit: x = 10 reads byte 1 with mask 0x80 >> 2 =
                    // 0x20.
                    target[x] = (source[x >> 3] & (0x80 >> (x & 7))) != 0 ? 0xFF : 0x00;
                    break;
                case FT_PIXEL_MODE_GRAY2:
                    // Four pixels per byte, leftmost in the top bits: x = 5 reads byte 1 shifted
                    // by 6 - 2 = 4.
                    target[x] = ScaleGrey((source[x >> 2] >> (6 - 2 * (x & 3))) & 3, 4);
                    break;
                case FT_PIXEL_MODE_GRAY4:
                    // An even x takes the high nibble, an odd x the low one.
                    target[x] = ScaleGrey((source[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 15, 16);
                    break;
                case FT_PIXEL_MODE_GRAY:
                    // A count of 256, or 0, is taken as bytes already in 0..255; any other count
                    // is rescaled.
                    target[x] = bitmap.num_grays == 256 || bitmap.num_grays == 0
                                    ? source[x]
                                    : ScaleGrey(source[x], static_cast<unsigned>(bitmap.num_grays));
                    break;
                case FT_PIXEL_MODE_LCD:
                    target[x] = static_cast<uint8_t>(
                        (source[3 * x] + source[3 * x + 1] + source[3 * x + 2] + 1) / 3);
                    break;
                case FT_PIXEL_MODE_LCD_V: {
                    // Output row y averages source rows 3y, 3y+1 and 3y+2 at the same column.
                    const auto r = static_cast<uint32_t>(3 * y);
                    target[x] =
                        static_cast<uint8_t>((row(r)[x] + row(r + 1)[x] + row(r + 2)[x] + 1) / 3);
                    break;
                }
                case FT_PIXEL_MODE_BGRA:
                    // Byte 3 of each BGRA quad is alpha.
                    target[x] = source[4 * x + 3];
                    break;
                default:
                    break;
            }
        }
    }
    return true;
}

}  // namespace Orv
