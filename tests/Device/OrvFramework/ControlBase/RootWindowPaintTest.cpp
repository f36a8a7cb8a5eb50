// The root window's dirty region and paint pass on a renderer that records what it draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "../Renderer/RecordingRenderer.h"
#include "ControlBase/LayoutDescriptor.h"
#include "Renderer/RenderContextInfo.h"
#include "RootWindowSupport.h"

namespace {

using namespace RootWindowTest;
using Orv::LRootWindow;
using Orv::RectD;
using Names = std::vector<std::string>;

// Records each control drawn; throws when asked to.
class PaintProbe : public LControl
{
public:
    // `drawn` points at a list the fixture owns; the probe only appends to it.
    PaintProbe(const RCPtr<LControl>& parent, const char16_t* name, Names* drawn)
        : LControl(parent, name), drawn(drawn)
    {
    }

    // Placed after construction: the tree takes counted references to it.
    static RCPtr<PaintProbe> Make(const RCPtr<LControl>& parent, const char16_t* name, Names* drawn,
                                  const RectD& rect)
    {
        RCPtr<PaintProbe> control(new PaintProbe(parent, name, drawn));
        // Adds one empty look so that index 0 exists when SelectLook(0) is called.
        control->AddLook(RCPtr<Orv::LLook>());
        control->SelectLook(0);
        // SetRect takes position and size as separate pairs, so the RectD is split into x, y and
        // width, height.
        control->SetRect({rect.x, rect.y}, {rect.width, rect.height});
        return control;
    }

    void DrawContentHook(Orv::LRenderer&) override
    {
        // The name is recorded before the optional throw, so a failing control still appears in
        // `drawn`.
        drawn->push_back(ControlTest::Narrow(GetName()));
        if (fails) {
            throw std::runtime_error("drawing failed");
        }
    }

