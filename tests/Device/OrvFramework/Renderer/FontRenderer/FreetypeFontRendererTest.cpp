// The FreeType font renderer on the machine's real fonts, through the Fonts folder the Win32
// layer fills, with a scripted glyph processor in place of the OpenGL glyph renderer.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "MachineRootFolder.h"
#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "ScriptedGlyphProcessor.h"
#include "Utilities/Graphics/Font.h"
#include "Win32Test/DebugOutputSink.h"

using namespace Orv;

namespace {

// Drives LFreetypeFontRenderer over the Liberation Sans files of a machine root folder that the
// Win32 layer serves as C:\Windows\Fonts. A ScriptedGlyphProcessor records each glyph handed to it
// and can script lookups and bounds. Rasterize runs one drawing pass and checks that it began and
// ended once. WithFace opens the same file directly through FreeType, so tests can compare the
// renderer's pens and advances with FreeType's own kerning and design widths. Other tests cover
// measuring, line metrics, size clamping, fonts without a file, the face requester, and the shared
// state the last renderer releases.
constexpr char16_t kFamily[] = u"Liberation Sans";

class FreetypeFontRendererTest : public testing::Test
{
protected:
    // One processor fills both glyph-processor roles, and TakeDebugOutput drains earlier debug
    // lines so a test reads only its own.
    FreetypeFontRendererTest()
        : processor(new ScriptedGlyphProcessor),
          renderer(new LFreetypeFontRenderer(RCPtr<LGlyphProcessor>(processor.Get()),
                                             RCPtr<LGlyphProcessor>(processor.Get())))
    {
        Win32Test::TakeDebugOutput();
    }

    // The records of one drawing pass of the text.
    std::vector<ScriptedGlyphProcessor::Record> Rasterize(const WideString& text, float size,
                                                          int32_t style = 0)
    {
        // Cleared first so the records, counters and flags come from this pass alone.
        processor->Clear();
        const int32_t handled =
            renderer->RasterizeText(text, GetFont(kFamily, size, style), *processor, 0, 0.0f, 15);
        EXPECT_EQ(handled, text.GetLength());
        EXPECT_EQ(processor->begun, 1);
        EXPECT_EQ(processor->ended, 1);
        EXPECT_FALSE(processor->processedOutsideString);
        return processor->processed;
    }

    // The fixture font opened straight from its file and sized, for the function.
    template <typename Use>
    void WithFace(float size, Use use)
    {
        const std::string file =
            (root.Path() / "C" / "Windows" / "Fonts" / "LiberationSans-Regular.ttf").string();
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        // If FreeType or the face cannot be set up, use never runs and the caller keeps its
        // default value.
        if (FT_Init_FreeType(&library) == 0) {
            if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
                // The size is given in 26.6 at 96 by 96 dpi, so one point is 96 / 72 pixels, the
                // same scale DesignAdvance uses.
                FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64), 96, 96);
                use(face);
                FT_Done_Face(face);
            } else {
                ADD_FAILURE() << "cannot open " << file;
            }
            FT_Done_FreeType(library);
        }
    }

    // FreeType's own kerning of a pair at a size, in 26.6, read straight from the file.
    FT_Pos DirectKerning(float size, char32_t left, char32_t right)
    {
        FT_Vector delta{};
        WithFace(size, [&](FT_Face face) {
            FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right),
                           FT_KERNING_DEFAULT, &delta);
        });
        // The delta stays zero when the face could not be opened.
        return delta.x;
    }

    // A glyph's advance as designed (font units) scaled to the size, in 26.6, rounded.
    FT_Pos DesignAdvance(float size, char32_t character)
    {
        double advance = 0;
        WithFace(size, [&](FT_Face face) {
            FT_Fixed units = 0;
            FT_Get_Advance(face, FT_Get_Char_Index(face, character), FT_LOAD_NO_SCALE, &units);
            // For example, a 1,139-unit advance in a 2,048-unit em at 12 points gives 1,139 * 12 *
            // 96 / 72 * 64 / 2,048 = 569.5, which rounds to 570 64ths.
            advance = static_cast<double>(units) * size * 96.0 / 72.0 * 64.0 / face->units_per_EM;
        });
        return static_cast<FT_Pos>(std::lround(advance));
    }

    MachineRootFolder root;
    RCPtr<ScriptedGlyphProcessor> processor;
    ConstRCPtr<LFreetypeFontRenderer> renderer;
};

