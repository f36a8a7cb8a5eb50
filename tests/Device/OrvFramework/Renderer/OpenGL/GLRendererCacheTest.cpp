// The OpenGL renderer's caches and frames on a real context (headless window): display lists
// made once per object and replayed until its change flag, a polygon's outline and fill sharing
// that flag, uncached draws dropping the lists, the purge five minutes after the last one on the
// application clock, and DrawContext's checks and nesting.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <stdexcept>
#include <string>

#include "GLDrawingFixture.h"
#include "Win32Test/SleepClock.h"

namespace {

using namespace GLDrawingTest;
using Orv::LGLDisplayList;
using Orv::PolylineT;

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBackground = 0xFF203040u;

class GLRendererCacheTest : public GLDrawingFixture
{
protected:
    // A filled square of 10 with its top left at the origin.
    static PolylineT<float> Square()
    {
        PolylineT<float> square;
        for (const Orv::PointT<float> p : {Orv::PointT<float>{0, 0}, {10, 0}, {10, 10}, {0, 10}}) {
            square.AddPoint(p);
        }
        return square;
    }

    template <class Cache>
    static const LGLDisplayList* ListOf(const Cache& cache, const PolylineT<float>& line)
    {
        const auto* entry = EntryOf(cache, line.GetHandle());
        return entry != nullptr ? entry->object.Get() : nullptr;
    }
};

using PolylineDraw = void (Orv::LGLRenderer::*)(PolylineT<float>&, const Orv::ColorT&,
                                                const Orv::PointT<float>&,
                                                const Orv::PointT<float>&, bool);
using CacheOf = Orv::LGLRenderer::PolylineListCache& (Orv::LGLRenderer::*)();

TEST_F(GLRendererCacheTest, EachPolylineOperationRecordsOneListUntilTheChangeFlag)
{
    const struct
    {
        const char* name;
        PolylineDraw draw;
        CacheOf cache;
    } rows[] = {
        {"segments", &Orv::LGLRenderer::DrawLineSegments, &Orv::LGLRenderer::GetSegmentLists},
        {"polyline", &Orv::LGLRenderer::DrawPolyline, &Orv::LGLRenderer::GetPolylineLists},
        {"outline", &Orv::LGLRenderer::DrawPolygon, &Orv::LGLRenderer::GetOutlineLists},
        {"fill", &Orv::LGLRenderer::FillPolygon, &Orv::LGLRenderer::GetFillLists},
    };
    for (const auto& row : rows) {
        PolylineT<float> line = Square();
        Start();
        Orv::LGLRenderer& r = *renderer;
        (r.*row.draw)(line, Argb(kRed), {5, 5}, {1, 1}, true);
        EXPECT_FALSE(line.IsChanged()) << row.name << ": the flag is consumed";
        const LGLDisplayList* first = ListOf((r.*row.cache)(), line);
        ASSERT_NE(first, nullptr) << row.name;
        const int32_t firstName = first->GetFirstName();
        EXPECT_TRUE(glIsList(static_cast<GLuint>(firstName))) << row.name;
        (r.*row.draw)(line, Argb(kRed), {5, 5}, {1, 1}, true);
        EXPECT_EQ(ListOf((r.*row.cache)(), line), first) << row.name << ": replayed";
        EXPECT_EQ(first->GetFirstName(), firstName) << row.name;

        line.SetChanged(true);
        (r.*row.draw)(line, Argb(kRed), {5, 5}, {1, 1}, true);
        const LGLDisplayList* rebuilt = ListOf((r.*row.cache)(), line);
        ASSERT_NE(rebuilt, nullptr) << row.name;
        EXPECT_NE(rebuilt, first) << row.name << ": recorded again after the change";
        EXPECT_FALSE(line.IsChanged()) << row.name;

        // Uncached: drawn directly, the list dropped, the flag left alone.
        line.SetChanged(true);
        (r.*row.draw)(line, Argb(kRed), {5, 5}, {1, 1}, false);
        EXPECT_EQ(ListOf((r.*row.cache)(), line), nullptr) << row.name;
        EXPECT_TRUE(line.IsChanged()) << row.name;
        Finish();
    }
}

TEST_F(GLRendererCacheTest, AReplayedListTakesTheCurrentColourOffsetAndScale)
{
    PolylineT<float> square = Square();
    Start();
    renderer->FillPolygon(square, Argb(kRed), {0, 0}, {1, 1}, true);
    renderer->FillPolygon(square, Argb(kGreen), {20, 10}, {2, 1}, true);
    EXPECT_EQ(Pixel(2, 2), kRed);
    EXPECT_EQ(Pixel(21, 11), kGreen);
    EXPECT_EQ(Pixel(38, 18), kGreen);
    EXPECT_EQ(Pixel(41, 11), kBackground);
    EXPECT_EQ(Pixel(21, 21), kBackground);
}

TEST_F(GLRendererCacheTest, AChangedPolygonRebuildsBothItsOutlineAndItsFill)
{
    PolylineT<float> polygon = Square();
    Start();
    renderer->DrawPolygon(polygon, Argb(kRed), {0, 0}, {1, 1}, true);
    renderer->FillPolygon(polygon, Argb(kRed), {0, 0}, {1, 1}, true);
    const LGLDisplayList* outline = ListOf(renderer->GetOutlineLists(), polygon);
    const LGLDisplayList* fill = ListOf(renderer->GetFillLists(), polygon);
    ASSERT_NE(outline, nullptr);
    ASSERT_NE(fill, nullptr);

    polygon.SetAt(2, {20, 20});  // sets the one flag both share
    renderer->DrawPolygon(polygon, Argb(kRed), {0, 0}, {1, 1}, true);
    EXPECT_NE(ListOf(renderer->GetOutlineLists(), polygon), outline);
    EXPECT_EQ(ListOf(renderer->GetFillLists(), polygon), nullptr)
        << "the outline consumed the flag, so the fill's list must go with it";
    renderer->FillPolygon(polygon, Argb(kGreen), {0, 0}, {1, 1}, true);
    EXPECT_NE(ListOf(renderer->GetFillLists(), polygon), nullptr);
    // The fill shows the new point, not the old square.
    EXPECT_EQ(Pixel(15, 14), kGreen);

    // And the other way round.
    outline = ListOf(renderer->GetOutlineLists(), polygon);
    ASSERT_NE(outline, nullptr);
    polygon.SetAt(2, {30, 30});
    renderer->FillPolygon(polygon, Argb(kGreen), {0, 0}, {1, 1}, true);
    EXPECT_EQ(ListOf(renderer->GetOutlineLists(), polygon), nullptr);

    // Uncached, either drops both.
    renderer->DrawPolygon(polygon, Argb(kGreen), {0, 0}, {1, 1}, true);
    renderer->DrawPolygon(polygon, Argb(kGreen), {0, 0}, {1, 1}, false);
    EXPECT_EQ(ListOf(renderer->GetOutlineLists(), polygon), nullptr);
    EXPECT_EQ(ListOf(renderer->GetFillLists(), polygon), nullptr);
}

class GLRendererPurgeTest : public GLRendererCacheTest
{
protected:
    // The renderer takes its last purge time when made: the virtual clock starts first.
    void SetUp() override
    {
        Win32Test::UseVirtualSleepClock();
        GLRendererCacheTest::SetUp();
    }
    void TearDown() override
    {
        GLRendererCacheTest::TearDown();
        Win32Test::ResetSleepClock();
    }

