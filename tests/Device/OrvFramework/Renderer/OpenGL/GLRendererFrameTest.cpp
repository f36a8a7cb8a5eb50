// The OpenGL renderer's window contexts without a display (EGL): the initial state reads back,
// every context reports the driver's largest viewport, a frame presented by SwapLayerBuffers
// reaches the window's pixels, at the window's new size after a resize, and a frame with dirty
// rectangles presents only those, or the whole window when the driver has no swap hint.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "GLSetupFixture.h"
#include "GLSetupFrame.h"

namespace {

using namespace GLSetupTest;

// Every test's window and first context are 64 x 48 pixels. The present rows below clip their
// dirty rectangles against these bounds, and the resize test changes them to 100 x 30.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Each test gets freshly reset windowing, a headless window of kWidth x kHeight, a renderer from
// MakeRenderer and a context covering the whole window. That context is made with 0 as the
// last-but-one argument; AContextThatIsNotPresentedDoesNotSwap shows that a context made with 1
// does not swap.
class GLRendererFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset before the window is made so nothing from an earlier test is still around;
        // TearDown resets again.
        Win32Test::ResetWindowing();
        window = Win32Test::CreateHeadlessWindow(kWidth, kHeight);
        ASSERT_NE(window, nullptr);
        renderer = MakeRenderer(window);
        // An ASSERT failing inside SetUp ends SetUp and gtest then skips the test body, so every
        // test can rely on the window, renderer and context existing.
        ASSERT_EQ(renderer->InitRenderContextInfo(Orv::RectT<Orv::LongCoord>{0, 0, kWidth, kHeight},
                                                  window, 0, context),
                  0);
    }
    void TearDown() override
    {
        // The context is dropped before the renderer that made it, and both before windowing is
        // reset, so their release runs first.
        context = nullptr;
        renderer = nullptr;
        Win32Test::ResetWindowing();
    }

    // A static_cast with no check: it relies on this renderer's InitRenderContextInfo handing back
    // an LGLRenderContextInfo.
    Orv::LGLRenderContextInfo& GLContext()
    {
        return static_cast<Orv::LGLRenderContextInfo&>(*context);
    }

    // Declared before the window and renderer, so it is constructed first and destroyed last.
    // Tests read its boxes.calls to see which message boxes were shown.
    SetupEnvironment environment;
    HWND window = nullptr;
    Orv::RCPtr<SetupOnlyRenderer> renderer;
    Orv::RCPtr<Orv::LRenderContextInfo> context;
};

// One expected glIsEnabled answer for the state the renderer's setup leaves current.
struct Capability
{
    GLenum name;
    bool enabled;
};

TEST_F(GLRendererFrameTest, InitialStateReadsBack)
{
    // Texturing, scissoring, blending, alpha test and point and line smoothing are expected on;
    // lighting, dithering, depth test, culling and polygon smoothing are expected off.
    const Capability capabilities[] = {
        {GL_LIGHTING, false},       {GL_DITHER, false},      {GL_DEPTH_TEST, false},
        {GL_CULL_FACE, false},      {GL_TEXTURE_2D, true},   {GL_BLEND, true},
        {GL_ALPHA_TEST, true},      {GL_POINT_SMOOTH, true}, {GL_LINE_SMOOTH, true},
        {GL_POLYGON_SMOOTH, false}, {GL_SCISSOR_TEST, true},
    };
    for (const Capability& c : capabilities) {
        // A mismatch prints the capability's enum in hex to tell which row failed.
        EXPECT_EQ(glIsEnabled(c.name) == GL_TRUE, c.enabled)
            << "capability 0x" << std::hex << c.name;
    }
    const struct
    {
        GLenum name;
        GLint value;
    } integers[] = {
        {GL_BLEND_SRC, GL_SRC_ALPHA},     {GL_BLEND_DST, GL_ONE_MINUS_SRC_ALPHA},
        {GL_ALPHA_TEST_FUNC, GL_GREATER}, {GL_UNPACK_ALIGNMENT, 1},
        {GL_SHADE_MODEL, GL_SMOOTH},      {GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST},
        {GL_LINE_SMOOTH_HINT, GL_NICEST}, {GL_POLYGON_SMOOTH_HINT, GL_NICEST},
        {GL_MATRIX_MODE, GL_MODELVIEW},
    };
    for (const auto& i : integers) {
        // Starting at -1, which no expected value equals, makes a query that writes nothing fail
        // instead of passing by chance.
        GLint value = -1;
        glGetIntegerv(i.name, &value);
        EXPECT_EQ(value, i.value) << "state 0x" << std::hex << i.name;
    }
    GLfloat reference = -1.0f;
    glGetFloatv(GL_ALPHA_TEST_REF, &reference);
    // With GL_GREATER as the alpha function, only fragments whose alpha exceeds 1/255 pass; the
    // tolerance allows for float rounding of the stored reference.
    EXPECT_NEAR(reference, 1.0f / 255.0f, 1e-6f);
    GLint environmentMode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environmentMode);
    EXPECT_EQ(environmentMode, GL_MODULATE);
    // Prefilled with ones, so a sum of zero needs the query to have written zeros: the expected
    // clear colour is transparent black.
    GLfloat clear[4] = {1, 1, 1, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0] + clear[1] + clear[2] + clear[3], 0.0f);
    // Prefilled with zeros; a sum of 4 expects opaque white as the current colour.
    GLfloat color[4] = {0, 0, 0, 0};
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_EQ(color[0] + color[1] + color[2] + color[3], 4.0f);
    GLfloat modelview[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix, so the modelview matrix
        // must be the identity.
        EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
}

