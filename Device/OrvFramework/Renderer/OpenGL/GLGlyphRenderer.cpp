// The glyph processor of the OpenGL renderer: per-font caches, the string walk's lookups, and
// each glyph drawn as a quad from its font's atlas or added to the string's bounds.

#include "Renderer/OpenGL/GLGlyphRenderer.h"

#include <algorithm>
#include <array>

#include "Renderer/OpenGL/GLContextObjects.h"

namespace Orv {

RCPtr<LGLGlyphRenderer> LGLGlyphRenderer::Create()
{
    return RCPtr<LGLGlyphRenderer>(new LGLGlyphRenderer);
}

LGLGlyphRenderer::LGLGlyphRenderer() = default;

LGLGlyphRenderer::~LGLGlyphRenderer()
{
    EndString();
    GLContextObjects::DeleteWaiting();
}

RCPtr<LGLGlyphRenderer::LCachedFont>& LGLGlyphRenderer::AcquireFont(const ConstRCPtr<LFont>& font)
{
    GLContextObjects::DeleteWaiting();
    return fontCache.Acquire(font, false);
}

void LGLGlyphRenderer::BeginString(const ConstRCPtr<LFont>& font, int32_t newFlags)
{
    // Only drawing needs the ascent (the bounds are relative to the baseline). It is asked
    // before anything of this string is set up: a font's first metrics are measured through the
    // measurement renderer, which may measure a string of its own through this processor and
    // would otherwise end this one.
    const bool drawing = (newFlags & kDrawGlyphs) != 0;
    const int32_t fontAscent = drawing && !font.IsNull() ? font->GetAscent() : 0;
    EndString();
    flags = newFlags;
    ascent = fontAscent;
    bounds = {};
    currentGlyph = {};
    currentFont = nullptr;
    if (font.IsNull()) {
        return;
    }
    RCPtr<LCachedFont>& slot = AcquireFont(font);
    if (slot.IsNull()) {
        slot = LCachedFont::Create(font);
    }
    currentFont = slot;
    // A font made between frames learns the context's largest texture before any glyph of this
    // string is placed, so that starting its atlas again cannot move glyphs already looked up.
    currentFont->TakeHeightLimit();
    if ((flags & kUploadAtlas) != 0) {
        currentFont->UploadAtlas();
    }
}

void LGLGlyphRenderer::EndString()
{
    if (texturing) {
        glDisable(GL_TEXTURE_2D);
        texturing = false;
    }
    currentFont = nullptr;
}

int32_t LGLGlyphRenderer::LookupGlyph(SGlyphRecord* record)
{
    if (currentFont.IsNull() || record == nullptr) {
        return kCached;
    }
    currentGlyph = currentFont->GetGlyphs().Find(record->character, SCachedGlyph{});
    if (currentGlyph.IsEmpty()) {
        return kNotCached;
    }
    record->box = currentGlyph.box;
    record->advanceX = currentGlyph.advanceX;
    record->advanceY = currentGlyph.advanceY;
    record->glyphIndex = currentGlyph.glyphIndex;
    return kCached;
}

void LGLGlyphRenderer::ProcessGlyph(SGlyphRecord* record)
{
    if (currentFont.IsNull() || record == nullptr) {
        return;
    }
    if (currentGlyph.IsEmpty()) {
        currentGlyph.character = record->character;
        currentGlyph.box = record->box;
        currentGlyph.advanceX = record->advanceX;
        currentGlyph.advanceY = record->advanceY;
        currentGlyph.glyphIndex = record->glyphIndex;
        if (currentGlyph.IsEmpty()) {
            // Character 0 marks an empty slot, so it can never be cached: storing its bitmap
            // would take a new cell at every string until the atlas started again. It is a
            // control character; it advances but shows nothing.
            currentGlyph.box.right = currentGlyph.box.left;
            currentGlyph.box.bottom = currentGlyph.box.top;
        } else {
            currentFont->StoreGlyphBitmap(record->bitmap, currentGlyph,
                                          (flags & kUploadAtlas) != 0);
            currentFont->GetGlyphs().Set(currentGlyph);
        }
    }
    if ((flags & (kKeepBounds | kDrawGlyphs)) == 0) {
        return;
    }
    const SGlyphBox& box = currentGlyph.box;
    const auto left = static_cast<float>(box.left);
    const auto top = static_cast<float>(box.top);
    const auto width = static_cast<float>(box.right - box.left);
    const auto height = static_cast<float>(box.bottom - box.top);
    const auto a = static_cast<float>(ascent);
    const float px = record->penX;
    const float py = record->penY;
    // A glyph without ink (a space) has nothing to draw.
    if ((flags & kDrawGlyphs) != 0 && width > 0 && height > 0) {
        // The text position names the top left of the line: the baseline lies |ascent| below.
        const auto sx = static_cast<float>(currentGlyph.atlasX);
        const auto sy = static_cast<float>(currentGlyph.atlasY);
        if (!texturing) {
            glEnable(GL_TEXTURE_2D);
            texturing = true;
        }
        currentFont->DrawGlyphQuad(sx, sy, sx + width, sy + height, px + left, top - a - py,
                                   px + static_cast<float>(box.right),
                                   static_cast<float>(box.bottom) - a - py);
    }
    if ((flags & kKeepBounds) != 0) {
        const float x = px;
        const float y = top + py;
        // Whole pixels of the advance; a glyph advancing leftward spans to the left of its pen.
        const auto advance = static_cast<float>(currentGlyph.advanceX >> 6);
        bounds.left = std::min({bounds.left, x, x + advance});
        bounds.top = std::min({bounds.top, y, y + height});
        bounds.right = std::max({bounds.right, x, x + advance});
        bounds.bottom = std::max({bounds.bottom, y, y + height});
    }
}

void LGLGlyphRenderer::GetStringBounds(float& left, float& top, float& right, float& bottom)
{
    left = bounds.left;
    top = bounds.top;
    right = bounds.right;
    bottom = bounds.bottom;
}

}  // namespace Orv
