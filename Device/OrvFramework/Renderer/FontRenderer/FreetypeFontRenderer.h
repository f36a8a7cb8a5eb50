#pragma once
// LFreetypeFontRenderer: the font renderer on FreeType. A font is turned into a face id by the
// system font catalogue (FontFileInfo.h) and sized through FreeType's cache manager, which opens
// faces on demand through RequestFontFace.
//
// The FreeType library, the cache manager and the catalogue are process-wide and shared by every
// renderer of this class (a dialog's OpenGL renderer besides the main window's): the first
// renderer builds them, the last one destroyed releases them. Fonts are sized in points at 96 dpi,
// clamped to 1..500 points; below 8 points glyphs render monochrome (coverage 0x00 or 0xFF).
//
// A font for which no file can be found (the catalogue's "Line 464" error) draws and measures as
// nothing: the error is caught here, and one line per such font goes to the debug channel.
//
// UI thread only.

#include "Renderer/FontRenderer/FontRenderer.h"

// FreeType's handles, as its headers declare them (FT_Library, FT_Face).
struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace Orv {

class LFreetypeFontRenderer : public LFontRenderer
{
public:
    LFreetypeFontRenderer(const RCPtr<LGlyphProcessor>& glyphProcessor,
                          const RCPtr<LGlyphProcessor>& measuringProcessor);
    ~LFreetypeFontRenderer() override;
    LFreetypeFontRenderer(const LFreetypeFontRenderer&) = delete;
    LFreetypeFontRenderer& operator=(const LFreetypeFontRenderer&) = delete;

    ORVRESULT GetLineMetrics(const ConstRCPtr<LFont>& font, int32_t& lineHeight, int32_t& ascent,
                             int32_t& descent) const override;
    int32_t RasterizeText(const WideString& text, const ConstRCPtr<LFont>& font,
                          LGlyphProcessor& processor, int32_t firstIndex, float limit,
                          int32_t flags) const override;

    // The cache manager's face requester: opens face 0 of the file of the face id (the catalogue's
    // id + 1, so that id 0 is not a null face id). FreeType's error code. Its type is FreeType's
    // FTC_Face_Requester.
    static int RequestFontFace(void* faceId, FT_LibraryRec_* library, void* requestData,
                               FT_FaceRec_** face);

    // The point size a font is set at: its size clamped to 1..500 (1 for a size that is no number).
    static float ClampedPointSize(float size);

protected:
    int32_t RasterizeChecked(const WideString& text, const ConstRCPtr<LFont>& font,
                             LGlyphProcessor& processor, int32_t firstIndex, float limit,
                             int32_t flags, bool& sized) const override;
};

}  // namespace Orv
