/*
 * Tests text in the GDI+ layer: finding font families, reading their design metrics, measuring
 * strings and character ranges, drawing text, and wrapping message-box text, all checked against
 * the Liberation font files' own tables. The fixture starts GDI+, opens a white 64×48 ARGB bitmap
 * with its graphics, an Arial family and a black brush, and releases them in reverse order after
 * each test. Fonts made through Font() are collected so TearDown can delete them. Expected widths
 * are computed from the font file's advances scaled to pixels, plus a padding of a sixth of the em
 * on each side. A subclass adds a larger sheet of small text and saves it as PNG files for people
 * to look at.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FontFileTables.h"
#include "MessageBoxText.h"
#include "gdiplus.h"

namespace {

using namespace Gdiplus;
using GdiplusTest::FontFileTables;

// Colours are 0xAARRGGBB; both are fully opaque, so the alpha channel never changes what InkOf
// sees.
constexpr ARGB kWhite = 0xFFFFFFFFu;
constexpr ARGB kBlack = 0xFF000000u;

// Reads a family's name into a fixed, zeroed buffer of 32 UTF-16 units and returns it as a string,
// so the result is the text up to the first terminator.
std::u16string FamilyName(GpFontFamily* family)
{
    WCHAR name[32] = {};
    EXPECT_EQ(GdipGetFamilyName(family, name, 0), Ok);
    return name;
}

class GdiplusTextTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    // GdiplusStartup must succeed before any other call; the tests rely on every object here
    // existing, hence ASSERT rather than EXPECT.
    void SetUp() override
    {
        GdiplusStartupInput input;
        ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
        ASSERT_EQ(
            GdipCreateBitmapFromScan0(kWidth, kHeight, 0, PixelFormat32bppARGB, nullptr, &bitmap),
            Ok);
        ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), Ok);
        ASSERT_EQ(GdipGraphicsClear(graphics, kWhite), Ok);
        ASSERT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &arial), Ok);
        ASSERT_EQ(GdipCreateSolidFill(kBlack, &black), Ok);
    }
    // Releases in the reverse order of SetUp: fonts and brush first, then family, graphics before
    // the bitmap it draws on, and shutdown last.
    void TearDown() override
    {
        for (GpFont* font : fonts) {
            EXPECT_EQ(GdipDeleteFont(font), Ok);
        }
        EXPECT_EQ(GdipDeleteBrush(black), Ok);
        EXPECT_EQ(GdipDeleteFontFamily(arial), Ok);
        EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
        EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
        GdiplusShutdown(token);
    }

    // Every font is pushed into fonts so TearDown deletes it; callers must not delete what this
    // returns.
    GpFont* Font(REAL size, INT style = FontStyleRegular, Unit unit = UnitPixel)
    {
        GpFont* font = nullptr;
        EXPECT_EQ(GdipCreateFont(arial, size, style, unit, &font), Ok);
        fonts.push_back(font);
        return font;
    }

    // A layout of zero width and height leaves the text unbounded, so nothing wraps and every
    // character must fit; the fitted count is checked against the full length. For example, "ab\n"
    // gives fitted 3.
    GpRectF Measure(const std::u16string& text, GpFont* font, INT flags = 0)
    {
        GpStringFormat* format = nullptr;
        EXPECT_EQ(GdipCreateStringFormat(flags, 0, &format), Ok);
        const GpRectF layout{0, 0, 0, 0};
        GpRectF box{};
        INT fitted = -1, lines = -1;
        EXPECT_EQ(GdipMeasureString(graphics, text.c_str(), static_cast<INT>(text.size()), font,
                                    &layout, format, &box, &fitted, &lines),
                  Ok);
        EXPECT_EQ(fitted, static_cast<INT>(text.size()));
        EXPECT_EQ(GdipDeleteStringFormat(format), Ok);
        return box;
    }

    // Measures a single range with the layout's origin at (10, 20) and a size large enough that
    // nothing wraps, so the expected X and Y can be computed from that origin. Returns the bounds
    // of the one resulting region, even when the measuring call is expected to fail.
    GpRectF RangeBounds(const std::u16string& text, GpFont* font, CharacterRange range, INT flags,
                        GpStatus expected = Ok)
    {
        GpStringFormat* format = nullptr;
        EXPECT_EQ(GdipCreateStringFormat(flags, 0, &format), Ok);
        EXPECT_EQ(GdipSetStringFormatMeasurableCharacterRanges(format, 1, &range), Ok);
        GpRegion* region = nullptr;
        EXPECT_EQ(GdipCreateRegion(&region), Ok);
        const GpRectF layout{10, 20, 9999, 9999};
        EXPECT_EQ(GdipMeasureCharacterRanges(graphics, text.c_str(), -1, font, layout, format, 1,
                                             &region),
                  expected);
        GpRectF bounds{};
        EXPECT_EQ(GdipGetRegionBounds(region, graphics, &bounds), Ok);
        EXPECT_EQ(GdipDeleteRegion(region), Ok);
        EXPECT_EQ(GdipDeleteStringFormat(format), Ok);
        return bounds;
    }

    // The box of pixels darker than mid grey; left > right when there is none.
    struct Ink
    {
        int left = kWidth, top = kHeight, right = -1, bottom = -1;
    };
    // Reads only the low byte (blue): for black text on white any channel tells ink from paper,
    // and 0x80 is the mid-grey threshold.
    Ink InkOf(GpBitmap* image) const
    {
        Ink ink;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                ARGB pixel = 0;
                EXPECT_EQ(GdipBitmapGetPixel(image, x, y, &pixel), Ok);
                if ((pixel & 0xFF) < 0x80) {
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                }
            }
        }
        return ink;
    }

    // A zero-sized layout rectangle and a null format draw with the defaults and no wrapping,
    // starting at (x, y).
    GpStatus Draw(const std::u16string& text, GpFont* font, REAL x, REAL y)
    {
        const GpRectF layout{x, y, 0, 0};
        return GdipDrawString(graphics, text.c_str(), -1, font, &layout, nullptr, black);
    }

    ULONG_PTR token = 0;
    GpBitmap* bitmap = nullptr;
    GpGraphics* graphics = nullptr;
    GpFontFamily* arial = nullptr;
    GpSolidFill* black = nullptr;
    std::vector<GpFont*> fonts;
    // The Regular font file's own tables, used as the source of expected metrics and advances.
    const FontFileTables regular{GdiplusTest::kLiberationSansRegular};
};

// One name lookup: the status it should return and, when it succeeds, the family name that should
// come back.
struct FamilyCase
{
    const char* what;
    const char16_t* name;
    GpStatus status;
    const char16_t* found;
};

TEST_F(GdiplusTextTest, FamiliesAreFoundByNameOrMetricAliasOnly)
{
    const FamilyCase cases[] = {
        {"metric alias", u"Arial", Ok, u"Liberation Sans"},
        {"alias in other case", u"aRIAL", Ok, u"Liberation Sans"},
        {"own name", u"Liberation Sans", Ok, u"Liberation Sans"},
        {"serif alias", u"Times New Roman", Ok, u"Liberation Serif"},
        {"unknown family", u"Quorvel No Such Face", FontFamilyNotFound, nullptr},
        {"empty name", u"", FontFamilyNotFound, nullptr},
        {"generic name is no family", u"sans-serif", FontFamilyNotFound, nullptr},
    };
    for (const FamilyCase& c : cases) {
        GpFontFamily* family = nullptr;
        EXPECT_EQ(GdipCreateFontFamilyFromName(c.name, nullptr, &family), c.status) << c.what;
        // A failed lookup must leave the output null, so there is nothing to delete.
        if (c.found != nullptr && family != nullptr) {
            EXPECT_EQ(FamilyName(family), c.found) << c.what;
            EXPECT_EQ(GdipDeleteFontFamily(family), Ok);
        } else {
            EXPECT_EQ(family, nullptr) << c.what;
        }
    }
    GpFontFamily* family = nullptr;
    // A null name and a null output pointer are both rejected before any lookup.
    EXPECT_EQ(GdipCreateFontFamilyFromName(nullptr, nullptr, &family), InvalidParameter);
    EXPECT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, nullptr), InvalidParameter);
}

// The generic sans-serif family should resolve to the same face as Arial's metric alias, and its
// em height should match the file's.
TEST_F(GdiplusTextTest, GenericSansSerifIsArialsMetricTwin)
{
    GpFontFamily* generic = nullptr;
    ASSERT_EQ(GdipGetGenericFontFamilySansSerif(&generic), Ok);
    EXPECT_EQ(FamilyName(generic), u"Liberation Sans");
    GpFontFamily* clone = nullptr;
    ASSERT_EQ(GdipCloneFontFamily(generic, &clone), Ok);
    EXPECT_EQ(GdipDeleteFontFamily(generic), Ok);
    // The clone outlives the family it was taken from.
    UINT16 em = 0;
    EXPECT_EQ(GdipGetEmHeight(clone, FontStyleRegular, &em), Ok);
    EXPECT_EQ(em, regular.UnitsPerEm());
    EXPECT_EQ(GdipDeleteFontFamily(clone), Ok);
}

TEST_F(GdiplusTextTest, DesignMetricsAreTheFontFilesOwn)
{
    const FontFileTables bold{GdiplusTest::kLiberationSansBold};
    for (INT style :
         {INT{FontStyleRegular}, INT{FontStyleBold}, FontStyleBold | FontStyleUnderline}) {
        // Underline does not change the face, so Bold|Underline is compared against the bold file
        // as well.
        const FontFileTables& file = (style & FontStyleBold) != 0 ? bold : regular;
        UINT16 em = 0, ascent = 0, descent = 0, spacing = 0;
        ASSERT_EQ(GdipGetEmHeight(arial, style, &em), Ok);
        ASSERT_EQ(GdipGetCellAscent(arial, style, &ascent), Ok);
        ASSERT_EQ(GdipGetCellDescent(arial, style, &descent), Ok);
        ASSERT_EQ(GdipGetLineSpacing(arial, style, &spacing), Ok);
        EXPECT_EQ(em, file.UnitsPerEm()) << style;
        EXPECT_EQ(ascent, file.WinAscent()) << style;
        EXPECT_EQ(descent, file.WinDescent()) << style;
        // The cell plus whatever line gap the horizontal header asks for beyond it.
        const int hheaCell = file.HheaAscender() - file.HheaDescender();
        // Leading is the part of the hhea line gap the Windows cell does not already cover. For
        // example, with a Windows cell 100 units taller than the hhea cell and a line gap of 67,
        // the leading is max(0, 67 − 100) = 0.
        const int leading =
            std::max(0, file.HheaLineGap() - (file.WinAscent() + file.WinDescent() - hheaCell));
        EXPECT_EQ(spacing, file.WinAscent() + file.WinDescent() + leading) << style;
    }
}

TEST_F(GdiplusTextTest, FontHeightFollowsUnitAndResolution)
{
    // The same line spacing in font units as in the previous test, worked out from the Regular
    // file.
    const double spacing =
        regular.WinAscent() + regular.WinDescent() +
        std::max(0, regular.HheaLineGap() - (regular.WinAscent() + regular.WinDescent() -
                                             (regular.HheaAscender() - regular.HheaDescender())));
    const double em = regular.UnitsPerEm();
    // Each case converts size and unit to pixels per em at the given dpi. For example: 12 pt at 96
    // dpi is 12 × 96 / 72 = 16 px; 300 document units (1/300 inch) at 72 dpi is 72 px; 25.4 mm at
    // 96 dpi is one inch, so 96 px; and UnitWorld ignores the dpi.
    struct Case
    {
        Unit unit;
        REAL size;
        REAL dpi;
        double pixels;  // the em in pixels
    } cases[] = {
        {UnitPixel, 12, 72, 12},     {UnitPixel, 12, 96, 12},  {UnitPoint, 12, 96, 16},
        {UnitPoint, 9, 72, 9},       {UnitInch, 0.5f, 96, 48}, {UnitMillimeter, 25.4f, 96, 96},
        {UnitDocument, 300, 72, 72}, {UnitWorld, 10, 120, 10},
    };
    for (const Case& c : cases) {
        GpFont* font = Font(c.size, FontStyleRegular, c.unit);
        REAL height = 0, size = 0;
        Unit unit = UnitWorld;
        ASSERT_EQ(GdipGetFontHeightGivenDPI(font, c.dpi, &height), Ok);
        // The height scales the spacing from font units to pixels. For 16 px per em it is spacing
        // × 16 / UnitsPerEm.
        EXPECT_NEAR(height, spacing * c.pixels / em, 1e-4) << c.unit << " " << c.dpi;
        EXPECT_EQ(GdipGetFontSize(font, &size), Ok);
        // The font keeps the size and unit it was created with, not values converted to pixels.
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(GdipGetFontUnit(font, &unit), Ok);
        EXPECT_EQ(unit, c.unit);
    }
    GpFont* font = nullptr;
    // Sizes of zero or below, UnitDisplay, a value that is not a Unit, and a null family are all
    // rejected.
    EXPECT_EQ(GdipCreateFont(arial, 0, 0, UnitPixel, &font), InvalidParameter);
    EXPECT_EQ(GdipCreateFont(arial, -3, 0, UnitPixel, &font), InvalidParameter);
    EXPECT_EQ(GdipCreateFont(arial, 10, 0, UnitDisplay, &font), InvalidParameter);
    EXPECT_EQ(GdipCreateFont(arial, 10, 0, 99, &font), InvalidParameter);
    EXPECT_EQ(GdipCreateFont(nullptr, 10, 0, UnitPixel, &font), InvalidParameter);
}

TEST_F(GdiplusTextTest, MeasureStringIsTheAdvancesPlusAPaddingOfASixthEmEachSide)
{
    GpFont* font = Font(12, FontStyleRegular, UnitPoint);  // 16 pixels
    // 12 pt at the bitmap's resolution is 16 px per em; scale turns font units into pixels.
    const double scale = 16.0 / regular.UnitsPerEm();
    REAL lineHeight = 0;
    ASSERT_EQ(GdipGetFontHeight(font, graphics, &lineHeight), Ok);
    struct Case
    {
        const char16_t* text;
        INT flags;
        const char16_t* widestLine;  // as measured
        int lines;
    } cases[] = {
        {u"Hello", 0, u"Hello", 1},
        {u"Hi  ", 0, u"Hi", 1},
        {u"Hi  ", StringFormatFlagsMeasureTrailingSpaces, u"Hi  ", 1},
        {u"ab\nWWW", 0, u"WWW", 2},
        {u"WWW\r\nab", 0, u"WWW", 2},
        {u"ab\n", 0, u"ab", 1},
        {u"a\n\nb", 0, u"a", 3},
    };
    for (const auto& c : cases) {
        const GpRectF box = Measure(c.text, font, c.flags);
        // Padding is 16/6 px on each side, so for example a run of 100 px of advances measures
        // 105.333 px.
        const double want = regular.Advances(c.widestLine) * scale + 2.0 * 16.0 / 6.0;
        // The failure message shows only the first two code units, narrowed to char.
        EXPECT_NEAR(box.Width, want, 1e-3) << std::string(c.text, c.text + 2);
        EXPECT_NEAR(box.Height, c.lines * lineHeight, 1e-3);
        EXPECT_EQ(box.X, 0);
        EXPECT_EQ(box.Y, 0);
    }
    // An empty string gets no padding and no line height.
    const GpRectF empty = Measure(u"", font);
    EXPECT_EQ(empty.Width, 0);
    EXPECT_EQ(empty.Height, 0);
}

TEST_F(GdiplusTextTest, CharacterRangesCoverTheirCharactersAdvances)
{
    GpFont* font = Font(20);
    // Font(20) is in pixels, so scale and padding use 20 directly, independent of dpi.
    const double scale = 20.0 / regular.UnitsPerEm();
    const double pad = 20.0 / 6.0;
    REAL lineHeight = 0;
    ASSERT_EQ(GdipGetFontHeightGivenDPI(font, 96, &lineHeight), Ok);

    GpRectF whole = RangeBounds(u"Hello", font, {0, 5}, StringFormatFlagsMeasureTrailingSpaces);
    // Only X carries the padding; the range starts at the layout's X plus 20/6 px, while Y sits
    // exactly on the layout's top.
    EXPECT_NEAR(whole.X, 10 + pad, 1e-3);
    EXPECT_NEAR(whole.Width, regular.Advances(u"Hello") * scale, 1e-3);
    EXPECT_NEAR(whole.Y, 20, 1e-4);
    EXPECT_NEAR(whole.Height, lineHeight, 1e-4);

    GpRectF middle = RangeBounds(u"Hello", font, {1, 2}, 0);
    EXPECT_NEAR(middle.X, 10 + pad + regular.Advance(u'H') * scale, 1e-3);
    EXPECT_NEAR(middle.Width, regular.Advances(u"el") * scale, 1e-3);

    // A negative length counts backwards from First, so {3, -2} covers characters 1 and 2, the
    // same as {1, 2}.
    GpRectF backwards = RangeBounds(u"Hello", font, {3, -2}, 0);
    EXPECT_NEAR(backwards.X, middle.X, 1e-4);
    EXPECT_NEAR(backwards.Width, middle.Width, 1e-4);

    // Trailing spaces count only when asked for.
    GpRectF spaced = RangeBounds(u"ab  ", font, {0, 4}, 0);
    EXPECT_NEAR(spaced.Width, regular.Advances(u"ab") * scale, 1e-3);
    spaced = RangeBounds(u"ab  ", font, {0, 4}, StringFormatFlagsMeasureTrailingSpaces);
    EXPECT_NEAR(spaced.Width, regular.Advances(u"ab  ") * scale, 1e-3);

    // A range over two lines is bounded by both.
    GpRectF twoLines = RangeBounds(u"ab\nWWW", font, {1, 4}, 0);
    EXPECT_NEAR(twoLines.Height, 2 * lineHeight, 1e-3);
    EXPECT_NEAR(twoLines.X, 10 + pad, 1e-3);

    // Ranges outside the string fail, leaving the region as it was (infinite).
    GpRectF outside = RangeBounds(u"Hello", font, {3, 3}, 0, InvalidParameter);
    // The width checked here is that of the region GdipCreateRegion made, untouched because the
    // call failed.
    EXPECT_EQ(outside.Width, 8388608.0f);
    outside = RangeBounds(u"Hello", font, {-1, 1}, 0, InvalidParameter);
    EXPECT_EQ(outside.Width, 8388608.0f);
}

// The region count passed to GdipMeasureCharacterRanges must equal the format's range count, and a
// format is required.
TEST_F(GdiplusTextTest, CharacterRangesNeedOneRegionPerRange)
{
    GpFont* font = Font(10);
    GpStringFormat* format = nullptr;
    ASSERT_EQ(GdipCreateStringFormat(0, 0, &format), Ok);
    const CharacterRange ranges[2] = {{0, 1}, {1, 1}};
    ASSERT_EQ(GdipSetStringFormatMeasurableCharacterRanges(format, 2, ranges), Ok);
    INT count = 0;
    EXPECT_EQ(GdipGetStringFormatMeasurableCharacterRangeCount(format, &count), Ok);
    EXPECT_EQ(count, 2);
    GpRegion* regions[2] = {};
    ASSERT_EQ(GdipCreateRegion(&regions[0]), Ok);
    ASSERT_EQ(GdipCreateRegion(&regions[1]), Ok);
    const GpRectF layout{0, 0, 0, 0};
    // The format holds two ranges but only one region is offered.
    EXPECT_EQ(GdipMeasureCharacterRanges(graphics, u"ab", -1, font, layout, format, 1, regions),
              InvalidParameter);
    EXPECT_EQ(GdipMeasureCharacterRanges(graphics, u"ab", -1, font, layout, nullptr, 2, regions),
              InvalidParameter);
    ASSERT_EQ(GdipMeasureCharacterRanges(graphics, u"ab", -1, font, layout, format, 2, regions),
              Ok);
    GpRectF a{}, b{};
    EXPECT_EQ(GdipGetRegionBounds(regions[0], graphics, &a), Ok);
    EXPECT_EQ(GdipGetRegionBounds(regions[1], graphics, &b), Ok);
    // Ranges {0,1} and {1,1} are adjacent, so the second region starts where the first ends.
    EXPECT_NEAR(b.X, a.X + a.Width, 1e-4);
    EXPECT_GT(a.Width, 0);
    // More ranges than a format holds overflow.
    std::vector<CharacterRange> many(33, CharacterRange{0, 1});
    // 33 ranges exceed what a format holds, and the call reports ValueOverflow.
    EXPECT_EQ(GdipSetStringFormatMeasurableCharacterRanges(format, 33, many.data()), ValueOverflow);
    // An empty range gives an empty region.
    const CharacterRange none{1, 0};
    ASSERT_EQ(GdipSetStringFormatMeasurableCharacterRanges(format, 1, &none), Ok);
    // Measured with a count of 1, only regions[0] receives the empty range's result.
    ASSERT_EQ(GdipMeasureCharacterRanges(graphics, u"ab", -1, font, layout, format, 1, regions),
              Ok);
    BOOL isEmpty = FALSE;
    EXPECT_EQ(GdipIsEmptyRegion(regions[0], graphics, &isEmpty), Ok);
    EXPECT_TRUE(isEmpty);
    EXPECT_EQ(GdipDeleteRegion(regions[0]), Ok);
    EXPECT_EQ(GdipDeleteRegion(regions[1]), Ok);
    EXPECT_EQ(GdipDeleteStringFormat(format), Ok);
}

TEST_F(GdiplusTextTest, DrawStringPutsTheCellTopLeftAtThePointAfterThePadding)
{
    // At 24 px the padding is 4 px, so the left ink edge is expected at 5 + 4 + the glyph's left
    // bearing in pixels.
    GpFont* font = Font(24);
    const double scale = 24.0 / regular.UnitsPerEm();
    ASSERT_EQ(Draw(u"H", font, 5, 4), Ok);
    // The glyph's own outline box, from the font file.
    FT_Face face = regular.Face();
    ASSERT_EQ(FT_Load_Char(face, u'H', FT_LOAD_NO_SCALE), 0);
    // The glyph metrics are loaded unscaled (font units), so they take the same scale as the
    // advances.
    const double left = 5 + 24.0 / 6.0 + face->glyph->metrics.horiBearingX * scale;
    const double right = left + face->glyph->metrics.width * scale;
    // The cell's top is at the layout's Y, and the baseline sits the Windows ascent below it.
    const double baseline = 4 + regular.WinAscent() * scale;
    const double top = baseline - face->glyph->metrics.horiBearingY * scale;
    const Ink ink = InkOf(bitmap);
    EXPECT_NEAR(ink.left, left, 1.0);
    // right and bottom are inclusive pixel indices, so +1 turns them into edges; a tolerance of
    // one pixel allows for anti-aliasing.
    EXPECT_NEAR(ink.right + 1, right, 1.0);
    EXPECT_NEAR(ink.top, top, 1.0);
    EXPECT_NEAR(ink.bottom + 1, baseline, 1.0);
}

TEST_F(GdiplusTextTest, DrawStringFollowsTheWorldTransformAndClip)
{
    GpFont* font = Font(16);
    ASSERT_EQ(Draw(u"Ab", font, 2, 2), Ok);
    const Ink plain = InkOf(bitmap);
    ASSERT_LT(plain.left, plain.right);

    ASSERT_EQ(GdipGraphicsClear(graphics, kWhite), Ok);
    // With the transform appended, the same draw call should move its ink by exactly (7, 5)
    // pixels, with no change of shape.
    ASSERT_EQ(GdipTranslateWorldTransform(graphics, 7, 5, MatrixOrderAppend), Ok);
    ASSERT_EQ(Draw(u"Ab", font, 2, 2), Ok);
    const Ink moved = InkOf(bitmap);
    EXPECT_EQ(moved.left, plain.left + 7);
    EXPECT_EQ(moved.top, plain.top + 5);
    EXPECT_EQ(moved.right, plain.right + 7);
    EXPECT_EQ(moved.bottom, plain.bottom + 5);

    ASSERT_EQ(GdipResetWorldTransform(graphics), Ok);
    ASSERT_EQ(GdipGraphicsClear(graphics, kWhite), Ok);
    // A 1×1 clip at the origin lies above and left of any text drawn at (2, 2) plus padding, so no
    // pixel may change.
    ASSERT_EQ(GdipSetClipRectI(graphics, 0, 0, 1, 1, CombineModeReplace), Ok);
    ASSERT_EQ(Draw(u"Ab", font, 2, 2), Ok);
    EXPECT_GT(InkOf(bitmap).left, InkOf(bitmap).right) << "text drawn outside the clip";
}

TEST_F(GdiplusTextTest, UnderlineAndLinesAddInkWhereExpected)
{
    GpFont* plain = Font(16);
    GpFont* underlined = Font(16, FontStyleUnderline);
    ASSERT_EQ(Draw(u"ab\ncd", plain, 0, 0), Ok);
    const Ink twoLines = InkOf(bitmap);
    REAL lineHeight = 0;
    ASSERT_EQ(GdipGetFontHeightGivenDPI(plain, 96, &lineHeight), Ok);
    // The second line's ink lies a line below the first's.
    EXPECT_GT(twoLines.bottom, lineHeight);

    ASSERT_EQ(GdipGraphicsClear(graphics, kWhite), Ok);
    ASSERT_EQ(Draw(u"o", plain, 0, 0), Ok);
    const Ink o = InkOf(bitmap);
    ASSERT_EQ(GdipGraphicsClear(graphics, kWhite), Ok);
    ASSERT_EQ(Draw(u"o", underlined, 0, 0), Ok);
    const Ink underlinedO = InkOf(bitmap);
    // The underline of "o" lies below the glyph's own lowest ink.
    EXPECT_GT(underlinedO.bottom, o.bottom);
}

TEST_F(GdiplusTextTest, BadArgumentsFailWithoutDrawing)
{
    GpFont* font = Font(16);
    const GpRectF layout{0, 0, 0, 0};
    GpRectF box{};
    // Only -1 means a terminated string; other negative lengths are rejected.
    EXPECT_EQ(GdipDrawString(graphics, u"a", -2, font, &layout, nullptr, black), InvalidParameter);
    EXPECT_EQ(GdipDrawString(graphics, u"a", -1, font, &layout, nullptr, nullptr),
              InvalidParameter);
    EXPECT_EQ(GdipDrawString(graphics, nullptr, -1, font, &layout, nullptr, black),
              InvalidParameter);
    EXPECT_EQ(GdipDrawString(graphics, u"a", -1, nullptr, &layout, nullptr, black),
              InvalidParameter);
    EXPECT_EQ(GdipMeasureString(graphics, u"a", -1, font, nullptr, nullptr, &box, nullptr, nullptr),
              InvalidParameter);
    // An empty string succeeds and leaves the bitmap blank.
    EXPECT_EQ(GdipDrawString(graphics, u"", -1, font, &layout, nullptr, black), Ok);
    const Ink ink = InkOf(bitmap);
    EXPECT_GT(ink.left, ink.right);
    // A lone surrogate measures like any unmapped character, without reading past the string.
    const char16_t lone[] = {0xD800};
    // Length 1 is passed explicitly because the array has no terminator.
    EXPECT_EQ(GdipMeasureString(graphics, lone, 1, font, &layout, nullptr, &box, nullptr, nullptr),
              Ok);
    EXPECT_GT(box.Width, 0);
}

// A sheet of small text, as the panel's 8-10 pt labels draw, kept as a PNG for people to look at.
class GdiplusSmallTextTest : public GdiplusTextTest
{
protected:
    // Eight 18-pixel cells (144 px) plus rows of labels fit within 220×80.
    static constexpr int kSheetWidth = 220;
    static constexpr int kSheetHeight = 80;

    // Runs the base SetUp first so GDI+ is started before the sheet bitmap is made; TearDown frees
    // the sheet before the base shuts GDI+ down.
    void SetUp() override
    {
        GdiplusTextTest::SetUp();
        ASSERT_EQ(GdipCreateBitmapFromScan0(kSheetWidth, kSheetHeight, 0, PixelFormat32bppARGB,
                                            nullptr, &sheet),
                  Ok);
        ASSERT_EQ(GdipGetImageGraphicsContext(sheet, &sheetGraphics), Ok);
        ASSERT_EQ(GdipGraphicsClear(sheetGraphics, kWhite), Ok);
    }
    void TearDown() override
    {
        EXPECT_EQ(GdipDeleteGraphics(sheetGraphics), Ok);
        EXPECT_EQ(GdipDisposeImage(sheet), Ok);
        GdiplusTextTest::TearDown();
    }

    void DrawOnSheet(const std::u16string& text, GpFont* font, REAL x, REAL y)
    {
        const GpRectF layout{x, y, 0, 0};
        ASSERT_EQ(GdipDrawString(sheetGraphics, text.c_str(), -1, font, &layout, nullptr, black),
                  Ok);
    }
    // Paper is 0xFF, full ink 0 (black text on white: any channel).
    int Paper(int x, int y) const
    {
        ARGB pixel = 0;
        EXPECT_EQ(GdipBitmapGetPixel(sheet, x, y, &pixel), Ok);
        return static_cast<int>(pixel & 0xFF);
    }
    // The box of pixels darker than mid grey within columns [left, right).
    Ink InkIn(int left, int right) const
    {
        Ink ink{kSheetWidth, kSheetHeight, -1, -1};
        for (int y = 0; y < kSheetHeight; ++y) {
            for (int x = left; x < right; ++x) {
                if (Paper(x, y) < 0x80) {
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                }
            }
        }
        return ink;
    }
    // The sheet as it is, and four times larger without smoothing, beside the test binary.
    void KeepSheet() const
    {
        // Locked as 32bpp ARGB, each pixel is a native-endian 32-bit value, the same layout as a
        // cairo ARGB32 surface, so rows copy byte for byte.
        GpRect whole{0, 0, kSheetWidth, kSheetHeight};
        BitmapData data{};
        ASSERT_EQ(GdipBitmapLockBits(sheet, &whole, ImageLockModeRead, PixelFormat32bppARGB, &data),
                  Ok);
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSheetWidth, kSheetHeight);
        auto* out = cairo_image_surface_get_data(surface);
        // The two strides may differ, so each row is copied at its own offset.
        const int outStride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < kSheetHeight; ++y) {
            // Opaque pixels only: straight and premultiplied alpha agree.
            std::copy_n(static_cast<const uint8_t*>(data.Scan0) + y * data.Stride, kSheetWidth * 4,
                        out + y * outStride);
        }
        // Cairo must be told its pixel data changed behind its back before it reads the surface.
        cairo_surface_mark_dirty(surface);
        // The bitmap is unlocked once the copy is done; cairo works on its own copy from here.
        EXPECT_EQ(GdipBitmapUnlockBits(sheet, &data), Ok);
        // The output paths come from the build as ORV_TEXT_SAMPLE_FILE and
        // ORV_TEXT_SAMPLE_FILE_X4.
        EXPECT_EQ(cairo_surface_write_to_png(surface, ORV_TEXT_SAMPLE_FILE), CAIRO_STATUS_SUCCESS);
        cairo_surface_t* large =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSheetWidth * 4, kSheetHeight * 4);
        cairo_t* cr = cairo_create(large);
        cairo_scale(cr, 4, 4);
        cairo_set_source_surface(cr, surface, 0, 0);
        // Nearest-neighbour filtering keeps each sheet pixel a sharp 4×4 block, so how the text
        // was anti-aliased stays visible.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_destroy(cr);
        EXPECT_EQ(cairo_surface_write_to_png(large, ORV_TEXT_SAMPLE_FILE_X4), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(large);
        cairo_surface_destroy(surface);
    }

    GpBitmap* sheet = nullptr;
    GpGraphics* sheetGraphics = nullptr;
};

TEST_F(GdiplusSmallTextTest, HorizontalBarsAreOneDarkRowAndGlyphsKeepTheirPenPositions)
{
    struct Case
    {
        const char* what;
        char16_t letter;
        REAL points;
        REAL y;         // of the layout box; the baseline lies a fraction of a pixel below
        double across;  // where the column crosses the bar, as a part of the glyph's ink width
    } cases[] = {
        {"H's crossbar, 9 pt", u'H', 9, 2, 0.5},
        {"L's foot, 9 pt", u'L', 9, 2, 0.75},
        {"H's crossbar, 9 pt, a third of a pixel lower", u'H', 9, 2.33f, 0.5},
        {"L's foot, 9 pt, half a pixel lower", u'L', 9, 2.5f, 0.75},
        {"H's crossbar, 8 pt", u'H', 8, 2, 0.5},
        {"L's foot, 8 pt", u'L', 8, 2, 0.75},
        {"H's crossbar, 10 pt", u'H', 10, 2, 0.5},
        {"L's foot, 10 pt", u'L', 10, 2, 0.75},
    };
    // Each case draws in its own 18-pixel column, so case i starts at x = 18 × i.
    constexpr int kCell = 18;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int cell = static_cast<int>(i) * kCell;
        DrawOnSheet(std::u16string(1, c.letter), Font(c.points, FontStyleRegular, UnitPoint),
                    static_cast<REAL>(cell), c.y);
        const Ink ink = InkIn(cell, cell + kCell);
        ASSERT_LT(ink.left, ink.right) << c.what;
        // Picks the column at a given fraction of the ink width: 0.5 crosses the crossbar of H
        // between its stems, and 0.75 crosses only the foot of L, right of its stem.
        const int x = ink.left + static_cast<int>(std::lround((ink.right - ink.left) * c.across));
        int touched = 0;
        int dark = 0;
        for (int y = ink.top; y <= ink.bottom; ++y) {
            // Any row lighter than paper counts as touched, and only rows at or below 0x40 count
            // as dark; exactly one of each means the bar is one crisp row rather than smeared
            // across two.
            touched += Paper(x, y) < 0xF0 ? 1 : 0;
            dark += Paper(x, y) <= 0x40 ? 1 : 0;
        }
        EXPECT_EQ(touched, 1) << c.what << ": the bar spreads over more than one row";
        EXPECT_EQ(dark, 1) << c.what << ": the bar is not dark";
    }

    // Each "H" of a row starts where the font's unhinted advances put it: a hinted advance
    // (9 pixels instead of 8.67 at 9 pt) would leave the sixth almost two pixels off.
    GpFont* font = Font(9, FontStyleRegular, UnitPoint);
    // 9 pt is 12 px per em at 96 dpi, so padding is 12/6 = 2 px and scale is 12 / UnitsPerEm.
    const double scale = 12.0 / regular.UnitsPerEm();
    FT_Face face = regular.Face();
    ASSERT_EQ(FT_Load_Char(face, u'H', FT_LOAD_NO_SCALE), 0);
    const double bearing = face->glyph->metrics.horiBearingX * scale;
    const double advance = regular.Advance(u'H') * scale;
    constexpr REAL kRowTop = 20;
    DrawOnSheet(u"HHHHHH", font, 0, kRowTop);
    const Ink row = InkIn(0, kSheetWidth);
    ASSERT_GT(row.bottom, row.top + 4);
    // Below the crossbar: only the stems are inked there.
    const int probe = row.bottom - 2;
    std::vector<int> stemStarts;
    for (int x = 0; x < kSheetWidth; ++x) {
        if (Paper(x, probe) < 0x80 && (x == 0 || Paper(x - 1, probe) >= 0x80)) {
            stemStarts.push_back(x);
        }
    }
    ASSERT_EQ(stemStarts.size(), 12u);
    for (size_t i = 0; i < 6; ++i) {
        // Only the first stem of each H, at even indices, is checked: padding plus i advances plus
        // the left bearing.
        const double left = 12.0 / 6.0 + static_cast<double>(i) * advance + bearing;
        EXPECT_NEAR(stemStarts[2 * i], left, 1.0) << "H number " << i + 1;
    }

    // The panel's label sizes, for people to look at.
    REAL y = 36;
    for (const REAL points : {8.0f, 9.0f, 10.0f}) {
        DrawOnSheet(u"Sample Rate 44100 Hz", Font(points, FontStyleRegular, UnitPoint), 0, y);
        DrawOnSheet(u"Buffer", Font(points, FontStyleBold, UnitPoint), 160, y);
        y += 12;
    }
    // Saved last, after every draw, so the PNGs show the whole sheet.
    KeepSheet();
}

// A message box breaks its text between words to fit its width: every line fits, no word is cut
// or lost, the text's own breaks stay, and a word wider than the box keeps a line of its own.
TEST_F(GdiplusTextTest, MessageBoxTextIsBrokenBetweenWordsToFitTheBox)
{
    GpFont* font = Font(12);
    struct Case
    {
        std::u16string text;
        REAL width;
        // The minimum number of lines; the exact break points are left to the wrapper.
        size_t lines;  // at least
    };
    const std::u16string hint =
        u"ChoosePixelFormat failed.Updating your video card driver, with the latest one from "
        u"its maker, may solve this problem.";
    const Case cases[] = {
        {hint, 348, 2},
        {u"short", 348, 1},
        {u"first line\r\nsecond line that goes on and on past the edge of the box", 120, 4},
        {u"a Supercalifragilisticexpialidocious b", 40, 3},
        {u"", 100, 1},
    };
    // The wrapped text is split on '\n' into lines; an empty input still gives one, empty, line.
    for (const Case& c : cases) {
        const std::u16string wrapped = WrapMessageText(graphics, font, c.text, c.width);
        std::vector<std::u16string> lines(1);
        for (const char16_t unit : wrapped) {
            if (unit == u'\n') {
                lines.emplace_back();
            } else {
                lines.back() += unit;
            }
        }
        EXPECT_GE(lines.size(), c.lines) << std::string(c.text.begin(), c.text.end());
        for (const std::u16string& line : lines) {
            // Only lines with a space must fit: a single word wider than the box stands alone and
            // may overflow.
            if (line.find(u' ') != std::u16string::npos) {
                EXPECT_LE(Measure(line, font).Width, c.width)
                    << std::string(line.begin(), line.end());
            }
        }
        // The breaks replace spaces or the text's own CR LF, so the words come back in order.
        std::u16string rejoined = wrapped;
        std::u16string original = c.text;
        std::replace(rejoined.begin(), rejoined.end(), u'\n', u' ');
        // In the original, CR LF becomes one space and a lone LF becomes one space, matching the
        // wrapper's single '\n' per break, so the rejoined text must equal the original.
        std::erase(original, u'\r');
        std::replace(original.begin(), original.end(), u'\n', u' ');
        EXPECT_TRUE(rejoined == original) << std::string(wrapped.begin(), wrapped.end());
    }
}

// A plain TEST with no fixture, so GdiplusStartup has not run and each call must report
// GdiplusNotInitialized.
TEST(GdiplusTextStartup, CallsBeforeStartupFail)
{
    GpFontFamily* family = nullptr;
    EXPECT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), GdiplusNotInitialized);
    EXPECT_EQ(GdipGetGenericFontFamilySansSerif(&family), GdiplusNotInitialized);
    GpStringFormat* format = nullptr;
    EXPECT_EQ(GdipCreateStringFormat(0, 0, &format), GdiplusNotInitialized);
}

}  // namespace
