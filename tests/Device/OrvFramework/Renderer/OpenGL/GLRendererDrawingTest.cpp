// The OpenGL renderer's drawing on a real context (headless window, Mesa's llvmpipe): the scissor
// clip, clearing fills, bitmaps stretched, tiled and centred, the origin, colour-rectangle lists,
// and the messages of DrawBitmap's invariants.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "GLDrawingFixture.h"
#include "ObjectBase/Exception.h"

namespace {

using namespace GLDrawingTest;
using Orv::RectT;

// Red used for the fills under test.
constexpr uint32_t kRed = 0xFFFF0000u;
// The colour expected wherever nothing was drawn.
constexpr uint32_t kBackground = 0xFF203040u;

class GLRendererDrawingTest : public GLDrawingFixture
{
};

// Reads the scissor box straight from GL as x, y, width, height, with y counted from the bottom of
// the viewport.
std::array<GLint, 4> ScissorBox()
{
    std::array<GLint, 4> box{};
    glGetIntegerv(GL_SCISSOR_BOX, box.data());
    return box;
}

TEST_F(GLRendererDrawingTest, ClipRectanglesBecomeScissorBoxesCountedFromTheBottom)
{
    // The largest GLint, which the unbounded clip maps to.
    constexpr GLint kMax = 0x7FFFFFFF;
    // Each row gives a clip and the box expected for it. For "inside", x = 7 + 3 = 10, the top is
    // 3 + 2 = 5 and the bottom is 15, so y = 48 - 15 = 33. Halves round each of x and width
    // separately: 10.5 becomes 11 and 20.5 becomes 21. A clip with nothing on screen, including a
    // height of 0.4 rounding to 0, becomes a 1 x 1 box at x = kWidth, just outside the viewport.
    const struct
    {
        const char* name;
        RectT<double> clip;  // local, the origin moved by (3, 2)
        std::array<GLint, 4> box;
    } rows[] = {
        {"inside", {7, 3, 20, 10}, {10, 48 - 15, 20, 10}},
        {"halves round away from zero", {7.5, 3, 20.5, 10}, {11, 33, 21, 10}},
        {"left of the viewport", {-40, 3, 10, 10}, {kWidth, 0, 1, 1}},
        {"crossing the left edge", {-8, 3, 20, 10}, {0, 33, 15, 10}},
        {"crossing the bottom edge", {0, 40, 10, 20}, {3, 0, 10, 6}},
        {"below the viewport", {0, 60, 10, 20}, {kWidth, 0, 1, 1}},
        {"no height", {0, 10, 10, 0.4}, {kWidth, 0, 1, 1}},
        {"the unbounded clip",
         {Orv::RenderState::kUnboundedClipOrigin, Orv::RenderState::kUnboundedClipOrigin,
          Orv::RenderState::kUnboundedClipExtent, Orv::RenderState::kUnboundedClipExtent},
         {0, 0, kMax, kMax}},
    };
    // Each row is a separate SetClipRect call, so the expected boxes do not depend on the rows
    // before them.
    Start();
    renderer->Translate({3.0, 2.0});
    for (const auto& row : rows) {
        renderer->SetClipRect(row.clip);
        EXPECT_EQ(ScissorBox(), row.box) << row.name;
    }
}

// A clip wholly to the left of the viewport must clip everything, even though the rectangle passed
// has the full height.
TEST_F(GLRendererDrawingTest, AClipLeftOfTheViewportDrawsNothing)
{
    Start();
    renderer->SetClipRect({-40, 0, 10, kHeight});
    renderer->FillRect({0, 0, kWidth, kHeight}, Argb(kRed), true);
    EXPECT_EQ(Pixel(0, 0), kBackground);
    EXPECT_EQ(Pixel(kWidth - 1, kHeight - 1), kBackground);
}

// A non-blended fill writes transparent black over the rectangle whatever colour is passed.
// (19,19) is the last pixel inside and (20,20) is already outside.
TEST_F(GLRendererDrawingTest, FillWithoutBlendLeavesTransparentBlackAndRestoresTheClip)
{
    Start();
    renderer->SetClipRect({0, 0, 40, 40});
    renderer->FillRect({10, 10, 10, 10}, Argb(kRed), false);
    EXPECT_EQ(Pixel(10, 10), 0x00000000u);
    EXPECT_EQ(Pixel(19, 19), 0x00000000u);
    EXPECT_EQ(Pixel(20, 20), kBackground);
    EXPECT_EQ(Pixel(9, 15), kBackground);
    // The clip is back: a fill reaches its edge and no further.
    renderer->FillRect({0, 0, kWidth, kHeight}, Argb(kRed), true);
    EXPECT_EQ(Pixel(39, 39), kRed);
    EXPECT_EQ(Pixel(40, 20), kBackground);
}

// Channels of two colours at most `tolerance` apart.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

// An opaque fill covers whatever lies below, transparent black included; the translucent fill
// after it still blends, and the blending and alpha-test state is the frame's again, whether the
// fills are drawn directly or replayed from a colour-rectangle list.
TEST_F(GLRendererDrawingTest, OpaqueFillsCoverAndLaterFillsStillBlend)
{
    // 0x80 red over 0xFF203040 (source alpha for colour and alpha alike): 0xBF901820.
    constexpr uint32_t kHalfRed = 0x80FF0000u;
    constexpr uint32_t kBlended = 0xBF901820u;
    // Way 1 records the list while drawing it. Way 2 then restores the same base under both
    // rectangles and replays the list, which must give identical pixels.
    for (const int way : {0, 1, 2}) {  // directly, a list recorded, the list replayed
        SCOPED_TRACE(way);
        Start(0xFF203040u);
        // Leaves alpha 0 under the green rectangle, so an opaque fill must replace alpha as well
        // as colour to give 0xFF00C000.
        renderer->FillRect({0, 0, 8, 8}, Argb(kRed), false);  // transparent black
        Orv::ColorRectListT<float> list;
        list.AddRect({30, 0, 8, 8}, kHalfRed);
        list.AddRect({0, 0, 8, 8}, 0xFF00C000u);
        if (way == 0) {
            renderer->FillRect({0, 0, 8, 8}, Argb(0xFF00C000u), true);
            renderer->FillRect({30, 0, 8, 8}, Argb(kHalfRed), true);
        } else {
            renderer->DrawColorRectList(list, {0.0, 0.0}, true);
            if (way == 2) {
                // Resets the left rectangle to transparent black and repaints the blend area with
                // the opaque background, so the replay starts from the same pixels as the
                // recording did.
                renderer->FillRect({0, 0, 8, 8}, Argb(kRed), false);
                renderer->FillRect({30, 0, 8, 8}, Argb(0xFF203040u), true);
                renderer->DrawColorRectList(list, {0.0, 0.0}, true);
            }
        }
        EXPECT_EQ(Pixel(0, 0), 0xFF00C000u);
        EXPECT_EQ(Pixel(7, 7), 0xFF00C000u);
        // Rectangles end before x + width, so (8, 8) is outside the 8 x 8 fill.
        EXPECT_EQ(Pixel(8, 8), 0xFF203040u);
        // Blending can round a channel either way, so a difference of 2 per channel is allowed.
        EXPECT_TRUE(Near(Pixel(33, 3), kBlended, 2)) << std::hex << Pixel(33, 3);
        EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
        EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), GL_TRUE);
        // A fill of alpha 0 still draws nothing, as the alpha test has it.
        renderer->FillRect({40, 0, 4, 4}, Argb(0x00FFFFFFu), true);
        EXPECT_EQ(Pixel(41, 1), 0xFF203040u);
        Finish();
    }
}

