/*
 * Drives LGDIRenderer against a real GDI+ session and a 40 by 30 headless window, reading pixels
 * back from the context's front surface and, in some tests, from the window itself. Each test
 * paints through Paint, which marks the whole window dirty, clears to white and brackets the scene
 * between RenderStart and RenderFinish, so anything not white afterwards came from the scene. The
 * tests cover fills, outlines, polygons, colour rectangle lists, how clips and offsets combine,
 * text drawing and measuring with face substitution, the path and bitmap caches and their purge on
 * a virtual clock, copying between contexts, and bitmap resize modes and their errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Renderer/Gdi/GDIRenderer.h"
#include "Renderer/Text/MeasurementRendererSource.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/Font.h"
#include "Win32Test/DebugOutputSink.h"
#include "Win32Test/HeadlessWindow.h"
#include "Win32Test/SleepClock.h"

namespace {

using namespace Orv;
using Gdiplus::ARGB;

// Packed as alpha, red, green, blue, the layout GdipBitmapGetPixel returns, so probe colours
// compare directly with pixels read back.
constexpr ARGB kWhite = 0xFFFFFFFFu;
constexpr ARGB kRed = 0xFFFF0000u;
constexpr ARGB kBlue = 0xFF0000FFu;
constexpr ARGB kGreen = 0xFF00FF00u;
constexpr ARGB kBlack = 0xFF000000u;

ColorT Color(ARGB argb)
{
    return ColorT::FromPackedARGB(argb);
}

class GDIRendererTest : public ::testing::Test
{
public:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 30;

    // Starts GDI+ before anything renderer-related exists, then creates the on-window context with
    // flag 0. The ASSERTs keep the test body from running if either step fails.
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        window = Win32Test::CreateHeadlessWindow(kWidth, kHeight);
        renderer = RCPtr<LGDIRenderer>(new LGDIRenderer());
        RCPtr<LRenderContextInfo> created;
        ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window, 0, created),
                  S_OK);
        context = DynamicRCPtrCast<LGDIRenderContextInfo>(created);
        ASSERT_TRUE(context);
    }
    // Releases the context and renderer before destroying the window and shutting GDI+ down, since
    // GDI+ objects must not outlive GdiplusShutdown.
    void TearDown() override
    {
        context = nullptr;
        renderer = nullptr;
        Win32Test::DestroyHeadlessWindow(window);
        Gdiplus::GdiplusShutdown(token);
    }

    // One paint of the whole window: white, then the scene.
    void Paint(const std::function<void(LGDIRenderer&)>& scene)
    {
        // The whole window is marked dirty every time. The empty-dirty-region test shows that with
        // nothing dirty the window is left as it was.
        context->GetDirtyRegion().Clear();
        context->GetDirtyRegion().AddRect(0, 0, kWidth, kHeight);
        renderer->RenderStart(RCPtr<LRenderContextInfo>(context));
        // Unblended white replaces whatever the previous scene left, so each scene starts from a
        // blank picture.
        renderer->FillRect({0, 0, kWidth, kHeight}, Color(kWhite), false);
        scene(*renderer);
        renderer->RenderFinish(RCPtr<LRenderContextInfo>(context));
    }
    ARGB Front(int x, int y) const
    {
        // Reads the front surface directly; a failed read is recorded as a test failure and
        // returns 0.
        ARGB pixel = 0;
        EXPECT_EQ(
            Gdiplus::GdipBitmapGetPixel(context->GetFrontSurface()->GetBitmap(), x, y, &pixel),
            Gdiplus::Ok);
        return pixel;
    }

    ULONG_PTR token = 0;
    HWND window = nullptr;
    RCPtr<LGDIRenderer> renderer;
    RCPtr<LGDIRenderContextInfo> context;
};

// One pixel to check and the ARGB it must hold.
struct Probe
{
    int x, y;
    ARGB color;
};

// A named drawing and the pixels that must show once it is painted over white.
struct Scene
{
    const char* what;
    std::function<void(LGDIRenderer&)> draw;
    std::vector<Probe> probes;
};

// Four corners, starting at the top-left and going clockwise in screen coordinates.
PolylineF Square(float x, float y, float side)
{
    PolylineF line;
    line.AddPoint({x, y});
    line.AddPoint({x + side, y});
    line.AddPoint({x + side, y + side});
    line.AddPoint({x, y + side});
    return line;
}

TEST_F(GDIRendererTest, ScenesShowWhereTheyWereDrawn)
{
    PolylineF square = Square(0, 0, 10);
    PolylineF unit = Square(0, 0, 2);
    PolylineF segments;
    // Five points at x 0 to 20 on y 25. Taken in pairs they make segments 0 to 5 and 10 to 15,
    // leaving 20 without a partner.
    for (float x : {0.0f, 5.0f, 10.0f, 15.0f, 20.0f}) {
        segments.AddPoint({x, 25.0f});
    }
    ColorRectListT<float> rectList;
    rectList.AddRect({1, 1, 2, 1}, kBlue);
    rectList.AddRect({0, 0, 1, 1}, kGreen);
    // Scaling by 2 turns the blue rect (1, 1, 2, 1) into x 2 to 5, y 2 to 3. Drawn at offset 10
    // that becomes x 12 to 15, y 12 to 13, which the probes check.
    rectList.SetScale(2, 2);

    const Scene scenes[] = {
        {"filled rectangle",
         [](LGDIRenderer& r) {
             // Covers x 2 to 6 and y 3 to 6; the probes at column 7 and row 7 sit just outside.
             r.FillRect({2, 3, 5, 4}, Color(kRed), true);
         },
         {{2, 3, kRed}, {6, 6, kRed}, {7, 3, kWhite}, {2, 7, kWhite}, {1, 3, kWhite}}},
        {"translated",
         [](LGDIRenderer& r) {
             r.Translate({10, 5});
             r.FillRect({0, 0, 3, 3}, Color(kRed), true);
             // Undoing the offset before the blue fill shows that translations add up and can be
             // reversed.
             r.Translate({-10, -5});
             r.FillRect({0, 0, 1, 1}, Color(kBlue), true);
         },
         {{10, 5, kRed}, {12, 7, kRed}, {9, 5, kWhite}, {13, 5, kWhite}, {0, 0, kBlue}}},
        {"clipped",
         [](LGDIRenderer& r) {
             r.SetClipRect({0, 0, 4, 4});
             r.FillRect({0, 0, 10, 10}, Color(kBlue), true);
             // Widens the clip past the window again so later drawing is not confined.
             r.SetClipRect({-1e6, -1e6, 2e6, 2e6});
         },
         {{3, 3, kBlue}, {4, 3, kWhite}, {3, 4, kWhite}}},
        {"outline",
         [](LGDIRenderer& r) {
             r.DrawRect({5, 5, 6, 4}, Color(kGreen), 1.0f);
         },
         {{5, 5, kGreen}, {11, 5, kGreen}, {5, 9, kGreen}, {8, 7, kWhite}, {12, 5, kWhite}}},
        {"line",
         [](LGDIRenderer& r) {
             r.DrawLine({1, 20}, {20, 20}, Color(kBlack), 1.0f);
         },
         {{1, 20, kBlack}, {10, 20, kBlack}, {10, 21, kWhite}, {10, 19, kWhite}}},
        {"fill and outline",
         [](LGDIRenderer& r) {
             r.FillAndDrawRect({2, 2, 6, 6}, Color(kBlue), Color(kRed), 1.0f);
             // A fully transparent fill leaves the white interior showing, while the red outline
             // still draws.
             r.FillAndDrawRect({20, 2, 6, 6}, Color(0x00FFFFFF), Color(kRed), 1.0f);
         },
         {{2, 2, kRed}, {4, 4, kBlue}, {20, 2, kRed}, {23, 4, kWhite}}},
        {"filled polygon at an offset",
         [&square](LGDIRenderer& r) {
             // A square 10 wide moved by (20, 2) covers x 20 to 29 and y 2 to 11.
             r.FillPolygon(square, Color(kRed), {20, 2}, {1, 1}, true);
         },
         {{20, 2, kRed}, {29, 11, kRed}, {30, 7, kWhite}, {19, 7, kWhite}, {0, 0, kWhite}}},
        {"scaled polygon",
         [&unit](LGDIRenderer& r) {
             // The 2 by 2 square scaled by (2, 1) becomes 4 by 2, so it covers x 30 to 33 and y 20
             // to 21.
             r.FillPolygon(unit, Color(kRed), {30, 20}, {2, 1}, true);
         },
         {{30, 20, kRed}, {33, 21, kRed}, {34, 21, kWhite}, {33, 22, kWhite}}},
        {"segments, odd point ignored",
         [&segments](LGDIRenderer& r) {
             r.DrawLineSegments(segments, Color(kBlack), {0, 0}, {1, 1}, true);
         },
         {{2, 25, kBlack}, {7, 25, kWhite}, {12, 25, kBlack}, {17, 25, kWhite}}},
        {"colour rectangles, scaled and moved",
         [&rectList](LGDIRenderer& r) {
             r.DrawColorRectList(rectList, {10, 10}, true);
         },
         {{10, 10, kGreen},
          {11, 11, kGreen},
          {12, 12, kBlue},
          {15, 13, kBlue},
          {16, 12, kWhite},
          {12, 14, kWhite}}},
    };
    // Each scene gets its own full paint, so no scene sees another's pixels.
    for (const Scene& scene : scenes) {
        Paint(scene.draw);
        for (const Probe& p : scene.probes) {
            EXPECT_EQ(Front(p.x, p.y), p.color) << scene.what << " at " << p.x << ", " << p.y;
            // The same probe is checked on the window to show RenderFinish copied the frame there;
            // the expected colour is forced fully opaque.
            EXPECT_EQ(Win32Test::GetWindowPixel(window, p.x, p.y), p.color | 0xFF000000u)
                << scene.what << " on the window at " << p.x << ", " << p.y;
        }
        // The offset is back where it was after every scene.
        EXPECT_EQ(context->GetCurrentState().offsetX, 0.0) << scene.what;
    }
    // Every draw in all the scenes left the GDI+ status at Ok.
    EXPECT_EQ(renderer->GetLastStatus(), Gdiplus::Ok);
}

TEST_F(GDIRendererTest, UnblendedFillKeepsOffsetAndClipAndReplacesPixels)
{
    Paint([](LGDIRenderer& r) {
        // Under offset 4 the clip (0, 0, 3, 3) lands on x and y 4 to 6, and the fill starting at
        // -4 begins at the window origin.
        r.Translate({4, 4});
        r.SetClipRect({0, 0, 3, 3});
        r.FillRect({-4, -4, 40, 40}, Color(0x80FF0000u), false);
        r.Translate({-4, -4});
    });
    // Unblended semi-transparent red is stored as is, not mixed with the white beneath it.
    EXPECT_EQ(Front(4, 4), 0x80FF0000u) << "not replaced";
    EXPECT_EQ(Front(6, 6), 0x80FF0000u);
    EXPECT_EQ(Front(7, 7), kWhite) << "outside the clip";
    EXPECT_EQ(Front(3, 4), kWhite) << "outside the clip";
    EXPECT_EQ(Front(0, 0), kWhite) << "the offset was not applied";
}

// The renderer hands GDI+ the clip and offset only when something draws; what shows must be what
// applying every call at once would show: a clip holds in the coordinates it was asked in,
// whatever offset follows it, and only the last clip and the last offset count.
TEST_F(GDIRendererTest, ClipsAndOffsetsAskedBetweenDrawingsHoldAsAsked)
{
    const struct
    {
        const char* name;
        std::function<void(LGDIRenderer&)> draw;
        std::vector<Probe> probes;
    } cases[] = {
        {"a clip asked under an offset stays where it was put",
         [](LGDIRenderer& r) {
             // The clip is taken at offset 10, so it stays at 10 to 14 after the offset is undone.
             r.Translate({10, 10});
             r.SetClipRect({0, 0, 5, 5});
             r.Translate({-10, -10});
             r.FillRect({0, 0, kWidth, kHeight}, Color(kRed), false);
         },
         {{10, 10, kRed}, {14, 14, kRed}, {15, 15, kWhite}, {2, 2, kWhite}}},
        {"an offset after the clip moves the drawing, not the clip",
         [](LGDIRenderer& r) {
             r.SetClipRect({0, 0, 5, 5});
             r.Translate({10, 10});
             r.FillRect({-10, -10, kWidth, kHeight}, Color(kRed), false);
             r.Translate({-10, -10});
         },
         {{0, 0, kRed}, {4, 4, kRed}, {5, 5, kWhite}, {12, 12, kWhite}}},
        {"the last clip counts",
         [](LGDIRenderer& r) {
             r.SetClipRect({0, 0, 5, 5});
             r.Translate({20, 0});
             // Set under offset 20, this second clip replaces the first and covers 20 to 22.
             r.SetClipRect({0, 0, 3, 3});
             r.FillRect({-20, 0, kWidth, kHeight}, Color(kBlue), false);
             r.Translate({-20, 0});
         },
         {{20, 0, kBlue}, {22, 2, kBlue}, {23, 0, kWhite}, {0, 0, kWhite}}},
        {"drawing between two clips uses the first, then the second",
         [](LGDIRenderer& r) {
             r.SetClipRect({0, 0, 4, 4});
             // This fill comes before the second clip is asked for, so it keeps the first clip at
             // 0 to 3.
             r.FillRect({0, 0, kWidth, kHeight}, Color(kRed), false);
             r.Translate({8, 8});
             r.SetClipRect({0, 0, 4, 4});
             r.FillRect({0, 0, kWidth, kHeight}, Color(kGreen), false);
             r.Translate({-8, -8});
         },
         {{0, 0, kRed}, {3, 3, kRed}, {8, 8, kGreen}, {11, 11, kGreen}, {5, 5, kWhite}}},
    };
    // Each case is painted from white on its own before its probes are read.
    for (const auto& c : cases) {
        Paint(c.draw);
        for (const Probe& probe : c.probes) {
            EXPECT_EQ(Front(probe.x, probe.y), probe.color)
                << c.name << " at " << probe.x << ", " << probe.y;
        }
    }
}

TEST_F(GDIRendererTest, ClipScopesWithNothingDrawnLeaveTheOuterClipForLaterDrawing)
{
    Paint([&](LGDIRenderer&) {
        const RCPtr<LRenderer> r(renderer);
        // Each CAutoClip narrows the clip for its lifetime. The outer scope covers 2 to 22, and
        // the others nest inside it.
        CAutoClip outer(r, RectD{2, 2, 20, 20}, RectD{2, 2, 20, 20}, nullptr);
        {
            CAutoClip middle(r, RectD{5, 5, 5, 5}, RectD{5, 5, 5, 5}, nullptr);
            CAutoClip inner(r, RectD{1, 1, 2, 2}, RectD{1, 1, 2, 2}, nullptr);
            r->FillRect({-kWidth, -kHeight, 3 * kWidth, 3 * kHeight}, Color(kBlue), false);
            // A scope opened after the block's last drawing and closed without drawing anything.
            CAutoClip unused(r, RectD{0, 0, 1, 1}, RectD{0, 0, 1, 1}, nullptr);
        }
        // Blended red drawn after the inner scopes have ended. It must fill the whole outer clip,
        // covering the earlier blue at 8, 8.
        r->FillRect({-kWidth, -kHeight, 3 * kWidth, 3 * kHeight}, Color(kRed), true);
    });
    // The inner scope sits at 2 + 5 + 1 = 8 and is 2 wide; the outer one covers 2 to 22.
    EXPECT_EQ(Front(8, 8), kRed) << "the red fill covers the outer clip";
    EXPECT_EQ(Front(2, 2), kRed);
    EXPECT_EQ(Front(21, 21), kRed);
    EXPECT_EQ(Front(22, 22), kWhite) << "outside the outer clip";
    EXPECT_EQ(Front(1, 1), kWhite);
}

TEST_F(GDIRendererTest, ABadClipIsReportedBeforeAnythingDraws)
{
    Paint([](LGDIRenderer& r) {
        EXPECT_EQ(r.GetLastStatus(), Gdiplus::Ok);
        // The NaN is reported at once through GetLastStatus, before any drawing would hand the
        // clip to GDI+.
        r.SetClipRect({std::nan(""), 0, 4, 4});
        EXPECT_EQ(r.GetLastStatus(), Gdiplus::InvalidParameter);
    });
}

// A clipped child moved out of its parent's box (scrolled away) must paint nowhere, however far
// its drawing reaches: its clip is the empty meeting of its frame and the parent's clip.
TEST_F(GDIRendererTest, AChildOutsideItsParentPaintsNothing)
{
    const struct
    {
        const char* name;
        RectD child;  // in the parent's coordinates; the parent's box is 0, 0, 10, 10
    } cases[] = {
        {"below and right", {15, 13, 10, 10}},
        {"above and left", {-14, -12, 10, 10}},
        {"right only", {12, 0, 10, 10}},
    };
    // Each case is a fresh paint; one case drawing anywhere would fail only that case.
    for (const auto& c : cases) {
        Paint([&](LGDIRenderer&) {
            const RCPtr<LRenderer> r(renderer);
            // The parent's box sits at 5, 5 on the window. Every child lies outside it, so the
            // meeting of both clips is empty.
            CAutoClip parent(r, RectD{5, 5, 10, 10}, RectD{5, 5, 10, 10}, nullptr);
            CAutoClip child(r, c.child, c.child, nullptr);
            r->FillRect({-kWidth, -kHeight, 3 * kWidth, 3 * kHeight}, Color(kRed), false);
        });
        // Counts every non-white pixel on the front surface; any at all means the fill escaped.
        int painted = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                painted += Front(x, y) != kWhite;
            }
        }
        EXPECT_EQ(painted, 0) << c.name;
    }
}

TEST_F(GDIRendererTest, APaintWithNothingDirtyChangesNothing)
{
    Paint([](LGDIRenderer& r) { r.FillRect({0, 0, 5, 5}, Color(kRed), true); });
    // Paints the window directly, so any copy from the front surface would show.
    Win32Test::FillWindow(window, 0x123456);
    context->GetDirtyRegion().Clear();
    renderer->RenderStart(RCPtr<LRenderContextInfo>(context));
    // What a root window does for an empty dirty area: clip to nothing, then paint.
    renderer->SetClipRect({0, 0, 0, 0});
    renderer->FillRect({0, 0, kWidth, kHeight}, Color(kBlue), false);
    renderer->FillRect({0, 0, kWidth, kHeight}, Color(kBlue), true);
    renderer->RenderFinish(RCPtr<LRenderContextInfo>(context));
    // The front surface still holds the previous paint's red corner and white, and the window
    // still shows its direct fill.
    EXPECT_EQ(Front(0, 0), kRed);
    EXPECT_EQ(Front(20, 20), kWhite);
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 0, 0), 0xFF123456u);
}

TEST_F(GDIRendererTest, TextIsDrawnAsGdiplusDrawsItOnePixelHigher)
{
    const ConstRCPtr<LFont> font = GetFont(u"Arial", 12.0f, 0);
    // Drawn through the renderer at y 6; the reference below is drawn at y 5.
    Paint([&font](LGDIRenderer& r) { r.DrawText(u"Hq", font, {5, 6}, Color(kBlack)); });

    // The same string straight through GDI+ on a bitmap of the same size.
    Gdiplus::GpBitmap* expected = nullptr;
    Gdiplus::GpGraphics* graphics = nullptr;
    Gdiplus::GpFontFamily* family = nullptr;
    Gdiplus::GpFont* gdiFont = nullptr;
    Gdiplus::GpSolidFill* black = nullptr;
    // Reference picture: the same size, cleared to white, with the same string drawn through the
    // flat GDI+ API in a 12-point Arial and no string format.
    ASSERT_EQ(Gdiplus::GdipCreateBitmapFromScan0(kWidth, kHeight, 0, Gdiplus::PixelFormat32bppARGB,
                                                 nullptr, &expected),
              Gdiplus::Ok);
    ASSERT_EQ(Gdiplus::GdipGetImageGraphicsContext(expected, &graphics), Gdiplus::Ok);
    ASSERT_EQ(Gdiplus::GdipGraphicsClear(graphics, kWhite), Gdiplus::Ok);
    ASSERT_EQ(Gdiplus::GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), Gdiplus::Ok);
    ASSERT_EQ(Gdiplus::GdipCreateFont(family, 12.0f, 0, Gdiplus::UnitPoint, &gdiFont), Gdiplus::Ok);
    ASSERT_EQ(Gdiplus::GdipCreateSolidFill(kBlack, &black), Gdiplus::Ok);
    const Gdiplus::GpRectF layout{5, 5, 0, 0};
    ASSERT_EQ(Gdiplus::GdipDrawString(graphics, u"Hq", -1, gdiFont, &layout, nullptr, black),
              Gdiplus::Ok);
    int inked = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            ARGB want = 0;
            Gdiplus::GdipBitmapGetPixel(expected, x, y, &want);
            inked += want != kWhite ? 1 : 0;
            // Every pixel must match exactly; the ASSERT stops at the first difference.
            ASSERT_EQ(Front(x, y), want) << x << ", " << y;
        }
    }
    // Guards against both pictures being blank, which would also match.
    EXPECT_GT(inked, 20) << "the text drew nothing";
    Gdiplus::GdipDeleteBrush(black);
    Gdiplus::GdipDeleteFont(gdiFont);
    Gdiplus::GdipDeleteFontFamily(family);
    Gdiplus::GdipDeleteGraphics(graphics);
    Gdiplus::GdipDisposeImage(expected);
}

TEST_F(GDIRendererTest, AnUnknownFaceIsDrawnAndMeasuredInTheGenericSans)
{
    const ConstRCPtr<LFont> arial = GetFont(u"Arial", 12.0f, 0);
    // A face named only here, expected to be absent, so the renderer must choose another.
    const ConstRCPtr<LFont> unknown = GetFont(u"GDIRendererTest No Such Face", 12.0f, 0);
    Paint([&arial](LGDIRenderer& r) { r.DrawText(u"Ab", arial, {2, 2}, Color(kBlack)); });
    std::vector<ARGB> withArial;
    for (int x = 0; x < kWidth; ++x) {
        // Row 10 crosses the glyphs drawn at y 2; it is kept to compare with the unknown face's
        // row.
        withArial.push_back(Front(x, 10));
    }
    Paint([&unknown](LGDIRenderer& r) { r.DrawText(u"Ab", unknown, {2, 2}, Color(kBlack)); });
    for (int x = 0; x < kWidth; ++x) {
        EXPECT_EQ(Front(x, 10), withArial[static_cast<size_t>(x)]) << x;
    }
    // Measurements and metrics must also equal Arial's, so layout agrees with what is drawn.
    EXPECT_EQ(renderer->MeasureText(u"Ab", unknown), renderer->MeasureText(u"Ab", arial));
    int lh1 = 0, a1 = 0, d1 = 0, lh2 = 0, a2 = 0, d2 = 0;
    EXPECT_EQ(renderer->GetFontMetrics(unknown, lh1, a1, d1), S_OK);
    EXPECT_EQ(renderer->GetFontMetrics(arial, lh2, a2, d2), S_OK);
    EXPECT_EQ(std::vector<int>({lh1, a1, d1}), std::vector<int>({lh2, a2, d2}));
}

TEST_F(GDIRendererTest, AMissingFaceIsReportedOnceWithTheFaceThatStandsIn)
{
    // Discards debug output from earlier tests, so only this test's messages are compared.
    Win32Test::TakeDebugOutput();
    const ConstRCPtr<LFont> missing = GetFont(u"GDIRendererTest Absent Face", 9.0f, 0);
    const ConstRCPtr<LFont> otherCase = GetFont(u"GDIRENDERERTEST absent FACE", 10.0f, 1);
    const ConstRCPtr<LFont> alias = GetFont(u"Times New Roman", 9.0f, 0);
    const ConstRCPtr<LFont> own = GetFont(u"Liberation Sans", 9.0f, 0);
    const RCPtr<LMeasurementRenderer> offScreen = GetMeasurementRenderer();
    // Two passes of drawing, measuring on and off screen, and asking metrics for four fonts. The
    // expected output allows only one message per missing face across all of it.
    for (int pass = 0; pass < 2; ++pass) {
        for (const ConstRCPtr<LFont>& font : {missing, otherCase, alias, own}) {
            Paint([&font](LGDIRenderer& r) { r.DrawText(u"Ab", font, {2, 2}, Color(kBlack)); });
            renderer->MeasureText(u"Ab", font);
            offScreen->MeasureText(u"Ab", font);
            int lineHeight = 0, ascent = 0, descent = 0;
            EXPECT_EQ(renderer->GetFontMetrics(font, lineHeight, ascent, descent), S_OK);
        }
    }
    // The face that differs only in case, size and style adds no message. Times New Roman names
    // Liberation Serif as its replacement, and Liberation Sans reports nothing.
    EXPECT_EQ(Win32Test::TakeDebugOutput(),
              (std::vector<std::string>{
                  "Fonts: \"GDIRendererTest Absent Face\" is not on this machine; \"Liberation "
                  "Sans\" draws it instead\n",
                  "Fonts: \"Times New Roman\" is not on this machine; \"Liberation Serif\" draws "
                  "it instead\n",
              }));
}

TEST_F(GDIRendererTest, MeasuredWidthsAndLinesAreThoseOfTheUnhintedFont)
{
    // Measured before drawing hinted its glyphs: hinting moves outlines, never a label's box.
    constexpr size_t kTexts = 8;
    // The texts mix wide and narrow glyphs, digits, punctuation and trailing blanks, whose advance
    // must count.
    const char16_t* const texts[kTexts] = {u"Sample Rate",     u"Buffer Size", u"44100 Hz",
                                           u"Latency: 5.3 ms", u"WWW",         u"il1|",
                                           u"Mute  ",          u"Quorvel"};
    struct Case
    {
        float size;
        int style;
        float ascent;
        float lineHeight;
        float widths[kTexts];
    } cases[] = {
        {8, 0, -10, 13, {67, 57, 51, 81, 35, 19, 35, 43}},
        {9, 0, -11, 14, {75, 64, 57, 90, 39, 21, 39, 48}},
        {10, 0, -13, 16, {83, 71, 63, 100, 43, 23, 43, 52}},
        {9, 1, -11, 14, {78, 68, 57, 96, 39, 22, 40, 51}},
    };
    for (const Case& c : cases) {
        const ConstRCPtr<LFont> font = GetFont(u"Arial", c.size, c.style);
        for (size_t i = 0; i < kTexts; ++i) {
            const RectT<float> box = renderer->MeasureText(texts[i], font);
            // The box starts at x 0, with y at the negative ascent above the baseline, and is one
            // line high. For example, 8 pt "WWW" gives {0, -10, 35, 13}.
            const RectT<float> want{0, c.ascent, c.widths[i], c.lineHeight};
            EXPECT_EQ(box, want) << c.size << " pt, style " << c.style << ", text " << i;
        }
    }
}

TEST_F(GDIRendererTest, MeasuresAsTheOffScreenMeasurerDoes)
{
    const ConstRCPtr<LFont> font = GetFont(u"Arial", 10.0f, 1);
    const RCPtr<LMeasurementRenderer> offScreen = GetMeasurementRenderer();
    // The empty string and a string of only blanks must agree too.
    for (const char16_t* text : {u"", u"x", u"Sample Rate", u"  "}) {
        EXPECT_EQ(renderer->MeasureText(text, font), offScreen->MeasureText(text, font));
    }
    // Even a narrow glyph is at least 4 wide at 10 pt in style 1, starts at x 0 and rises above
    // the baseline.
    const RectT<float> box = renderer->MeasureText(u"i", font);
    EXPECT_GE(box.width, 4.0f);
    EXPECT_EQ(box.x, 0.0f);
    EXPECT_LT(box.y, 0.0f);
}

TEST_F(GDIRendererTest, OutsideAPaintDrawingDoesNothingAndBitmapsThrow)
{
    // A completed paint leaves the renderer outside RenderStart and RenderFinish for the calls
    // that follow.
    Paint([](LGDIRenderer&) {});
    renderer->FillRect({0, 0, 10, 10}, Color(kRed), true);
    PolylineF line = Square(0, 0, 5);
    renderer->FillPolygon(line, Color(kRed), {0, 0}, {1, 1}, true);
    EXPECT_EQ(Front(1, 1), kWhite);
    // A polygon drawn outside a paint is not cached, even though it asked to be.
    EXPECT_EQ(renderer->GetPathCache().GetIndexedCount(), 0);
    // Outside a paint DrawBitmap throws, even for a null bitmap.
    EXPECT_THROW(renderer->DrawBitmap(nullptr, {0, 0, 4, 4}, ResizeType{}), std::runtime_error);
    // Inside a paint a missing bitmap draws nothing.
    Paint([](LGDIRenderer& r) { r.DrawBitmap(nullptr, {0, 0, 4, 4}, ResizeType{}); });
    EXPECT_EQ(Front(1, 1), kWhite);
}

TEST_F(GDIRendererTest, PolylinePathsAreKeptUntilTheyChangeOrTheCallerLetsGo)
{
    PolylineF line = Square(1, 1, 4);
    // Returns the path kept in cache entry 0, or null when that entry is empty or no entry exists.
    auto pathOf = [this]() -> const LGDIRenderer::LGraphicsPath* {
        const LGDIRenderer::PathCache& cache = renderer->GetPathCache();
        return cache.GetIndexedCount() > 0 ? cache.GetEntry(0).object.Get() : nullptr;
    };
    Paint([&line](LGDIRenderer& r) { r.DrawPolygon(line, Color(kRed), {0, 0}, {1, 1}, true); });
    const LGDIRenderer::LGraphicsPath* first = pathOf();
    ASSERT_NE(first, nullptr);
    // Drawing the polyline clears its changed flag.
    EXPECT_FALSE(line.IsChanged());
    Paint([&line](LGDIRenderer& r) {
        // A scale that differs by a millionth must still reuse the kept path.
        r.DrawPolygon(line, Color(kRed), {0, 0}, {1.000001f, 1}, true);
    });
    EXPECT_EQ(pathOf(), first) << "an unchanged polyline was rebuilt";
    // Changing a point marks the polyline changed, so the next draw rebuilds its path.
    line.SetAt(0, {2, 2});
    Paint([&line](LGDIRenderer& r) { r.DrawPolygon(line, Color(kRed), {0, 0}, {1, 1}, true); });
    EXPECT_NE(pathOf(), nullptr);
    EXPECT_FALSE(line.IsChanged());
    // Passing false asks the renderer not to keep the path. Entry 0 is emptied but its slot
    // remains, as the count of 1 shows.
    Paint([&line](LGDIRenderer& r) { r.DrawPolygon(line, Color(kRed), {0, 0}, {1, 1}, false); });
    EXPECT_EQ(pathOf(), nullptr) << "kept although the caller did not ask";
    EXPECT_EQ(renderer->GetPathCache().GetIndexedCount(), 1);

    PolylineF five;
    for (int i = 0; i < 5; ++i) {
        five.AddPoint({static_cast<float>(i), 0.0f});
    }
    Paint([&five](LGDIRenderer& r) {
        // Five points make two segments with the fifth dropped, so the path kept in the next slot
        // has 4 points.
        r.DrawLineSegments(five, Color(kRed), {0, 0}, {1, 1}, true);
    });
    const LGDIRenderer::PathCache& cache = renderer->GetPathCache();
    INT points = 0;
    // The emptied slot 0 is not reused; the segments take slot 1.
    ASSERT_EQ(cache.GetIndexedCount(), 2);
    ASSERT_EQ(Gdiplus::GdipGetPointCount(cache.GetEntry(1).object->GetPath(), &points),
              Gdiplus::Ok);
    EXPECT_EQ(points, 4) << "two segments of two points";
}

TEST_F(GDIRendererTest, DrawContextMovesAnOffScreenPicture)
{
    RCPtr<LRenderContextInfo> offScreenInfo;
    // Flag 1 makes a 6 by 4 context kept off the window, which DrawContext accepts as a source.
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, 6, 4}, window, 1, offScreenInfo), S_OK);
    auto offScreen = DynamicRCPtrCast<LGDIRenderContextInfo>(offScreenInfo);
    Gdiplus::GpSolidFill* red = nullptr;
    ASSERT_EQ(Gdiplus::GdipCreateSolidFill(kRed, &red), Gdiplus::Ok);
    // Paints red straight onto its front graphics, 2 by 2 at 0, 0.
    ASSERT_EQ(Gdiplus::GdipFillRectangleI(offScreen->GetFrontGraphics(), red, 0, 0, 2, 2),
              Gdiplus::Ok);
    Gdiplus::GdipDeleteBrush(red);

    // Moves the picture by (3, 1): red now covers x 3 to 4 and y 1 to 2, and the area left behind
    // is transparent.
    EXPECT_EQ(renderer->DrawContext(offScreenInfo, {3, 1}), S_OK);
    auto pixel = [&offScreen](int x, int y) {
        ARGB value = 0;
        Gdiplus::GdipBitmapGetPixel(offScreen->GetFrontSurface()->GetBitmap(), x, y, &value);
        return value;
    };
    EXPECT_EQ(pixel(3, 1), kRed);
    EXPECT_EQ(pixel(4, 2), kRed);
    EXPECT_EQ(pixel(0, 0), 0u) << "the uncovered area is transparent";
    EXPECT_EQ(pixel(5, 3), 0u);

    // Copying part of it into a window paint.
    Paint([&offScreenInfo](LGDIRenderer& r) {
        // Copies the source's 2 by 2 area at 3, 1, which is the moved red square, to 10, 10 on the
        // window's front surface.
        EXPECT_EQ(r.DrawContextRect(offScreenInfo, {10, 10}, {3, 1, 2, 2}), S_OK);
    });
    EXPECT_EQ(Front(10, 10), kRed);
    EXPECT_EQ(Front(11, 11), kRed);
    EXPECT_EQ(Front(12, 10), kWhite);

    // Only GDI+ contexts kept off the window can be sources.
    EXPECT_EQ(renderer->DrawContext(RCPtr<LRenderContextInfo>(context), {1, 1}), E_INVALIDARG);
    // A null context is rejected the same way.
    EXPECT_EQ(renderer->DrawContext(nullptr, {1, 1}), E_INVALIDARG);
    EXPECT_EQ(renderer->DrawContextRect(RCPtr<LRenderContextInfo>(context), {0, 0}, {0, 0, 1, 1}),
              E_INVALIDARG);
}

}  // namespace

namespace {

// Casts a raw number to ResizeType so the tests can pass any value, including ones DrawBitmap
// rejects.
ResizeType Resize(int code)
{
    return static_cast<ResizeType>(code);
}

// 4 x 4: red top-left quarter, green top-right quarter, blue bottom half. Every copy, scaling
// and placement shows in which colour lands where.
RCPtr<LBitmap> Quarters()
{
    // Starts all blue, then overwrites the top two rows: x 0 and 1 become red, x 2 and 3 green.
    RCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap(4, 4, Color(kBlue));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            Gdiplus::GdipBitmapSetPixel(bitmap->GetGdiplusBitmap(), x, y, x < 2 ? kRed : kGreen);
        }
    }
    return bitmap;
}

}  // namespace

TEST_F(GDIRendererTest, BitmapsAreStretchedTiledAndCentred)
{
    const RCPtr<LBitmap> quarters = Quarters();
    ASSERT_TRUE(quarters);
    const ConstRCPtr<LBitmap> bitmap(quarters);
    // The top-right 2 by 2 quarter, all green.
    const ConstRCPtr<LBitmap> green(quarters->CreateSubBitmap(2, 0, 2, 2));
    const std::vector<Scene> scenes = {
        {"stretched twice its size",
         [&](LGDIRenderer& r) {
             // Each source pixel becomes 2 by 2 starting at 4, 4. Across the top half red covers x
             // 4 to 7 and green 8 to 11, with blue from y 8 down.
             r.DrawBitmap(bitmap, {4, 4, 8, 8}, Resize(0));
         },
         {{5, 5, kRed},
          {10, 5, kGreen},
          {5, 10, kBlue},
          {10, 10, kBlue},
          {3, 3, kWhite},
          {12, 12, kWhite}}},
        {"tiled 2.5 times: three copies each way, the last cut",
         [&](LGDIRenderer& r) {
             // Copies start at 0, 4 and 8 both ways. At x 9 the third copy shows its column 1
             // (red), and at y 9 its row 1, so 9, 9 is red. 1, 7 falls in row 3, which is blue.
             r.DrawBitmap(bitmap, {0, 0, 10, 10}, Resize(1));
         },
         {{1, 1, kRed},
          {3, 1, kGreen},
          {1, 3, kBlue},
          {5, 1, kRed},
          {9, 1, kRed},
          {9, 5, kRed},
          {9, 9, kRed},
          {1, 7, kBlue},
          {10, 1, kWhite},
          {1, 10, kWhite}}},
        {"tiled 3 times",
         [&](LGDIRenderer& r) {
             // 11 - 8 = 3 lands in a green column, and 9 - 8 = 1 in red.
             r.DrawBitmap(bitmap, {0, 0, 12, 12}, Resize(1));
         },
         {{1, 1, kRed},
          {11, 1, kGreen},
          {9, 9, kRed},
          {1, 11, kBlue},
          {11, 11, kBlue},
          {12, 1, kWhite},
          {1, 12, kWhite}}},
        {"tiled 3 times across only",
         [&](LGDIRenderer& r) {
             r.DrawBitmap(bitmap, {2, 2, 12, 4}, Resize(1));
         },
         {{3, 3, kRed}, {13, 3, kGreen}, {11, 5, kBlue}, {3, 6, kWhite}, {14, 3, kWhite}}},
        // The same bitmap and size as the 2.5 times tile: centred is a picture of its own.
        {"centred",
         [&](LGDIRenderer& r) {
             // The 4 by 4 picture sits at (10 - 4) / 2 = 3 and covers 3 to 6, so 2, 2 and 7, 7
             // stay white.
             r.DrawBitmap(bitmap, {0, 0, 10, 10}, Resize(2));
         },
         {{3, 3, kRed}, {6, 3, kGreen}, {4, 6, kBlue}, {2, 2, kWhite}, {7, 7, kWhite}}},
        {"same size with an invalid type is drawn unscaled",
         [&](LGDIRenderer& r) {
             // Compare the error test, where Resize(3) with an 8 by 8 box throws.
             r.DrawBitmap(bitmap, {2, 2, 4, 4}, Resize(7));
         },
         {{2, 2, kRed}, {5, 2, kGreen}, {2, 5, kBlue}, {6, 6, kWhite}, {1, 1, kWhite}}},
        {"a sub-bitmap draws only its own area",
         [&](LGDIRenderer& r) {
             // The green quarter is stretched threefold to cover 20 to 25.
             r.DrawBitmap(green, {20, 10, 6, 6}, Resize(0));
         },
         {{20, 10, kGreen}, {25, 15, kGreen}, {26, 16, kWhite}}},
        {"moved by the offset",
         [&](LGDIRenderer& r) {
             r.Translate({10, 0});
             // Drawn at 0, 0 under offset 10, so the bitmap lands on x 10 to 13.
             r.DrawBitmap(bitmap, {0, 0, 4, 4}, Resize(0));
         },
         {{10, 0, kRed}, {13, 0, kGreen}, {10, 3, kBlue}, {0, 0, kWhite}}},
    };
    for (const Scene& scene : scenes) {
        Paint(scene.draw);
        EXPECT_EQ(renderer->GetLastStatus(), Gdiplus::Ok) << scene.what;
        for (const Probe& p : scene.probes) {
            EXPECT_EQ(Front(p.x, p.y), p.color) << scene.what << " at " << p.x << "," << p.y;
        }
    }
}

TEST_F(GDIRendererTest, BitmapErrorsCarryTheirTexts)
{
    const ConstRCPtr<LBitmap> bitmap(Quarters());
    // Outside a paint DrawBitmap throws std::runtime_error, whose text names the function, source
    // file and line.
    try {
        renderer->DrawBitmap(bitmap, {0, 0, 4, 4}, Resize(0));
        ADD_FAILURE() << "drawing outside a paint did not throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Runtime Error : Orv::LGDIRenderer::DrawBitmap : "
                     "Renderer\\Gdi\\GDIRenderer : Line 568");
    }
    std::string invalid;
    Paint([&](LGDIRenderer& r) {
        try {
            // The 8 by 8 box differs from the bitmap's size, and Resize(3) is rejected with
            // std::invalid_argument. The exception is caught inside the scene, so Paint still
            // reaches RenderFinish.
            r.DrawBitmap(bitmap, {0, 0, 8, 8}, Resize(3));
        } catch (const std::invalid_argument& error) {
            invalid = error.what();
        }
    });
    EXPECT_EQ(invalid,
              "Invalid Argument : Invalid ResizeType passed to DrawBitmap. : "
              "Orv::LGDIRenderer::DrawBitmap : Renderer\\Gdi\\GDIRenderer : Line 559");
    // Nothing reached the front surface before the throw.
    EXPECT_EQ(Front(1, 1), kWhite);
}

TEST_F(GDIRendererTest, EachDrawnSizeKeepsItsOwnCachedBitmap)
{
    const ConstRCPtr<LBitmap> bitmap(Quarters());
    Paint([&](LGDIRenderer& r) {
        // One bitmap drawn at two sizes and modes gives two cache entries with distinct GDI+
        // cached bitmaps.
        r.DrawBitmap(bitmap, {0, 0, 8, 8}, Resize(0));
        r.DrawBitmap(bitmap, {10, 0, 12, 4}, Resize(1));
    });
    const auto& cache = renderer->GetBitmapCache();
    ASSERT_EQ(cache.GetIndexedCount(), 2);
    const Gdiplus::GpCachedBitmap* first = cache.GetEntry(0).object->GetCachedBitmap();
    const Gdiplus::GpCachedBitmap* second = cache.GetEntry(1).object->GetCachedBitmap();
    EXPECT_NE(first, second);
    // Drawn again at a known size, the kept picture is reused rather than rebuilt.
    Paint([&](LGDIRenderer& r) { r.DrawBitmap(bitmap, {20, 20, 8, 8}, Resize(0)); });
    EXPECT_EQ(cache.GetIndexedCount(), 2);
    EXPECT_EQ(cache.GetEntry(0).object->GetCachedBitmap(), first);
    // useCount counts draws: the first paint and this one.
    EXPECT_EQ(cache.GetEntry(0).useCount, 2u);
    // Scaled by 2 from 20, 20, red fills 20 to 23 and blue fills 24 to 27.
    EXPECT_EQ(Front(21, 21), kRed);
    EXPECT_EQ(Front(27, 27), kBlue);
}

TEST_F(GDIRendererTest, BitmapsNotDrawnForFiveMinutesAreReleased)
{
    // Sleep now advances a virtual clock instead of waiting.
    Win32Test::UseVirtualSleepClock();
    // A renderer made on the virtual clock starts its purge period there.
    renderer = RCPtr<LGDIRenderer>(new LGDIRenderer());
    const ConstRCPtr<LBitmap> kept(Quarters());
    const ConstRCPtr<LBitmap> dropped(Quarters());
    const auto& cache = renderer->GetBitmapCache();
    // An entry is held while it is not empty. Purging empties an entry but keeps its slot, so the
    // indices stay 0 and 1.
    auto held = [&](int entry) { return !cache.GetEntry(entry).IsEmpty(); };

    Paint([&](LGDIRenderer& r) {
        r.DrawBitmap(kept, {0, 0, 4, 4}, Resize(0));
        r.DrawBitmap(dropped, {10, 0, 4, 4}, Resize(0));
    });
    // Exactly five minutes do not purge; the first purge, just after, takes nothing since
    // everything is newer than the renderer's start mark.
    Sleep(300000);
    // A paint exactly 300000 ms after the start mark must not purge.
    Paint([&](LGDIRenderer&) {});
    EXPECT_TRUE(held(0));
    EXPECT_TRUE(held(1));
    Sleep(1);
    // One millisecond later this paint purges, finds both bitmaps newer than the start mark, and
    // draws kept again.
    Paint([&](LGDIRenderer& r) { r.DrawBitmap(kept, {0, 0, 4, 4}, Resize(0)); });
    EXPECT_TRUE(held(0));
    EXPECT_TRUE(held(1));

    // The second period: only the bitmap drawn since the first purge stays.
    Sleep(300000);
    Paint([&](LGDIRenderer&) {});
    EXPECT_TRUE(held(1)) << "purged before five minutes were over";
    Sleep(1);
    // A purge at 600001 ms releases dropped, last drawn before the first purge, and keeps kept,
    // drawn after it.
    Paint([&](LGDIRenderer&) {});
    EXPECT_TRUE(held(0));
    EXPECT_FALSE(held(1));
    // Restores the real clock for later tests.
    Win32Test::ResetSleepClock();
}