    // One frame that draws nothing.
    void EmptyFrame()
    {
        ASSERT_EQ(renderer->RenderStart(context), 0);
        ASSERT_EQ(renderer->RenderFinish(context), 0);
    }
};

TEST_F(GLRendererPurgeTest, CachesArePurgedByTheFirstFrameMoreThanFiveMinutesAfterTheLast)
{
    ASSERT_EQ(renderer->GetLastPurgeTime(), 0u);
    PolylineT<float> used = Square();
    PolylineT<float> idle = Square();
    Start();
    // The mark a purge leaves is the use counter itself, so the last list used before it lives
    // one period longer: the idle one is not that one.
    renderer->DrawPolyline(idle, Argb(kRed), {0, 0}, {1, 1}, true);
    renderer->DrawPolyline(used, Argb(kRed), {0, 0}, {1, 1}, true);
    Finish();

    Sleep(299999);
    EmptyFrame();
    EXPECT_EQ(renderer->GetLastPurgeTime(), 0u);
    Sleep(1);
    EmptyFrame();
    EXPECT_EQ(renderer->GetLastPurgeTime(), 0u) << "300000 is not above 300000";
    Sleep(1);
    EmptyFrame();
    EXPECT_EQ(renderer->GetLastPurgeTime(), 300001u);
    // Both were used since the previous purge (none before): both survive this one.
    EXPECT_NE(ListOf(renderer->GetPolylineLists(), used), nullptr);
    EXPECT_NE(ListOf(renderer->GetPolylineLists(), idle), nullptr);

    const auto idleList =
        static_cast<GLuint>(ListOf(renderer->GetPolylineLists(), idle)->GetFirstName());
    Start();
    renderer->DrawPolyline(used, Argb(kRed), {0, 0}, {1, 1}, true);
    Finish();
    Sleep(300001);
    EmptyFrame();
    EXPECT_EQ(renderer->GetLastPurgeTime(), 600002u);
    EXPECT_NE(ListOf(renderer->GetPolylineLists(), used), nullptr);
    EXPECT_EQ(ListOf(renderer->GetPolylineLists(), idle), nullptr);
    // Deleted from the rendering context, not just forgotten.
    ASSERT_EQ(renderer->RenderStart(context), 0);
    EXPECT_FALSE(glIsList(idleList));
}

TEST_F(GLRendererPurgeTest, ANestedFinishDoesNotPurge)
{
    Orv::RCPtr<Orv::LRenderContextInfo> kept;
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, 16, 16}, window, 1, kept), 0);
    Sleep(300001);
    ASSERT_EQ(renderer->RenderStart(context), 0);
    ASSERT_EQ(renderer->DrawContext(kept, {0, 0}), 0);
    EXPECT_EQ(renderer->GetLastPurgeTime(), 0u);
    ASSERT_EQ(renderer->RenderFinish(context), 0);
    EXPECT_EQ(renderer->GetLastPurgeTime(), 300001u);
}