    // Set by a test to make the next drawing throw std::runtime_error once its name has been
    // recorded.
    bool fails = false;

private:
    Names* drawn;
};

// Copies the region's rectangles into a std::vector so tests can use size(), indexing and gtest
// printing; an empty region gives an empty vector.
std::vector<RectL> RegionRects(const Orv::RectRegion& region)
{
    Orv::Array<RectL> rects;
    region.Enumerate(rects);
    std::vector<RectL> out;
    for (uint32_t index = 0; index < rects.GetCount(); ++index) {
        out.push_back(rects.GetAt(index));
    }
    return out;
}

// The controls in the order of their first drawing (a control draws once per dirty rectangle).
Names FirstSeen(const Names& drawn)
{
    Names out;
    for (const std::string& name : drawn) {
        // Keeps only the first occurrence: {"root", "left", "root", "right"} becomes {"root",
        // "left", "right"}.
        if (std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(name);
        }
    }
    return out;
}

bool Same(const RectL& a, const RectL& b)
{
    // Compares all four fields one by one.
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class RootWindowPaint : public testing::Test
{
protected:
    void SetUp() override
    {
        // The application is created before the window and released after it in TearDown.
        app = RCPtr<TestApp>(new TestApp());
        // GetClientRect will report {0, 0, 200, 100}, the area InvalidateRect clips to and a full
        // repaint covers.
        services.client = PointL{200, 100};
        renderer = RCPtr<RendererTest::RecordingRenderer>(new RendererTest::RecordingRenderer());
        context = RCPtr<Orv::LRenderContextInfo>(new RendererTest::TestContext());
        context->SetViewport(RectL{0, 0, 200, 100});
        // The window keeps a pointer to `services`, which is declared before `window` and so
        // outlives it.
        window = MakeWindow(renderer, &services);
    }

    void TearDown() override
    {
        // Dropping back references first breaks the links between the window and its tree, so
        // releasing the pointers frees every control and the live count can reach zero.
        window->DropBackReferences();
        window = nullptr;
        renderer = nullptr;
        context = nullptr;
        app = nullptr;
        EXPECT_EQ(LControl::GetLiveCount(), 0);
    }

    // A 200 x 100 root with two children side by side.
    RCPtr<PaintProbe> BuildTree()
    {
        const RCPtr<PaintProbe> root = PaintProbe::Make(nullptr, u"root", &drawn, {0, 0, 200, 100});
        PaintProbe::Make(root, u"left", &drawn, {0, 0, 100, 100});
        PaintProbe::Make(root, u"right", &drawn, {100, 0, 100, 100});
        // Installed last, once both children are attached.
        window->SetRootControl(root);
        return root;
    }

    RecordingServices services;
    RCPtr<TestApp> app;
    RCPtr<RendererTest::RecordingRenderer> renderer;
    RCPtr<Orv::LRenderContextInfo> context;
    RCPtr<LRootWindow> window;
    Names drawn;
};

TEST_F(RootWindowPaint, InvalidateRectCutsToTheClientAreaIn64Bits)
{
    struct Case
    {
        RectL given;
        bool adds;
        RectL added;
    };
    // Each case traced against the 200 x 100 client: {-10, -10, 20, 20} spans -10..10 on both axes
    // and keeps {0, 0, 10, 10}. x = 250 starts past the width and y = 200 below the height. Zero
    // width is empty. 10 + INT32_MAX reaches 2147483657 in 64 bits and is cut to 200, giving width
    // 190. INT32_MIN + INT32_MAX ends at -1, left of the client.
    const Case cases[] = {
        {{-10, -10, 20, 20}, true, {0, 0, 10, 10}},
        {{250, 10, 20, 20}, false, {}},
        {{10, 200, 20, 20}, false, {}},
        {{0, 0, 0, 5}, false, {}},
        // x + width passes INT32_MAX: clipped, not wrapped below x.
        {{10, 5, INT32_MAX, 10}, true, {10, 5, 190, 10}},
        {{INT32_MIN, 0, INT32_MAX, 10}, false, {}},
    };
    for (const Case& c : cases) {
        // Cleared per case so each case sees only its own OS request.
        services.invalidated.clear();
        window->InvalidateRect(c.given);
        Orv::RectRegion taken;
        // Taking the region must leave it empty, or the next case would see earlier rectangles and
        // fail its size check.
        window->TakeDirtyRegion(taken);
        const std::vector<RectL> rects = RegionRects(taken);
        if (!c.adds) {
            EXPECT_TRUE(rects.empty()) << c.given.x;
            EXPECT_TRUE(services.invalidated.empty()) << "the OS is asked nothing";
            continue;
        }
        // ASSERT ends the whole test on a miss, since the indexing below needs exactly one
        // rectangle.
        ASSERT_EQ(rects.size(), 1u) << c.given.x;
        EXPECT_TRUE(Same(rects[0], c.added)) << rects[0].x << "," << rects[0].width;
        ASSERT_EQ(services.invalidated.size(), 1u);
        EXPECT_TRUE(Same(services.invalidated[0], c.added));
    }
}

TEST_F(RootWindowPaint, APendingFullRepaintAddsTheWholeWindowWithoutAskingTheOS)
{
    // The whole-window rectangle comes from GetClientRect; unlike InvalidateRect, this adds no
    // entry to `calls`, and taking the region clears the pending flag.
    window->SetFullRepaintPending();
    Orv::RectRegion taken;
    window->TakeDirtyRegion(taken);
    const std::vector<RectL> rects = RegionRects(taken);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(Same(rects[0], RectL{0, 0, 200, 100}));
    EXPECT_EQ(services.Count("InvalidateRect"), 0);
    EXPECT_FALSE(window->IsFullRepaintPending());
}

TEST_F(RootWindowPaint, OverlaysDrawInStableAscendingZOrder)
{
    const RCPtr<PaintProbe> root = BuildTree();
    const char16_t* names[] = {u"first5", u"second5", u"only2"};
    const int32_t orders[] = {5, 5, 2};
    // The overlays sit at x = 0, 10 and 20, so they overlap; clipToParent is off so they draw
    // after the regular tree.
    for (int index = 0; index < 3; ++index) {
        const RCPtr<PaintProbe> overlay =
            PaintProbe::Make(root, names[index], &drawn, {10.0 * index, 10, 20, 20});
        overlay->SetClipToParent(false);
        ASSERT_TRUE(overlay->GetLayout());
        // Two overlays share z 5, so their drawing order shows that ties keep the order the
        // overlays were created in.
        overlay->GetLayout()->zOrder = orders[index];
    }
    window->PaintContext(context, RectL{});
    EXPECT_EQ(FirstSeen(drawn), (Names{"root", "left", "right", "only2", "first5", "second5"}));
    // Zero depth means every open render context was closed again.
    EXPECT_EQ(renderer->GetContextDepth(), 0u);
}

TEST_F(RootWindowPaint, APaintWhileTheContextHoldsSavedStatesDrawsNothingAndInvalidatesAll)
{
    BuildTree();
    Orv::RectRegion whole;
    whole.AddRect(0, 0, 200, 100);
    renderer->RenderStart(context);
    // A saved clip on the context makes the window skip drawing and ask the host for InvalidateAll
    // instead.
    renderer->PushClip();
    window->Paint(whole);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(services.Count("InvalidateAll"), 1);
    // The test closes what it opened itself, so the renderer is balanced again for TearDown.
    renderer->PopClip();
    renderer->RenderFinish(context);
}

TEST_F(RootWindowPaint, APaintThatThrowsLeavesNoClipAndNoOpenContext)
{
    const RCPtr<PaintProbe> root = BuildTree();
    // The root draws first and throws, so its children never draw in this pass.
    root->fails = true;
    EXPECT_THROW(window->PaintContext(context, RectL{}), std::runtime_error);
    EXPECT_EQ(renderer->GetContextDepth(), 0u) << "the renderer was closed";
    EXPECT_TRUE(context->GetSavedStates().empty()) << "the clip was popped";

    // The next paint draws, instead of being deferred for ever.
    root->fails = false;
    drawn.clear();
    // Marks everything dirty again, so the second paint has something to draw.
    window->InvalidateRect(RectL{0, 0, 200, 100});
    window->PaintContext(context, RectL{});
    EXPECT_EQ(drawn, (Names{"root", "left", "right"}));
}

TEST_F(RootWindowPaint, AfterAResizeOnePaintRedrawsAllAndTheNextDrawsNoControl)
{
    BuildTree();
    // The first paint consumes whatever was dirty at startup, so `drawn` is cleared before the
    // check.
    window->PaintContext(context, RectL{});
    drawn.clear();
    window->SetFullRepaintPending();
    window->PaintContext(context, RectL{});
    EXPECT_EQ(drawn, (Names{"root", "left", "right"}));
    drawn.clear();
    // Nothing was invalidated since the last paint, so no control draws.
    window->PaintContext(context, RectL{});
    EXPECT_TRUE(drawn.empty());
    // A system request alone (an uncovered area) draws no control either.
    window->PaintContext(context, RectL{0, 0, 50, 50});
    EXPECT_TRUE(drawn.empty());
}

TEST_F(RootWindowPaint, InvalidatingOneChildRepaintsOnlyTheControlsMeetingIt)
{
    BuildTree();
    window->PaintContext(context, RectL{});
    drawn.clear();
    // Covers x 110..130 and y 10..30, inside "right" (100..200) but not "left" (0..100); the root
    // meets every rectangle.
    window->InvalidateRect(RectL{110, 10, 20, 20});
    window->PaintContext(context, RectL{});
    EXPECT_EQ(drawn, (Names{"root", "right"}));
}

// A control gets only the dirty rectangles that meet its clip when there are several: each still
// draws once for each rectangle it meets, and for no other.
TEST_F(RootWindowPaint, SeveralDirtyRectanglesRepaintEachControlOncePerRectangleItMeets)
{
    // The tree is built by hand here so that "right" can hold a nested child.
    const RCPtr<PaintProbe> root = PaintProbe::Make(nullptr, u"root", &drawn, {0, 0, 200, 100});
    PaintProbe::Make(root, u"left", &drawn, {0, 0, 100, 100});
    const RCPtr<PaintProbe> right = PaintProbe::Make(root, u"right", &drawn, {100, 0, 100, 100});
    PaintProbe::Make(right, u"inner", &drawn, {40, 40, 20, 20});  // 140..160 in the window
    window->SetRootControl(root);
    // Paints once to clear the startup dirty state, then starts counting from an empty log.
    window->PaintContext(context, RectL{});
    drawn.clear();
    window->InvalidateRect(RectL{10, 10, 5, 5});    // left
    window->InvalidateRect(RectL{95, 80, 10, 10});  // left and right
    window->InvalidateRect(RectL{110, 10, 5, 5});   // right
    window->InvalidateRect(RectL{145, 45, 5, 5});   // right and inner
    window->InvalidateRect(RectL{180, 90, 5, 5});   // right
    window->PaintContext(context, RectL{});
    // Counts, per control, the number of dirty rectangles it was drawn for.
    const auto count = [&](const char* name) {
        return std::count(drawn.begin(), drawn.end(), name);
    };
    // The root meets all five rectangles, "left" the first two, "right" the last four (the second
    // crosses x = 100), and "inner" (140..160) only the fourth.
    EXPECT_EQ(count("root"), 5);
    EXPECT_EQ(count("left"), 2);
    EXPECT_EQ(count("right"), 4);
    EXPECT_EQ(count("inner"), 1);
}

TEST_F(RootWindowPaint, PaintWithoutHostOrTreeDoesNothing)
{
    // No services, so this window has no host to invalidate; it is not installed in the fixture,
    // so it is released here.
    const RCPtr<LRootWindow> hostless = MakeWindow(renderer, nullptr);
    hostless->InvalidateRect(RectL{0, 0, 10, 10});
    // Both invalidations must return without reaching a host.
    hostless->InvalidateAll();
    Orv::RectRegion whole;
    whole.AddRect(0, 0, 10, 10);
    // The context is opened and closed around Paint, as in the test above that paints with a held
    // clip.
    renderer->RenderStart(context);
    renderer->PushClip();
    hostless->Paint(whole);
    renderer->PopClip();
    renderer->RenderFinish(context);
    EXPECT_TRUE(drawn.empty());
    // No tree was installed, so dropping back references succeeds with nothing to release.
    EXPECT_EQ(hostless->DropBackReferences(), S_OK);
}

}  // namespace