// A 26.6 position's nearest whole pixel.
float NearestPixel(FT_Pos position)
{
    // Adds half a pixel and floors, so exact halves go right: 96 / 64 = 1.5 gives 2, and -1.5
    // gives -1.
    return static_cast<float>(std::floor(static_cast<double>(position) / 64.0 + 0.5));
}

bool OnlyFullOrEmpty(const ScriptedGlyphProcessor::Record& record)
{
    // Callers assert the bitmap exists before calling.
    const auto* bitmap = record.bitmap.Get();
    for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
        for (int32_t x = 0; x < bitmap->GetWidth(); ++x) {
            const unsigned char value = *bitmap->GetPixelAddress(x, y);
            if (value != 0x00 && value != 0xFF) {
                return false;
            }
        }
    }
    return true;
}

int32_t InkedPixels(const ScriptedGlyphProcessor::Record& record)
{
    int32_t inked = 0;
    const auto* bitmap = record.bitmap.Get();
    for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
        for (int32_t x = 0; x < bitmap->GetWidth(); ++x) {
            inked += *bitmap->GetPixelAddress(x, y) != 0 ? 1 : 0;
        }
    }
    return inked;
}

TEST_F(FreetypeFontRendererTest, ArialFindsLiberationSans)
{
    struct Row
    {
        int32_t style;
        const char* file;
    };
    for (const Row& row :
         {Row{0, "LiberationSans-Regular.ttf"}, Row{1, "LiberationSans-Bold.ttf"},
          Row{2, "LiberationSans-Italic.ttf"}, Row{3, "LiberationSans-BoldItalic.ttf"}}) {
        SCOPED_TRACE(row.style);
        // Each Arial style resolves to the matching Liberation Sans file, and id / 4 is the entry
        // whose family must read Liberation Sans.
        const int32_t id = LFontFileInfo::GetFileID(GetFont(u"Arial", 9.0f, row.style));
        const std::string path(LFontFileInfo::GetFilePath(id).ToNarrow().GetText());
        EXPECT_EQ(path, std::string("C:\\Windows\\Fonts\\") + row.file);
        EXPECT_EQ(std::u16string(GetFontCatalog().GetData()[id / 4]->GetFamily().GetText()),
                  kFamily);
    }
}

TEST_F(FreetypeFontRendererTest, BelowEightPointsGlyphsAreMonochromeFromEightGrey)
{
    struct Row
    {
        float size;
        bool monochrome;
    };
    // The switch lies at 8 points: 7.99 is still monochrome and 8.0 already grey.
    for (const Row& row :
         {Row{7.5f, true}, Row{7.99f, true}, Row{8.0f, false}, Row{12.0f, false}}) {
        SCOPED_TRACE(row.size);
        const auto records = Rasterize(u"Hg@", row.size);
        ASSERT_EQ(records.size(), 3u);
        bool allFullOrEmpty = true;
        for (const auto& record : records) {
            ASSERT_TRUE(record.bitmap);
            // Each glyph must have ink, so an empty bitmap cannot pass as monochrome.
            EXPECT_GT(InkedPixels(record), 0);
            // A single grey pixel in any glyph makes the whole pass grey.
            allFullOrEmpty = allFullOrEmpty && OnlyFullOrEmpty(record);
        }
        EXPECT_EQ(allFullOrEmpty, row.monochrome);
    }
}

