// A font's glyph atlas on a real context: where cells go, how the atlas grows, what is copied and
// uploaded, and the limits (wide and tall glyphs, the largest texture).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "GlyphFixture.h"
#include "LargestTexture.h"

namespace {

using GlyphTest::CachedFont;
using GlyphTest::GlyphFixture;
using GlyphTest::MakeBitmap;
using GlyphTest::ScriptedGlyph;
using Orv::LGlyphProcessor;
using Orv::RCPtr;

using CachedFontTest = GlyphFixture;

// Stores a glyph's bitmap as the glyph renderer does on a miss (no upload).
LGlyphProcessor::SCachedGlyph Store(CachedFont& font, const ScriptedGlyph& glyph)
{
    // Builds the cache entry from the scripted glyph; StoreGlyphBitmap fills in atlasX and atlasY
    // and may cut the box.
    LGlyphProcessor::SCachedGlyph cached;
    cached.character = glyph.character;
    // Right and bottom are exclusive edges: a 10-wide glyph at left 0 has right 10.
    cached.box = {glyph.left, glyph.top, glyph.left + glyph.width, glyph.top + glyph.height};
    font.StoreGlyphBitmap(MakeBitmap(glyph), cached, false);
    return cached;
}

// One starting font size, with the first row's height and the atlas height it must give.
struct SizeCase
{
    const char* name;
    float fontSize;
    int32_t rowHeight;
    int32_t atlasHeight;
};

TEST_F(CachedFontTest, FirstRowsFollowTheClampedFontSize)
{
    // The row height is the font size cut to an integer and clamped to 1..500. The atlas height is
    // the power of two at or above it, so 12 gives 16 and 500 gives 512.
    const SizeCase cases[] = {
        {"12 points: a row of 12 in 16", 12.0f, 12, 16},
        {"a fraction is cut", 12.9f, 12, 16},
        {"a power of two fits exactly", 16.0f, 16, 16},
        {"below 1 takes 1", 0.25f, 1, 1},
        {"negative takes 1", -40.0f, 1, 1},
        {"not a number takes 1", std::numeric_limits<float>::quiet_NaN(), 1, 1},
        {"past 500 takes 500", 5000.0f, 500, 512},
        {"infinity takes 500", std::numeric_limits<float>::infinity(), 500, 512},
    };
    for (const SizeCase& c : cases) {
        // A fresh font for each case, so no case depends on an earlier one.
        const RCPtr<CachedFont> font = CachedFont::Create(Font(c.fontSize));
        EXPECT_EQ(font->GetRowHeight(), c.rowHeight) << c.name;
        EXPECT_EQ(font->GetRowTop(), 0) << c.name;
        EXPECT_EQ(font->GetCursorX(), 0) << c.name;
        ASSERT_FALSE(font->GetAtlas().IsNull()) << c.name;
        EXPECT_EQ(font->GetAtlas()->GetWidth(), 512) << c.name;
        EXPECT_EQ(font->GetAtlas()->GetRowLength(), 512) << c.name;
        EXPECT_EQ(font->GetAtlas()->GetHeight(), c.atlasHeight) << c.name;
        // A new atlas is dirty over its whole height, so the first upload sends all of it.
        EXPECT_EQ(font->GetDirtyRect().height, static_cast<float>(c.atlasHeight)) << c.name;
    }
}

TEST_F(CachedFontTest, AtlasGrowsBySixteenThirtyTwoSixtyFour)
{
    const RCPtr<CachedFont> font = CachedFont::Create(Font(12));
    // The first upload makes a texture 16 rows tall and clears the dirty rect.
    font->UploadAtlas();
    EXPECT_EQ(font->GetTextureHeight(), 16.0f);
    EXPECT_EQ(font->GetDirtyRect().width, 0.0f) << "an upload leaves nothing dirty";

    // Cells of 12 x 12: rows of 42, each row 12 tall.
    const ScriptedGlyph cell{.character = 'a', .width = 10, .height = 10};
    std::vector<int32_t> heights;
    // Each 10 x 10 glyph takes a 12 x 12 cell with one empty pixel on each side. 42 cells make 504
    // columns, and a 43rd would reach 516, so 210 glyphs fill five rows with tops 0, 12, 24, 36
    // and 48.
    for (int32_t i = 0; i < 42 * 5; ++i) {
        Store(*font, cell);
        // A height is recorded only when it differs from the last one, so the vector lists each
        // growth once.
        if (heights.empty() || heights.back() != font->GetAtlas()->GetHeight()) {
            heights.push_back(font->GetAtlas()->GetHeight());
        }
    }
    EXPECT_EQ(heights, (std::vector<int32_t>{16, 32, 64}));
    // The fifth row starts at 4 * 12 = 48 and ends at 60, which takes the atlas to 64.
    EXPECT_EQ(font->GetRowTop(), 48);
    // Growing marks the whole atlas; the upload sizes the texture to it.
    EXPECT_EQ(font->GetDirtyRect().y, 0.0f);
    EXPECT_EQ(font->GetDirtyRect().height, 64.0f);
    font->UploadAtlas();
    EXPECT_EQ(font->GetTextureWidth(), 512.0f);
    EXPECT_EQ(font->GetTextureHeight(), 64.0f);
}

// Where the cursor stands before a 30 x 20 glyph arrives, and whether that glyph must open a row.
struct RowCase
{
    const char* name;
    int32_t cursor;  // where the 30 x 20 glyph arrives
    bool newRow;
};

TEST_F(CachedFontTest, GlyphReachingColumn512OpensARow)
{
    // The glyph's cell is 32 wide, and it stays in the row only while the cursor plus 32 is below
    // 512, so column 511 is never used: 479 + 32 = 511 stays, and 480 + 32 = 512 moves on.
    const RowCase cases[] = {
        {"478 + 32 stays", 478, false},
        {"479 + 32 ends at column 510 and stays", 479, false},
        {"480 + 32 reaches 512", 480, true},
        {"481 + 32 passes 512", 481, true},
    };
    for (const RowCase& c : cases) {
        const RCPtr<CachedFont> font = CachedFont::Create(Font(12));
        // A first glyph whose cell brings the cursor to the column asked for.
        Store(*font, ScriptedGlyph{.character = 'w', .width = c.cursor - 2, .height = 5});
        ASSERT_EQ(font->GetCursorX(), c.cursor) << c.name;
        const int32_t firstRowTop = font->GetRowTop();
        const int32_t firstRowHeight = font->GetRowHeight();
        const ScriptedGlyph glyph{.character = 'x', .width = 30, .height = 20};
        const LGlyphProcessor::SCachedGlyph stored = Store(*font, glyph);
        if (c.newRow) {
            EXPECT_EQ(stored.atlasX, 1) << c.name;
            // A new row starts right below the old one, and the bitmap sits one pixel inside its
            // cell at x = 1.
            EXPECT_EQ(stored.atlasY, firstRowTop + firstRowHeight + 1) << c.name;
            EXPECT_EQ(font->GetRowTop(), firstRowTop + firstRowHeight) << c.name;
        } else {
            EXPECT_EQ(stored.atlasX, c.cursor + 1) << c.name;
            EXPECT_EQ(stored.atlasY, firstRowTop + 1) << c.name;
        }
        // In both cases the glyph's bytes land in the atlas unchanged.
        EXPECT_EQ(AtlasBytes(*font, stored.atlasX, stored.atlasY, 30, 20),
                  GlyphBytes(glyph, 30, 20))
            << c.name;
    }
}

TEST_F(CachedFontTest, TallFirstGlyphOfARowSetsWhereTheNextRowStarts)
{
    const RCPtr<CachedFont> font = CachedFont::Create(Font(12));
    // Fills the constructor's 12-pixel row up to column 502.
    Store(*font, ScriptedGlyph{.character = 'f', .width = 500, .height = 3});
    ASSERT_EQ(font->GetRowTop(), 0);
    ASSERT_EQ(font->GetRowHeight(), 12);
    // The tall glyph opens the next row, a short one follows it there.
    const LGlyphProcessor::SCachedGlyph tall =
        Store(*font, ScriptedGlyph{.character = 'T', .width = 10, .height = 40});
    Store(*font, ScriptedGlyph{.character = 'i', .width = 10, .height = 8});
    // The tall glyph is the first of the row at top 12, so its bitmap starts at y = 13 and the row
    // becomes 40 + 2 = 42 tall. The short glyph after it changes nothing.
    EXPECT_EQ(tall.atlasY, 13);
    EXPECT_EQ(font->GetRowTop(), 12);
    EXPECT_EQ(font->GetRowHeight(), 42);
    const LGlyphProcessor::SCachedGlyph below =
        Store(*font, ScriptedGlyph{.character = 'W', .width = 490, .height = 8});
    // After 'T' and 'i' the cursor is at 24, and 24 + 492 = 516 passes 512, so 'W' opens a row at
    // 12 + 42.
    EXPECT_EQ(below.atlasX, 1);
    EXPECT_EQ(below.atlasY, 12 + 42 + 1) << "below the tall glyph, not the short one";
}

TEST_F(CachedFontTest, CellsNeverOverlapAndKeepAnEmptyBorder)
{
    const RCPtr<CachedFont> font = CachedFont::Create(Font(12));
    std::vector<std::pair<ScriptedGlyph, LGlyphProcessor::SCachedGlyph>> placed;
    for (int32_t i = 0; i < 90; ++i) {
        const ScriptedGlyph glyph{
            .character = 100 + i, .width = 3 + (i * 7) % 40, .height = 2 + (i * 5) % 30};
        placed.emplace_back(glyph, Store(*font, glyph));
    }
    for (const auto& [glyph, stored] : placed) {
        EXPECT_EQ(AtlasBytes(*font, stored.atlasX, stored.atlasY, glyph.width, glyph.height),
                  GlyphBytes(glyph, glyph.width, glyph.height))
            << "glyph " << glyph.character;
        // The column right of the bitmap and the row below it stay empty: nearest sampling at
        // the box's edge never picks up a neighbour.
        for (int32_t row = -1; row <= glyph.height; ++row) {
            EXPECT_EQ(AtlasBytes(*font, stored.atlasX + glyph.width, stored.atlasY + row, 1, 1),
                      std::vector<unsigned char>{0})
                << "glyph " << glyph.character << " row " << row;
        }
        // Checks the row under the bitmap from the border column on its left to the one on its
        // right, which is width + 2 bytes.
        EXPECT_EQ(
            AtlasBytes(*font, stored.atlasX - 1, stored.atlasY + glyph.height, glyph.width + 2, 1),
            std::vector<unsigned char>(static_cast<size_t>(glyph.width) + 2, 0))
            << "glyph " << glyph.character;
    }
}

// At x = 1, a bitmap of 510 columns ends at column 510, leaving column 511 as its border. A wider
// glyph is cut there, and a 509-wide one stays whole.
TEST_F(CachedFontTest, GlyphOf510OrMoreIsCutTo510Columns)
{
    const int32_t widths[] = {509, 510, 511, 600, 2000};
    for (const int32_t width : widths) {
        const RCPtr<CachedFont> font = CachedFont::Create(Font(12));
        const ScriptedGlyph glyph{.character = 'M', .width = width, .height = 6, .left = -3};
        const LGlyphProcessor::SCachedGlyph stored = Store(*font, glyph);
        const int32_t kept = std::min(width, 510);
        EXPECT_EQ(stored.atlasX, 1) << width;
        // Only the right edge moves: the box keeps its left edge and becomes as wide as what was
        // kept.
        EXPECT_EQ(stored.box.left, -3) << width;
        EXPECT_EQ(stored.box.right - stored.box.left, kept) << width << ": the box is cut too";
        EXPECT_EQ(AtlasBytes(*font, 1, stored.atlasY, kept, 6), GlyphBytes(glyph, kept, 6))
            << width;
        // Nothing of the glyph spills into the last column or onto the next rows' start.
        EXPECT_EQ(AtlasBytes(*font, 511, stored.atlasY, 1, 6), std::vector<unsigned char>(6, 0))
            << width;
        // The atlas is stored row after row, so column 0 of the next row directly follows column
        // 511. An overflowing copy would show up there.
        EXPECT_EQ(AtlasBytes(*font, 0, stored.atlasY + 1, 1, 6), std::vector<unsigned char>(6, 0))
            << width;
        // The cursor moves past the kept width plus both border columns, so for 510 it reaches
        // 512.
        EXPECT_EQ(font->GetCursorX(), kept + 2) << width;
    }
}

// A box larger than its bitmap is cut to the bitmap: left and top stay, right becomes 2 + 8 = 10,
// and bottom becomes -30 + 9 = -21.
TEST_F(CachedFontTest, BoxLargerThanItsBitmapIsCutToIt)
{
    const RCPtr<CachedFont> font = CachedFont::Create(Font(12));
    LGlyphProcessor::SCachedGlyph cached;
    cached.character = 'q';
    cached.box = {2, -30, 300, 40};  // wider and taller than the 8 x 9 bitmap
    font->StoreGlyphBitmap(MakeBitmap(ScriptedGlyph{.character = 'q', .width = 8, .height = 9}),
                           cached, false);
    EXPECT_EQ(cached.box.left, 2);
    EXPECT_EQ(cached.box.top, -30);
    EXPECT_EQ(cached.box.right, 10);
    EXPECT_EQ(cached.box.bottom, -21);
}

TEST_F(CachedFontTest, AtlasThatWouldPassTheLargestTextureStartsAgainEmpty)
{
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const RCPtr<CachedFont> font = CachedFont::Create(Font(12));
    // The font's height limit must be at least 64 and never more than the context's
    // GL_MAX_TEXTURE_SIZE.
    const int32_t limit = font->GetAtlasHeightLimit();
    ASSERT_GE(limit, 64);
    EXPECT_LE(limit, largest);

    // Cells of 502 x 502: one per row.
    const int32_t fit = (limit - 12) / 502;  // below the constructor's 12-pixel row
    int32_t character = 1000;
    for (int32_t i = 0; i < fit; ++i) {
        LGlyphProcessor::SCachedGlyph stored =
            Store(*font, ScriptedGlyph{.character = character++, .width = 500, .height = 500});
        // Each glyph is also entered in the font's glyph table, so the restart shows up as that
        // table emptying.
        font->GetGlyphs().Set(stored);
    }
    EXPECT_EQ(font->GetGlyphs().GetCount(), static_cast<uint32_t>(fit));
    EXPECT_LE(font->GetAtlas()->GetHeight(), limit);

    const ScriptedGlyph next{.character = character, .width = 500, .height = 500};
    // One more 502-row cell would pass the limit, so the atlas starts again. Its glyphs are
    // dropped, the new glyph goes to (1, 1), and the height falls back to 512, the power of two at
    // or above 502.
    const LGlyphProcessor::SCachedGlyph restarted = Store(*font, next);
    EXPECT_EQ(font->GetGlyphs().GetCount(), 0u) << "the old glyphs' cells are reused";
    EXPECT_EQ(restarted.atlasX, 1);
    EXPECT_EQ(restarted.atlasY, 1);
    EXPECT_EQ(font->GetAtlas()->GetHeight(), 512);
    EXPECT_EQ(AtlasBytes(*font, 1, 1, 500, 500), GlyphBytes(next, 500, 500));
    // Rows 502 to 511 across all 512 columns, 5120 bytes, hold no old glyph.
    EXPECT_EQ(AtlasBytes(*font, 0, 502, 512, 10), std::vector<unsigned char>(5120, 0))
        << "the rest starts empty";
    font->UploadAtlas();
    EXPECT_EQ(font->GetTextureHeight(), 512.0f);
    // Index 512 * 1 + 1 is texel (1, 1), where the new glyph's first pixel lies.
    EXPECT_EQ(TextureAlpha(*font)[512 * 1 + 1], GlyphTest::Coverage(next, 0, 0));
}

// A font made while no context is current cannot ask for the largest texture: it asks at its
// first use in a context, and an atlas that grew past that size meanwhile starts again empty.
TEST_F(CachedFontTest, AFontMadeWithoutAContextTakesTheLargestTextureAtItsFirstUseInOne)
{
    // While this scope lives, fonts see 1024 as the largest texture.
    const GlyphTest::LargestTextureScope narrowed(1024);
    EXPECT_EQ(CachedFont::Create(Font(12))->GetAtlasHeightLimit(), 1024) << "made in a context";

    const EGLDisplay display = eglGetCurrentDisplay();
    // Releasing the context makes glGetString return null, so the next font is made without a
    // limit.
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    ASSERT_EQ(glGetString(GL_VERSION), nullptr) << "no context is current";
    const RCPtr<CachedFont> font = CachedFont::Create(Font(12));
    // Three cells of 502 rows, placed while measuring between frames: an atlas of 2048.
    int32_t character = 2000;
    for (int32_t i = 0; i < 3; ++i) {
        font->GetGlyphs().Set(
            Store(*font, ScriptedGlyph{.character = character++, .width = 500, .height = 500}));
    }
    // With no limit known yet, three 502-row cells take the atlas up to 2048.
    EXPECT_EQ(font->GetAtlas()->GetHeight(), 2048);
    ASSERT_TRUE(gl.MakeCurrent());

    const ScriptedGlyph next{.character = character, .width = 20, .height = 20};
    // The first store made with a context current reads the 1024 limit. The atlas is already past
    // it, so it starts again before placing the glyph.
    const LGlyphProcessor::SCachedGlyph stored = Store(*font, next);
    EXPECT_EQ(font->GetAtlasHeightLimit(), 1024);
    EXPECT_EQ(font->GetGlyphs().GetCount(), 0u) << "the glyphs past the limit are forgotten";
    EXPECT_EQ(stored.atlasX, 1);
    EXPECT_EQ(stored.atlasY, 1);
    EXPECT_LE(font->GetAtlas()->GetHeight(), 1024);
    font->UploadAtlas();
    EXPECT_LE(font->GetTextureHeight(), 1024.0f);
    EXPECT_EQ(TextureAlpha(*font)[512 * 1 + 1], GlyphTest::Coverage(next, 0, 0));

    // Later cells of 502 rows stay within the context's limit: the third starts again.
    for (int32_t i = 0; i < 3; ++i) {
        // Each cell opens its own row, so the third one no longer fits under 1024 and the atlas
        // starts again.
        Store(*font, ScriptedGlyph{.character = ++character, .width = 500, .height = 500});
        EXPECT_LE(font->GetAtlas()->GetHeight(), 1024) << i;
    }
}

TEST_F(CachedFontTest, GlyphTallerThanTheLargestTextureIsCut)
{
    const RCPtr<CachedFont> font = CachedFont::Create(Font(12));
    const int32_t limit = font->GetAtlasHeightLimit();
    // The glyph is 100 rows taller than the limit allows. Its top of -50 stays the box's top.
    const ScriptedGlyph glyph{.character = '|', .width = 2, .height = limit + 100, .top = -50};
    const LGlyphProcessor::SCachedGlyph stored = Store(*font, glyph);
    EXPECT_EQ(stored.atlasY, 1);
    // The glyph is cut to limit - 2 rows, so with its top and bottom borders the cell exactly
    // fills the limit. A limit of 1024 keeps 1022 rows at y = 1 to 1022.
    EXPECT_EQ(stored.box.bottom - stored.box.top, limit - 2);
    EXPECT_EQ(font->GetAtlas()->GetHeight(), limit);
    EXPECT_EQ(AtlasBytes(*font, 1, 1, 2, limit - 2), GlyphBytes(glyph, 2, limit - 2));
    EXPECT_EQ(AtlasBytes(*font, 1, limit - 1, 2, 1), (std::vector<unsigned char>{0, 0}))
        << "the last row is the cell's border";
}

TEST_F(CachedFontTest, CopyOutsideTheAtlasIsClippedAndKeepsTheLastBorder)
{
    const RCPtr<CachedFont> font = CachedFont::Create(Font(12));  // 512 x 16
    const ScriptedGlyph glyph{.character = 'c', .width = 20, .height = 20};
    // The 20 x 20 bitmap is copied straight to (500, 4) in the 512 x 16 atlas, with no cell
    // placement.
    font->CopyGlyphToAtlas(*MakeBitmap(glyph), 500, 4);
    // Columns 500 to 510 and rows 4 to 14: column 511 and row 15 are the border of the last cell.
    EXPECT_EQ(AtlasBytes(*font, 500, 4, 11, 11), GlyphBytes(glyph, 11, 11));
    // Column 511 stays empty over all 16 rows.
    EXPECT_EQ(AtlasBytes(*font, 511, 0, 1, 16), std::vector<unsigned char>(16, 0));
    EXPECT_EQ(AtlasBytes(*font, 500, 15, 12, 1), std::vector<unsigned char>(12, 0));
    EXPECT_EQ(AtlasBytes(*font, 0, 0, 1, 16), std::vector<unsigned char>(16, 0))
        << "no row spilled into the next";
    // Copies that start left of, above, or past the atlas write nothing into its top-left 4 x 4
    // corner.
    font->CopyGlyphToAtlas(*MakeBitmap(glyph), -5, 0);
    font->CopyGlyphToAtlas(*MakeBitmap(glyph), 0, -5);
    font->CopyGlyphToAtlas(*MakeBitmap(glyph), 600, 0);
    font->CopyGlyphToAtlas(*MakeBitmap(glyph), 0, 600);
    EXPECT_EQ(AtlasBytes(*font, 0, 0, 4, 4), std::vector<unsigned char>(16, 0));
}

TEST_F(CachedFontTest, UploadHappensOnlyWhileSomethingIsDirty)
{
    const RCPtr<CachedFont> font = CachedFont::Create(Font(12));
    font->UploadAtlas();
    const GLuint name = font->GetName();
    ASSERT_TRUE(glIsTexture(name));
    // An alpha texture sampled texel for texel.
    GLint minFilter = 0;
    GLint magFilter = 0;
    GLint alphaBits = 0;
    // This starts at -1 so that a query which writes nothing cannot pass as 0.
    GLint redBits = -1;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    // 8 alpha bits and no red bits mean an alpha-only texture.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alphaBits);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &redBits);
    EXPECT_EQ(minFilter, GL_NEAREST);
    EXPECT_EQ(magFilter, GL_NEAREST);
    EXPECT_EQ(alphaBits, 8);
    EXPECT_EQ(redBits, 0);
    const ScriptedGlyph glyph{.character = 'u', .width = 5, .height = 7};
    const LGlyphProcessor::SCachedGlyph stored = Store(*font, glyph);
    // The cell with its border, not the whole atlas, is what changed.
    EXPECT_EQ(font->GetDirtyRect().x, 0.0f);
    EXPECT_EQ(font->GetDirtyRect().y, 0.0f);
    // The first cell is 5 + 2 by 7 + 2 at the origin, so only that region is marked dirty.
    EXPECT_EQ(font->GetDirtyRect().width, 7.0f);
    EXPECT_EQ(font->GetDirtyRect().height, 9.0f);
    const std::vector<unsigned char> before = TextureAlpha(*font);
    // The texture still has the atlas from the first upload, so texel (1, 1) is 0 until the next
    // upload.
    EXPECT_EQ(before[512 * 1 + 1], 0) << "not uploaded yet";
    font->UploadAtlas();
    const std::vector<unsigned char> after = TextureAlpha(*font);
    // The upload reuses the same texture name instead of making a new texture.
    EXPECT_EQ(font->GetName(), name);
    EXPECT_EQ(after[512 * stored.atlasY + stored.atlasX], GlyphTest::Coverage(glyph, 0, 0));
    // Texel (atlasX + 4, atlasY + 6) with a row length of 512 matches the glyph's coverage at (4,
    // 6).
    EXPECT_EQ(after[512 * (stored.atlasY + 6) + stored.atlasX + 4],
              GlyphTest::Coverage(glyph, 4, 6));
}

}  // namespace