// The maximum viewport belongs to the driver, not the window. A second context on a 20 x 10 window
// must report the same pair as GL_MAX_VIEWPORT_DIMS, and a fresh context must have texture name 0.
TEST_F(GLRendererFrameTest, EveryContextReportsTheDriversLargestViewport)
{
    GLint driver[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, driver);
    // Guards against a query that wrote nothing, which would let both contexts compare equal to 0,
    // 0.
    ASSERT_GT(driver[0], 0);
    EXPECT_EQ(context->GetMaxViewportSize(), std::make_pair(driver[0], driver[1]));
    HWND other = Win32Test::CreateHeadlessWindow(20, 10);
    Orv::RCPtr<Orv::LRenderContextInfo> second;
    ASSERT_EQ(
        renderer->InitRenderContextInfo(Orv::RectT<Orv::LongCoord>{0, 0, 20, 10}, other, 0, second),
        0);
    EXPECT_EQ(second->GetMaxViewportSize(), std::make_pair(driver[0], driver[1]));
    EXPECT_EQ(static_cast<Orv::LGLRenderContextInfo&>(*second).GetTextureName(), 0u);
    // The context is released before its window is destroyed.
    second = nullptr;
    DestroyWindow(other);
}

// DrawFrame renders the test frame into the back buffer. CheckFrame reads pixels through the
// function it is given and returns an empty string when every pixel it checks matches.
TEST_F(GLRendererFrameTest, SwapLayerBuffersShowsTheFrameInTheWindow)
{
    ASSERT_TRUE(DrawFrame(kWidth, kHeight));
    // Nothing reaches the window before the swap.
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 58, 6), 0xFF000000u);
    GLContext().SwapLayerBuffers();
    EXPECT_EQ(CheckFrame([&](int x, int y) { return Win32Test::GetWindowPixel(window, x, y); }),
              "");
}

// A second context on the same window, made with 1 where SetUp passed 0. Swapping it records no
// call and leaves the window black, although a frame was drawn.
TEST_F(GLRendererFrameTest, AContextThatIsNotPresentedDoesNotSwap)
{
    Orv::RCPtr<Orv::LRenderContextInfo> kept;
    ASSERT_EQ(renderer->InitRenderContextInfo(Orv::RectT<Orv::LongCoord>{0, 0, kWidth, kHeight},
                                              window, 1, kept),
              0);
    ASSERT_TRUE(DrawFrame(kWidth, kHeight));
    // Drains the calls made so far, so the next TakeCalls holds only what SwapLayerBuffers did.
    WglTest::TakeCalls();
    static_cast<Orv::LGLRenderContextInfo&>(*kept).SwapLayerBuffers();
    EXPECT_TRUE(WglTest::TakeCalls().empty());
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 58, 6), 0xFF000000u);
}

