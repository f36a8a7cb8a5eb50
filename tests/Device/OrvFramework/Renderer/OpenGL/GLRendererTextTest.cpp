// Text through the OpenGL renderer: DrawText hands the string to its font renderer at the
// position (a scripted font renderer sees what it is given, and one that throws still gets the
// origin put back), and the FreeType font renderer with the OpenGL glyph renderer puts the ink of
// a label inside the box MeasureText gives.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "GLDrawingFixture.h"
#include "MachineRootFolder.h"
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Renderer/OpenGL/GLGlyphRenderer.h"
#include "Utilities/Graphics/Font.h"

namespace {

using namespace GLDrawingTest;

// Records each call with the modelview translation and render-state offset it was made under;
// throws when told to.
class ScriptedFontRenderer : public Orv::LFontRenderer
{
public:
    struct Call
    {
        std::u16string text;
        Orv::LGlyphProcessor* processor;
        int32_t firstIndex;
        int32_t flags;
        float translationX;
        float translationY;
        float color[4];
    };

    // The same glyph processor is passed to both slots of the base, and the test later checks that
    // RasterizeText receives the one GetGlyphProcessor returns.
    explicit ScriptedFontRenderer(const Orv::RCPtr<Orv::LGlyphProcessor>& glyphs)
        : LFontRenderer(glyphs, glyphs)
    {
    }

    // Fixed metrics let the test see the renderer pass them through: GetFontMetrics must give
    // lineHeight 17. Ascent is negative because it lies above the baseline.
    Orv::ORVRESULT GetLineMetrics(const Orv::ConstRCPtr<Orv::LFont>&, int32_t& lineHeight,
                                  int32_t& ascent, int32_t& descent) const override
    {
        lineHeight = 17;
        ascent = -13;
        descent = 4;
        return 0;
    }
    // Records the call before it can throw, so the throwing case still proves the text reached the
    // font renderer. It returns the text's length as if every character were rasterized.
    int32_t RasterizeText(const Orv::WideString& text, const Orv::ConstRCPtr<Orv::LFont>&,
                          Orv::LGlyphProcessor& processor, int32_t firstIndex, float,
                          int32_t flags) const override
    {
        GLfloat modelview[16] = {};
        // In OpenGL's column-major matrix, elements 12 and 13 are the x and y translation that
        // DrawText set up for this text.
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        Call call{std::u16string(text.GetText()),
                  &processor,
                  firstIndex,
                  flags,
                  modelview[12],
                  modelview[13],
                  {}};
        // The colour is read when rasterizing takes place. With Argb(0x80FF8000), red is 1.0, and
        // green and alpha are each 128/255.
        glGetFloatv(GL_CURRENT_COLOR, call.color);
        calls.push_back(call);
        if (throws) {
            throw std::runtime_error("no face");
        }
        return text.GetLength();
    }

    // Mutable because RasterizeText is const. The test clears it before each draw.
    mutable std::vector<Call> calls;
    bool throws = false;

protected:
    // Marks the text as sized and forwards to RasterizeText, so each path through the base ends in
    // the recorded call.
    int32_t RasterizeChecked(const Orv::WideString& text, const Orv::ConstRCPtr<Orv::LFont>& font,
                             Orv::LGlyphProcessor& processor, int32_t firstIndex, float limit,
                             int32_t flags, bool& sized) const override
    {
        sized = true;
        return RasterizeText(text, font, processor, firstIndex, limit, flags);
    }
};

class GLRendererScriptedTextTest : public GLDrawingFixture
{
protected:
    // Keeps its own pointer to the scripted renderer, so the test can switch throwing on and read
    // the calls back.
    Orv::ConstRCPtr<Orv::LFontRenderer> MakeFontRenderer() override
    {
        fonts = Orv::RCPtr<ScriptedFontRenderer>(new ScriptedFontRenderer(
            Orv::RCPtr<Orv::LGlyphProcessor>(new Orv::LGLGlyphRenderer())));
        return Orv::ConstRCPtr<Orv::LFontRenderer>(fonts.Get());
    }

    // The current modelview translation, used after a draw to check that the origin was restored.
    static std::pair<float, float> Translation()
    {
        GLfloat modelview[16] = {};
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        return {modelview[12], modelview[13]};
    }

