#pragma once
// A rendered FreeType glyph bitmap as 8-bit coverage, one byte per pixel, top row first. Every
// pixel mode FreeType can hand back is read as its stride and format say: monochrome (bits,
// most significant first, to 0x00/0xFF), grey of 2, 4 or 8 bits (scaled to 0..255), horizontal
// and vertical LCD (the three sub-pixels averaged) and BGRA colour (its alpha). A negative pitch
// (rows stored bottom up) is followed. Nothing is read outside rows x |pitch| bytes.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

namespace Orv {

struct GlyphCoverage
{
    int32_t width = 0;  // pixels; also the row length
    int32_t rows = 0;
    std::vector<uint8_t> pixels;  // rows x width
};

// False, with out empty, for a pixel mode it does not know, or a bitmap whose pitch is too short
// for its width or that has rows but no buffer.
bool ConvertGlyphBitmap(const FT_Bitmap& bitmap, GlyphCoverage& out);

}  // namespace Orv
