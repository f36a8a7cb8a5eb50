// Drawing a control tree on a renderer that records what it is asked to do, and the repaint
// requests that travel up the tree to a top-level control and its root window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Renderer/RecordingRenderer.h"
#include "ControlBase/Control.h"
#include "ControlBase/DockedPart.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/Look.h"
#include "ControlBase/LookDescriptor.h"
#include "ControlBase/RootWindow.h"
#include "ControlTestSupport.h"
#include "Utilities/Graphics/RectRegion.h"

namespace {

using Orv::LControl;
using Orv::PointD;
using Orv::RCPtr;
using Orv::RectD;

struct HookCall
{
    std::string control;
    float alpha;
    Orv::PointT<double> offset;
};

// The arguments of one Invalidate call as the probe received them, so a test can check where a
// repaint request was sent, and how it was clipped, after it passed up from a descendant.
struct InvalidateCall
{
    RectD window;
    bool clip;
    RectD clipRect;
};

// Records its drawing hooks (with the alpha and origin they ran at) and every repaint request
// that reaches it, before doing what a control does with it.
class ProbeControl : public LControl
{
public:
    // Hooks may be null. The probe then records no drawing, which is how the repaint tests create
    // their controls.
    ProbeControl(const RCPtr<LControl>& parent, const char16_t* name,
                 std::vector<HookCall>* hooks = nullptr)
        : LControl(parent, name), hooks(hooks)
    {
    }

    // Reads the renderer's current state at the moment the hook runs. The alpha and offset
    // recorded are therefore the ones the drawing code pushed for this control; for example, a
    // child of a look weighted 0.3 records 0.3.
    void DrawContentHook(Orv::LRenderer& renderer) override
    {
        if (hooks != nullptr) {
            // Dereferenced without a null check: inside Draw, the tests expect a current state to
            // be set.
            const Orv::RenderState* state = renderer.GetCurrentState();
            hooks->push_back({ControlTest::Narrow(GetName()), state->alpha, state->GetOffset()});
        }
    }

    // Every request reaching this control is recorded before the base class handles it, so the top
    // control's list shows what arrived after clipping further down the tree.
    Orv::ORVRESULT Invalidate(const RectD& windowRect, bool clip, const RectD& clipRect) override
    {
        invalidations.push_back({windowRect, clip, clipRect});
        return LControl::Invalidate(windowRect, clip, clipRect);
    }

    // Not owned. It points at the fixture's single vector, so all probes in a test append to one
    // list and its order is the drawing order across the tree.
    std::vector<HookCall>* hooks;
    std::vector<InvalidateCall> invalidations;
};

// A root window that stores the rectangles it is asked to repaint. It reports a fixed 300 by 200
// client area, so requests reaching it are limited to that width and height.
class RecordingRootWindow : public Orv::LRootWindow
{
public:
    void InvalidateRect(const Orv::RectT<Orv::LongCoord>& rect) override { rects.push_back(rect); }
    Orv::PointT<Orv::LongCoord> GetClientSize() const override { return {300, 200}; }

    std::vector<Orv::RectT<Orv::LongCoord>> rects;
};

// Records the alpha of every fill, so a look's weight shows.
class FillRecordingRenderer : public RendererTest::RecordingRenderer
{
public:
    // Stores the alpha of the renderer state at the time of the fill, not the colour's own alpha;
    // that state alpha is where a look's weight shows. The last argument is ignored.
    void FillRect(const Orv::RectT<Orv::LongCoord>& rect, const Orv::ColorT& color, bool) override
    {
        fills.push_back({rect, color, GetCurrentState()->alpha});
    }