    Orv::RCPtr<ScriptedFontRenderer> fonts;
};

TEST_F(GLRendererScriptedTextTest, TextIsRasterizedAtItsPositionAndTheOriginGoesBackEvenOnAThrow)
{
    Start();
    // With the renderer at (3, 2) and the text at (7, 9), the recorded translation must be (10,
    // 11).
    renderer->Translate({3.0, 2.0});
    // The same checks run for a returning and a throwing font renderer. In both, the translation
    // and the state offset must go back to (3, 2).
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throwing" : "returning");
        fonts->calls.clear();
        fonts->throws = throws;
        const auto draw = [&] {
            renderer->DrawText(Orv::WideString(u"Gain"), nullptr, {7, 9}, Argb(0x80FF8000u));
        };
        if (throws) {
            EXPECT_THROW(draw(), std::runtime_error);
        } else {
            draw();
        }
        ASSERT_EQ(fonts->calls.size(), 1u);
        const ScriptedFontRenderer::Call& call = fonts->calls[0];
        EXPECT_EQ(call.text, u"Gain");
        EXPECT_EQ(call.processor, fonts->GetGlyphProcessor().Get());
        EXPECT_EQ(call.firstIndex, 0);
        EXPECT_EQ(call.flags, 15);
        EXPECT_EQ(call.translationX, 10.0f);
        EXPECT_EQ(call.translationY, 11.0f);
        EXPECT_FLOAT_EQ(call.color[0], 1.0f);
        EXPECT_NEAR(call.color[1], 128 / 255.0f, 1e-6f);
        EXPECT_NEAR(call.color[3], 128 / 255.0f, 1e-6f);
        EXPECT_EQ(Translation(), std::make_pair(3.0f, 2.0f));
        EXPECT_EQ(renderer->GetCurrentState()->GetOffset(), (Orv::PointT<double>{3.0, 2.0}));
    }
    fonts->calls.clear();
    // An empty string never reaches RasterizeText.
    renderer->DrawText(Orv::WideString(u""), nullptr, {7, 9}, Argb(0xFFFFFFFFu));
    EXPECT_TRUE(fonts->calls.empty()) << "an empty text draws nothing";

    int lineHeight = 0;
    int ascent = 0;
    int descent = 0;
    EXPECT_EQ(renderer->GetFontMetrics(nullptr, lineHeight, ascent, descent), 0);
    EXPECT_EQ(lineHeight, 17);
}

// The plain fixture supplies no font renderer, so text has no size, metrics report a negative
// result, and the pixel under the text keeps its cleared colour.
TEST_F(GLDrawingFixture, WithoutAFontRendererTextIsNothing)
{
    Start();
    renderer->DrawText(Orv::WideString(u"Gain"), nullptr, {7, 9}, Argb(0xFFFFFFFFu));
    EXPECT_EQ(renderer->MeasureText(Orv::WideString(u"Gain"), nullptr),
              (Orv::RectT<float>{0, 0, 0, 0}));
    int lineHeight = -1;
    int ascent = -1;
    int descent = -1;
    EXPECT_LT(renderer->GetFontMetrics(nullptr, lineHeight, ascent, descent), 0);
    EXPECT_EQ(Pixel(8, 10), 0xFF203040u);
}

// The machine's fonts, through the Fonts folder the Win32 layer fills from fontconfig.
class GLRendererFreetypeTextTest : public GLDrawingFixture
{
protected:
    Orv::ConstRCPtr<Orv::LFontRenderer> MakeFontRenderer() override
    {
        const Orv::RCPtr<Orv::LGlyphProcessor> glyphs(new Orv::LGLGlyphRenderer());
        return Orv::ConstRCPtr<Orv::LFontRenderer>(new Orv::LFreetypeFontRenderer(glyphs, glyphs));
    }

    MachineRootFolder root;
};

TEST_F(GLRendererFreetypeTextTest, ALabelsInkLiesInsideItsMeasuredBox)
{
    // Metrics are asked for before Start, which shows that a real font gives a line of at least 16
    // pixels.
    const Orv::ConstRCPtr<Orv::LFont> font = Orv::GetFont(Orv::WideString(u"Arial"), 12.0f, 0);
    int lineHeight = 0;
    int ascent = 0;
    int descent = 0;
    ASSERT_EQ(renderer->GetFontMetrics(font, lineHeight, ascent, descent), 0);
    EXPECT_GE(lineHeight, 16);

    const Orv::WideString text(u"Gain 4");
    const Orv::PointT<Orv::LongCoord> at{6, 12};
    // A white background with black text, so ink is any pixel whose blue byte falls below 0x80.
    Start(0xFFFFFFFFu);
    const Orv::RectT<float> box = renderer->MeasureText(text, font);
    ASSERT_GT(box.width, 20.0f);
    ASSERT_GT(box.height, 10.0f);
    renderer->DrawText(text, font, at, Argb(0xFF000000u));
    const std::vector<uint32_t> frame = Frame("opengl-text-label");
    // The position is the top of the line; the measured box is relative to the baseline, the
    // ascent (negative) above it.
    const int baseline = at.y - ascent;
    // Inked pixels are counted inside and outside the measured box. The label passes only if every
    // inked pixel lies inside.
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool inked = (frame[static_cast<size_t>(y) * kWidth + x] & 0xFF) < 0x80;
            // The box is widened by one pixel on each side. With at.x 6, box.x 0 and width 30, x
            // runs from 5 to 37. With baseline 23 and box.y -11, the top is row 11.
            const bool inBox = x >= at.x + box.x - 1 && x <= at.x + box.x + box.width + 1 &&
                               y >= baseline + box.y - 1 && y <= baseline + box.y + box.height + 1;
            (inBox ? inside : outside) += inked ? 1 : 0;
        }
    }
    // Over 30 inked pixels inside the box shows that the label was actually drawn, not merely left
    // out of the box.
    EXPECT_GT(inside, 30) << "the label is drawn";
    EXPECT_EQ(outside, 0) << "box " << box.x << "," << box.y << " " << box.width << "x"
                          << box.height;
}

}  // namespace
