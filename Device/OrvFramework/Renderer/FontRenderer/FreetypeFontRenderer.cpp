#include "Renderer/FontRenderer/FreetypeFontRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>
#include <stdexcept>

#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Renderer/FontRenderer/GlyphCoverage.h"
#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Utilities/Debug/DebugOutput.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Storage/OrvFile.h"

namespace Orv {
namespace {

// The FreeType state every renderer of the process shares; the last renderer releases it.
struct SharedFreeType
{
    int32_t users = 0;
    FT_Library library = nullptr;
    FTC_Manager manager = nullptr;
    std::set<int32_t> reportedFonts;  // unique ids of fonts already reported without a file
};

SharedFreeType& Shared()
{
    static auto* shared = new SharedFreeType;
    return *shared;
}

constexpr FT_UInt kMaxFaces = 8;
constexpr FT_UInt kMaxSizes = 16;
constexpr FT_ULong kMaxCacheBytes = 0x400000;
constexpr FT_UInt kDpi = 96;
constexpr float kMonochromeBelow = 8.0f;
constexpr int kHasKerning = 1 << 6;  // FT_FACE_FLAG_KERNING
// The options the GDI+ layer's text renders with, so both renderers show the same glyphs:
// outlines hinted vertically only by the font's own instructions (bars and stems on whole
// rows, nothing moved sideways, no auto-hinter).
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_AUTOHINT;

// A face read through the framework's file, so that the catalogue's Windows paths open here as
// they do there. The stream owns the file and frees itself when FreeType closes it.
struct FileStream
{
    FT_StreamRec stream{};
    File file;
    explicit FileStream(const WideString& path) : file(path, WideString(), FileOpen::kRead) {}
};

unsigned long ReadStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                         unsigned long count)
{
    auto* owner = static_cast<FileStream*>(stream->descriptor.pointer);
    if (count == 0) {
        return offset <= stream->size ? 0 : 1;  // a seek: 0 is success
    }
    if (offset >= stream->size) {
        return 0;
    }
    const unsigned long wanted = std::min(count, stream->size - offset);
    try {
        const int32_t read =
            owner->file.Read(buffer, static_cast<int32_t>(wanted), static_cast<int32_t>(offset));
        return read > 0 ? static_cast<unsigned long>(read) : 0;
    } catch (const std::exception&) {
        return 0;  // FreeType takes a short read as an error of its own
    }
}

void CloseStream(FT_Stream stream)
{
    delete static_cast<FileStream*>(stream->descriptor.pointer);
}

// The font's size object, or null when it has no file or its face cannot be opened or sized.
// The catalogue's missing-file error ends here: the font is reported once and draws as nothing.
FT_Size LookupSize(const ConstRCPtr<LFont>& font)
{
    SharedFreeType& shared = Shared();
    if (shared.manager == nullptr || !font) {
        return nullptr;
    }
    if (shared.reportedFonts.count(font->GetUniqueID()) != 0) {
        return nullptr;  // known to have no file until the catalogue is built again
    }
    int32_t id = 0;
    try {
        id = LFontFileInfo::GetFileID(font);
    } catch (const std::runtime_error& error) {
        if (shared.reportedFonts.insert(font->GetUniqueID()).second) {
            *GetDebugLogTarget().narrowOutput << "Font \"" << font->GetName().ToNarrow().GetText()
                                              << "\" draws nothing: " << error.what() << "\n"
                                              << std::flush;
        }
        return nullptr;
    }
    FTC_ScalerRec scaler{};
    scaler.face_id = reinterpret_cast<FTC_FaceID>(static_cast<intptr_t>(id) + 1);
    scaler.width = 0;
    scaler.height =
        static_cast<FT_UInt>(LFreetypeFontRenderer::ClampedPointSize(font->GetSize()) * 64.0f);
    scaler.pixel = 0;
    scaler.x_res = kDpi;
    scaler.y_res = kDpi;
    FT_Size size = nullptr;
    if (FTC_Manager_LookupSize(shared.manager, &scaler, &size) != 0) {
        return nullptr;
    }
    return size;
}

// A 26.6 advance as the record's 32-bit field holds it.
int32_t AdvanceField(FT_Pos advance)
{
    return static_cast<int32_t>(std::clamp<FT_Pos>(advance, INT32_MIN, INT32_MAX));
}

// The design advance scaled to the size (16.16 pixels) in 1/64 pixel, unhinted: hinted
// advances are whole pixels, which widen small text by up to half a pixel a glyph.
FT_Pos LinearAdvance(FT_Fixed advance)
{
    return static_cast<FT_Pos>((advance + (advance >= 0 ? 512 : -512)) / 1024);
}

// A 1/64 pixel position rounded to the nearest whole pixel, halves away from zero.
int64_t RoundedPixels(int64_t position)
{
    return (position + (position >= 0 ? 32 : -32)) / 64;
}

// Renders the loaded glyph of the slot to coverage: anti-aliased from 8 points up, monochrome
// below, and the other way when the first refuses.
bool RenderCoverage(FT_GlyphSlot slot, float pointSize, GlyphCoverage& coverage)
{
    const FT_Render_Mode first =
        pointSize >= kMonochromeBelow ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    const FT_Render_Mode second =
        first == FT_RENDER_MODE_NORMAL ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
    if (FT_Render_Glyph(slot, first) != 0 && FT_Render_Glyph(slot, second) != 0) {
        return false;
    }
    return ConvertGlyphBitmap(slot->bitmap, coverage);
}

// The code point at text[i] and the units it takes; 0 units for a lone surrogate.
char32_t NextCharacter(const char16_t* text, int32_t length, int32_t i, int32_t& units)
{
    const char16_t unit = text[i];
    units = 1;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
        units = 2;
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        units = 0;
    }
    return unit;
}

}  // namespace

