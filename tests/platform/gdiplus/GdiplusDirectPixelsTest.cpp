// Solid rectangles and unscaled image copies take a short way into the pixels when nothing of
// Cairo's is needed: every case here is drawn that way and once through Cairo (a rectangle as a
// path, an image as a texture fill), and the two bitmaps must agree on every pixel, alpha
// included.

#include <cmath>
#include <string>

#include "GdiplusFixture.h"

namespace {

using namespace Gdiplus;
using GdiplusTest::GdiplusFixture;

// Every bitmap is kSide square, and Difference and CountOf scan exactly that area.
constexpr int kSide = 16;

// Also carries only the graphics state for the image-copy test, where color and rectangle stay
// zero.
struct FillCase
{
    const char* name;
    ARGB color;
    float x, y, width, height;
    float shiftX = 0, shiftY = 0;  // world translation
    bool clip = false;
    float clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;  // world coordinates
    // The defaults let a case name only what it changes: aliased drawing and blending over the
    // background.
    SmoothingMode smoothing = SmoothingModeHighSpeed;
    CompositingMode compositing = CompositingModeSourceOver;
};

// Every bitmap drawn lands in images, and TearDown disposes of them after each test.
class GdiplusDirectFill : public GdiplusFixture
{
public:
    // A white bitmap of kSide x kSide with a blue square in it (so that a blend shows), the case
    // drawn in it by draw.
    template <class Draw>
    GpBitmap* Drawn(const FillCase& c, Draw&& draw)
    {
        GpBitmap* image = nullptr;
        // A zero stride with a null buffer leaves the pixel memory to GDI+.
        EXPECT_EQ(GdipCreateBitmapFromScan0(kSide, kSide, 0, PixelFormat32bppARGB, nullptr, &image),
                  Ok);
        GpGraphics* target = nullptr;
        EXPECT_EQ(GdipGetImageGraphicsContext(image, &target), Ok);
        EXPECT_EQ(GdipGraphicsClear(target, GdiplusTest::kWhite), Ok);
        // The blue square covers 4 to 9 on both axes, so blending and copying give different
        // pixels where a case overlaps it.
        EXPECT_EQ(GdipFillRectangleI(target, Solid(GdiplusTest::kBlue), 4, 4, 6, 6), Ok);
        // The case's state is set only after the background, so the clear and the square are
        // always drawn the same way.
        EXPECT_EQ(GdipSetSmoothingMode(target, c.smoothing), Ok);
        EXPECT_EQ(GdipSetCompositingMode(target, c.compositing), Ok);
        EXPECT_EQ(GdipTranslateWorldTransform(target, c.shiftX, c.shiftY, MatrixOrderPrepend), Ok);
        // The clip is set after the translation, so its world rectangle is moved by it; the "clip
        // moved by the translation" case relies on this order.
        if (c.clip) {
            EXPECT_EQ(GdipSetClipRect(target, c.clipX, c.clipY, c.clipWidth, c.clipHeight,
                                      CombineModeReplace),
                      Ok);
        }
        draw(target);
        // The graphics is deleted before any pixel is read, but the bitmap stays owned by the
        // fixture.
        EXPECT_EQ(GdipDeleteGraphics(target), Ok);
        images.push_back(image);
        return image;
    }
    void TearDown() override
    {
        for (GpBitmap* image : images) {
            EXPECT_EQ(GdipDisposeImage(image), Ok);
        }
        GdiplusFixture::TearDown();
    }

    std::vector<GpBitmap*> images;
};

// "" when both show the same pixels, else the first that differs.
std::string Difference(GpBitmap* first, GpBitmap* second)
{
    // Scans row by row and stops at the first mismatch. The first argument is reported as drawn
    // directly, so argument order matters. A pixel that cannot be read also yields text, so it
    // fails the comparison.
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            ARGB a = 0;
            ARGB b = 0;
            if (GdipBitmapGetPixel(first, x, y, &a) != Ok ||
                GdipBitmapGetPixel(second, x, y, &b) != Ok) {
                return "pixel unreadable";
            }
            if (a != b) {
                // The longest text, for example "(15, 15): FFFFFFFF drawn directly, FFFFFFFF by
                // Cairo", fits well within 96 bytes.
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): %08X drawn directly, %08X by Cairo", x,
                              y, a, b);
                return text;
            }
        }
    }
    return {};
}

// Counts only exact matches, alpha included; unreadable pixels are not counted.
int CountOf(GpBitmap* image, ARGB color)
{
    int count = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            ARGB got = 0;
            count += GdipBitmapGetPixel(image, x, y, &got) == Ok && got == color ? 1 : 0;
        }
    }
    return count;
}