    struct Fill
    {
        Orv::RectT<Orv::LongCoord> rect;
        Orv::ColorT color;
        float alpha;
    };
    std::vector<Fill> fills;
};

// A look whose client part is the whole control, filled with one colour.
RCPtr<Orv::LLook> ColourLook(const Orv::ColorT& color)
{
    // The same colour is passed for both colour arguments, so the solid fill has one colour.
    const RCPtr<Orv::LColorizer> colorizer(
        new Orv::LColorizer(u"c", Orv::LColorizer::kSolid, color, color, 0, 0, 0, 0));
    const RCPtr<Orv::LVisualPartDescriptor> part(new Orv::LVisualPartDescriptor(
        u"p", Orv::ImageReference{}, Orv::LVisualPartDescriptor::kStretch, colorizer, 4, 4, 1.0f,
        Orv::ImageReference{}));
    Orv::DockedPlacement placement;
    // The placement is marked as having all offsets given. The content-clipping test later changes
    // these offsets in place to inset the client part.
    placement.offsetMask = Orv::kAllOffsetsGiven;
    const RCPtr<Orv::LLookDescriptor> descriptor(new Orv::LLookDescriptor(u"look"));
    descriptor->SetClientPart(RCPtr<Orv::LDockedPart>(new Orv::LDockedPart(part, placement)));
    return Orv::LLook::Create(descriptor, false);
}

// With withLook false the control starts with no look slot, so tests that add their own looks find
// them at indices 0, 1 and so on.
RCPtr<ProbeControl> Probe(const RCPtr<LControl>& parent, const char16_t* name, const RectD& rect,
                          std::vector<HookCall>* hooks = nullptr, bool withLook = true)
{
    RCPtr<ProbeControl> control(new ProbeControl(parent, name, hooks));
    if (withLook) {
        // A look slot without look: the control shows its children through its whole box.
        control->AddLook(RCPtr<Orv::LLook>());
        control->SelectLook(0);
    }
    // SetRect takes the origin and the size separately; RectD holds x, y, width, height.
    control->SetRect({rect.x, rect.y}, {rect.width, rect.height});
    return control;
}

class ControlDrawTest : public ControlTest::ControlFixture
{
protected:
    // Each test draws between this RenderStart and the RenderFinish in TearDown. The region spans
    // 0 to 1000 on both axes, so only the controls' own boxes and clips limit drawing.
    void SetUp() override
    {
        ControlFixture::SetUp();
        context = RCPtr<Orv::LRenderContextInfo>(new RendererTest::TestContext());
        renderer = RCPtr<FillRecordingRenderer>(new FillRecordingRenderer());
        renderer->RenderStart(context);
        everything.AddRect(0, 0, 1000, 1000);
    }

    // The renderer finishes and is released before the base fixture tears down.
    void TearDown() override
    {
        renderer->RenderFinish(context);
        renderer = nullptr;
        context = nullptr;
        ControlFixture::TearDown();
    }

    // Keeps the array's order, so tests also check the order in which overlay controls were
    // collected.
    std::vector<std::string> NamesOf(const Orv::RCPtrArray<LControl>& list) const
    {
        std::vector<std::string> names;
        for (uint32_t index = 0; index < list.GetCount(); ++index) {
            names.push_back(ControlTest::Narrow(list.GetData()[index]->GetName()));
        }
        return names;
    }

    std::vector<std::string> HookNames() const
    {
        std::vector<std::string> names;
        for (const HookCall& call : hooks) {
            names.push_back(call.control);
        }
        return names;
    }