LFreetypeFontRenderer::LFreetypeFontRenderer(const RCPtr<LGlyphProcessor>& glyphProcessor,
                                             const RCPtr<LGlyphProcessor>& measuringProcessor)
    : LFontRenderer(glyphProcessor, measuringProcessor)
{
    SharedFreeType& shared = Shared();
    if (shared.users == 0) {
        try {
            BuildFontCatalog();  // an empty catalogue only means that every font draws as nothing
        } catch (...) {
            ClearFontCatalog();  // out of memory: nothing half-built stays behind
            throw;
        }
        if (FT_Init_FreeType(&shared.library) != 0) {
            shared.library = nullptr;
        } else if (FTC_Manager_New(shared.library, kMaxFaces, kMaxSizes, kMaxCacheBytes,
                                   &LFreetypeFontRenderer::RequestFontFace, nullptr,
                                   &shared.manager) != 0) {
            shared.manager = nullptr;
        }
    }
    ++shared.users;
}

LFreetypeFontRenderer::~LFreetypeFontRenderer()
{
    SharedFreeType& shared = Shared();
    if (--shared.users != 0) {
        return;
    }
    if (shared.manager != nullptr) {
        FTC_Manager_Done(shared.manager);
        shared.manager = nullptr;
    }
    if (shared.library != nullptr) {
        FT_Done_FreeType(shared.library);
        shared.library = nullptr;
    }
    ClearFontCatalog();
    shared.reportedFonts.clear();
}

float LFreetypeFontRenderer::ClampedPointSize(float size)
{
    if (!(size >= 1.0f)) {
        return 1.0f;
    }
    return std::min(size, 500.0f);
}

int LFreetypeFontRenderer::RequestFontFace(void* faceId, FT_LibraryRec_* library, void*,
                                           FT_FaceRec_** face)
{
    const auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(faceId) - 1);
    const WideString path = LFontFileInfo::GetFilePath(id);
    if (path.IsEmpty()) {
        return FT_Err_Cannot_Open_Resource;
    }
    auto* owner = new FileStream(path);
    int32_t length = -1;
    try {
        length = owner->file.IsOpen() ? owner->file.GetLength() : -1;
    } catch (const std::exception&) {
        length = -1;
    }
    if (length < 0) {
        delete owner;
        return FT_Err_Cannot_Open_Resource;
    }
    owner->stream.size = static_cast<unsigned long>(length);
    owner->stream.descriptor.pointer = owner;
    owner->stream.read = ReadStream;
    owner->stream.close = CloseStream;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &owner->stream;
    // FreeType closes the stream (and so frees it) itself when opening fails.
    return FT_Open_Face(library, &args, 0, face);
}

ORVRESULT LFreetypeFontRenderer::GetLineMetrics(const ConstRCPtr<LFont>& font, int32_t& lineHeight,
                                                int32_t& ascent, int32_t& descent) const
{
    const FT_Size size = LookupSize(font);
    if (size == nullptr) {
        return E_FAIL;
    }
    const FT_Size_Metrics& metrics = size->metrics;
    ascent = -static_cast<int32_t>(metrics.ascender >> 6);
    descent = -static_cast<int32_t>(metrics.descender >> 6);
    const auto nominal = static_cast<int32_t>(96.0f * ClampedPointSize(font->GetSize()) / 72.0f);
    lineHeight = std::max(static_cast<int32_t>(metrics.height >> 6), nominal);
    lineHeight = std::max(lineHeight, descent - ascent);
    return 0;
}

