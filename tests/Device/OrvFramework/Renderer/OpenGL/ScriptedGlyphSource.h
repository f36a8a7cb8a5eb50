#pragma once
// A glyph source of the tests in place of the FreeType font renderer: glyphs come from a table
// (box, advance, a coverage pattern of their own), and a string is walked in the font renderer's
// calling order (BeginString; LookupGlyph, the glyph supplied on a miss, ProcessGlyph; EndString),
// recording every lookup's answer and every glyph it had to supply.

#include <cstdint>
#include <map>
#include <vector>

#include "Renderer/FontRenderer/GlyphProcessor.h"

namespace GlyphTest {

using Bitmap = Orv::LPixelBuffer<unsigned char>;

struct ScriptedGlyph
{
    int32_t character = 0;
    int32_t width = 0;   // bitmap, pixels
    int32_t height = 0;  // bitmap, pixels
    int32_t left = 0;    // box, relative to the origin, y downward
    int32_t top = 0;
    int32_t advance = 0;  // whole pixels
    int32_t glyphIndex = 0;
};

// Coverage of pixel (x, y) of a glyph: differs between neighbours and between glyphs, and is 0
// nowhere inside, so a texel read from the wrong cell or a missing row shows.
inline unsigned char Coverage(const ScriptedGlyph& glyph, int32_t x, int32_t y)
{
    return static_cast<unsigned char>(1 + (x * 29 + y * 71 + glyph.character * 13) % 255);
}

// The glyph's bitmap, with rows padded past the width as FreeType's pitch pads them.
inline Orv::RCPtr<Bitmap> MakeBitmap(const ScriptedGlyph& glyph)
{
    const int32_t rowLength = glyph.width + 3;
    std::vector<unsigned char> bytes(static_cast<size_t>(rowLength) * glyph.height, 0xEE);
    for (int32_t y = 0; y < glyph.height; ++y) {
        for (int32_t x = 0; x < glyph.width; ++x) {
            bytes[static_cast<size_t>(y) * rowLength + x] = Coverage(glyph, x, y);
        }
    }
    return Bitmap::Create(glyph.width, glyph.height, rowLength, bytes.data());
}

struct Pass
{
    std::vector<int32_t> answers;  // LookupGlyph's, per character
    int32_t supplied = 0;          // glyphs rasterised for the processor
};

class ScriptedGlyphSource
{
public:
    void Add(const ScriptedGlyph& glyph) { glyphs[glyph.character] = glyph; }
    const ScriptedGlyph& Get(int32_t character) const { return glyphs.at(character); }

    // Walks the characters with the pen starting at 0; advances move it in whole pixels.
    Pass Run(Orv::LGlyphProcessor& processor, const std::vector<int32_t>& text,
             const Orv::ConstRCPtr<Orv::LFont>& font, int32_t flags) const
    {
        Pass pass;
        processor.BeginString(font, flags);
        float pen = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            Orv::LGlyphProcessor::SGlyphRecord record;
            record.index = static_cast<int32_t>(i);
            record.character = text[i];
            record.penX = pen;
            const int32_t answer = processor.LookupGlyph(&record);
            pass.answers.push_back(answer);
            if (answer != Orv::LGlyphProcessor::kCached) {
                const ScriptedGlyph& glyph = glyphs.at(text[i]);
                record.glyphIndex = glyph.glyphIndex;
                record.advanceX = glyph.advance * 64;
                record.box = {glyph.left, glyph.top, glyph.left + glyph.width,
                              glyph.top + glyph.height};
                record.bitmap = MakeBitmap(glyph);
                ++pass.supplied;
            }
            processor.ProcessGlyph(&record);
            pen += static_cast<float>(record.advanceX >> 6);
        }
        processor.EndString();
        return pass;
    }

private:
    std::map<int32_t, ScriptedGlyph> glyphs;
};

}  // namespace GlyphTest