TEST_F(FreetypeFontRendererTest, AKerningPairMovesItsSecondGlyph)
{
    const FT_Pos kerning = DirectKerning(40.0f, U'A', U'V');
    ASSERT_NE(kerning, 0) << "the fixture pair must kern";
    const auto pair = Rasterize(u"AV", 40.0f);
    ASSERT_EQ(pair.size(), 2u);
    // penX is in whole pixels and advanceX in 26.6, so the second glyph's unkerned position in
    // 64ths is penX * 64 + advanceX.
    const FT_Pos unkerned = static_cast<FT_Pos>(pair[0].penX) * 64 + pair[0].advanceX;
    EXPECT_EQ(pair[1].penX, NearestPixel(unkerned + kerning));
    // The kerning must be large enough to change the rounded pixel, or the check above could not
    // tell kerned from unkerned.
    EXPECT_NE(pair[1].penX, NearestPixel(unkerned));
    // A pair without kerning stands at the first glyph's advance.
    ASSERT_EQ(DirectKerning(40.0f, U'H', U'H'), 0);
    const auto plain = Rasterize(u"HH", 40.0f);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1].penX,
              NearestPixel(static_cast<FT_Pos>(plain[0].penX) * 64 + plain[0].advanceX));
}

// Glyphs advance by their design widths, unhinted, kept in 1/64 pixel: each stands at the whole
// pixel nearest its exact position, so a long label neither widens by whole-pixel hinted
// advances nor drifts by rounding every advance. Sizes where hinting widens the fixture's
// letters.
TEST_F(FreetypeFontRendererTest, GlyphsStandAtTheirDesignPositionsRounded)
{
    const std::u16string text = u"Smaller buffers lower the latency; larger buffers guard";
    for (const float size : {9.0f, 11.0f, 14.0f}) {
        SCOPED_TRACE(size);
        const auto records = Rasterize(WideString(text.c_str()), size);
        ASSERT_EQ(records.size(), text.size());
        // The exact pen in 64ths starts at the first glyph's pixel and then follows kerning and
        // advances without rounding.
        FT_Pos pen = static_cast<FT_Pos>(records[0].penX) * 64;
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            if (i > 0) {
                pen += DirectKerning(size, text[i - 1], text[i]);
            }
            // FreeType scales through a 16.16 factor of its own: a 64th either way.
            EXPECT_NEAR(records[i].advanceX, DesignAdvance(size, text[i]), 1);
            EXPECT_EQ(records[i].penX, NearestPixel(pen));
            // The renderer's own advance is carried forward, so the one-64th tolerance above does
            // not add up along the line.
            pen += records[i].advanceX;
        }
    }
}

TEST_F(FreetypeFontRendererTest, AFirstGlyphWithANegativeLeftBearingIsMovedRightByIt)
{
    bool found = false;
    for (const char16_t c : std::u16string(u"jJ/(y\u0192")) {
        const auto alone = Rasterize(WideString(c), 60.0f);
        ASSERT_EQ(alone.size(), 1u);
        // A glyph with no negative left bearing gives nothing to check.
        if (alone[0].box.left >= 0) {
            continue;
        }
        found = true;
        // Alone, the glyph is moved right by exactly its overhang: a box.left of -3 puts the pen
        // at 3.
        EXPECT_EQ(alone[0].penX, static_cast<float>(-alone[0].box.left));
        // Not first: no such move, only the advance (and kerning) of the glyph before.
        char16_t text[] = {u'H', c, 0};
        const auto second = Rasterize(text, 60.0f);
        ASSERT_EQ(second.size(), 2u);
        EXPECT_EQ(second[0].penX, 0.0f);
    }
    EXPECT_TRUE(found) << "no glyph of the fixture starts left of its origin";
}

TEST_F(FreetypeFontRendererTest, ACharacterWithoutAGlyphIsLeftOutWithoutAdvance)
{
    const auto with = Rasterize(u"A\u4E00B", 20.0f);
    const auto without = Rasterize(u"AB", 20.0f);
    ASSERT_EQ(with.size(), 2u);
    ASSERT_EQ(without.size(), 2u);
    EXPECT_EQ(with[0].character, U'A');
    EXPECT_EQ(with[1].character, U'B');
    // The left-out character adds no advance, so B stands where it does without it.
    EXPECT_EQ(with[1].penX, without[1].penX);
}

