#pragma once
// What a font renderer hands its glyphs to. The font renderer walks a string character by
// character; for each it asks the processor whether the glyph is cached (LookupGlyph), rasterises
// it when not, and hands the placed glyph over (ProcessGlyph). The OpenGL glyph renderer is the
// processor that caches, draws and measures.
//
// Calling order, per string: BeginString; for each character LookupGlyph, then (after rasterising
// when the answer was kNotCached) ProcessGlyph; EndString. GetStringBounds may be read after
// EndString until the next BeginString. UI thread only.
//
// Units: pixels with y downward for boxes; advances in 1/64 pixel (26.6), each axis a full int32
// so a glyph wider than 511 pixels (a 500-point capital) keeps its advance.

#include <cstdint>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Graphics/PixelBuffer.h"

namespace Orv {

class LGlyphProcessor : public virtual LRefCountedObject
{
public:
    // Glyph flags given to BeginString. 1 has no effect on the glyph renderer.
    static constexpr int32_t kKeepBounds = 2;   // keep the union of the glyph boxes
    static constexpr int32_t kUploadAtlas = 4;  // upload the glyph texture when it changed
    static constexpr int32_t kDrawGlyphs = 8;   // draw each glyph as a textured quad
    static constexpr int32_t kDrawTextFlags = 15;
    static constexpr int32_t kMeasureTextFlags = 3;

    // LookupGlyph's answers.
    static constexpr int32_t kCached = 0;     // box, advance and glyph index were filled in
    static constexpr int32_t kNotCached = 7;  // the caller supplies them and the bitmap

    // A glyph's pixel box relative to its origin, y downward: top is negative above the baseline.
    // Full ints: glyphs of large fonts pass 127 pixels.
    struct SGlyphBox
    {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
    };

    // One glyph on its way from the font renderer to the processor.
    struct SGlyphRecord
    {
        int32_t index = 0;      // position of the character in the string, kept by the caller
        int32_t character = 0;  // a Unicode code point (a surrogate pair is one character)
        float penX = 0;         // glyph origin relative to the text position, pixels, x right
        float penY = 0;         // pixels, y upward (0 for horizontal text)
        SGlyphBox box;
        int32_t advanceX = 0;  // 1/64 pixel
        int32_t advanceY = 0;  // 1/64 pixel
        int32_t glyphIndex = 0;
        // 8-bit coverage, one byte per pixel; null when not rasterised.
        ConstRCPtr<LPixelBuffer<unsigned char>> bitmap;
    };

    // A glyph as a processor caches it: the key is the character (0 = no glyph), the atlas
    // position is the top left of its bitmap in the cached font's atlas.
    struct SCachedGlyph
    {
        int32_t character = 0;
        int32_t glyphIndex = 0;
        SGlyphBox box;
        int32_t advanceX = 0;  // 1/64 pixel
        int32_t advanceY = 0;  // 1/64 pixel
        int32_t atlasX = 0;    // pixels
        int32_t atlasY = 0;    // pixels

        long GetUniqueID() const { return character; }
        bool IsEmpty() const { return character == 0; }
    };

    ~LGlyphProcessor() override = default;

    virtual void BeginString(const ConstRCPtr<LFont>& font, int32_t flags) = 0;
    virtual void EndString() = 0;
    // kCached or kNotCached; kCached too (record untouched) outside a string.
    virtual int32_t LookupGlyph(SGlyphRecord* record) = 0;
    virtual void ProcessGlyph(SGlyphRecord* record) = 0;
    virtual void GetStringBounds(float& left, float& top, float& right, float& bottom) = 0;
};

}  // namespace Orv
