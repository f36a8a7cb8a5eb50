// The OpenGL glyph renderer on a real context, fed by a scripted glyph source: what is cached and
// answered, the string bounds, when the atlas is uploaded, the font cache, and glyphs drawn from
// the atlas read back from the frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "GlyphFixture.h"
#include "LargestTexture.h"

namespace {

using GlyphTest::CachedFont;
using GlyphTest::GlyphFixture;
using GlyphTest::Pass;
using GlyphTest::ScriptedGlyph;
using GlyphTest::ScriptedGlyphSource;
using Orv::ConstRCPtr;
using Orv::LFont;
using Orv::LGLGlyphRenderer;
using Orv::LGlyphProcessor;
using Orv::RCPtr;

constexpr int32_t kDraw = LGlyphProcessor::kDrawTextFlags;
constexpr int32_t kMeasure = LGlyphProcessor::kMeasureTextFlags;
constexpr int32_t k7 = LGlyphProcessor::kNotCached;

std::vector<int32_t> Text(const std::u32string& text)
{
    return {text.begin(), text.end()};
}

class GlyphRendererTest : public GlyphFixture
{
protected:
    void SetUp() override
    {
        GlyphFixture::SetUp();
        int32_t index = 1;
        // Letters of different sizes and bearings; the space has no ink.
        for (const char32_t c :
             std::u32string(U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
            const auto n = static_cast<int32_t>(c);
            source.Add({.character = n,
                        .width = 5 + n % 7,
                        .height = 6 + n % 9,
                        .left = n % 3 - 1,
                        .top = -(6 + n % 9),
                        .advance = 8 + n % 7,
                        .glyphIndex = index++});
        }
        source.Add({.character = ' ', .advance = 4, .glyphIndex = index++});
        renderer = LGLGlyphRenderer::Create();
    }

    Pass Run(const std::u32string& text, const ConstRCPtr<LFont>& font, int32_t flags)
    {
        return source.Run(*renderer, Text(text), font, flags);
    }

    ScriptedGlyphSource source;
    RCPtr<LGLGlyphRenderer> renderer;
};

TEST_F(GlyphRendererTest, SecondPassAnswersEveryLookupCached)
{
    const ConstRCPtr<LFont> font = Font(12);
    const Pass first = Run(U"Hallo ABBA", font, kDraw);
    // A character seen earlier in the same string is already cached.
    EXPECT_EQ(first.answers, (std::vector<int32_t>{k7, k7, k7, 0, k7, k7, k7, k7, 0, 0}));
    EXPECT_EQ(first.supplied, 7);
    const Pass second = Run(U"Hallo ABBA", font, kDraw);
    EXPECT_EQ(second.answers, std::vector<int32_t>(10, 0));
    EXPECT_EQ(second.supplied, 0);
    // Measuring shares the cache.
    EXPECT_EQ(Run(U"ABBA", font, kMeasure).supplied, 0);
}

TEST_F(GlyphRendererTest, CachedLookupFillsBoxAdvanceAndGlyphIndex)
{
    const ConstRCPtr<LFont> font = Font(12);
    Run(U"Q", font, kMeasure);
    renderer->BeginString(font, kMeasure);
    LGlyphProcessor::SGlyphRecord record;
    record.character = 'Q';
    ASSERT_EQ(renderer->LookupGlyph(&record), 0);
    const ScriptedGlyph& q = source.Get('Q');
    EXPECT_EQ(record.box.left, q.left);
    EXPECT_EQ(record.box.top, q.top);
    EXPECT_EQ(record.box.right, q.left + q.width);
    EXPECT_EQ(record.box.bottom, q.top + q.height);
    EXPECT_EQ(record.advanceX, q.advance * 64);
    EXPECT_EQ(record.glyphIndex, q.glyphIndex);
    EXPECT_TRUE(record.bitmap.IsNull());
    renderer->EndString();
}

TEST_F(GlyphRendererTest, OneSpaceBoundsAreItsAdvance)
{
    Run(U" ", Font(12), kMeasure);
    float left = -1, top = -1, right = -1, bottom = -1;
    renderer->GetStringBounds(left, top, right, bottom);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(top, 0.0f);
    EXPECT_EQ(right, 4.0f);
    EXPECT_EQ(bottom, 0.0f);
}

TEST_F(GlyphRendererTest, BoundsAreTheUnionOfTheGlyphsAboveTheBaseline)
{
    // 'A' (65): 7 x 8, top -8, advance 10. 'B' (66): 8 x 9, top -9, advance 11.
    Run(U"AB", Font(12), kMeasure);
    float left = 0, top = 0, right = 0, bottom = 0;
    renderer->GetStringBounds(left, top, right, bottom);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(top, -9.0f);
    EXPECT_EQ(right, 21.0f);
    EXPECT_EQ(bottom, 0.0f);
    // Without flag 2 the bounds stay at the origin.
    Run(U"AB", Font(12), LGlyphProcessor::kDrawGlyphs | LGlyphProcessor::kUploadAtlas);
    renderer->GetStringBounds(left, top, right, bottom);
    EXPECT_EQ(top, 0.0f);
    EXPECT_EQ(right, 0.0f);
}

TEST_F(GlyphRendererTest, GlyphsWiderThanABytePlaceAndMeasureWhole)
{
    // A box of 200 pixels and an advance of 600: a signed byte would wrap the one, a 16-bit
    // 1/64 pixel field the other.
    source.Add({.character = 'W',
                .width = 200,
                .height = 150,
                .left = 130,
                .top = -140,
                .advance = 600,
                .glyphIndex = 99});
    const ConstRCPtr<LFont> font = Font(12);
    Run(U"W", font, kMeasure);
    float left = 0, top = 0, right = 0, bottom = 0;
    renderer->GetStringBounds(left, top, right, bottom);
    EXPECT_EQ(top, -140.0f);
    EXPECT_EQ(right, 600.0f);
    EXPECT_EQ(bottom, 10.0f);
    renderer->BeginString(font, kMeasure);
    LGlyphProcessor::SGlyphRecord record;
    record.character = 'W';
    ASSERT_EQ(renderer->LookupGlyph(&record), 0);
    EXPECT_EQ(record.box.left, 130);
    EXPECT_EQ(record.box.right, 330);
    EXPECT_EQ(record.box.top, -140);
    EXPECT_EQ(record.advanceX, 600 * 64);
    renderer->EndString();
}

TEST_F(GlyphRendererTest, CharactersOutsideTheBasicPlaneAreGlyphsOfTheirOwn)
{
    // Same low 16 bits, different characters: a key cut to a UTF-16 unit would mix them up.
    source.Add({.character = 0x1F600, .width = 12, .height = 12, .top = -12, .advance = 14});
    source.Add({.character = 0xF600, .width = 5, .height = 3, .top = -3, .advance = 6});
    const ConstRCPtr<LFont> font = Font(12);
    EXPECT_EQ(Run(U"\U0001F600\uF600", font, kMeasure).answers, (std::vector<int32_t>{k7, k7}));
    renderer->BeginString(font, kMeasure);
    LGlyphProcessor::SGlyphRecord record;
    record.character = 0x1F600;
    ASSERT_EQ(renderer->LookupGlyph(&record), 0);
    EXPECT_EQ(record.box.right, 12);
    record.character = 0xF600;
    ASSERT_EQ(renderer->LookupGlyph(&record), 0);
    EXPECT_EQ(record.box.right, 5);
    renderer->EndString();
}

TEST_F(GlyphRendererTest, CharacterZeroIsNeverCachedNorStored)
{
    // A face may map U+0000 (TrueType's .null glyph); here it even has ink.
    source.Add({.character = 0, .width = 3, .height = 3, .top = -3, .advance = 4});
    const ConstRCPtr<LFont> font = Font(12);
    const std::u32string text = std::u32string(U"A") + U'\0' + U"B";
    EXPECT_EQ(Run(text, font, kDraw).answers, (std::vector<int32_t>{k7, k7, k7}));
    renderer->BeginString(font, 0);
    const RCPtr<CachedFont> cached = renderer->GetCurrentFont();
    renderer->EndString();
    const int32_t cursor = cached->GetCursorX();
    const int32_t rowTop = cached->GetRowTop();
    for (int32_t i = 0; i < 300; ++i) {
        ASSERT_EQ(Run(text, font, kDraw).answers, (std::vector<int32_t>{0, k7, 0})) << i;
    }
    EXPECT_EQ(cached->GetCursorX(), cursor) << "no cell taken for it, however often it comes";
    EXPECT_EQ(cached->GetRowTop(), rowTop);
    EXPECT_EQ(cached->GetGlyphs().GetCount(), 2u);
    // It still advances: 'A' 10, NUL 4, 'B' 11.
    float left = 0, top = 0, right = 0, bottom = 0;
    renderer->GetStringBounds(left, top, right, bottom);
    EXPECT_EQ(right, 25.0f);
}

TEST_F(GlyphRendererTest, WithoutACurrentFontGlyphsAreIgnored)
{
    LGlyphProcessor::SGlyphRecord record;
    record.character = 'A';
    record.box = {1, 2, 3, 4};
    EXPECT_EQ(renderer->LookupGlyph(&record), 0) << "before any string";
    EXPECT_EQ(record.box.right, 3);
    renderer->ProcessGlyph(&record);

    // A string without a font, and lookups after EndString.
    EXPECT_EQ(source.Run(*renderer, Text(U"AB"), nullptr, kDraw).answers,
              (std::vector<int32_t>{0, 0}));
    Run(U"A", Font(12), kDraw);
    EXPECT_EQ(renderer->LookupGlyph(&record), 0);
    EXPECT_EQ(record.box.right, 3) << "the record is left alone";
    EXPECT_TRUE(renderer->GetCurrentFont().IsNull());
    EXPECT_EQ(renderer->LookupGlyph(nullptr), 0);
    renderer->ProcessGlyph(nullptr);
}

TEST_F(GlyphRendererTest, MeasuredGlyphsUploadAtTheNextDrawingString)
{
    const ConstRCPtr<LFont> font = Font(13);
    Run(U"AB", font, kDraw);
    const Pass measured = Run(U"CD", font, kMeasure);
    ASSERT_EQ(measured.supplied, 2);
    renderer->BeginString(font, kMeasure);
    const RCPtr<CachedFont> cached = renderer->GetCurrentFont();
    renderer->EndString();
    ASSERT_FALSE(cached.IsNull());
    EXPECT_GT(cached->GetDirtyRect().width, 0.0f) << "measuring does not upload";

    renderer->BeginString(font, LGlyphProcessor::kDrawGlyphs | LGlyphProcessor::kUploadAtlas);
    EXPECT_EQ(cached->GetDirtyRect().width, 0.0f);
    const std::vector<unsigned char> texels = TextureAlpha(*cached);
    renderer->EndString();
    // The whole atlas went up, the measured glyphs with it.
    const int32_t atlasHeight = cached->GetAtlas()->GetHeight();
    ASSERT_EQ(texels.size(), static_cast<size_t>(512) * atlasHeight);
    for (int32_t y = 0; y < atlasHeight; ++y) {
        for (int32_t x = 0; x < 512; ++x) {
            ASSERT_EQ(texels[static_cast<size_t>(y) * 512 + x],
                      *cached->GetAtlas()->GetPixelAddress(x, y))
                << x << ", " << y;
        }
    }
}

TEST_F(GlyphRendererTest, SixteenFontsStayCachedTheSeventeenthPushesOneOut)
{
    std::vector<ConstRCPtr<LFont>> fonts;
    for (int32_t i = 0; i < 17; ++i) {
        fonts.push_back(Orv::GetFont(u"Scripted Cache Face", 10.0f + static_cast<float>(i), 0));
    }
    std::vector<GLuint> names;
    for (int32_t i = 0; i < 16; ++i) {
        Run(U"A", fonts[i], kDraw);
        renderer->BeginString(fonts[i], 0);  // already the most recent: the order stays
        names.push_back(renderer->GetCurrentFont()->GetName());
        renderer->EndString();
        ASSERT_TRUE(glIsTexture(names.back())) << "font " << i;
    }
    for (int32_t i = 15; i >= 0; --i) {
        EXPECT_EQ(Run(U"A", fonts[i], kMeasure).supplied, 0) << "font " << i;
    }
    EXPECT_EQ(renderer->GetFontCache().GetIndexedCount(), 16);
    // Font 15 is now the least recently used.
    Run(U"A", fonts[16], kMeasure);
    EXPECT_FALSE(glIsTexture(names[15])) << "the font pushed out takes its texture along";
    EXPECT_TRUE(glIsTexture(names[14]));
    EXPECT_EQ(Run(U"A", fonts[0], kMeasure).supplied, 0);
    EXPECT_EQ(Run(U"A", fonts[16], kMeasure).supplied, 0);
    EXPECT_EQ(Run(U"A", fonts[15], kMeasure).supplied, 1);
}

// Text measured between frames, with no context current, pushes a font out: its texture cannot
// be deleted then, and must be by the next string measured or drawn in a context.
TEST_F(GlyphRendererTest, AFontPushedOutBetweenFramesLetsItsTextureGoInTheNextFrame)
{
    std::vector<ConstRCPtr<LFont>> fonts;
    for (int32_t i = 0; i < 17; ++i) {
        fonts.push_back(Orv::GetFont(u"Scripted Between Face", 10.0f + static_cast<float>(i), 0));
    }
    std::vector<GLuint> names;
    for (int32_t i = 0; i < 16; ++i) {
        Run(U"A", fonts[i], kDraw);
        renderer->BeginString(fonts[i], 0);
        names.push_back(renderer->GetCurrentFont()->GetName());
        renderer->EndString();
    }
    ASSERT_TRUE(glIsTexture(names[0]));
    const EGLDisplay display = eglGetCurrentDisplay();
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    ASSERT_EQ(glGetString(GL_VERSION), nullptr) << "no context is current";
    EXPECT_EQ(Run(U"A", fonts[16], kMeasure).supplied, 1);
    ASSERT_TRUE(gl.MakeCurrent());
    EXPECT_EQ(Run(U"A", fonts[16], kDraw).supplied, 0);
    EXPECT_FALSE(glIsTexture(names[0])) << "font 0 was pushed out";
    EXPECT_TRUE(glIsTexture(names[1]));
}

// A font first measured between frames asks the context's largest texture when its first string
// in a context begins, before any glyph of that string is looked up.
TEST_F(GlyphRendererTest, AFontMeasuredBetweenFramesTakesTheLargestTextureWhenItsStringBegins)
{
    const GlyphTest::LargestTextureScope narrowed(2048);
    const ConstRCPtr<LFont> font = Orv::GetFont(u"Scripted Limit Face", 11.0f, 0);
    const EGLDisplay display = eglGetCurrentDisplay();
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    EXPECT_EQ(Run(U"A", font, kMeasure).supplied, 1);
    renderer->BeginString(font, kMeasure);
    EXPECT_EQ(renderer->GetCurrentFont()->GetAtlasHeightLimit(), 16384) << "nobody to ask";
    renderer->EndString();
    ASSERT_TRUE(gl.MakeCurrent());
    renderer->BeginString(font, kMeasure);
    EXPECT_EQ(renderer->GetCurrentFont()->GetAtlasHeightLimit(), 2048);
    renderer->EndString();
    EXPECT_EQ(Run(U"A", font, kDraw).supplied, 0) << "the glyph stays cached";
}

TEST_F(GlyphRendererTest, CachedFontsDeleteTheirTexturesWithTheRenderer)
{
    Run(U"AB", Font(12), kDraw);
    renderer->BeginString(Font(12), kMeasure);
    const GLuint name = renderer->GetCurrentFont()->GetName();
    renderer->EndString();
    ASSERT_TRUE(glIsTexture(name));
    renderer = nullptr;
    EXPECT_FALSE(glIsTexture(name));
}

// Glyphs drawn in a colour on black with blending: each pixel of a glyph's box shows the colour
// scaled by its coverage, and nothing shows outside the boxes.
TEST_F(GlyphRendererTest, DrawnGlyphsReadBackFromTheFrame)
{
    constexpr int32_t kOriginX = 6;
    constexpr int32_t kOriginY = 5;
    const std::u32string text = U"AgB e";
    const ConstRCPtr<LFont> font = Font(12);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The colour's alpha is what the coverage scales: red full, green half, blue a quarter.
    glColor4f(1.0f, 0.5f, 0.25f, 1.0f);
    glTranslatef(kOriginX, kOriginY, 0);

    // What the frame must show: each glyph's box at its pen, the baseline 16 below the origin.
    std::vector<uint32_t> expected(static_cast<size_t>(kWidth) * kHeight, 0xFF000000u);
    int32_t pen = 0;
    for (const char32_t c : text) {
        const ScriptedGlyph& glyph = source.Get(static_cast<int32_t>(c));
        for (int32_t y = 0; y < glyph.height; ++y) {
            for (int32_t x = 0; x < glyph.width; ++x) {
                const uint32_t v = GlyphTest::Coverage(glyph, x, y);
                const int32_t fx = kOriginX + pen + glyph.left + x;
                const int32_t fy = kOriginY + glyph.top - kAscent + y;
                expected[static_cast<size_t>(fy) * kWidth + fx] =
                    0xFF000000u | v << 16 | (v * 128 / 255) << 8 | (v * 64 / 255);
            }
        }
        pen += glyph.advance;
    }

    for (const char* passName : {"first pass, from fresh uploads", "second pass, from the cache"}) {
        gl.Clear(0xFF000000u);
        Run(text, font, kDraw);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << passName << ": texturing ends with the string";
        const std::vector<uint32_t> frame = gl.ReadFrame();
        const std::string png =
            GLTest::KeepPng(std::string("glyphs-") + (passName[0] == 'f' ? "first" : "second"),
                            kWidth, kHeight, frame);
        int32_t wrong = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t got = frame[static_cast<size_t>(y) * kWidth + x];
                const uint32_t want = expected[static_cast<size_t>(y) * kWidth + x];
                for (int32_t shift : {0, 8, 16}) {
                    const int32_t delta = static_cast<int32_t>((got >> shift) & 0xFF) -
                                          static_cast<int32_t>((want >> shift) & 0xFF);
                    if ((delta > 1 || delta < -1) && wrong++ < 5) {
                        ADD_FAILURE() << passName << ": pixel " << x << ", " << y << " is "
                                      << std::hex << got << ", not " << want << " (" << png << ")";
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0) << passName;
    }
}

// Texturing is switched on once for a drawing string, not per glyph, and never left on: the
// renderer's next solid fill must not sample the atlas.
TEST_F(GlyphRendererTest, TexturingIsOnOnlyWhileAStringDraws)
{
    const ConstRCPtr<LFont> font = Font(12);
    renderer->BeginString(font, kDraw);
    LGlyphProcessor::SGlyphRecord record;
    record.character = 'A';
    ASSERT_EQ(renderer->LookupGlyph(&record), k7);
    const ScriptedGlyph& a = source.Get('A');
    record.box = {a.left, a.top, a.left + a.width, a.top + a.height};
    record.advanceX = a.advance * 64;
    record.bitmap = GlyphTest::MakeBitmap(a);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "nothing drawn yet";
    renderer->ProcessGlyph(&record);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    renderer->EndString();
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    // A string begun over one that never ended, and a glyph renderer let go mid-string.
    Run(U"AB", font, kMeasure);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "measuring draws nothing";
    renderer->BeginString(font, kDraw);
    renderer->LookupGlyph(&record);
    renderer->ProcessGlyph(&record);
    renderer->BeginString(font, kMeasure);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    renderer->BeginString(font, kDraw);
    renderer->LookupGlyph(&record);
    renderer->ProcessGlyph(&record);
    renderer = nullptr;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// A measurement renderer whose metrics walk a string through the same glyph renderer, as one that
// measured text to find a font's metrics would.
class MeasuringThroughGlyphs : public RendererTest::FixedWidthMeasurer
{
public:
    ScriptedGlyphSource* source = nullptr;
    LGLGlyphRenderer* glyphs = nullptr;

    Orv::ORVRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, int& lineHeight, int& ascent,
                                  int& descent) override
    {
        source->Run(*glyphs, Text(U"ag"), font, kMeasure);
        return FixedWidthMeasurer::GetFontMetrics(font, lineHeight, ascent, descent);
    }
};

TEST_F(GlyphRendererTest, FirstMetricsMeasuredThroughTheSameRendererLeaveTheStringWhole)
{
    RCPtr<MeasuringThroughGlyphs> nested(new MeasuringThroughGlyphs);
    nested->source = &source;
    nested->glyphs = renderer.Get();
    RendererTest::MeasurerScope scope(nested);
    // A font no test has measured yet: its first drawing string asks for its metrics.
    const ConstRCPtr<LFont> font = Orv::GetFont(u"Scripted Unmeasured Face", 12.0f, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    const Pass pass = Run(U"AB", font, kDraw);
    EXPECT_EQ(nested->metricsCalls, 1);
    EXPECT_EQ(pass.answers, (std::vector<int32_t>{k7, k7}));
    float left = 0, top = 0, right = 0, bottom = 0;
    renderer->GetStringBounds(left, top, right, bottom);
    EXPECT_EQ(right, 21.0f) << "the bounds are the drawn string's, not the nested one's";
    const std::vector<uint32_t> frame = gl.ReadFrame();
    EXPECT_NE(std::count_if(frame.begin(), frame.end(),
                            [](uint32_t pixel) { return (pixel & 0xFFFFFF) != 0; }),
              0)
        << "the glyphs were drawn";
}

}  // namespace