TEST_F(GLRendererFrameTest, AfterAResizeTheFrameHasTheNewSize)
{
    // SWP_NOMOVE and SWP_NOZORDER make SetWindowPos change only the size, to 100 x 30.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 100, 30, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(renderer->MakeCurrent(GLContext().GetPresentingDeviceContext()));
    GLint viewport[4] = {};
    // The projection is set after making the context current on the presenting DC, so the viewport
    // query reads the new width of 100.
    SetWindowProjection(100, 30);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 100);
    ClearTo(0xFF10A020);
    // A 4 x 4 square from (96, 26) covers x 96 to 99 and y 26 to 29, the last four columns and
    // rows of the 100 x 30 window; (95, 25), just outside it, keeps the clear colour.
    FillSquare(96, 26, 4, kFill);  // the new bottom right corner
    GLContext().SwapLayerBuffers();
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 0, 0), 0xFF10A020u);
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 95, 25), 0xFF10A020u);
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 99, 29), kFill);
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 96, 26), kFill);
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 100, 10), 0u);  // outside the client area
}

TEST_F(GLRendererFrameTest, ACopyingSwapKeepsTheBackBuffer)
{
    // The test depends on a swap that copies, leaving the back buffer intact.
    ASSERT_TRUE(renderer->SwapCopies());
    ASSERT_TRUE(DrawFrame(kWidth, kHeight));
    GLContext().SwapLayerBuffers();
    // The second frame draws only a 4 x 4 green square onto the back buffer left by the first
    // swap. For the rest of the window to pass CheckFrame afterwards, that buffer must still hold
    // the first frame.
    FillSquare(40, 40, 4, 0xFF00FF00);
    GLContext().SwapLayerBuffers();
    EXPECT_EQ(Win32Test::GetWindowPixel(window, 41, 41), 0xFF00FF00u);
    EXPECT_EQ(CheckFrame([&](int x, int y) { return Win32Test::GetWindowPixel(window, x, y); }),
              "");
}

// One present case: the rectangles given to the dirty region, and the rectangles expected to show
// the new colour, with all else the old.
struct PresentRow
{
    const char* name;
    std::vector<RECT> dirty;  // the frame's dirty region
    std::vector<RECT> shown;  // what the window then shows of the frame
};

// gtest prints parameters with PrintTo; printing only the name keeps failure messages from dumping
// the RECT vectors as raw bytes.
void PrintTo(const PresentRow& row, std::ostream* out)
{
    *out << row.name;
}

class GLRendererPresentTest : public GLRendererFrameTest,
                              public ::testing::WithParamInterface<PresentRow>
{
protected:
    // A frame with the dirty region whose drawing reaches the whole back buffer, dirty region or
    // not (as drawing past a clip would).
    void Frame(const std::vector<RECT>& dirty, const std::function<void()>& draw)
    {
        // The region is cleared first so no rectangle from an earlier frame stays; an empty dirty
        // list leaves it empty.
        Orv::RectRegion& region = context->GetDirtyRegion();
        region.Clear();
        for (const RECT& rect : dirty) {
            region.AddRect(rect.left, rect.top, rect.right, rect.bottom);
        }
        // Scissoring is off only around the drawing, so the drawing covers the whole back buffer
        // whatever clip RenderStart set. It is back on before RenderFinish, the state
        // InitialStateReadsBack expects.
        ASSERT_EQ(renderer->RenderStart(context), 0);
        glDisable(GL_SCISSOR_TEST);
        draw();
        glEnable(GL_SCISSOR_TEST);
        ASSERT_EQ(renderer->RenderFinish(context), 0);
    }
    // Such a frame that turns the back buffer to the colour everywhere.
    void Frame(const std::vector<RECT>& dirty, uint32_t argb)
    {
        // The lambda runs inside Frame, while argb is still in scope.
        Frame(dirty, [&] { ClearTo(argb); });
    }
};

// kOld fills the window first; kNew is the colour the row's frame turns the whole back buffer to.
constexpr uint32_t kOld = 0xFFC02020;
constexpr uint32_t kNew = 0xFF20C040;