TEST_F(GdiplusDirectFill, RectangleFillsMatchCairoPathFills)
{
    constexpr ARGB kOrange = 0xFFFF8000u;
    const FillCase cases[] = {
        {.name = "plain", .color = kOrange, .x = 2, .y = 3, .width = 5, .height = 4},
        {.name = "translated",
         .color = kOrange,
         .x = 2,
         .y = 3,
         .width = 5,
         .height = 4,
         .shiftX = 3,
         .shiftY = -2},
        {.name = "negative extents", .color = kOrange, .x = 9, .y = 8, .width = -5, .height = -3},
        {.name = "zero width", .color = kOrange, .x = 2, .y = 2, .width = 0, .height = 5},
        {.name = "past every edge", .color = kOrange, .x = -4, .y = -6, .width = 30, .height = 40},
        {.name = "wholly outside", .color = kOrange, .x = 20, .y = 2, .width = 4, .height = 4},
        {.name = "clipped",
         .color = kOrange,
         .x = 0,
         .y = 0,
         .width = 16,
         .height = 16,
         .clip = true,
         .clipX = 3,
         .clipY = 5,
         .clipWidth = 6,
         .clipHeight = 2},
        {.name = "clip moved by the translation",
         .color = kOrange,
         .x = 0,
         .y = 0,
         .width = 12,
         .height = 12,
         .shiftX = 2,
         .shiftY = 1,
         .clip = true,
         .clipX = 1,
         .clipY = 1,
         .clipWidth = 4,
         .clipHeight = 4},
        {.name = "clip apart from the rectangle",
         .color = kOrange,
         .x = 0,
         .y = 0,
         .width = 3,
         .height = 3,
         .clip = true,
         .clipX = 8,
         .clipY = 8,
         .clipWidth = 4,
         .clipHeight = 4},
        {.name = "half-pixel clip, smoothed",
         .color = kOrange,
         .x = 0,
         .y = 0,
         .width = 16,
         .height = 16,
         .clip = true,
         .clipX = 2.5f,
         .clipY = 3.5f,
         .clipWidth = 5,
         .clipHeight = 4,
         .smoothing = SmoothingModeAntiAlias},
        {.name = "half-pixel rectangle, smoothed",
         .color = kOrange,
         .x = 2.5f,
         .y = 3.25f,
         .width = 5,
         .height = 4.5f,
         .smoothing = SmoothingModeAntiAlias},
        {.name = "half-pixel translation, smoothed",
         .color = kOrange,
         .x = 2,
         .y = 3,
         .width = 5,
         .height = 4,
         .shiftX = 0.5f,
         .shiftY = 0.5f,
         .smoothing = SmoothingModeAntiAlias},
        {.name = "half-pixel rectangle, aliased",
         .color = kOrange,
         .x = 2.5f,
         .y = 3.5f,
         .width = 5,
         .height = 4},
        {.name = "translucent over the square",
         .color = 0x80FF8000u,
         .x = 2,
         .y = 2,
         .width = 10,
         .height = 10},
        {.name = "translucent copied",
         .color = 0x80FF8000u,
         .x = 2,
         .y = 2,
         .width = 10,
         .height = 10,
         .compositing = CompositingModeSourceCopy},
        {.name = "opaque copied",
         .color = kOrange,
         .x = 2,
         .y = 2,
         .width = 10,
         .height = 10,
         .compositing = CompositingModeSourceCopy},
    };
    // The trace puts the case's name on any failure inside the loop.
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        GpBitmap* asRectangle = Drawn(c, [&](GpGraphics* target) {
            EXPECT_EQ(GdipFillRectangle(target, Solid(c.color), c.x, c.y, c.width, c.height), Ok);
        });
        GpBitmap* asPath = Drawn(c, [&](GpGraphics* target) {
            GpPath* path = nullptr;
            ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
            // The same four corners in the same world coordinates. With negative extents, for
            // example x = 9 and width = -5, the polygon runs from 9 back to 4 and still covers the
            // same area.
            const GpPointF corners[] = {{c.x, c.y},
                                        {c.x + c.width, c.y},
                                        {c.x + c.width, c.y + c.height},
                                        {c.x, c.y + c.height}};
            EXPECT_EQ(GdipAddPathPolygon(path, corners, 4), Ok);
            EXPECT_EQ(GdipFillPath(target, Solid(c.color), path), Ok);
            EXPECT_EQ(GdipDeletePath(path), Ok);
        });
        // An empty string means all 256 pixels matched.
        EXPECT_EQ(Difference(asRectangle, asPath), "");
    }
}

// The table's comparison holds only if both draw something: the plain case paints its 5 x 4.
TEST_F(GdiplusDirectFill, PlainFillCoversItsPixels)
{
    const FillCase plain{
        .name = "plain", .color = 0xFFFF8000u, .x = 2, .y = 3, .width = 5, .height = 4};
    GpBitmap* image = Drawn(plain, [&](GpGraphics* target) {
        EXPECT_EQ(GdipFillRectangleI(target, Solid(plain.color), 2, 3, 5, 4), Ok);
    });
    // 5 x 4 = 20 pixels. The opaque orange replaces the blue it overlaps, so all 20 match exactly.
    EXPECT_EQ(CountOf(image, 0xFFFF8000u), 20);
}

// Integer destination and source area in pixels; there is no color or smoothing, since the image
// supplies the pixels.
struct CopyCase
{
    const char* name;
    int x, y;  // where the area goes
    int srcX, srcY, width, height;
    float shiftX = 0, shiftY = 0;
    bool clip = false;
    float clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
    CompositingMode compositing = CompositingModeSourceOver;
};

