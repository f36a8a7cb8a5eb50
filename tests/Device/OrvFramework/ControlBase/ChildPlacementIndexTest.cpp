// What a parent keeps beside its child list (each child's layout flags, the paint and tab
// orders, the plain content by top edge) must never answer from before a write: a child's layout
// written after the parent built those, by any route, is seen by the next layout, hit test and
// paint exactly as a tree built with that layout from the start sees it.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "../Renderer/RecordingRenderer.h"
#include "ControlBase/Control.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlTestSupport.h"
#include "Utilities/Graphics/RectRegion.h"

namespace {

using Orv::AxisPositionSpec;
using Orv::AxisSizeSpec;
using Orv::LayoutValues;
using Orv::LControl;
using Orv::PointD;
using Orv::PointL;
using Orv::RCPtr;
using Orv::RectD;
using Orv::WideString;
using Names = std::vector<std::string>;

// Opaque (a base control without looks lets the pointer through) and writes down its paints.
class Row : public LControl
{
public:
    using LControl::LControl;
    bool IsTransparentAt(int32_t, int32_t) override { return false; }
    void DrawContentHook(Orv::LRenderer&) override
    {
        if (log != nullptr) {
            log->push_back(ControlTest::Narrow(GetName()));
        }
    }
    Names* log = nullptr;
};

RCPtr<Row> MakeRow(const RCPtr<LControl>& parent, const char16_t* name, const LayoutValues& values,
                   Names* log)
{
    RCPtr<Orv::LControlDescriptor> descriptor(new Orv::LControlDescriptor(u"Test", name, nullptr));
    RCPtr<Orv::LLayoutDescriptor> layout(new Orv::LLayoutDescriptor());
    static_cast<LayoutValues&>(*layout) = values;
    descriptor->SetLayout(layout);
    RCPtr<LControl> control;
    Orv::ControlCreateFunction<Row>(control, parent, descriptor);
    RCPtr<Row> row(static_cast<Row*>(control.Get()));
    row->log = log;
    return row;
}

LayoutValues Box(double x, double y, double width, double height)
{
    LayoutValues values;
    values.xPosition.abs = x;
    values.yPosition.abs = y;
    values.xSize.abs = width;
    values.ySize.abs = height;
    return values;
}

AxisPositionSpec AgainstA()
{
    return AxisPositionSpec{0, Orv::kPositionToNamed, WideString(u"a"), 1.0f, 0, false};
}

// A panel: "a" at the top left, then "c" (the child each row writes), then rows of 20 pixels
// that overlap c, so that which of them is on top shows in the hit test and the paint.
struct Tree
{
    Tree(const LayoutValues& written, Names* log)
    {
        top = MakeRow(nullptr, u"top", Box(0, 0, 400, 300), log);
        top->SetRect(PointD{0, 0}, PointD{400, 300});
        // A look slot without look: the children show through the whole box.
        top->AddLook(RCPtr<Orv::LLook>());
        top->SelectLook(0);
        a = MakeRow(top, u"a", Box(0, 0, 100, 20), log);
        c = MakeRow(top, u"c", written, log);
        for (int index = 0; index < 12; ++index) {
            const std::u16string name =
                u"r" + std::u16string(1, static_cast<char16_t>(u'a' + index));
            MakeRow(top, name.c_str(), Box(0, 20.0 + 20 * index, 300, 20), log);
        }
    }