// After a full kOld frame, the second frame turns the back buffer kNew everywhere. Exactly one
// SwapLayerBuffers must still show kNew only inside the row's shown rectangles and leave kOld
// elsewhere.
TEST_P(GLRendererPresentTest, AFramePresentsItsDirtyRectanglesAndLeavesTheRest)
{
    ASSERT_TRUE(renderer->SwapCopies());
    Frame({RECT{0, 0, kWidth, kHeight}}, kOld);
    // Drops the first frame's calls so the swap count covers only the second frame.
    WglTest::TakeCalls();
    Frame(GetParam().dirty, kNew);
    int swaps = 0;
    for (const WglTest::RecordedCall& call : WglTest::TakeCalls()) {
        swaps += call.call == WglTest::Call::SwapLayerBuffers ? 1 : 0;
    }
    EXPECT_EQ(swaps, 1);
    std::string wrong;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            bool inside = false;
            for (const RECT& r : GetParam().shown) {
                inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
            }
            const uint32_t pixel = Win32Test::GetWindowPixel(window, x, y);
            // Once the list passes 200 characters no more pixels are added, so a wholly wrong
            // window still gives a short message.
            if (pixel != (inside ? kNew : kOld) && wrong.size() < 200) {
                wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    EXPECT_EQ(wrong, "") << "pixels not as the frame presents them";
}

// Dirty rectangles are clipped to the 64 x 48 window, so (60, 44)-(90, 70) shows as (60, 44)-(64,
// 48) and (-8, -5)-(3, 2) as (0, 0)-(3, 2). An empty region, the whole window, or a rectangle
// wholly outside it shows the whole frame.
std::vector<PresentRow> PresentRows()
{
    return {
        PresentRow{"NoDirtyRegion", {}, {RECT{0, 0, kWidth, kHeight}}},
        PresentRow{"WholeWindow", {RECT{0, 0, kWidth, kHeight}}, {RECT{0, 0, kWidth, kHeight}}},
        PresentRow{"OneLabel", {RECT{10, 6, 30, 14}}, {RECT{10, 6, 30, 14}}},
        PresentRow{"TwoCorners",
                   {RECT{0, 0, 4, 3}, RECT{50, 40, kWidth, kHeight}},
                   {RECT{0, 0, 4, 3}, RECT{50, 40, kWidth, kHeight}}},
        PresentRow{"PastTheBottomRight", {RECT{60, 44, 90, 70}}, {RECT{60, 44, kWidth, kHeight}}},
        PresentRow{"PastTheTopLeft", {RECT{-8, -5, 3, 2}}, {RECT{0, 0, 3, 2}}},
        // Nothing of it to present: the whole frame rather than a guess.
        PresentRow{"OutsideTheWindow", {RECT{70, 50, 80, 60}}, {RECT{0, 0, kWidth, kHeight}}}};
}

// The row's name becomes the test's suffix, so names must stay unique and made of letters, digits
// and underscores.
std::string RowName(const ::testing::TestParamInfo<PresentRow>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Frames, GLRendererPresentTest, ::testing::ValuesIn(PresentRows()),
                         RowName);

// A driver without GL_WIN_swap_hint: nothing to hint with, so every swap presents the whole
// window, which then shows the whole frame as drawn, whatever its dirty rectangles.
class GLRendererWithoutSwapHintTest : public GLRendererPresentTest
{
};

// With the swap hint withheld, the first frame must still have looked up glAddSwapHintRectWIN. The
// second frame, drawn with DrawFrame inside Frame, must swap once and show the whole drawn frame
// for every row, with no message box.
TEST_P(GLRendererWithoutSwapHintTest, AFrameSwapsTheWholeWindow)
{
    WglTest::WithholdSwapHint(true);
    ASSERT_TRUE(renderer->SwapCopies());
    Frame({RECT{0, 0, kWidth, kHeight}}, kOld);
    // Holds all calls recorded up to the end of the first frame; this test drains none before it.
    const auto first = WglTest::TakeCalls();
    const bool askedForTheHint =
        std::any_of(first.begin(), first.end(), [](const WglTest::RecordedCall& call) {
            return call.call == WglTest::Call::GetProcAddress &&
                   call.name == "glAddSwapHintRectWIN";
        });
    EXPECT_TRUE(askedForTheHint);
    bool drawn = false;
    // drawn is set inside the callback and checked only after Frame returns, since an ASSERT
    // inside the lambda would only leave the lambda.
    Frame(GetParam().dirty, [&] { drawn = DrawFrame(kWidth, kHeight); });
    ASSERT_TRUE(drawn);
    int swaps = 0;
    for (const WglTest::RecordedCall& call : WglTest::TakeCalls()) {
        swaps += call.call == WglTest::Call::SwapLayerBuffers ? 1 : 0;
    }
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(CheckFrame([&](int x, int y) { return Win32Test::GetWindowPixel(window, x, y); }),
              "");
    EXPECT_TRUE(environment.boxes.calls.empty());
}

// Reuses the same rows; here the shown rectangles go unused and the whole frame is checked
// instead.
INSTANTIATE_TEST_SUITE_P(Frames, GLRendererWithoutSwapHintTest, ::testing::ValuesIn(PresentRows()),
                         RowName);

}  // namespace