TEST_F(FreetypeFontRendererTest, SurrogatePairsAreOneCharacterAndLoneSurrogatesAreSkipped)
{
    processor->Clear();
    // The text has seven units: A, a surrogate pair, B, a lone high surrogate, C and a lone low
    // surrogate. All seven count as handled, while only four code points are looked up.
    const WideString text(
        u"A\U0001D400B\xD800"
        u"C\xDC00");
    const int32_t handled =
        renderer->RasterizeText(text, GetFont(kFamily, 20.0f, 0), *processor, 5, 0.0f, 15);
    EXPECT_EQ(handled, 7);
    EXPECT_EQ(processor->looked, (std::vector<int32_t>{U'A', 0x1D400, U'B', U'C'}));
    ASSERT_GE(processor->processed.size(), 3u);
    // The first record carries the start index of 5 passed to RasterizeText.
    EXPECT_EQ(processor->processed.front().index, 5);
    EXPECT_EQ(processor->processed.back().character, U'C');
}

TEST_F(FreetypeFontRendererTest, CachedGlyphsAreNeitherLoadedNorRendered)
{
    // Every lookup claims a cached glyph with its index, its advance of 10 pixels in 26.6, and its
    // box.
    processor->lookup = [](ScriptedGlyphProcessor::Record* record) {
        record->glyphIndex = 36;  // any glyph of the face
        record->advanceX = 10 * 64;
        record->box = {1, -8, 7, 0};
        return LGlyphProcessor::kCached;
    };
    const auto records = Rasterize(u"xyz", 20.0f);
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < records.size(); ++i) {
        // Without a bitmap the glyph was neither loaded nor rendered; the cached box and advance
        // are what place it.
        EXPECT_FALSE(records[i].bitmap);
        EXPECT_EQ(records[i].glyphIndex, 36);
    }
    // Same glyph twice: kerning of that pair only, the same between both steps.
    EXPECT_EQ(records[2].penX - records[1].penX, records[1].penX - records[0].penX);
}

TEST_F(FreetypeFontRendererTest, LargeGlyphBoxesKeepTheirWidth)
{
    const auto records = Rasterize(u"W", 300.0f);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_GT(records[0].box.right - records[0].box.left, 300);
    // At 300 points W is over 300 pixels wide, and the bitmap must still be exactly as wide as its
    // box.
    EXPECT_EQ(records[0].bitmap->GetWidth(), records[0].box.right - records[0].box.left);
    EXPECT_GT(records[0].advanceX / 64, 300);
}

TEST_F(FreetypeFontRendererTest, EmptyTextMeasuresFromAscentToDescentOneWide)
{
    const ConstRCPtr<LFont> font = GetFont(kFamily, 12.0f, 0);
    processor->Clear();
    // Even empty text runs a begin and end pass.
    const RectT<float> rect = renderer->MeasureText(WideString(), font);
    EXPECT_EQ(processor->begun, 1);
    EXPECT_EQ(processor->ended, 1);
    EXPECT_EQ(processor->lastFlags, 3);
    EXPECT_EQ(rect.x, 0.0f);
    EXPECT_EQ(rect.y, static_cast<float>(font->GetAscent()));
    EXPECT_EQ(rect.width, 1.0f);
    // The ascent is negative (above the baseline), so the height is descent - ascent, the full
    // line.
    EXPECT_EQ(rect.height, static_cast<float>(font->GetDescent() - font->GetAscent()));
    EXPECT_LT(font->GetAscent(), 0);
}