TEST_F(GLRendererDrawingTest, TranslateMovesDrawingAndEachFrameStartsAtTheOrigin)
{
    Start();
    renderer->Translate({10.0, 5.0});
    renderer->FillRect({0, 0, 4, 4}, Argb(kRed), true);
    EXPECT_EQ(Pixel(10, 5), kRed);
    EXPECT_EQ(Pixel(9, 5), kBackground);
    renderer->Translate({-10.0, -5.0});
    Finish();
    ASSERT_EQ(renderer->RenderStart(context), 0);
    renderer->FillRect({0, 0, 2, 2}, Argb(0xFF00FF00u), true);
    EXPECT_EQ(Pixel(0, 0), 0xFF00FF00u);
}

// RenderFinish with a context other than the one started must throw without popping the modelview
// stack or dropping the context depth, which stays 1.
TEST_F(GLRendererDrawingTest, AMismatchedFinishThrowsAndLeavesTheFrameAsItWas)
{
    Orv::RCPtr<Orv::LRenderContextInfo> other;
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, 8, 8}, window, 1, other), 0);
    Start();
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_THROW(renderer->RenderFinish(other), std::runtime_error);
    GLint after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
    EXPECT_EQ(after, depth);
    EXPECT_EQ(renderer->GetContextDepth(), 1u);
}

