// A font's glyph atlas: placing cells in rows, growing by powers of two up to the largest texture,
// copying bitmaps in and uploading the whole atlas when part of it changed.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Renderer/OpenGL/GLGlyphRenderer.h"

namespace Orv {

namespace {

// The largest power of two the context takes as a texture side, within what textures here use;
// 0 while no context is current (glGetString then answers null), as there is no one to ask.
int32_t QueryHeightLimit()
{
    if (glGetString(GL_VERSION) == nullptr) {
        return 0;
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    GLErrors::Drain();
    // OpenGL 1.1 promises 64; a context that answers less (or nothing) is not believed.
    int32_t limit = LGLGlyphRenderer::LCachedFont::kLargestAtlasHeight;
    if (largest >= 64 && largest < limit) {
        limit = 64;
        while (limit * 2 <= largest) {
            limit *= 2;
        }
    }
    return limit;
}

}  // namespace

RCPtr<LGLGlyphRenderer::LCachedFont> LGLGlyphRenderer::LCachedFont::Create(
    const ConstRCPtr<LFont>& font)
{
    return RCPtr<LCachedFont>(new LCachedFont(font));
}

LGLGlyphRenderer::LCachedFont::LCachedFont(const ConstRCPtr<LFont>& font) : font(font)
{
    TakeHeightLimit();
    // A skin's size reaches here unchecked: NaN, 0 or a huge size must not size the atlas.
    float size = font.IsNull() ? kMinFontSize : font->GetSize();
    if (!(size >= kMinFontSize)) {
        size = kMinFontSize;
    }
    size = std::min(size, kMaxFontSize);
    ReserveAtlasSpace(0, static_cast<int32_t>(size));
}

LGLGlyphRenderer::LCachedFont::~LCachedFont()
{
    glyphs.RemoveAll();
    atlas = nullptr;
    font = nullptr;
}

void LGLGlyphRenderer::LCachedFont::TakeHeightLimit()
{
    if (heightLimitRead) {
        return;
    }
    const int32_t limit = QueryHeightLimit();
    if (limit == 0) {
        return;  // asked again at the next use
    }
    heightLimit = limit;
    heightLimitRead = true;
    // Rows placed before, without a context, may reach past what this one takes.
    if (!atlas.IsNull() && atlas->GetHeight() > heightLimit) {
        StartAgain(0);
    }
}

void LGLGlyphRenderer::LCachedFont::ReserveAtlasSpace(int32_t cellWidth, int32_t cellHeight)
{
    TakeHeightLimit();
    const int32_t cw = std::clamp(cellWidth, 0, kAtlasWidth);
    const int32_t ch = std::clamp(cellHeight, 0, heightLimit);
    if (cursorX + cw >= kAtlasWidth) {
        cursorX = 0;
        rowTop += rowHeight;
        rowHeight = 0;
    }
    rowHeight = std::max(rowHeight, ch);
    if (atlas.IsNull()) {
        atlas = GlyphBitmap::Create(kAtlasWidth, rowHeight, kAtlasWidth, nullptr);
    }
    const int64_t needed = int64_t{rowTop} + ch;
    if (needed < atlas->GetHeight()) {
        return;
    }
    int64_t newHeight = NextTextureSize(static_cast<int32_t>(std::min<int64_t>(needed, INT32_MAX)));
    while (newHeight < needed) {
        newHeight *= 2;
    }
    if (newHeight > heightLimit) {
        StartAgain(ch);
        return;
    }
    atlas->SetHeight(static_cast<int32_t>(newHeight));
    dirty = {0, 0, static_cast<float>(kAtlasWidth), static_cast<float>(newHeight)};
}

void LGLGlyphRenderer::LCachedFont::StartAgain(int32_t cellHeight)
{
    // The glyphs point into rows that are about to be reused.
    glyphs.RemoveAll();
    cursorX = 0;
    rowTop = 0;
    rowHeight = cellHeight;
    const int32_t height = std::max(NextTextureSize(cellHeight), 1);
    atlas->SetHeight(0);
    atlas->SetHeight(height);
    dirty = {0, 0, static_cast<float>(kAtlasWidth), static_cast<float>(height)};
}

void LGLGlyphRenderer::LCachedFont::StoreGlyphBitmap(const ConstRCPtr<GlyphBitmap>& bitmap,
                                                     SCachedGlyph& glyph, bool upload)
{
    TakeHeightLimit();
    const int32_t width = bitmap.IsNull() ? 0 : std::min(bitmap->GetWidth(), kMaxGlyphWidth);
    const int32_t height = bitmap.IsNull() ? 0 : std::min(bitmap->GetHeight(), heightLimit - 2);
    ReserveAtlasSpace(width + 2, height + 2);
    glyph.atlasX = cursorX + 1;
    glyph.atlasY = rowTop + 1;
    if (!bitmap.IsNull()) {
        CopyGlyphToAtlas(*bitmap, glyph.atlasX, glyph.atlasY);
    }
    cursorX += width + 2;

    // The quad samples the box's size from the atlas: a box larger than the bitmap kept would
    // show the neighbouring cells.
    SGlyphBox& box = glyph.box;
    box.right =
        static_cast<int32_t>(std::clamp<int64_t>(box.right, box.left, int64_t{box.left} + width));
    box.bottom =
        static_cast<int32_t>(std::clamp<int64_t>(box.bottom, box.top, int64_t{box.top} + height));

    if (upload) {
        UploadAtlas();
    }
}

void LGLGlyphRenderer::LCachedFont::CopyGlyphToAtlas(const GlyphBitmap& bitmap, int32_t x,
                                                     int32_t y)
{
    if (bitmap.GetHeight() <= 0 || atlas.IsNull() || x < 0 || y < 0) {
        return;
    }
    // The last column and row stay empty: they are the border of the cells beside them, and a
    // glyph's bitmap never reaches them when its cell was reserved.
    const int32_t columns = std::min(bitmap.GetWidth(), kAtlasWidth - 1 - x);
    const int32_t rows = std::min(bitmap.GetHeight(), atlas->GetHeight() - 1 - y);
    if (columns <= 0 || rows <= 0) {
        return;
    }
    for (int32_t row = 0; row < rows; ++row) {
        const unsigned char* from = bitmap.GetPixelAddress(0, row);
        unsigned char* to = atlas->GetPixelAddress(x, y + row);
        if (from != nullptr && to != nullptr) {
            std::memcpy(to, from, static_cast<size_t>(columns));
        }
    }
    MarkDirty(static_cast<float>(x - 1), static_cast<float>(y - 1), static_cast<float>(columns + 2),
              static_cast<float>(rows + 2));
}

void LGLGlyphRenderer::LCachedFont::MarkDirty(float x, float y, float width, float height)
{
    // Nothing changed yet when it has no area: the origin is not part of the change.
    if (!(dirty.width > FLT_EPSILON && dirty.height > FLT_EPSILON)) {
        dirty = {x, y, width, height};
        return;
    }
    const float left = std::min(dirty.x, x);
    const float top = std::min(dirty.y, y);
    const float right = std::max(dirty.x + dirty.width, x + width);
    const float bottom = std::max(dirty.y + dirty.height, y + height);
    dirty = {left, top, right - left, bottom - top};
}

void LGLGlyphRenderer::LCachedFont::UploadAtlas()
{
    TakeHeightLimit();
    if (!(dirty.width > FLT_EPSILON && dirty.height > FLT_EPSILON) || atlas.IsNull()) {
        return;
    }
    GLPixelImage view;
    if (view.SetView(atlas->GetPixelAddress(0, 0), kAtlasWidth, 1, kAtlasWidth, atlas->GetHeight(),
                     GL_ALPHA, GL_UNSIGNED_BYTE) < 0) {
        return;
    }
    // The view's destructor frees only what Upload may have resampled into a block of its own.
    Upload(view, GL_ALPHA, kNearest, 1.0f);
    dirty = {0, 0, 0, 0};
}

void LGLGlyphRenderer::LCachedFont::DrawGlyphQuad(float sourceLeft, float sourceTop,
                                                  float sourceRight, float sourceBottom,
                                                  float destLeft, float destTop, float destRight,
                                                  float destBottom) const
{
    const float spanWidth = fillsTexture ? imageWidth : textureWidth;
    const float spanHeight = fillsTexture ? imageHeight : textureHeight;
    if (!(spanWidth > 0.0f) || !(spanHeight > 0.0f)) {
        return;
    }
    const float s0 = sourceLeft / spanWidth;
    const float s1 = sourceRight / spanWidth;
    const float t0 = sourceTop / spanHeight;
    const float t1 = sourceBottom / spanHeight;
    glBindTexture(target, name);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(destLeft, destTop);
    glTexCoord2f(s0, t1);
    glVertex2f(destLeft, destBottom);
    glTexCoord2f(s1, t1);
    glVertex2f(destRight, destBottom);
    glTexCoord2f(s1, t0);
    glVertex2f(destRight, destTop);
    glEnd();
}

}  // namespace Orv