TEST_F(GLRendererCacheTest, DrawContextChecksItsSourceAndRestoresTheOuterFrame)
{
    Orv::RCPtr<Orv::LRenderContextInfo> kept;
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, 16, 8}, window, 1, kept), 0);
    Start();
    renderer->Translate({5.0, 6.0});
    renderer->SetClipRect({0, 0, 20, 20});
    const std::array<GLint, 4> scissor = [] {
        std::array<GLint, 4> box{};
        glGetIntegerv(GL_SCISSOR_BOX, box.data());
        return box;
    }();

    // The window's own context is presented: nothing to take from it.
    EXPECT_EQ(renderer->DrawContext(context, {0, 0}), E_INVALIDARG);
    EXPECT_EQ(renderer->DrawContextRect(context, {0, 0}, {0, 0, 4, 4}), E_INVALIDARG);
    EXPECT_EQ(renderer->DrawContext(nullptr, {0, 0}), E_INVALIDARG);
    EXPECT_EQ(renderer->DrawContextRect(kept, {0, 0}, {0, 0, 4, 4}), 0);

    ASSERT_EQ(renderer->DrawContext(kept, {0, 0}), 0);
    EXPECT_EQ(renderer->GetContextDepth(), 1u);
    EXPECT_EQ(renderer->GetCurrentContext(), context.Get());
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kWidth);
    EXPECT_EQ(viewport[3], kHeight);
    // No white box, and the outer frame draws on where it was.
    EXPECT_EQ(Pixel(2, 2), kBackground);
    renderer->FillRect({0, 0, 2, 2}, Argb(kRed), true);
    EXPECT_EQ(Pixel(5, 6), kRed);
    std::array<GLint, 4> after{};
    glGetIntegerv(GL_SCISSOR_BOX, after.data());
    EXPECT_EQ(after, scissor);

    // A source already being drawn is re-entered.
    ASSERT_EQ(renderer->RenderStart(kept), 0);
    try {
        renderer->DrawContext(kept, {0, 0});
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Render context reentered."), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(renderer->GetContextDepth(), 2u);
    ASSERT_EQ(renderer->RenderFinish(kept), 0);
}

}  // namespace