    RCPtr<Row> top;
    RCPtr<Row> a;
    RCPtr<Row> c;
};

LayoutValues Initial()
{
    return Box(20, 40, 60, 30);
}

class ChildPlacementIndexTest : public ControlTest::ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        context = RCPtr<Orv::LRenderContextInfo>(new RendererTest::TestContext());
        renderer = RCPtr<RendererTest::RecordingRenderer>(new RendererTest::RecordingRenderer());
        renderer->RenderStart(context);
    }

    void TearDown() override
    {
        renderer->RenderFinish(context);
        renderer = nullptr;
        context = nullptr;
        ControlFixture::TearDown();
    }

    // Everything the kept state decides, each of it asked once so that it is built.
    std::string Observe(Tree& tree, Names& log)
    {
        std::string seen;
        const auto rect = [](const LControl& control) {
            const RectD& box = control.GetRect();
            return std::to_string(box.x) + "," + std::to_string(box.y) + "," +
                   std::to_string(box.width) + "," + std::to_string(box.height);
        };
        seen += "c=" + rect(*tree.c) + " ";
        for (const int y : {5, 45, 55, 65, 75, 95, 150, 200}) {
            for (const int x : {10, 30, 90, 110, 125, 150, 250, 330}) {
                RCPtr<LControl> found;
                PointL local;
                int32_t layer = INT32_MIN;
                tree.top->HitTest(found, PointL{x, y}, true, local, layer);
                seen += found ? ControlTest::Narrow(found->GetName()) : std::string("-");
                seen += " ";
            }
        }
        for (const RectD& dirty :
             {RectD{0, 0, 400, 300}, RectD{100, 50, 40, 10}, RectD{320, 195, 30, 10}}) {
            Orv::RectRegion region;
            region.AddRect(static_cast<int32_t>(dirty.x), static_cast<int32_t>(dirty.y),
                           static_cast<int32_t>(dirty.x + dirty.width),
                           static_cast<int32_t>(dirty.y + dirty.height));
            Orv::RCPtrArray<LControl> overlays;
            log.clear();
            tree.top->Draw(*renderer, region, overlays, false);
            seen += "| paint";
            for (const std::string& name : log) {
                seen += " " + name;
            }
            seen += " overlays";
            for (uint32_t index = 0; index < overlays.GetCount(); ++index) {
                seen += " " + ControlTest::Narrow(overlays.GetData()[index]->GetName());
            }
        }
        seen += " | tab";
        LControl::ChildControlList& list = tree.top->GetChildren();
        for (uint32_t index = 0; index < list.GetCount(); ++index) {
            seen += " " + ControlTest::Narrow(
                              list.GetAt(index, LControl::ChildControlList::kTabOrder)->GetName());
        }
        return seen;
    }

    // a grows from 100 to 130 wide (the later siblings placed against it follow), then the
    // content scrolls by 10 (the docked children follow).
    static void MoveA(Tree& tree)
    {
        AxisPositionSpec position;
        AxisSizeSpec size;
        tree.a->GetLayout()->GetAxisPlacement(0, position, size);
        size.abs = 130;
        tree.a->SetAxisLayout(0, position, size);
        tree.top->SetScrollOffset(PointD{0, 10});
    }

    RCPtr<Orv::LRenderContextInfo> context;
    RCPtr<RendererTest::RecordingRenderer> renderer;
};

struct WriteRow
{
    const char* name;
    std::function<void(LControl& c)> write;
    // Applied instead of write: a descriptor made before the caches were built, so that making
    // it writes no field while they are current.
    bool replacesDescriptor = false;
};

// c's first layout, docked on y (the axis the content scrolls on) and above the rows.
RCPtr<Orv::LControlDescriptor> ReplacingDescriptor()
{
    RCPtr<Orv::LControlDescriptor> descriptor(new Orv::LControlDescriptor(u"Test", u"c", nullptr));
    RCPtr<Orv::LLayoutDescriptor> layout(new Orv::LLayoutDescriptor());
    static_cast<LayoutValues&>(*layout) = Initial();
    layout->zOrder = 1;
    layout->yIsDocked = true;
    descriptor->SetLayout(layout);
    return descriptor;
}

class LayoutWrittenAfterTheCache : public ChildPlacementIndexTest,
                                   public testing::WithParamInterface<WriteRow>
{
};

TEST_P(LayoutWrittenAfterTheCache, IsSeenAsATreeBuiltWithItSeesIt)
{
    Names log;
    std::string written;
    LayoutValues writtenLayout;
    {
        const RCPtr<Orv::LControlDescriptor> replacing =
            GetParam().replacesDescriptor ? ReplacingDescriptor() : nullptr;
        Tree tree(Initial(), &log);
        // Every kept part is built: a layout pass has run over the later siblings and a scroll
        // pass has asked each child whether it is docked.
        Observe(tree, log);
        tree.a->SetRect(PointD{0, 0}, PointD{90, 20});
        tree.a->UpdateLayout();
        tree.top->SetScrollOffset(PointD{0, 5});
        tree.top->SetScrollOffset(PointD{0, 0});
        Observe(tree, log);

        if (replacing) {
            tree.c->ApplyDescriptor(replacing);
        } else {
            GetParam().write(*tree.c);
        }
        writtenLayout = LayoutValues(*tree.c->GetLayout());
        MoveA(tree);
        written = Observe(tree, log);
    }
    std::string rebuilt;
    std::string untouched;
    {
        Tree tree(writtenLayout, &log);
        MoveA(tree);
        rebuilt = Observe(tree, log);
    }
    {
        Tree tree(Initial(), &log);
        MoveA(tree);
        untouched = Observe(tree, log);
    }
    EXPECT_EQ(written, rebuilt);
    // The write changes what is seen: a stale cache would answer as before it.
    EXPECT_NE(rebuilt, untouched);
}