TEST_F(GLRendererDrawingTest, BitmapsStretchTileAndCentre)
{
    const Orv::RCPtr<Orv::LBitmap> bitmap = PatternBitmap(10, 10);
    ASSERT_FALSE(bitmap.IsNull());
    const auto type = [](int value) { return static_cast<Orv::ResizeType>(value); };

    // Tiles of 10 into 25 x 25: three by three, the last ones reaching 30 x 30.
    Start();
    // Type 1 tiles the bitmap. 25 in steps of 10 gives three tiles each way, and the last ones run
    // to 2 + 29 = 31 across and 3 + 29 = 32 down.
    renderer->DrawBitmap(bitmap, {2, 3, 25, 25}, type(1));
    for (int ty = 0; ty < 3; ++ty) {
        for (int tx = 0; tx < 3; ++tx) {
            EXPECT_EQ(Pixel(2 + tx * 10, 3 + ty * 10), PatternAt(0, 0)) << tx << "," << ty;
            EXPECT_EQ(Pixel(2 + tx * 10 + 9, 3 + ty * 10 + 7), PatternAt(9, 7)) << tx << "," << ty;
        }
    }
    EXPECT_EQ(Pixel(31, 32), PatternAt(9, 9));
    EXPECT_EQ(Pixel(32, 20), kBackground);
    EXPECT_EQ(Pixel(20, 33), kBackground);
    Finish();

    // Centred: 10 in 15 starts 2 in.
    Start();
    // Type 2 centres the bitmap: (15 - 10) / 2 puts its left edge 2 in, at 22, and its last pixel
    // at 31.
    renderer->DrawBitmap(bitmap, {20, 20, 15, 15}, type(2));
    EXPECT_EQ(Pixel(22, 22), PatternAt(0, 0));
    EXPECT_EQ(Pixel(31, 31), PatternAt(9, 9));
    EXPECT_EQ(Pixel(21, 25), kBackground);
    EXPECT_EQ(Pixel(32, 25), kBackground);
    Finish();

    // Stretched to twice its width: a bitmap red on the left half, green on the right. (Its
    // edge columns blend with what lies beside the image in the texture: looked at inside.)
    std::vector<uint32_t> halves(100);
    for (int i = 0; i < 100; ++i) {
        halves[static_cast<size_t>(i)] = i % 10 < 5 ? kRed : 0xFF00FF00u;
    }
    const Orv::RCPtr<Orv::LBitmap> halved = MakeBitmap("halves", 10, 10, halves);
    ASSERT_FALSE(halved.IsNull());
    Start();
    // Type 0 stretches the bitmap, so source column c covers pixels 2c and 2c + 1. Red then fills
    // 0 to 9 and green 10 to 19; the probes keep away from the boundary and the outer edges.
    renderer->DrawBitmap(halved, {0, 0, 20, 10}, type(0));
    EXPECT_EQ(Pixel(4, 5), kRed);
    EXPECT_EQ(Pixel(8, 5), kRed);
    EXPECT_EQ(Pixel(11, 5), 0xFF00FF00u);
    EXPECT_EQ(Pixel(17, 5), 0xFF00FF00u);
    EXPECT_EQ(Pixel(21, 5), kBackground);
}