int32_t LFreetypeFontRenderer::RasterizeText(const WideString& text, const ConstRCPtr<LFont>& font,
                                             LGlyphProcessor& processor, int32_t firstIndex,
                                             float limit, int32_t flags) const
{
    bool sized = false;
    return RasterizeChecked(text, font, processor, firstIndex, limit, flags, sized);
}

int32_t LFreetypeFontRenderer::RasterizeChecked(const WideString& text,
                                                const ConstRCPtr<LFont>& font,
                                                LGlyphProcessor& processor, int32_t firstIndex,
                                                float, int32_t flags, bool& sized) const
{
    const FT_Size size = LookupSize(font);
    sized = size != nullptr;
    if (!sized) {
        return 0;
    }
    const FT_Face face = size->face;
    const bool kerning = (face->face_flags & kHasKerning) != 0;
    const float pointSize = font->GetSize();
    LGlyphProcessor::SGlyphRecord record{};
    record.index = firstIndex;
    record.penX = 0;
    record.penY = 0;
    int64_t penX = 0;  // 1/64 pixel
    processor.BeginString(font, flags);
    const char16_t* units = text.GetText();
    const int32_t length = text.GetLength();
    FT_UInt previous = 0;
    for (int32_t i = 0; i < length;) {
        int32_t taken = 0;
        const char32_t character = NextCharacter(units, length, i, taken);
        if (taken == 0) {
            ++i;  // a lone surrogate names no character
            continue;
        }
        const int32_t next = i + taken;
        i = next;
        record.glyphIndex = 0;
        record.bitmap = nullptr;
        record.box = {};
        record.advanceX = 0;
        record.advanceY = 0;
        record.character = static_cast<int32_t>(character);
        const int32_t wanted = processor.LookupGlyph(&record);
        const FT_UInt glyphIndex = wanted != 0 ? FT_Get_Char_Index(face, character)
                                               : static_cast<FT_UInt>(record.glyphIndex);
        if (glyphIndex == 0) {
            continue;
        }
        FT_Glyph glyph = nullptr;
        if (wanted != 0) {
            if (FT_Load_Glyph(face, glyphIndex, kLoadFlags) != 0 ||
                FT_Get_Glyph(face->glyph, &glyph) != 0) {
                record.index = next;
                continue;
            }
            record.glyphIndex = static_cast<int32_t>(glyphIndex);
            record.advanceX = AdvanceField(LinearAdvance(face->glyph->linearHoriAdvance));
            record.advanceY = AdvanceField(face->glyph->advance.y);
        }
        if ((wanted & 6) != 0) {
            FT_BBox box{};
            FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
            record.box.left = static_cast<int32_t>(box.xMin);
            record.box.top = static_cast<int32_t>(-box.yMax);
            record.box.right = static_cast<int32_t>(box.xMax);
            record.box.bottom = static_cast<int32_t>(-box.yMin);
        }
        if ((wanted & 4) != 0) {
            GlyphCoverage coverage;
            if (!RenderCoverage(face->glyph, pointSize, coverage)) {
                FT_Done_Glyph(glyph);
                record.index = next;
                continue;
            }
            record.bitmap = LPixelBuffer<unsigned char>::Create(
                coverage.width, coverage.rows, coverage.width, coverage.pixels.data());
        }
        if (kerning) {
            if (previous != 0) {
                FT_Vector delta{};
                if (FT_Get_Kerning(face, previous, glyphIndex, FT_KERNING_DEFAULT, &delta) == 0) {
                    penX += delta.x / 64 * 64;
                }
            } else if (record.box.left < 0) {
                penX -= static_cast<int64_t>(record.box.left) * 64;
            }
        }
        // Each glyph stands at the whole pixel nearest its exact pen position, where its
        // bitmap was rendered for: rounding the pen instead of each advance keeps a long
        // label's width that of its design, without drifting a pixel every few glyphs.
        record.penX = static_cast<float>(RoundedPixels(penX));
        processor.ProcessGlyph(&record);
        if (glyph != nullptr) {
            FT_Done_Glyph(glyph);
        }
        penX += record.advanceX;
        record.penY += static_cast<float>(record.advanceY / 64);
        record.bitmap = nullptr;
        previous = glyphIndex;
        record.index = next;
    }
    processor.EndString();
    return length;
}

}  // namespace Orv
