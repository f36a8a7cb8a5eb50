/*
 * Tests for renderer creation by type code and for the D3D9 renderer, all run against headless
 * windows. Codes 2 and 1 build renderers without a window, while 3 and -1 throw a domain error.
 * The test compares that error's text once its trailing line suffix is removed. Code 0 needs a
 * real window and builds an OpenGL renderer whose FreeType font renderer uses one glyph renderer
 * for both drawing and measuring. The D3D9 renderer keeps one device context open while its
 * context lives, accepts every drawing call, and leaves the window's pixels as they were. Its
 * metrics and measuring return S_OK or an empty rect and leave their outputs untouched.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Renderer/D3D9RenderContextInfo.h"
#include "Renderer/D3D9Renderer.h"
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "Renderer/OpenGL/GLGlyphRenderer.h"
#include "Renderer/OpenGL/GLRenderer.h"
#include "Renderer/Renderer.h"
#include "Win32Test/HeadlessWindow.h"

namespace {

using Orv::RCPtr;

std::string WithoutLine(const std::string& text)
{
    const auto at = text.rfind(" : Line ");
    return at == std::string::npos ? text : text.substr(0, at);
}

TEST(RendererFactory, CodesTable)
{
    // Codes 2 and 1 need no window, so a null handle is enough for both.
    RCPtr<Orv::LRenderer> d3d = Orv::LRenderer::Create(2, {0, 0, 10, 10}, nullptr);
    ASSERT_FALSE(d3d.IsNull());
    EXPECT_EQ(d3d->GetRendererType(), 2);
    const Orv::RCPtr<Orv::LRenderer> gdiplus = Orv::LRenderer::Create(1, {0, 0, 10, 10}, nullptr);
    ASSERT_TRUE(gdiplus);
    EXPECT_EQ(gdiplus->GetRendererType(), 1);

    // Each refused code is paired with the message it must produce once WithoutLine has cut its
    // tail.
    const struct
    {
        Orv::RendererType code;
        const char* text;
    } refused[] = {
        {3, "Domain Error : Orv::LRenderer::Create : Renderer\\Renderer"},
        {-1, "Domain Error : Orv::LRenderer::Create : Renderer\\Renderer"},
    };
    // A code that returns instead of throwing is reported through ADD_FAILURE. Catching
    // std::exception compares the text whatever the thrown type is.
    for (const auto& c : refused) {
        try {
            Orv::LRenderer::Create(c.code, {0, 0, 10, 10}, nullptr);
            ADD_FAILURE() << "code " << c.code << " created a renderer";
        } catch (const std::exception& e) {
            EXPECT_EQ(WithoutLine(e.what()), c.text) << c.code;
        }
    }
    // This checks the type as well as the text, and an empty rect is refused the same way.
    EXPECT_THROW(Orv::LRenderer::Create(3, {}, nullptr), std::domain_error);
}

// Type 0: the OpenGL renderer, its text through a FreeType font renderer that draws and measures
// with one glyph renderer.
TEST(RendererFactory, OpenGLHasAFreetypeFontRendererWithOneGlyphRenderer)
{
    HWND window = Win32Test::CreateHeadlessWindow(16, 16);
    // Code 0 builds on the window's device, so unlike the other codes it is given a real window.
    const RCPtr<Orv::LRenderer> renderer = Orv::LRenderer::Create(0, {0, 0, 16, 16}, window);
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->GetRendererType(), 0);
    const auto* gl = dynamic_cast<const Orv::LGLRenderer*>(renderer.Get());
    ASSERT_NE(gl, nullptr);
    const auto* fonts =
        dynamic_cast<const Orv::LFreetypeFontRenderer*>(gl->GetFontRenderer().Get());
    ASSERT_NE(fonts, nullptr);
    ASSERT_NE(dynamic_cast<Orv::LGLGlyphRenderer*>(fonts->GetGlyphProcessor().Get()), nullptr);
    // Drawing and measuring share one object, so the same pointer is expected from both getters.
    EXPECT_EQ(fonts->GetGlyphProcessor().Get(), fonts->GetMeasuringProcessor().Get());
    DestroyWindow(window);
}

TEST(D3D9Renderer, AcceptsAPaintAndDrawsNothing)
{
    HWND window = Win32Test::CreateHeadlessWindow(16, 16);
    // The window is filled with a known colour first, so any drawing that reached it would change
    // the pixels checked after RenderFinish.
    Win32Test::FillWindow(window, 0x123456);
    RCPtr<Orv::LRenderer> renderer(new Orv::LD3D9Renderer());
    RCPtr<Orv::LRenderContextInfo> context;
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, 16, 16}, window, 0, context), S_OK);
    ASSERT_NE(dynamic_cast<Orv::LD3D9RenderContextInfo*>(context.Get()), nullptr);
    EXPECT_EQ(context->GetMaxViewportSize(), (std::pair<int32_t, int32_t>{0, 0}));
    // Creating the context opened one device context on the window, and it stays open until the
    // last reference to the context is dropped.
    EXPECT_EQ(Win32Test::GetOpenDeviceContextCount(window), 1);

    EXPECT_EQ(renderer->RenderStart(context), S_OK);
    // A second start without a finish still succeeds, because the renderer keeps no stack of
    // contexts.
    EXPECT_EQ(renderer->RenderStart(context), S_OK) << "nothing is pushed, so nothing reenters";
    EXPECT_EQ(renderer->GetCurrentContext(), nullptr);
    {
        // The clip lives in this block, so its destructor runs before RenderFinish and the
        // saved-state list can be checked as empty afterwards.
        Orv::CAutoClip clip(renderer, {0, 0, 8, 8}, {0, 0, 8, 8}, nullptr);
        Orv::PolylineF line;
        line.AddPoint({0, 0});
        line.AddPoint({15, 15});
        Orv::ColorRectListF rects;
        rects.AddRect({0, 0, 16, 16}, 0xFFFF0000u);
        const Orv::ColorT red{1, 0, 0, 1};
        renderer->FillRect({0, 0, 16, 16}, red, false);
        renderer->DrawRect({0, 0, 16, 16}, red, 2.0f);
        renderer->FillAndDrawRect({0, 0, 16, 16}, red, red, 1.0f);
        renderer->DrawLine({0, 0}, {15, 15}, red, 1.0f);
        renderer->DrawColorRectList(rects, {0, 0}, true);
        renderer->DrawLineSegments(line, red, {0, 0}, {1, 1}, false);
        renderer->DrawPolyline(line, red, {0, 0}, {1, 1}, false);
        renderer->DrawPolygon(line, red, {0, 0}, {1, 1}, false);
        renderer->FillPolygon(line, red, {0, 0}, {1, 1}, false);
        renderer->DrawText(u"text", nullptr, {1, 1}, red);
        renderer->DrawBitmap(nullptr, {0, 0, 4, 4}, Orv::ResizeType{});
        // Drawing one context into another is the only operation here that reports E_NOTIMPL, both
        // whole and by rect.
        EXPECT_EQ(renderer->DrawContext(context, {0, 0}), E_NOTIMPL);
        EXPECT_EQ(renderer->DrawContextRect(context, {0, 0}, {0, 0, 1, 1}), E_NOTIMPL);
    }
    EXPECT_EQ(renderer->RenderFinish(context), S_OK);
    // A null context is accepted by RenderFinish too.
    EXPECT_EQ(renderer->RenderFinish(nullptr), S_OK);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Every pixel still reads back 0x123456 with the alpha byte 0xFF.
            ASSERT_EQ(Win32Test::GetWindowPixel(window, x, y), 0xFF123456u) << x << ", " << y;
        }
    }
    EXPECT_TRUE(context->GetSavedStates().empty());

    // Seeding 7, 8 and 9 lets a single comparison show that none of the three outputs was written:
    // 7*100+8*10+9 = 789.
    int lineHeight = 7, ascent = 8, descent = 9;
    EXPECT_EQ(renderer->GetFontMetrics(nullptr, lineHeight, ascent, descent), S_OK);
    EXPECT_EQ(lineHeight * 100 + ascent * 10 + descent, 789) << "outputs untouched";
    EXPECT_EQ(renderer->MeasureText(u"any text at all", nullptr), (Orv::RectF{0, 0, 0, 0}));

    // Dropping the last reference releases the context, and with it the device context counted at
    // the start.
    context = nullptr;
    EXPECT_EQ(Win32Test::GetOpenDeviceContextCount(window), 0);
    Win32Test::DestroyHeadlessWindow(window);
}

}  // namespace