TEST_F(GLRendererDrawingTest, ASubBitmapDrawsItsOwnPartOfTheImageFromOneTexture)
{
    const Orv::RCPtr<Orv::LBitmap> bitmap = PatternBitmap(10, 10);
    ASSERT_FALSE(bitmap.IsNull());
    // The part starts at (4, 2) and is 5 x 6, so pixel (34, 35) is part (4, 5), which is source
    // (8, 7).
    const Orv::RCPtr<Orv::LBitmap> part = bitmap->CreateSubBitmap(4, 2, 5, 6);
    Start();
    renderer->DrawBitmap(part, {30, 30, 5, 6}, static_cast<Orv::ResizeType>(0));
    renderer->DrawBitmap(bitmap, {0, 0, 10, 10}, static_cast<Orv::ResizeType>(0));
    EXPECT_EQ(Pixel(30, 30), PatternAt(4, 2));
    EXPECT_EQ(Pixel(34, 35), PatternAt(8, 7));
    EXPECT_EQ(Pixel(35, 35), kBackground);
    // Both draws must share one texture for the whole image.
    EXPECT_EQ(renderer->GetBitmapTextures().GetIndexedCount(), 1);
}

TEST_F(GLRendererDrawingTest, ResizeTypesOutsideTheThreeThrowUnlessTheSizeIsTheBitmaps)
{
    const Orv::RCPtr<Orv::LBitmap> bitmap = PatternBitmap(10, 10);
    ASSERT_FALSE(bitmap.IsNull());
    Start();
    const std::string expected =
        "Logic Error : Invalid ResizeType passed to DrawBitmap! : Orv::LGLRenderer::DrawBitmap : "
        "Renderer\\OpenGL\\GLRenderer : Line 1152";
    for (int value : {7, 3, -1}) {
        try {
            // The destination is 12 x 10 against a 10 x 10 bitmap, so an actual resize is asked
            // for with a type outside 0 to 2.
            renderer->DrawBitmap(bitmap, {0, 0, 12, 10}, static_cast<Orv::ResizeType>(value));
            ADD_FAILURE() << "type " << value << " did not throw";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), expected) << "type " << value;
        }
    }
    // At its own size it is drawn as stretched.
    EXPECT_NO_THROW(renderer->DrawBitmap(bitmap, {5, 5, 10, 10}, static_cast<Orv::ResizeType>(7)));
    // The bitmap is drawn at its own size from (5, 5), so its last pixel lands on (14, 14).
    EXPECT_EQ(Pixel(14, 14), PatternAt(9, 9));
}

TEST_F(GLRendererDrawingTest, ANullBitmapThrowsTheFailedResult)
{
    Start();
    try {
        renderer->DrawBitmap(nullptr, {0, 0, 10, 10}, static_cast<Orv::ResizeType>(0));
        ADD_FAILURE() << "no throw";
    } catch (const Orv::FailedResultException& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed Result : ORVRESULT = 80070057 : Orv::LGLRenderer::DrawBitmap : "
                  "Renderer\\OpenGL\\GLRenderer : Line 1102");
    }
}