    RCPtr<Orv::LRenderContextInfo> context;
    RCPtr<FillRecordingRenderer> renderer;
    Orv::RectRegion everything;
    std::vector<HookCall> hooks;
};

using Names = std::vector<std::string>;

TEST_F(ControlDrawTest, AControlWithoutAreaDrawsNothingButGivesItsOverlayControls)
{
    // One box of zero width, then one of zero height. Either way the top control draws no hook,
    // not even its children's.
    for (const RectD& box : {RectD{0, 0, 0, 50}, RectD{0, 0, 50, 0}}) {
        hooks.clear();
        const RCPtr<ProbeControl> top = Probe(nullptr, u"top", box, &hooks);
        Probe(top, u"content", {0, 0, 10, 10}, &hooks);
        const RCPtr<ProbeControl> overlay = Probe(top, u"overlay", {0, 0, 10, 10}, &hooks);
        overlay->SetClipToParent(false);
        const RCPtr<ProbeControl> hidden = Probe(top, u"hidden", {0, 0, 10, 10}, &hooks);
        hidden->SetClipToParent(false);
        hidden->SetVisible(false);

        Orv::RCPtrArray<LControl> overlays;
        // False selects the normal pass. Visible non-clipping descendants are appended to overlays
        // rather than drawn, which is why the hidden one is missing.
        EXPECT_EQ(top->Draw(*renderer, everything, overlays, false), S_OK);
        EXPECT_TRUE(hooks.empty());
        EXPECT_EQ(NamesOf(overlays), Names{"overlay"});
    }
}

TEST_F(ControlDrawTest, TwoWeightedLooksBlendAndTheChildrenAreDrawnOncePerLook)
{
    // Created without Probe, so there is no empty look slot and looks 0 and 1 are the two colour
    // looks.
    const RCPtr<ProbeControl> top(new ProbeControl(nullptr, u"top", &hooks));
    top->AddLook(ColourLook({1, 0, 0, 1}));
    top->AddLook(ColourLook({0, 0, 1, 1}));
    top->SetRect({0, 0}, {100, 80});
    EXPECT_EQ(top->SetLookWeight(0, 0.3f, false), S_OK);
    EXPECT_EQ(top->SetLookWeight(1, 0.7f, false), S_OK);
    Probe(top, u"child", {10, 10, 20, 20}, &hooks);

    Orv::RCPtrArray<LControl> overlays;
    EXPECT_EQ(top->Draw(*renderer, everything, overlays, false), S_OK);

    // One fill per weighted look, in look order, each at that look's weight as the state alpha.
    ASSERT_EQ(renderer->fills.size(), 2u);
    EXPECT_FLOAT_EQ(renderer->fills[0].alpha, 0.3f);
    EXPECT_EQ(renderer->fills[0].color.red, 1.0f);
    EXPECT_FLOAT_EQ(renderer->fills[1].alpha, 0.7f);
    EXPECT_EQ(renderer->fills[1].color.blue, 1.0f);
    // The control's own hook runs once, unweighted; its child once per look, weighted.
    ASSERT_EQ(HookNames(), (Names{"top", "child", "child"}));
    EXPECT_FLOAT_EQ(hooks[0].alpha, 1.0f);
    EXPECT_FLOAT_EQ(hooks[1].alpha, 0.3f);
    EXPECT_FLOAT_EQ(hooks[2].alpha, 0.7f);
    // The child's own position, since top sits at 0,0 and its client part is its whole box.
    EXPECT_EQ(hooks[1].offset, (PointD{10, 10}));
    EXPECT_TRUE(overlays.GetCount() == 0);
    // Every state pushed was popped again.
    EXPECT_FLOAT_EQ(renderer->GetCurrentState()->alpha, 1.0f);
    EXPECT_EQ(renderer->GetCurrentState()->GetOffset(), (PointD{0, 0}));
}

TEST_F(ControlDrawTest, ANonClippingChildIsLeftToTheOverlayPass)
{
    const RCPtr<ProbeControl> top = Probe(nullptr, u"top", {0, 0, 200, 200}, &hooks);
    const RCPtr<ProbeControl> panel = Probe(top, u"panel", {20, 30, 50, 50}, &hooks);
    Probe(panel, u"content", {0, 0, 10, 10}, &hooks);
    const RCPtr<ProbeControl> overlay = Probe(panel, u"overlay", {40, 40, 100, 100}, &hooks);
    // SetClipToParent returns the value just set: false here, true when restored below.
    EXPECT_FALSE(overlay->SetClipToParent(false));
    // Counted on top although overlay is a grandchild, so the count covers all descendants, not
    // only direct children.
    EXPECT_EQ(top->GetNonClippingDescendantCount(), 1);

    Orv::RCPtrArray<LControl> overlays;
    EXPECT_EQ(top->Draw(*renderer, everything, overlays, false), S_OK);
    EXPECT_EQ(HookNames(), (Names{"top", "panel", "content"}));
    ASSERT_EQ(NamesOf(overlays), Names{"overlay"});

    // In the overlay pass it draws beyond its parent's box: the clip is the caller's.
    hooks.clear();
    // A non-clipping control is refused in the normal pass and accepted only with the overlay
    // flag; the clipping top is refused the other way round.
    EXPECT_EQ(overlay->Draw(*renderer, everything, overlays, false), E_INVALIDARG);
    EXPECT_EQ(overlay->Draw(*renderer, everything, overlays, true), S_OK);
    ASSERT_EQ(HookNames(), Names{"overlay"});
    // Only the overlay's own 40,40 within its panel. The panel's 20,30 is not added, so any parent
    // offset is for the caller to set on the renderer.
    EXPECT_EQ(hooks[0].offset, (PointD{40, 40}));

    EXPECT_TRUE(overlay->SetClipToParent(true));
    EXPECT_EQ(top->GetNonClippingDescendantCount(), 0);
}

TEST_F(ControlDrawTest, TheOverlayPassRefusesAClippingControl)
{
    const RCPtr<ProbeControl> top = Probe(nullptr, u"top", {0, 0, 200, 200}, &hooks);
    Orv::RCPtrArray<LControl> overlays;
    EXPECT_EQ(top->Draw(*renderer, everything, overlays, true), E_INVALIDARG);
    EXPECT_TRUE(hooks.empty());
    EXPECT_TRUE(renderer->calls.empty());
}

TEST_F(ControlDrawTest, ADirtyRegionThatMissesTheControlDrawsNothing)
{
    const RCPtr<ProbeControl> top = Probe(nullptr, u"top", {0, 0, 200, 200}, &hooks);
    const RCPtr<ProbeControl> left = Probe(top, u"left", {0, 0, 50, 50}, &hooks);
    Probe(top, u"right", {100, 0, 50, 50}, &hooks);
    Orv::RectRegion dirty;
    // Two dirty rectangles, given as left, top, right, bottom, both inside right (x 100 to 150).
    // None touches left, so left draws nothing.
    dirty.AddRect(110, 10, 120, 20);
    dirty.AddRect(130, 10, 140, 20);
    Orv::RCPtrArray<LControl> overlays;
    EXPECT_EQ(top->Draw(*renderer, dirty, overlays, false), S_OK);
    // One hook per dirty rectangle, each inside its rectangle.
    EXPECT_EQ(HookNames(), (Names{"top", "top", "right", "right"}));
}

TEST_F(ControlDrawTest, ContentChildrenAreClippedToTheClientPartAndScrolled)
{
    // A client part 5 pixels in from each edge: content children start at its corner.
    const RCPtr<ProbeControl> top(new ProbeControl(nullptr, u"top", &hooks));
    const RCPtr<Orv::LLook> look = ColourLook({1, 1, 1, 1});
    // Five pixels in from every edge of the 100 by 100 box; content children then start at 5,5.
    look->GetDescriptor()->clientPart->placement = {Orv::kAllOffsetsGiven, 5, 5, 5, 5};
    // The placement was edited in the descriptor the look already holds, so that descriptor is set
    // on the look again.
    look->SetDescriptor(look->GetDescriptor(), false);
    top->AddLook(look);
    top->SelectLook(0);
    top->SetRect({0, 0}, {100, 100});
    Probe(top, u"content", {0, 0, 10, 10}, &hooks);
    // Outside the client part: not drawn at all.
    Probe(top, u"outside", {200, 0, 10, 10}, &hooks);
    Orv::RCPtrArray<LControl> overlays;
    EXPECT_EQ(top->Draw(*renderer, everything, overlays, false), S_OK);
    ASSERT_EQ(HookNames(), (Names{"top", "content"}));
    EXPECT_EQ(hooks[1].offset, (PointD{5, 5}));
}

// Children outside the clip are passed over without drawing, except one whose overlay
// descendants still have to reach the overlay pass.
TEST_F(ControlDrawTest, AChildOutsideTheClipStillGivesItsOverlayDescendants)
{
    const RCPtr<ProbeControl> top = Probe(nullptr, u"top", {0, 0, 100, 100}, &hooks);
    Probe(top, u"inside", {0, 0, 10, 10}, &hooks);
    // Its box starts at x 300, beyond the top's 100 width. Its non-clipping child still has to be
    // collected, while beside, which has none, is simply passed over.
    const RCPtr<ProbeControl> away = Probe(top, u"away", {300, 0, 10, 10}, &hooks);
    const RCPtr<ProbeControl> popup = Probe(away, u"popup", {0, 0, 10, 10}, &hooks);
    popup->SetClipToParent(false);
    Probe(top, u"beside", {400, 0, 10, 10}, &hooks);
    Orv::RCPtrArray<LControl> overlays;
    EXPECT_EQ(top->Draw(*renderer, everything, overlays, false), S_OK);
    EXPECT_EQ(HookNames(), (Names{"top", "inside"}));
    EXPECT_EQ(NamesOf(overlays), Names{"popup"});
}

// The parent passes over children by the boxes and paint groups it keeps beside them: a child
// moved, added, removed, put back at the end or made an overlay is drawn as it now stands.
TEST_F(ControlDrawTest, ChildrenPassedOverByTheirKeptBoxesAreDrawnAsTheyNowStand)
{
    const RCPtr<ProbeControl> top = Probe(nullptr, u"top", {0, 0, 100, 100}, &hooks);
    const RCPtr<ProbeControl> a = Probe(top, u"a", {0, 0, 10, 10}, &hooks);
    const RCPtr<ProbeControl> b = Probe(top, u"b", {300, 0, 10, 10}, &hooks);
    Orv::RCPtrArray<LControl> overlays;
    // Clears the hooks and empties the overlay array before each pass, so every result shows one
    // pass only.
    const auto drawn = [&] {
        hooks.clear();
        overlays.RemoveItems(0, overlays.GetCount());
        EXPECT_EQ(top->Draw(*renderer, everything, overlays, false), S_OK);
        return HookNames();
    };
    EXPECT_EQ(drawn(), (Names{"top", "a"}));
    // b and a swap sides: b moves into the visible box and a moves out of it.
    b->SetRect({20, 0}, {10, 10});
    a->SetRect({200, 0}, {10, 10});
    EXPECT_EQ(drawn(), (Names{"top", "b"}));
    const RCPtr<ProbeControl> c = Probe(top, u"c", {40, 0, 10, 10}, &hooks);
    EXPECT_EQ(drawn(), (Names{"top", "b", "c"}));
    ASSERT_GE(b->SetParent(nullptr), 0);
    EXPECT_EQ(drawn(), (Names{"top", "c"}));
    ASSERT_GE(b->SetParent(top), 0);
    // Re-attached at the end of the child order, so b now draws after c.
    EXPECT_EQ(drawn(), (Names{"top", "c", "b"}));
    c->SetClipToParent(false);
    // Once c no longer clips to its parent, the normal pass leaves it out and hands it over as an
    // overlay.
    EXPECT_EQ(drawn(), (Names{"top", "b"}));
    EXPECT_EQ(NamesOf(overlays), Names{"c"});
}

TEST_F(ControlDrawTest, AnOutOfRangeWeightLeavesItsLookButTheExclusiveFlagStillApplies)
{
    const RCPtr<ProbeControl> top = Probe(nullptr, u"top", {0, 0, 50, 50}, &hooks, false);
    top->AddLook(ColourLook({1, 0, 0, 1}));
    top->AddLook(ColourLook({0, 1, 0, 1}));
    top->SetLookWeight(0, 0.4f, false);
    top->SetLookWeight(1, 0.6f, false);
    top->invalidations.clear();

    // 1.5 is outside the weight range, so look 0 keeps 0.4. The exclusive flag still sets every
    // other look, here look 1, to 0, and one repaint of the whole 0,0,50,50 box follows.
    EXPECT_EQ(top->SetLookWeight(0, 1.5f, true), S_OK);
    EXPECT_EQ(top->GetLookWeights().GetAt(0), 0.4f);
    EXPECT_EQ(top->GetLookWeights().GetAt(1), 0.0f);
    ASSERT_EQ(top->invalidations.size(), 1u);
    EXPECT_EQ(top->invalidations[0].window, (RectD{0, 0, 50, 50}));

    // Nothing changes the second time: no repaint.
    EXPECT_EQ(top->SetLookWeight(0, 1.5f, true), S_OK);
    EXPECT_EQ(top->invalidations.size(), 1u);
    // Only looks 0 and 1 exist, so index 2 is rejected.
    EXPECT_EQ(top->SetLookWeight(2, 1.0f, true), E_INVALIDARG);
}

TEST_F(ControlDrawTest, TransparencyAndColoursFollowTheWeightedLooks)
{
    // With no look at all, the control is transparent, has no current look for index -1, and its
    // client rect is its whole box.
    const RCPtr<ProbeControl> bare = Probe(nullptr, u"bare", {0, 0, 20, 20}, nullptr, false);
    EXPECT_TRUE(bare->IsTransparentAt(1, 1));
    EXPECT_EQ(bare->GetLookColorAt({1, 1}, 5), 0x00FFFFFFu);
    EXPECT_EQ(bare->GetLook(-1).Get(), nullptr);
    EXPECT_EQ(bare->GetClientRect(-1), (RectD{0, 0, 20, 20}));

    const RCPtr<ProbeControl> top = Probe(nullptr, u"top", {0, 0, 20, 20}, nullptr, false);
    top->AddLook(ColourLook({1, 0, 0, 1}));
    top->AddLook(ColourLook({0, 0, 1, 1}));
    // A colour whose alpha is 0, so selecting this look leaves the control transparent.
    top->AddLook(ColourLook({0, 1, 0, 0}));
    top->SetRect({0, 0}, {21, 20});
    // No look with weight: the first look that exists is the current one, yet nothing shows.
    EXPECT_EQ(top->FirstVisibleLookIndex(), -1);
    EXPECT_TRUE(top->IsTransparentAt(1, 1));
    // With no weighted look, the colour still comes from the first look, look 0.
    EXPECT_EQ(top->GetLookColorAt({1, 1}, 5), 0xFFFF0000u);

    top->SelectLook(1);
    EXPECT_EQ(top->FirstVisibleLookIndex(), 1);
    EXPECT_FALSE(top->IsTransparentAt(1, 1));
    // Index 5 is past the three looks. Like -1, it gives the current look's colour, whereas index
    // 0 asks for look 0 specifically.
    EXPECT_EQ(top->GetLookColorAt({1, 1}, 5), 0xFF0000FFu);
    EXPECT_EQ(top->GetLookColorAt({1, 1}, -1), 0xFF0000FFu);
    EXPECT_EQ(top->GetLookColorAt({1, 1}, 0), 0xFFFF0000u);

    top->SelectLook(2);
    EXPECT_TRUE(top->IsTransparentAt(1, 1));
}

TEST_F(ControlDrawTest, AClippedChildRepaintsOnlyInsideItsParentAndAnOverlayChildWhole)
{
    const RCPtr<ProbeControl> top = Probe(nullptr, u"top", {0, 0, 200, 200});
    const RCPtr<ProbeControl> panel = Probe(top, u"panel", {10, 10, 50, 50});
    const RCPtr<ProbeControl> child = Probe(panel, u"child", {30, 30, 40, 40});
    top->invalidations.clear();

    // Child at 30,30 in the panel at 10,10 gives window 40,40. The panel ends at 60, so the clip
    // is 40 to 60 on each axis.
    EXPECT_EQ(child->InvalidateRect({0, 0, 40, 40}, true), S_OK);
    ASSERT_EQ(top->invalidations.size(), 1u);
    EXPECT_EQ(top->invalidations[0].window, (RectD{40, 40, 40, 40}));
    EXPECT_TRUE(top->invalidations[0].clip);
    // In the top control's coordinates: the panel's box ends at 60.
    EXPECT_EQ(top->invalidations[0].clipRect, (RectD{40, 40, 20, 20}));

    // Wholly outside its parent: nothing to repaint.
    EXPECT_EQ(child->InvalidateRect({25, 25, 10, 10}, true), 1);
    EXPECT_EQ(top->invalidations.size(), 1u);

    top->invalidations.clear();
    child->SetClipToParent(false);
    // Cleared again after SetClipToParent, so only the request made below is counted.
    top->invalidations.clear();
    EXPECT_EQ(child->InvalidateRect({0, 0, 40, 40}, true), S_OK);
    ASSERT_EQ(top->invalidations.size(), 1u);
    EXPECT_EQ(top->invalidations[0].window, (RectD{40, 40, 40, 40}));
    // No longer clipped to the panel, so the request reaches the top unclipped and keeps its full
    // 40 by 40.
    EXPECT_FALSE(top->invalidations[0].clip);

    // An invisible control asks for nothing.
    child->SetVisible(false);
    top->invalidations.clear();
    // Returns 1 and sends nothing up the tree.
    EXPECT_EQ(child->InvalidateRect({0, 0, 40, 40}, true), 1);
    EXPECT_TRUE(top->invalidations.empty());
}

TEST_F(ControlDrawTest, TheTopHandsWholePixelsToItsRootWindowCutToTheClientArea)
{
    // Declared outside the block, so the window outlives the controls that refer to it.
    const RCPtr<RecordingRootWindow> window(new RecordingRootWindow());
    {
        const RCPtr<ProbeControl> top = Probe(nullptr, u"top", {0, 0, 400, 400});
        // Without a root window the request ends at the top, answered 0.
        EXPECT_EQ(top->InvalidateRect({0, 0, 10, 10}, true), S_OK);
        top->SetRootWindow(window);
        // Fractional edges: 280.4 to 320.4 across and 10.5 to 30.7 down. The expected window
        // rectangle is 280 to 300 and 11 to 31.
        const RCPtr<ProbeControl> child = Probe(top, u"child", {280.4, 10.5, 40, 20.2});
        window->rects.clear();
        EXPECT_EQ(child->InvalidateRect({0, 0, 40, 20.2}, true), S_OK);
        ASSERT_EQ(window->rects.size(), 1u);
        // Cut at the client width (300) and rounded outwards by edge.
        EXPECT_EQ(window->rects[0], (Orv::RectT<Orv::LongCoord>{280, 11, 20, 20}));
        child->SetClipToParent(false);
        window->rects.clear();
        EXPECT_EQ(child->InvalidateRect({0, 0, 40, 20.2}, true), S_OK);
        ASSERT_EQ(window->rects.size(), 1u);
        // With clipping to the parent off, the full 40 pixel width passes to the window, past its
        // 300 client width.
        EXPECT_EQ(window->rects[0], (Orv::RectT<Orv::LongCoord>{280, 11, 40, 20}));
        // The root window is detached before the top control is released.
        top->SetRootWindow(nullptr);
    }
}

TEST_F(ControlDrawTest, HidingAndShowingRepaintTheControlAndItsOverlays)
{
    const RCPtr<ProbeControl> top = Probe(nullptr, u"top", {0, 0, 200, 200});
    const RCPtr<ProbeControl> panel = Probe(top, u"panel", {10, 10, 50, 50});
    const RCPtr<ProbeControl> overlay = Probe(panel, u"overlay", {100, 100, 30, 30});
    overlay->SetClipToParent(false);
    top->invalidations.clear();

    // SetVisible returns the value now set. Both boxes are repainted, the overlay's at 100 plus
    // the panel's 10.
    EXPECT_FALSE(panel->SetVisible(false));
    // The panel's box, then its overlay child's, each before the flag went.
    ASSERT_EQ(top->invalidations.size(), 2u);
    EXPECT_EQ(top->invalidations[0].window, (RectD{10, 10, 50, 50}));
    EXPECT_EQ(top->invalidations[1].window, (RectD{110, 110, 30, 30}));
    // With true the answer includes the ancestors, so the hidden panel hides the overlay even
    // though the overlay's own flag is still set.
    EXPECT_FALSE(overlay->IsVisible(true));
    EXPECT_TRUE(overlay->IsVisible(false));
    Orv::RCPtrArray<LControl> overlays;
    // Returns the number collected. Asking for visible controls only finds none while the panel is
    // hidden.
    EXPECT_EQ(top->CollectOverlayControls(overlays, true, true), 0);
    EXPECT_EQ(top->CollectOverlayControls(overlays, false, true), 1);

    top->invalidations.clear();
    EXPECT_TRUE(panel->SetVisible(true));
    EXPECT_EQ(top->invalidations.size(), 2u);
    top->invalidations.clear();
    // Showing an already visible panel still returns true but repaints nothing.
    EXPECT_TRUE(panel->SetVisible(true));
    EXPECT_TRUE(top->invalidations.empty());
}

TEST_F(ControlDrawTest, LeavingAParentRepaintsTheAreaLeft)
{
    const RCPtr<ProbeControl> top = Probe(nullptr, u"top", {0, 0, 200, 200});
    const RCPtr<ProbeControl> child = Probe(top, u"child", {10, 20, 30, 40});
    top->invalidations.clear();
    // The box it left, 10,20,30,40 in top's coordinates, is repainted.
    EXPECT_EQ(child->SetParent(nullptr), S_OK);
    ASSERT_EQ(top->invalidations.size(), 1u);
    EXPECT_EQ(top->invalidations[0].window, (RectD{10, 20, 30, 40}));
}

TEST_F(ControlDrawTest, ALookRegionBecomesTheBoxLessAnother)
{
    const RCPtr<ProbeControl> top = Probe(nullptr, u"top", {0, 0, 20, 10}, nullptr, false);
    top->AddLook(ColourLook({1, 0, 0, 1}));
    top->AddLook(ColourLook({0, 0, 1, 1}));
    top->AddLook(RCPtr<Orv::LLook>());
    // Slot 2 holds no look, 3 is past the end, and -1 is refused here, so each call fails.
    EXPECT_EQ(top->SetLookRegionToComplement(0, 2), E_INVALIDARG);
    EXPECT_EQ(top->SetLookRegionToComplement(3, 1), E_INVALIDARG);
    EXPECT_EQ(top->SetLookRegionToComplement(-1, 1), E_INVALIDARG);

    // Look 1 covers the left strip, x 0 to 5, of the 20 by 10 box. Its complement is the single
    // rectangle from 5 to 20 across the full height.
    top->GetLooks().GetData()[1]->GetRegion().AddRect(0, 0, 5, 10);
    top->invalidations.clear();
    EXPECT_EQ(top->SetLookRegionToComplement(0, 1), S_OK);
    EXPECT_EQ(top->invalidations.size(), 1u);
    const Orv::RectRegion& region = top->GetLooks().GetData()[0]->GetRegion();
    int32_t left = 0, topEdge = 0, right = 0, bottom = 0;
    ASSERT_TRUE(region.GetBounds(left, topEdge, right, bottom));
    EXPECT_EQ(region.GetCount(), 1);
    EXPECT_EQ(left, 5);
    EXPECT_EQ(right, 20);
    EXPECT_EQ(bottom, 10);

    // Against itself: the region is read before it is replaced.
    EXPECT_EQ(top->SetLookRegionToComplement(1, 1), S_OK);
    EXPECT_EQ(top->GetLooks().GetData()[1]->GetRegion().GetCount(), 1);
    top->SelectLook(0);
    // -1 means the current look, which is look 0 after SelectLook.
    top->ClearLookRegion(-1);
    EXPECT_TRUE(top->GetLooks().GetData()[0]->GetRegion().IsEmpty());
    // Clears the regions of all looks, so look 1's region is empty as well.
    top->ClearLookRegions();
    EXPECT_TRUE(top->GetLooks().GetData()[1]->GetRegion().IsEmpty());
}

}  // namespace