// A 6 x 6 image of opaque, half and fully transparent pixels, no two alike.
GpBitmap* Mixed()
{
    // Pixel i takes alpha 0xFF, 0x80 or 0x00 by i mod 3, red 7i, green 255 - 5i and blue 3i; all
    // stay within a byte for i up to 35, and no two are alike. For example, i = 4 gives
    // 0x801CEB0C.
    ARGB pixels[36];
    for (int i = 0; i < 36; ++i) {
        const ARGB alpha = i % 3 == 0 ? 0xFFu : (i % 3 == 1 ? 0x80u : 0x00u);
        pixels[i] = (alpha << 24) | static_cast<ARGB>(i * 7) << 16 |
                    static_cast<ARGB>(255 - i * 5) << 8 | static_cast<ARGB>(i * 3);
    }
    GpBitmap* image = nullptr;
    // The stride is 6 pixels of 4 bytes, 24 bytes a row.
    EXPECT_EQ(GdipCreateBitmapFromScan0(6, 6, 6 * 4, PixelFormat32bppARGB,
                                        reinterpret_cast<BYTE*>(pixels), &image),
              Ok);
    return image;
}

TEST_F(GdiplusDirectFill, UnscaledImageCopiesMatchCairoTextureFills)
{
    const CopyCase cases[] = {
        {.name = "whole image", .x = 3, .y = 2, .srcX = 0, .srcY = 0, .width = 6, .height = 6},
        {.name = "part of it", .x = 1, .y = 1, .srcX = 2, .srcY = 1, .width = 3, .height = 4},
        {.name = "translated",
         .x = 1,
         .y = 1,
         .srcX = 0,
         .srcY = 0,
         .width = 6,
         .height = 6,
         .shiftX = 5,
         .shiftY = 3},
        {.name = "clipped",
         .x = 2,
         .y = 2,
         .srcX = 0,
         .srcY = 0,
         .width = 6,
         .height = 6,
         .clip = true,
         .clipX = 4,
         .clipY = 3,
         .clipWidth = 3,
         .clipHeight = 2},
        {.name = "past the top left",
         .x = -2,
         .y = -3,
         .srcX = 0,
         .srcY = 0,
         .width = 6,
         .height = 6},
        {.name = "past the bottom right",
         .x = 13,
         .y = 12,
         .srcX = 1,
         .srcY = 1,
         .width = 5,
         .height = 5},
        {.name = "copied",
         .x = 3,
         .y = 3,
         .srcX = 0,
         .srcY = 0,
         .width = 6,
         .height = 6,
         .compositing = CompositingModeSourceCopy},
    };
    GpBitmap* source = Mixed();
    ASSERT_NE(source, nullptr);
    // Kept in images so TearDown disposes of it together with the drawn bitmaps.
    images.push_back(source);
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only translation, clip and compositing carry over. Smoothing stays at its default, and
        // the zero color and rectangle go unused, because the draw calls ignore them.
        const FillCase state{.name = c.name,
                             .color = 0,
                             .x = 0,
                             .y = 0,
                             .width = 0,
                             .height = 0,
                             .shiftX = c.shiftX,
                             .shiftY = c.shiftY,
                             .clip = c.clip,
                             .clipX = c.clipX,
                             .clipY = c.clipY,
                             .clipWidth = c.clipWidth,
                             .clipHeight = c.clipHeight,
                             .compositing = c.compositing};
        GpBitmap* copied = Drawn(state, [&](GpGraphics* target) {
            // UnitPixel and equal source and destination sizes mean no scaling: pixels map one to
            // one.
            EXPECT_EQ(GdipDrawImagePointRectI(target, source, c.x, c.y, c.srcX, c.srcY, c.width,
                                              c.height, UnitPixel),
                      Ok);
        });
        GpBitmap* textured = Drawn(state, [&](GpGraphics* target) {
            GpTexture* texture = nullptr;
            // The texture holds only the source area, so its tiling starts at srcX, srcY.
            ASSERT_EQ(GdipCreateTextureIA(source, nullptr, static_cast<REAL>(c.srcX),
                                          static_cast<REAL>(c.srcY), static_cast<REAL>(c.width),
                                          static_cast<REAL>(c.height), &texture),
                      Ok);
            // Textures start at the world origin: the origin moves to where the area goes.
            EXPECT_EQ(GdipTranslateWorldTransform(target, static_cast<REAL>(c.x),
                                                  static_cast<REAL>(c.y), MatrixOrderPrepend),
                      Ok);
            // The translation above is prepended to the case's own, so both add. This fill of
            // width by height from the moved origin covers exactly the destination area: with
            // "past the bottom right", columns 13 to 17, of which only 13 to 15 lie in the bitmap.
            EXPECT_EQ(GdipFillRectangleI(target, texture, 0, 0, c.width, c.height), Ok);
            EXPECT_EQ(GdipDeleteBrush(texture), Ok);
        });
        EXPECT_EQ(Difference(copied, textured), "");
    }
}

}  // namespace