TEST_F(FreetypeFontRendererTest, MeasuredTextSpansItsBoundsAndTheLine)
{
    const ConstRCPtr<LFont> font = GetFont(kFamily, 12.0f, 0);
    const float ascent = static_cast<float>(font->GetAscent());
    const float descent = static_cast<float>(font->GetDescent());
    struct Row
    {
        const char* name;
        float bounds[4];
        RectT<float> expected;
    };
    // Bounds are left, top, right, bottom. The width is right - left + 1: 30 - (-1) + 1 = 32 and
    // 10 - 0 + 1 = 11. Vertically the rectangle spans both the bounds and the line: from -40 to 30
    // is 70.
    const Row rows[] = {
        {"inside-the-line", {-1, -5, 30, 2}, {-1, ascent, 32, descent - ascent}},
        {"taller-than-the-line", {0, -40, 10, 30}, {0, -40, 11, 70}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The scripted bounds are what the processor reports for the measured string.
        std::copy(std::begin(row.bounds), std::end(row.bounds), processor->bounds);
        EXPECT_EQ(renderer->MeasureText(u"Hi", font), row.expected);
    }
}

TEST_F(FreetypeFontRendererTest, LineMetrics)
{
    int32_t height = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    ASSERT_EQ(renderer->GetLineMetrics(GetFont(kFamily, 12.0f, 0), height, ascent, descent), 0);
    // 12 points at 96 dpi is 16 pixels, so the line is at least that tall.
    EXPECT_GE(height, 16);
    EXPECT_LT(ascent, 0);
    EXPECT_GT(descent, 0);
    EXPECT_GE(height, descent - ascent);

    // Sizes outside 1..500 points are held at the nearest end.
    struct Row
    {
        float size;
        float clampedTo;
    };
    for (const Row& row :
         {Row{5000.0f, 500.0f}, Row{0.0f, 1.0f}, Row{-3.0f, 1.0f}, Row{std::nanf(""), 1.0f}}) {
        SCOPED_TRACE(row.size);
        EXPECT_EQ(LFreetypeFontRenderer::ClampedPointSize(row.size), row.clampedTo);
        int32_t h1 = 0, a1 = 0, d1 = 0, h2 = 0, a2 = 0, d2 = 0;
        // An out-of-range size must give the same metrics as its clamped size.
        ASSERT_EQ(renderer->GetLineMetrics(GetFont(kFamily, row.size, 0), h1, a1, d1), 0);
        ASSERT_EQ(renderer->GetLineMetrics(GetFont(kFamily, row.clampedTo, 0), h2, a2, d2), 0);
        EXPECT_EQ(h1, h2);
        EXPECT_EQ(a1, a2);
        EXPECT_EQ(d1, d2);
    }
}

TEST_F(FreetypeFontRendererTest, AFontWithoutAFileDrawsAndMeasuresAsNothingReportedOnce)
{
    const ConstRCPtr<LFont> missing = GetFont(u"No Such Family Here", 10.0f, 0);
    // The -7 values must stay untouched when the metrics fail.
    int32_t height = -7, ascent = -7, descent = -7;
    processor->Clear();
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(renderer->GetLineMetrics(missing, height, ascent, descent), E_FAIL);
        EXPECT_EQ(renderer->RasterizeText(u"abc", missing, *processor, 0, 0.0f, 15), 0);
        processor->bounds[2] = 50;  // an earlier string's bounds must not show through
        EXPECT_EQ(renderer->MeasureText(u"abc", missing), RectT<float>{});
    }
    // Three failing passes never wrote the outputs, began a pass or looked up a glyph.
    EXPECT_EQ(height, -7);
    EXPECT_EQ(processor->begun, 0);
    EXPECT_TRUE(processor->looked.empty());
    std::vector<std::string> lines = Win32Test::TakeDebugOutput();
    // Nine failing calls on one font leave a single debug line, naming the family and carrying the
    // missing-file text.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("No Such Family Here"), std::string::npos);
    EXPECT_NE(lines[0].find("Line 464"), std::string::npos);

    // Another such font has its own line; the first stays quiet.
    renderer->RasterizeText(u"abc", GetFont(u"Nor This One", 10.0f, 0), *processor, 0, 0.0f, 15);
    // The first font was already reported, so only Nor This One adds a line.
    renderer->RasterizeText(u"abc", missing, *processor, 0, 0.0f, 15);
    lines = Win32Test::TakeDebugOutput();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Nor This One"), std::string::npos);
}

