/*
 * Gives the base renderer's measuring: text is run through the measuring processor, and its glyph
 * bounds, stretched to the font's ascent and descent, become a box.
 */
#include "Renderer/FontRenderer/FontRenderer.h"

#include <algorithm>

#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Utilities/Graphics/Font.h"

namespace Orv {

LFontRenderer::LFontRenderer(const RCPtr<LGlyphProcessor>& glyphProcessor,
                             const RCPtr<LGlyphProcessor>& measuringProcessor)
    : glyphProcessor(glyphProcessor), measuringProcessor(measuringProcessor)
{
}

LFontRenderer::~LFontRenderer() = default;

RectT<float> LFontRenderer::MeasureText(const WideString& text, const ConstRCPtr<LFont>& font) const
{
    if (!measuringProcessor || !font) {
        return RectT<float>{};
    }
    bool sized = false;
    // Glyph records start at index 0; sized reports whether the font had a face.
    RasterizeChecked(text, font, *measuringProcessor, 0, 0.0f, 3, sized);
    if (!sized) {
        // The processor saw no string: its bounds are still those of an earlier one.
        return RectT<float>{};
    }
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    GetTextBounds(left, top, right, bottom);
    // Ascent is negative, so min lifts the top to at least the ascent: a top of -9 with ascent -12
    // gives -12; max does the same for the descent below.
    top = std::min(top, static_cast<float>(font->GetAscent()));
    bottom = std::max(bottom, static_cast<float>(font->GetDescent()));
    // The right edge is inclusive: left 2 and right 40 give width 39.
    return RectT<float>{left, top, right + 1 - left, bottom - top};
}

void LFontRenderer::GetTextBounds(float& left, float& top, float& right, float& bottom) const
{
    // Zeroed first, so without a measuring processor the caller reads all 0.
    left = top = right = bottom = 0;
    if (measuringProcessor) {
        measuringProcessor->GetStringBounds(left, top, right, bottom);
    }
}

}  // namespace Orv
