#pragma once
// The OpenGL glyph processor: it caches each font's glyphs in an 8-bit atlas 512 pixels wide,
// uploads the atlas as an alpha texture, and draws a string as one textured quad per glyph in the
// current colour. Measuring walks the same way without drawing; glyphs it adds are uploaded by the
// next drawing string.
//
// Ownership: the font renderer holds the glyph renderer; the glyph renderer owns its cached fonts
// (16 at most, the least recently used is reused), each owning its atlas, its texture and a
// reference to its font. Between BeginString and EndString the current font is held, so it is not
// reused while a string is in progress.
//
// Needs a current OpenGL context to draw and when it is destroyed (the cached fonts delete their
// textures). Measuring may run without one: the texture of a font it pushes out is deleted by the
// next string begun in a context. A drawing string enables GL_TEXTURE_2D at its first glyph
// and EndString disables it again. UI thread only; nothing is locked.

// As on Windows, gl.h comes after windows.h, whose APIENTRY it takes.
#include <windows.h>

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "ObjectBase/RCPtr.h"
#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Renderer/OpenGL/GLTexture.h"
#include "Renderer/PurgableObjectCache.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Graphics/PixelBuffer.h"
#include "Utilities/Storage/GetBits.h"
#include "Utilities/Storage/HashedList.h"

namespace Orv {

class LGLGlyphRenderer : public LGlyphProcessor
{
public:
    using GlyphBitmap = LPixelBuffer<unsigned char>;

    // Left, top, right, bottom.
    struct SBounds
    {
        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
    };

    // x, y, width, height.
    struct SRect
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
    };

    // One font's glyphs: the atlas (rows of cells left to right, rows top to bottom, the height
    // growing by powers of two), the texture it is uploaded to (the LGLTexture part) and the
    // glyphs by character. A cell is a glyph's bitmap with one empty pixel on every side; it ends
    // before column 512.
    class LCachedFont : public LGLTexture
    {
    public:
        static constexpr int32_t kAtlasWidth = 512;
        // The widest bitmap a cell takes; wider glyphs lose their columns past it.
        static constexpr int32_t kMaxGlyphWidth = kAtlasWidth - 2;
        // Font sizes that size the first atlas rows, points.
        static constexpr float kMinFontSize = 1.0f;
        static constexpr float kMaxFontSize = 500.0f;
        // What LGLTexture sizes reach at most: the atlas's height limit until a context tells.
        static constexpr int32_t kLargestAtlasHeight = 0x4000;

        using GlyphList =
            HashedList<SCachedGlyph, long, &SCachedGlyph::GetUniqueID, 8, &GetBits<8, 0, long>>;

        // Reserves the first rows for the font's size (clamped to 1 to 500). The largest texture
        // is asked of the current context, or of the first one current when the font is used.
        static RCPtr<LCachedFont> Create(const ConstRCPtr<LFont>& font);
        ~LCachedFont() override;

        // Makes room for a cell of cw x ch pixels at the cursor: a new row when the cell would
        // reach column 512, the atlas grown (to a power of two, whole atlas dirty) when the cell
        // would reach its bottom. An atlas that would outgrow the largest texture starts again
        // empty: every glyph is forgotten and the cell goes to the top left.
        void ReserveAtlasSpace(int32_t cellWidth, int32_t cellHeight);
        // Places the bitmap (null: an empty one) in a new cell and stores its position in the
        // glyph; a bitmap wider than 510 or taller than the largest texture allows is cut, and the
        // glyph's box with it. Uploads the atlas when asked.
        void StoreGlyphBitmap(const ConstRCPtr<GlyphBitmap>& bitmap, SCachedGlyph& glyph,
                              bool upload);
        // Copies the bitmap's rows to the atlas at (x, y), clipped to the atlas, and marks them
        // (with a pixel of border) dirty.
        void CopyGlyphToAtlas(const GlyphBitmap& bitmap, int32_t x, int32_t y);
        // Uploads the whole atlas when part of it changed since the last upload.
        void UploadAtlas();
        // Reads the largest texture while a context is current, once: an atlas already taller
        // starts again empty. Every use of the font above does this first.
        void TakeHeightLimit();
        // Source pixels of the uploaded atlas into the destination as one quad, as LGLTexture's
        // Draw maps them, but with GL_TEXTURE_2D left as it is: the caller enables it once for a
        // string. Switching it per glyph makes Mesa flush every quad (some 40 times slower).
        void DrawGlyphQuad(float sourceLeft, float sourceTop, float sourceRight, float sourceBottom,
                           float destLeft, float destTop, float destRight, float destBottom) const;