// A one-pixel bitmap tiled over a destination of 2^30 x 2^30 would take 10^18 steps; only the
// tiles that meet the clip are drawn, on the destination's grid.
TEST_F(GLRendererDrawingTest, TilingAVastDestinationDrawsOnlyWhatTheClipShows)
{
    const Orv::RCPtr<Orv::LBitmap> bitmap = PatternBitmap(3, 3);
    ASSERT_FALSE(bitmap.IsNull());
    Start();
    renderer->SetClipRect({5, 5, 20, 20});
    const auto began = std::chrono::steady_clock::now();
    // The left edge is a billion pixels away and the side is 2^30 = 1073741824, so tiling must
    // start from the clip rather than step from the destination's edge.
    renderer->DrawBitmap(bitmap, {-1000000000, 1, 1 << 30, 1 << 30},
                         static_cast<Orv::ResizeType>(1));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    // Tiles start every 3 pixels from the destination's far-away left edge.
    EXPECT_EQ(Pixel(5, 5), PatternAt(1000000005 % 3, (5 - 1) % 3));
    EXPECT_EQ(Pixel(24, 24), PatternAt(1000000024 % 3, (24 - 1) % 3));
    // The clip spans 5 to 24 in both directions, so (25, 24) and (4, 10) lie just outside it.
    EXPECT_EQ(Pixel(25, 24), kBackground);
    EXPECT_EQ(Pixel(4, 10), kBackground);
}

TEST_F(GLRendererDrawingTest, TilingIntoADestinationWithoutAreaDrawsNothing)
{
    const Orv::RCPtr<Orv::LBitmap> bitmap = PatternBitmap(3, 3);
    ASSERT_FALSE(bitmap.IsNull());
    Start();
    for (const RectT<Orv::LongCoord> destination :
         {RectT<Orv::LongCoord>{5, 5, 0, 10}, {5, 5, 10, 0}, {5, 5, -10, 10}, {5, 5, 10, -10}}) {
        renderer->DrawBitmap(bitmap, destination, static_cast<Orv::ResizeType>(1));
    }
    for (const auto& [x, y] : {std::pair{5, 5}, {4, 4}, {0, 5}, {14, 14}}) {
        EXPECT_EQ(Pixel(x, y), kBackground) << x << "," << y;
    }
}

TEST_F(GLRendererDrawingTest, ColorRectListsDrawTheFirstRectangleOnTopScaledAndOffset)
{
    Orv::ColorRectListT<float> list;
    list.AddRect({0, 0, 4, 4}, kRed);
    list.AddRect({2, 2, 4, 4}, 0xFF00FF00u);
    // With scale (2, 1) and offset (10, 20), the first rectangle covers x 10 to 17 and y 20 to 23,
    // and the second covers x 14 to 21 and y 22 to 25. (17, 23) lies in both.
    list.SetScale(2.0f, 1.0f);
    // The first cached pass records the list, the second replays it, and the uncached pass draws
    // directly. All three must give the same pixels.
    for (const bool cached : {true, true, false}) {
        Start();
        renderer->DrawColorRectList(list, {10.0, 20.0}, cached);
        EXPECT_EQ(Pixel(10, 20), kRed);
        EXPECT_EQ(Pixel(17, 23), kRed) << "the first rectangle is drawn last";
        EXPECT_EQ(Pixel(19, 25), 0xFF00FF00u);
        EXPECT_EQ(Pixel(22, 25), kBackground);
        EXPECT_EQ(Pixel(10, 24), kBackground);
        Finish();
    }
}

TEST_F(GLRendererDrawingTest, FillAndDrawRectSkipsTransparentParts)
{
    Start();
    // The fill is fully transparent, so the centre (9, 9) must stay background.
    renderer->FillAndDrawRect({4, 4, 10, 10}, Argb(0x00FF0000u), Argb(0xFF00FF00u), 1.0f);
    EXPECT_EQ(Pixel(9, 9), kBackground);
    renderer->FillAndDrawRect({20, 4, 10, 10}, Argb(kRed), Argb(0x0000FF00u), 1.0f);
    EXPECT_EQ(Pixel(25, 9), kRed);
    // Beside the right edge of the red fill, the transparent outline must leave the background.
    EXPECT_EQ(Pixel(30, 9), kBackground);
}

}  // namespace