void PlaceAgainstA(LControl& c)
{
    AxisPositionSpec position = AgainstA();
    AxisPositionSpec current;
    AxisSizeSpec size;
    c.GetLayout()->GetAxisPlacement(0, current, size);
    c.SetAxisLayout(0, position, size);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, LayoutWrittenAfterTheCache,
    testing::Values(
        WriteRow{
            "PositionInPlace",
            [](LControl& c) {
                c.GetLayout()->xPosition = {0, Orv::kPositionToNamed, WideString(u"a"), 1.0f, 0};
            }},
        WriteRow{"ReferenceCodeInPlace",
                 [](LControl& c) {
                     c.GetLayout()->xPosition.toControlName = u"a";
                     c.GetLayout()->xPosition.rel = 1.0f;
                     c.GetLayout()->xPosition.toControl = Orv::kPositionToNamed;
                 }},
        WriteRow{"SizeInPlace",
                 [](LControl& c) {
                     c.GetLayout()->xSize = {Orv::kSizeToNamed, WideString(u"a"), 1.0f, 0};
                 }},
        WriteRow{"DockedInPlace",
                 [](LControl& c) {
                     c.GetLayout()->xIsDocked = true;
                     c.GetLayout()->yIsDocked = true;
                 }},
        WriteRow{"DockedOnOneAxisInPlace", [](LControl& c) { c.GetLayout()->yIsDocked = true; }},
        WriteRow{"ZOrderInPlace", [](LControl& c) { c.GetLayout()->zOrder = 1; }},
        WriteRow{"TabStopInPlace", [](LControl& c) { c.GetLayout()->tabStop = 5; }},
        WriteRow{"WholeLayoutCopied",
                 [](LControl& c) {
                     LayoutValues values = LayoutValues(*c.GetLayout());
                     values.yPosition = {0, Orv::kPositionToNamed, WideString(u"a"), 1.0f, 0};
                     values.zOrder = 2;
                     static_cast<LayoutValues&>(*c.GetLayout()) = values;
                 }},
        WriteRow{"DescriptorAxisSetter",
                 [](LControl& c) {
                     AxisPositionSpec position;
                     AxisSizeSpec size;
                     c.GetLayout()->GetAxisPlacement(0, position, size);
                     c.GetLayout()->SetAxisPlacement(0, AgainstA(), size);
                 }},
        WriteRow{"ControlAxisSetter", PlaceAgainstA},
        WriteRow{"ControlPlacementSetter",
                 [](LControl& c) {
                     AxisPositionSpec xPosition;
                     AxisSizeSpec xSize;
                     AxisPositionSpec yPosition;
                     AxisSizeSpec ySize;
                     c.GetLayout()->GetAxisPlacement(0, xPosition, xSize);
                     c.GetLayout()->GetAxisPlacement(1, yPosition, ySize);
                     xPosition.docked = true;
                     yPosition.docked = true;
                     c.SetLayoutPlacement(xPosition, xSize, yPosition, ySize);
                 }},
        WriteRow{"ClipToParentSetter", [](LControl& c) { c.SetClipToParent(false); }},
        // Not a field written: the control's layout object itself is another one.
        WriteRow{"LayoutReplacedByADescriptor", nullptr, true},
        // No field the parent keeps flags of: the box alone moves, through the child's SetRect,
        // out from under the rows.
        WriteRow{"MovedByItsOwnLayout",
                 [](LControl& c) {
                     c.GetLayout()->xPosition.abs = 320;
                     c.GetLayout()->yPosition.abs = 200;
                     c.UpdateLayout();
                 }}),
    [](const testing::TestParamInfo<WriteRow>& info) { return info.param.name; });

}  // namespace