        const ConstRCPtr<LFont>& GetFont() const { return font; }
        int32_t GetCursorX() const { return cursorX; }
        int32_t GetRowTop() const { return rowTop; }
        int32_t GetRowHeight() const { return rowHeight; }
        const RCPtr<GlyphBitmap>& GetAtlas() const { return atlas; }
        const SRect& GetDirtyRect() const { return dirty; }
        GlyphList& GetGlyphs() { return glyphs; }
        const GlyphList& GetGlyphs() const { return glyphs; }
        // The tallest atlas, from the largest texture OpenGL takes (at most 16384); 16384 until
        // a context was current at a use of the font.
        int32_t GetAtlasHeightLimit() const { return heightLimit; }

    private:
        explicit LCachedFont(const ConstRCPtr<LFont>& font);
        void StartAgain(int32_t cellHeight);
        void MarkDirty(float x, float y, float width, float height);

        ConstRCPtr<LFont> font;
        int32_t cursorX = 0;    // next free column of the current row
        int32_t rowTop = 0;     // top of the current row
        int32_t rowHeight = 0;  // tallest cell of the current row
        RCPtr<GlyphBitmap> atlas;
        // Changed since the last upload; all 0 for nothing.
        SRect dirty;
        GlyphList glyphs;
        int32_t heightLimit = kLargestAtlasHeight;
        bool heightLimitRead = false;
    };

    static int32_t FontID(const ConstRCPtr<LFont>& font) { return LFont::GetUniqueID(font); }
    // Font ids are counters: bits 4 to 11.
    using FontCache = PurgableObjectCache<LCachedFont, ConstRCPtr<LFont>, int32_t, &FontID, 8,
                                          &GetBits<8, 4, int32_t>>;
    static constexpr int32_t kFontCacheSize = 16;

    static RCPtr<LGLGlyphRenderer> Create();
    LGLGlyphRenderer();
    ~LGLGlyphRenderer() override;
    LGLGlyphRenderer(const LGLGlyphRenderer&) = delete;
    LGLGlyphRenderer& operator=(const LGLGlyphRenderer&) = delete;

    // A null font starts a string without a current font: its glyphs are ignored.
    void BeginString(const ConstRCPtr<LFont>& font, int32_t flags) override;
    void EndString() override;
    int32_t LookupGlyph(SGlyphRecord* record) override;
    void ProcessGlyph(SGlyphRecord* record) override;
    // Relative to the baseline; they always contain the origin.
    void GetStringBounds(float& left, float& top, float& right, float& bottom) override;

    const FontCache& GetFontCache() const { return fontCache; }
    const RCPtr<LCachedFont>& GetCurrentFont() const { return currentFont; }
    const SCachedGlyph& GetCurrentGlyph() const { return currentGlyph; }

private:
    // The font's cache slot. A font pushed out while its texture's context is not current (text
    // measured between frames, or in another window's frame) cannot delete its texture: the
    // name waits for its context (GLContextObjects), and every string begun in a context first
    // deletes what waits for that context.
    RCPtr<LCachedFont>& AcquireFont(const ConstRCPtr<LFont>& font);

    FontCache fontCache{kFontCacheSize};
    RCPtr<LCachedFont> currentFont;
    SCachedGlyph currentGlyph;
    SBounds bounds;
    int32_t flags = 0;
    int32_t ascent = 0;  // of the current font, pixels, negative
    // GL_TEXTURE_2D enabled for the glyphs of the current string, until EndString.
    bool texturing = false;
};

}  // namespace Orv
