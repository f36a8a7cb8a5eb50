#pragma once
// LFontRenderer: what measures and rasterises text for the OpenGL renderer. It turns each
// character of a string into a glyph (index, advance, pixel box, 8-bit coverage) and hands the
// glyphs to a glyph processor (LGlyphProcessor, the OpenGL glyph renderer), which places, caches
// and draws them. Two processors are given at construction: the first draws, the second measures
// (LRenderer::Create gives the same glyph renderer for both).
//
// The renderer's operations are const: the OpenGL renderer holds it as ConstRCPtr, and what they
// change lives in the processors and in the process-wide FreeType state. UI thread only.

#include <cstdint>

#include "ObjectBase/OrvResult.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/StringT.h"
#include "Utilities/Graphics/Geometry.h"

namespace Orv {

class LFont;
class LGlyphProcessor;

class LFontRenderer : public virtual LRefCountedObject
{
public:
    LFontRenderer(const RCPtr<LGlyphProcessor>& glyphProcessor,
                  const RCPtr<LGlyphProcessor>& measuringProcessor);
    ~LFontRenderer() override;

    // --- The operations, in slot order.

    // The text's box relative to its position (the top left of the line): x and width from the
    // measuring processor's glyph bounds (width = right + 1 - left), y and height spanning at
    // least the font's ascent to its descent. An empty rectangle when the font has no face.
    virtual RectT<float> MeasureText(const WideString& text, const ConstRCPtr<LFont>& font) const;
    // Line height, ascent (negative, above the baseline) and descent in whole pixels: 0, or E_FAIL
    // (outputs unchanged) when the font's face cannot be sized.
    virtual ORVRESULT GetLineMetrics(const ConstRCPtr<LFont>& font, int32_t& lineHeight,
                                     int32_t& ascent, int32_t& descent) const = 0;
    // Hands the text's glyphs to the processor between its BeginString(font, flags) and
    // EndString, glyph records indexed from firstIndex. The number of UTF-16 units handled (the
    // text's length); 0, without calling the processor, when the font has no face. limit is
    // what callers pass as 0; it has no effect.
    virtual int32_t RasterizeText(const WideString& text, const ConstRCPtr<LFont>& font,
                                  LGlyphProcessor& processor, int32_t firstIndex, float limit,
                                  int32_t flags) const = 0;
    // The measuring processor's bounds of its last string (relative to the baseline); all 0
    // without a measuring processor.
    virtual void GetTextBounds(float& left, float& top, float& right, float& bottom) const;

    const RCPtr<LGlyphProcessor>& GetGlyphProcessor() const { return glyphProcessor; }
    const RCPtr<LGlyphProcessor>& GetMeasuringProcessor() const { return measuringProcessor; }

protected:
    // RasterizeText that also tells whether the font had a face (MeasureText's empty answer).
    virtual int32_t RasterizeChecked(const WideString& text, const ConstRCPtr<LFont>& font,
                                     LGlyphProcessor& processor, int32_t firstIndex, float limit,
                                     int32_t flags, bool& sized) const = 0;

private:
    RCPtr<LGlyphProcessor> glyphProcessor;
    RCPtr<LGlyphProcessor> measuringProcessor;
};

}  // namespace Orv