TEST_F(FreetypeFontRendererTest, TheLastRendererReleasesWhatAllShare)
{
    {
        RCPtr<ScriptedGlyphProcessor> other(new ScriptedGlyphProcessor);
        ConstRCPtr<LFreetypeFontRenderer> second(new LFreetypeFontRenderer(
            RCPtr<LGlyphProcessor>(other.Get()), RCPtr<LGlyphProcessor>(other.Get())));
        // The first renderer goes while the second still draws.
        renderer = nullptr;
        EXPECT_EQ(second->RasterizeText(u"Hello", GetFont(kFamily, 14.0f, 0), *other, 0, 0.0f, 15),
                  5);
        EXPECT_EQ(other->processed.size(), 5u);
        EXPECT_GT(GetFontCatalog().GetCount(), 0u);
    }
    // Dropping the last renderer at the end of the scope clears the shared catalogue.
    EXPECT_EQ(GetFontCatalog().GetCount(), 0u);
    // A new renderer starts it all again.
    renderer = ConstRCPtr<LFreetypeFontRenderer>(new LFreetypeFontRenderer(
        RCPtr<LGlyphProcessor>(processor.Get()), RCPtr<LGlyphProcessor>(processor.Get())));
    EXPECT_EQ(Rasterize(u"Hi", 14.0f).size(), 2u);
}

TEST_F(FreetypeFontRendererTest, TheFaceRequesterOpensTheFileOfAFaceId)
{
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    const int32_t arial = LFontFileInfo::GetFileID(GetFont(u"Arial", 9.0f, 1));
    // The requester takes the file id plus one as its face id, so file id 0 becomes pointer 1 and
    // -1 becomes a null pointer.
    const auto faceId = [](intptr_t id) { return reinterpret_cast<void*>(id + 1); };

    FT_Face face = nullptr;
    // Style 1 made arial a bold id, so the requester opens the bold face.
    ASSERT_EQ(LFreetypeFontRenderer::RequestFontFace(faceId(arial), library, nullptr, &face), 0);
    EXPECT_STREQ(face->family_name, "Liberation Sans");
    EXPECT_STREQ(face->style_name, "Bold");
    FT_Done_Face(face);

    // Ids that name no entry, and an entry whose file has gone.
    const auto past = static_cast<intptr_t>(GetFontCatalog().GetCount()) * 4;
    // -1 names no entry, and past and past + 3 are the first and last slots beyond the final
    // entry.
    for (const intptr_t id : {intptr_t{-1}, past, past + 3}) {
        SCOPED_TRACE(id);
        face = nullptr;
        EXPECT_NE(LFreetypeFontRenderer::RequestFontFace(faceId(id), library, nullptr, &face), 0);
        EXPECT_EQ(face, nullptr);
    }
    const RCPtr<LFontFileInfo> entry = GetFontCatalog().GetData()[arial / 4];
    const WideString kept = entry->GetPath(LFontFileInfo::kItalic);
    // The catalogue is global, so the italic path is swapped for a missing file and restored
    // below.
    entry->SetPath(LFontFileInfo::kItalic, u"C:\\Windows\\Fonts\\Gone.ttf");
    face = nullptr;
    // arial / 4 * 4 + 2 is the italic slot of the same entry: a bold id of 9 gives 8 + 2 = 10.
    EXPECT_NE(
        LFreetypeFontRenderer::RequestFontFace(faceId(arial / 4 * 4 + 2), library, nullptr, &face),
        0);
    entry->SetPath(LFontFileInfo::kItalic, kept);
    FT_Done_FreeType(library);
}

}  // namespace
