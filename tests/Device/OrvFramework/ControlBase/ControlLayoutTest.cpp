// The layout engine and a control's layout operations on small hand-built trees: where each
// layout lands, how a change travels (children, later siblings, parent), the text and children
// limits, and the values a hostile skin can hand over.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/DockedPart.h"
#include "ControlBase/LayoutEngine.h"
#include "ControlBase/LookDescriptor.h"
#include "ControlBase/SkinDescriptor.h"
#include "ControlBase/VisualPartDescriptor.h"
#include "ControlTestSupport.h"
#include "Renderer/Text/FontText.h"

namespace {

using ControlTest::ControlFixture;
using Orv::AxisPositionSpec;
using Orv::AxisSizeLimitSpec;
using Orv::AxisSizeSpec;
using Orv::LayoutValues;
using Orv::LControl;
using Orv::PointD;
using Orv::RCPtr;
using Orv::RectD;
using Orv::RectL;
using Orv::WideString;

// A NaN standing for a value a skin might hand over.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A look whose client part is inset by the given border on every side and whose text box spans
// the control less textInset pixels on the left and right (fractions left and right of W).
RCPtr<Orv::LLookDescriptor> TextLook(int32_t border, float leftRel, int32_t leftAbs, float rightRel,
                                     int32_t rightAbs)
{
    RCPtr<Orv::LLookDescriptor> look(new Orv::LLookDescriptor(u"look"));
    RCPtr<Orv::LVisualPartDescriptor> part(new Orv::LVisualPartDescriptor(
        u"client", Orv::ImageReference{}, 0, nullptr, 0, 0, 1.0f, Orv::ImageReference{}));
    // All four offsets are given: the client part is inset by the border from each edge.
    Orv::DockedPlacement placement;
    placement.offsetMask = Orv::kAllOffsetsGiven;
    placement.offsetLeft = border;
    placement.offsetTop = border;
    placement.offsetRight = -border;  // the right and bottom offsets count from those edges
    placement.offsetBottom = -border;
    look->SetClientPart(RCPtr<Orv::LDockedPart>(new Orv::LDockedPart(part, placement)));
    // The text box runs horizontally from leftRel × W + leftAbs to rightRel × W + rightAbs and
    // covers the full height. For example, TextLook(0, 0, 2, 1, -2) on a 16-wide control gives a
    // box from 2 to 14.
    Orv::TextProperties text;
    text.textLeftRel = leftRel;
    text.textLeftAbs = leftAbs;
    text.textRightRel = rightRel;
    text.textRightAbs = rightAbs;
    text.textTopRel = 0;
    text.textBottomRel = 1;
    look->SetTextProperties(text, part);
    return look;
}

// A control built as the factory builds one, with this layout and, when given, one look.
RCPtr<LControl> Make(const RCPtr<LControl>& parent, const char16_t* name,
                     const LayoutValues& values, const RCPtr<Orv::LLookDescriptor>& look = nullptr)
{
    RCPtr<Orv::LControlDescriptor> descriptor(new Orv::LControlDescriptor(u"Test", name, nullptr));
    RCPtr<Orv::LLayoutDescriptor> layout(new Orv::LLayoutDescriptor());
    // LLayoutDescriptor is a LayoutValues, so this assignment copies only the layout values into
    // the new descriptor.
    static_cast<LayoutValues&>(*layout) = values;
    descriptor->SetLayout(layout);
    // A look, when given, becomes the only entry of a one-skin look list.
    if (look) {
        RCPtr<Orv::LSkinDescriptor> skin(new Orv::LSkinDescriptor(u"skin"));
        skin->lookList = RCPtr<Orv::LookList>(new Orv::LookList());
        skin->lookList->AddItem(look);
        descriptor->SetSkin(skin);
    }
    RCPtr<LControl> control;
    // Creates the control under its parent from the descriptor, as the factory does, and lays it
    // out there.
    Orv::ControlCreateFunction<LControl>(control, parent, descriptor);
    return control;
}

RectD RectOf(const RCPtr<LControl>& control)
{
    return control->GetRect();
}

std::string Text(const RectD& rect)
{
    // std::to_string prints six decimals, so a failed comparison shows both rectangles readably.
    return "(" + std::to_string(rect.x) + ", " + std::to_string(rect.y) + ", " +
           std::to_string(rect.width) + ", " + std::to_string(rect.height) + ")";
}

// Compares the printed forms, so values that agree to six decimals count as equal.
#define EXPECT_RECT(actual, ex, ey, ew, eh) EXPECT_EQ(Text(actual), Text(RectD{ex, ey, ew, eh}))

class ControlLayout : public ControlFixture
{
protected:
    // A top-level control of 400 x 300 without looks (its client area is all of it).
    RCPtr<LControl> MakeRoot(double width = 400, double height = 300)
    {
        RCPtr<LControl> root = Make(nullptr, u"root", LayoutValues{});
        // The second point is the size: 400 × 300 from the origin.
        root->SetRect(PointD{0, 0}, PointD{width, height});
        return root;
    }
};

// --- Where one layout lands

struct PlacementRow
{
    const char* name;
    std::function<void(LayoutValues&)> layout;
    // The rectangle expected under the 400 × 300 root.
    RectD expected;
};

class Placement : public ControlLayout, public testing::WithParamInterface<PlacementRow>
{
};

TEST_P(Placement, UnderAFourHundredByThreeHundredParent)
{
    const PlacementRow& row = GetParam();
    RCPtr<LControl> root = MakeRoot();
    LayoutValues siblingValues;
    siblingValues.xPosition.abs = 20;
    // The sibling has the default size at (20, 30), so its right edge is 36 and its top is 30.
    siblingValues.yPosition.abs = 30;
    // Made before the control so its named references find it.
    Make(root, u"sibling", siblingValues);
    LayoutValues values;
    row.layout(values);
    RCPtr<LControl> control = Make(root, u"control", values);
    EXPECT_RECT(RectOf(control), row.expected.x, row.expected.y, row.expected.width,
                row.expected.height);
    // Laid out again from where it is, it stays.
    EXPECT_EQ(control->UpdateLayout(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Placement,
    testing::Values(
        PlacementRow{"Defaults", [](LayoutValues&) {}, RectD{0, 0, 16, 40}},
        PlacementRow{"ParentRelOneAbsMinusTen",
                     [](LayoutValues& v) {
                         v.xPosition.abs = 20;
                         // A size spec gives the far edge, and the width is far edge minus
                         // position: 1.0 × 400 − 10 = 390, and 390 − 20 = 370.
                         v.xSize = {Orv::kSizeToParent, WideString(), 1.0f, -10};
                     },
                     RectD{20, 0, 370, 40}},
        PlacementRow{"AnchorHalfCentres",
                     [](LayoutValues& v) {
                         // The anchor 0.5 puts the control's middle at 0.5 × 400 = 200, so a width
                         // of 100 spans 150 to 250.
                         v.xPosition.placementAnchor = 0.5f;
                         v.xPosition.rel = 0.5f;
                         v.xSize.abs = 100;
                     },
                     RectD{150, 0, 100, 40}},
        PlacementRow{"AnchorOneFarEdgeToTheRightGivesNoWidth",
                     [](LayoutValues& v) {
                         // With anchor 1 the position is the right edge (50), but the far edge at
                         // 400 lies to its right, so the width is 0.
                         v.xPosition.placementAnchor = 1.0f;
                         v.xPosition.abs = 50;
                         v.xSize = {Orv::kSizeToClient, WideString(), 1.0f, 0};
                     },
                     RectD{50, 0, 0, 40}},
        PlacementRow{"AnchorZeroFarEdgeToTheLeftGivesNoWidth",
                     [](LayoutValues& v) {
                         v.xPosition.abs = 100;
                         // The far edge at 50 lies left of the left edge at 100, so the width is
                         // 0.
                         v.xSize = {Orv::kSizeToClient, WideString(), 0.0f, 50};
                     },
                     RectD{100, 0, 0, 40}},
        PlacementRow{"AnchorOneFarEdgeToTheLeftReachesIt",
                     [](LayoutValues& v) {
                         v.xPosition.placementAnchor = 1.0f;
                         v.xPosition.abs = 100;
                         // The right edge is 100 and the far edge is 30, so the control spans 30
                         // to 100.
                         v.xSize = {Orv::kSizeToClient, WideString(), 0.0f, 30};
                     },
                     RectD{30, 0, 70, 40}},
        PlacementRow{"NegativeSelfGivesNoWidth", [](LayoutValues& v) { v.xSize.abs = -5; },
                     RectD{0, 0, 0, 40}},
        PlacementRow{"HalfPixelsRoundAwayByEdges",
                     [](LayoutValues& v) {
                         // The edges are rounded rather than the size: 10.5 becomes 11 and 30.7
                         // becomes 31, giving a width of 20.
                         v.xPosition.abs = 10.5;
                         v.xSize.abs = 20.2;
                     },
                     RectD{11, 0, 20, 40}},
        PlacementRow{"MaximumZeroNeverLimits",
                     [](LayoutValues& v) {
                         v.xSize.abs = 500;
                         // A maximum of 0 sets no limit, so the width of 500 stands even past the
                         // parent's 400.
                         v.xMaxSize.abs = 0;
                     },
                     RectD{0, 0, 500, 40}},
        PlacementRow{"MaximumBelowMinimumWins",
                     [](LayoutValues& v) {
                         v.xSize.abs = 10;
                         v.xMinSize.abs = 100;
                         // The maximum is applied after the minimum: 10 is raised to 100, then
                         // capped at 50.
                         v.xMaxSize.abs = 50;
                     },
                     RectD{0, 0, 50, 40}},
        PlacementRow{"SelfMaximumKeepsTheAnchor",
                     [](LayoutValues& v) {
                         v.xPosition.placementAnchor = 1.0f;
                         v.xPosition.abs = 200;
                         v.xSize.abs = 100;
                         // The cap keeps the right edge at the anchor position 200, so 60 wide
                         // starts at 140.
                         v.xMaxSize.abs = 60;
                     },
                     RectD{140, 0, 60, 40}},
        PlacementRow{"AgainstASiblingItsFarEdge",
                     [](LayoutValues& v) {
                         // x is at the sibling's right edge plus 5: 20 + 16 + 5 = 41; y is at the
                         // sibling's top, 30.
                         v.xPosition = {0, Orv::kPositionToNamed, WideString(u"sibling"), 1.0f, 5};
                         v.yPosition = {0, Orv::kPositionToNamed, WideString(u"sibling"), 0.0f, 0};
                     },
                     RectD{41, 30, 16, 40}},
        PlacementRow{"SizedToASiblingsFarEdge",
                     [](LayoutValues& v) {
                         // The far edge is the sibling's right edge, 36, with the control's left
                         // edge at 0.
                         v.xSize = {Orv::kSizeToNamed, WideString(u"sibling"), 1.0f, 0};
                     },
                     RectD{0, 0, 36, 40}},
        PlacementRow{"AMissingSiblingIsAZeroBox",
                     [](LayoutValues& v) {
                         // An unknown name reads as an empty box at 0, so only the 7 is left.
                         v.xPosition = {0, Orv::kPositionToNamed, WideString(u"nobody"), 1.0f, 7};
                     },
                     RectD{7, 0, 16, 40}},
        // Anchors from a skin outside 0..1, endless or not a number: no width, no overflow.
        PlacementRow{"AnchorFarAboveOne",
                     [](LayoutValues& v) {
                         v.xPosition.placementAnchor = 1e30f;
                         v.xPosition.abs = 10;
                         v.xSize = {Orv::kSizeToClient, WideString(), 1.0f, 0};
                     },
                     RectD{10, 0, 0, 40}},
        PlacementRow{"AnchorNegative",
                     [](LayoutValues& v) {
                         v.xPosition.placementAnchor = -3.0f;
                         v.xPosition.abs = 10;
                         v.xSize = {Orv::kSizeToClient, WideString(), 0.0f, 5};
                     },
                     RectD{10, 0, 0, 40}},
        // The largest float below 1: the control reaches far to the left, its right edge still on
        // the far edge.
        PlacementRow{"AnchorJustBelowOneKeepsTheFarEdge",
                     [](LayoutValues& v) {
                         // 1 − 0.99999994f is 2^−24, so the far edge condition (1 − anchor) × w =
                         // 400 gives w = 400 × 2^24 = 6710886400, and x = −anchor × w =
                         // −(6710886400 − 400).
                         v.xPosition.placementAnchor = 0.99999994f;
                         v.xSize = {Orv::kSizeToClient, WideString(), 1.0f, 0};
                     },
                     RectD{-6710886000.0, 0, 6710886400.0, 40}},
        PlacementRow{"EndlessAndNaNValuesSaturate",
                     [](LayoutValues& v) {
                         v.xPosition.abs = kNaN;
                         v.yPosition.abs = 1e300;
                         // The NaN position and size become 0. The y position of 1e300 saturates
                         // at 2^63 together with its far edge, which leaves a height of 0.
                         v.xSize = {Orv::kSizeToClient, WideString(), 1.0f, kNaN};
                     },
                     RectD{0, 9223372036854775808.0, 0, 0}}),
    [](const testing::TestParamInfo<PlacementRow>& info) { return info.param.name; });

// A top-level control: "Parent"/"Screen" (code 0) is the screen in client coordinates, "Client"
// / "Active Window" (code 1) the window's client area, any other name the pointer.
TEST(ResolveLayoutTopLevel, ScreenClientAndPointer)
{
    const RectD screen{-100, -50, 1920, 1080};
    const PointD client{1024, 768};
    const PointD pointer{300, 200};
    Orv::LLayoutDescriptor layout;
    RectD out;

    // x against the screen: −100, far edge −100 + 1920. y against the client: 0.5 × 768 = 384, far
    // edge 768, height 384.
    layout.xPosition = {0, Orv::kPositionToParent, WideString(), 0.0f, 0};
    layout.xSize = {Orv::kSizeToParent, WideString(), 1.0f, 0};
    layout.yPosition = {0, Orv::kPositionToClient, WideString(), 0.5f, 0};
    layout.ySize = {Orv::kSizeToClient, WideString(), 1.0f, 0};
    ASSERT_EQ(Orv::ResolveLayout(&layout, nullptr, screen, client, pointer, out), S_OK);
    EXPECT_RECT(out, -100, 384, 1920, 384);

    // Any name resolves to the pointer, a point with no size: x = 300 + 10, far edge 300 + 50,
    // width 40; y = 200 − 5.
    layout.xPosition = {0, Orv::kPositionToNamed, WideString(u"Anything"), 1.0f, 10};
    layout.xSize = {Orv::kSizeToNamed, WideString(u"Anything"), 1.0f, 50};
    layout.yPosition = {0, Orv::kPositionToNamed, WideString(u"Anything"), 0.0f, -5};
    layout.ySize = {Orv::kSizeToSelf, WideString(), 0.0f, 20};
    ASSERT_EQ(Orv::ResolveLayout(&layout, nullptr, screen, client, pointer, out), S_OK);
    EXPECT_RECT(out, 310, 195, 40, 20);

    // A null layout is rejected.
    EXPECT_EQ(Orv::ResolveLayout(nullptr, nullptr, screen, client, pointer, out), E_INVALIDARG);
}

// The skin's keywords: "Screen" is "Parent", "Active Window" is "Client", read from a document.
TEST_F(ControlLayout, ScreenAndActiveWindowAreParentAndClientInASkin)
{
    RegisterBase(u"Test.Base");
    const auto child = [](const std::string& name, const std::string& reference) {
        return "<SubControl Class=\"Test.Base\" Name=\"" + name + "\" XPositionToControl=\"" +
               reference + "\" XPositionRel=\"0.5\" XPositionAbs=\"3\" XSizeToControl=\"" +
               reference + "\" XSizeRel=\"0.75\" XSizeAbs=\"0\"/>";
    };
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Document><Skins><Skin Name=\"Default\">"
        "<SubControl Class=\"Test.Base\" Name=\"top\" XSizeAbs=\"400\" YSizeAbs=\"300\">"
        "<Skin Name=\"top\">" +
        child("parent", "Parent") + child("screen", "Screen") + child("client", "Client") +
        child("window", "Active Window") + "</Skin></SubControl></Skin></Skins></Document>";
    ASSERT_EQ(factory->ParseXml(document.data(), document.size()), 0);
    RCPtr<LControl> top = factory->CreateControlByName(u"top", nullptr);
    ASSERT_TRUE(top);
    top->SetRect(PointD{0, 0}, PointD{400, 300});
    // p = R(0.5 x 400) + 3 = 203; far edge R(0.75 x 400) = 300: width 97.
    for (const char16_t* name : {u"parent", u"screen", u"client", u"window"}) {
        const RCPtr<LControl> control = top->FindChild(name);
        ASSERT_TRUE(control);
        EXPECT_RECT(RectOf(control), 203, 0, 97, 40);
    }
    // After parsing, "Screen" is stored as the parent code and "Active Window" as the client code.
    EXPECT_EQ(top->FindChild(u"screen")->GetLayout()->xPosition.toControl, Orv::kPositionToParent);
    EXPECT_EQ(top->FindChild(u"window")->GetLayout()->xSize.toControl, Orv::kSizeToClient);
}

// --- Text and children limits

class TextExpansion : public ControlLayout
{
protected:
    RCPtr<LControl> MakeLabel(const RCPtr<LControl>& root, const RCPtr<Orv::LLookDescriptor>& look,
                              double maximum = 0)
    {
        LayoutValues values;
        // Overflow type 1 lets the label grow along x with its text; a maximum of 0 leaves that
        // growth unlimited.
        values.textOverflowXType = 1;
        values.xMaxSize.abs = maximum;
        return Make(root, u"label", values, look);
    }

    double Measured(const RCPtr<LControl>& label, const char16_t* text)
    {
        // Measures the text in the label's current font, so the expected widths follow the real
        // font metrics.
        Orv::LFontText measure(WideString(text), label->GetFont());
        return measure.GetTextWidth();
    }

    static constexpr const char16_t* kText = u"A label wider than sixteen pixels";
};

TEST_F(TextExpansion, GrowsByTheOverflowOverTheBoxFraction)
{
    RCPtr<LControl> root = MakeRoot();
    // The box spans the control less 2 pixels on each side: the label grows pixel for pixel.
    RCPtr<LControl> label = MakeLabel(root, TextLook(0, 0.0f, 2, 1.0f, -2));
    EXPECT_EQ(label->SetText(kText), S_OK);
    const double text = Measured(label, kText);
    ASSERT_GT(text, 16);
    EXPECT_RECT(RectOf(label), 0, 0, text + 4, 40);
    // Stable: the grown label fits its text next time and stays grown.
    EXPECT_EQ(label->UpdateLayout(), 1);
    EXPECT_EQ(label->UpdateLayout(), 1);

    // A box half the control wide grows the control twice the overflow.
    RCPtr<LControl> half = Make(
        root, u"half",
        [] {
            LayoutValues values;
            values.textOverflowXType = 1;
            return values;
        }(),
        TextLook(0, 0.0f, 0, 0.5f, 0));
    half->SetText(kText);
    // A box of 0.5 W needs W ≥ 2 × text; rounding of the edges allows at most one extra pixel.
    EXPECT_GE(RectOf(half).width * 0.5, text);
    EXPECT_LE(RectOf(half).width * 0.5, text + 1);
}

TEST_F(TextExpansion, ABoxGivenInPixelsOnlyGrowsPixelForPixel)
{
    RCPtr<LControl> root = MakeRoot();
    // TextLeftRel = TextRightRel = 0: a fixed 12-pixel box; the divisor is 0.
    RCPtr<LControl> label = MakeLabel(root, TextLook(0, 0.0f, 2, 0.0f, 14));
    label->SetText(kText);
    const double text = Measured(label, kText);
    // The box stays 12 wide whatever W is, so the default width of 16 grows by text − 12.
    EXPECT_RECT(RectOf(label), 0, 0, 16 + (text - 12), 40);
}

TEST_F(TextExpansion, ASelfMaximumCapsTheGrowthAndWrapsTheText)
{
    RCPtr<LControl> root = MakeRoot();
    RCPtr<LControl> label = MakeLabel(root, TextLook(0, 0.0f, 2, 1.0f, -2), 60);
    label->SetText(kText);
    // Capped at 60 by the maximum, the text no longer fits on one line, so its text block wraps.
    EXPECT_RECT(RectOf(label), 0, 0, 60, 40);
    EXPECT_TRUE(label->GetLooks().GetData()[0]->GetTextBlock()->GetWrap());
    // A short text is not capped: the wrap is off again.
    label->SetText(u"A");
    // A short text fits, so the label is at least the default 16 and the wrap is turned off again.
    EXPECT_RECT(RectOf(label), 0, 0, std::max(16.0, Measured(label, u"A") + 4), 40);
    EXPECT_FALSE(label->GetLooks().GetData()[0]->GetTextBlock()->GetWrap());
}

TEST_F(TextExpansion, ALargerFontGrowsTheLabel)
{
    RCPtr<LControl> root = MakeRoot();
    RCPtr<LControl> label = MakeLabel(root, TextLook(0, 0.0f, 2, 1.0f, -2));
    label->SetText(kText);
    const double before = RectOf(label).width;
    // The font change lays the label out again at once, measured in the new font.
    ASSERT_EQ(label->SetFont(WideString(), 2.0f, -1, true), S_OK);
    EXPECT_EQ(RectOf(label).width, Measured(label, kText) + 4);
    EXPECT_GT(RectOf(label).width, before);
}

TEST_F(TextExpansion, ChangeTextWithoutRelayoutLeavesTheSize)
{
    RCPtr<LControl> root = MakeRoot();
    RCPtr<LControl> label = MakeLabel(root, TextLook(0, 0.0f, 2, 1.0f, -2));
    // Passing false changes the text without a new layout, so the width stays the default 16.
    EXPECT_TRUE(label->ChangeText(kText, false));
    EXPECT_RECT(RectOf(label), 0, 0, 16, 40);
}

TEST_F(TextExpansion, NaturalSizeFitsTheTextAndRestoresTheSizeSpec)
{
    RCPtr<LControl> root = MakeRoot();
    LayoutValues values;
    values.textOverflowXType = 1;
    values.xSize = {Orv::kSizeToClient, WideString(), 1.0f, 0};
    RCPtr<LControl> label = Make(root, u"label", values, TextLook(0, 0.0f, 2, 1.0f, -2));
    label->SetText(u"Natural");
    // The size spec reaches the parent's client edge, so the label is 400 wide whatever its text.
    EXPECT_EQ(RectOf(label).width, 400);
    PointD natural;
    // Computes the text-fitting size without touching the size spec or the rectangle, as the
    // checks that follow show.
    label->CalcNaturalSize(natural);
    EXPECT_EQ(natural.x, Measured(label, u"Natural") + 4);
    EXPECT_EQ(natural.y, 0);  // "Self" 0 with no text minimum on y
    AxisPositionSpec position;
    AxisSizeSpec size;
    label->GetLayout()->GetAxisPlacement(0, position, size);
    EXPECT_EQ(size.reference, Orv::kSizeToClient);
    EXPECT_EQ(size.rel, 1.0f);
    EXPECT_RECT(RectOf(label), 0, 0, 400, 40);
}

TEST_F(ControlLayout, ChildrenMinimumOnBothAxesAddsTheBorderOncePerAxis)
{
    RCPtr<LControl> root = MakeRoot();
    LayoutValues values;
    values.xSize.abs = 1;
    values.ySize.abs = 1;
    values.xMinSize = {true, WideString(u"Children"), 1.0f, 0};
    values.yMinSize = {true, WideString(u"Children"), 1.0f, 0};
    // A border of 5 on every side: 10 pixels per axis on top of the children's box.
    RCPtr<LControl> box = Make(root, u"box", values, TextLook(5, 0.0f, 0, 1.0f, 0));
    LayoutValues childValues;
    childValues.xPosition.abs = 3;
    Make(box, u"child", childValues);
    // The children's box is their extent, 16 × 40; the child's offset of 3 is not added. The frame
    // then adds 10 per axis: 26 × 50.
    EXPECT_RECT(RectOf(box), 0, 0, 26, 50);
    // A second layout keeps the same size.
    EXPECT_EQ(box->UpdateLayout(), 1);
}

TEST_F(ControlLayout, NamedMaximumWithAnchorZeroMovesTheFarEdge)
{
    RCPtr<LControl> root = MakeRoot();
    LayoutValues values;
    values.xPosition.abs = -50;
    values.xSize.abs = 100;
    // The limit lies at the child's left edge + 30: e = -20, left of 0 but right of the control's
    // left edge, so the far edge moves onto it.
    values.xMaxSize = {true, WideString(u"c"), 0.0f, 30};
    RCPtr<LControl> control = Make(root, u"control", values);
    LayoutValues childValues;
    childValues.xSize.abs = 10;
    Make(control, u"c", childValues);
    EXPECT_RECT(RectOf(control), -50, 0, 30, 40);
}

TEST_F(ControlLayout, NamedMaximumWithTheAnchorPastTheEdgeMovesTheNearEdge)
{
    RCPtr<LControl> root = MakeRoot();
    LayoutValues values;
    values.xPosition.placementAnchor = 1.0f;
    values.xPosition.abs = 200;
    values.xSize.abs = 100;  // 100 .. 200
    values.xMaxSize = {true, WideString(u"c"), 0.0f, 50};
    RCPtr<LControl> control = Make(root, u"control", values);
    Make(control, u"c", LayoutValues{});
    // The child's box starts at the control's left edge (100): e = 150, the right edge stays.
    EXPECT_RECT(RectOf(control), 150, 0, 50, 40);
}

// --- How a change travels

// Counts the slots SetRect calls: CalcClientRect once per actual change, OnParentRectChanged
// once per child that changed.
class CountingControl : public LControl
{
public:
    using LControl::LControl;
    RectD CalcClientRect() override
    {
        ++changes;
        return LControl::CalcClientRect();
    }
    Orv::ORVRESULT OnParentRectChanged(const RCPtr<LControl>& child) override
    {
        // Records each child's name in the order the children report to this parent.
        changedChildren.push_back(Narrow(child->GetName()));
        return LControl::OnParentRectChanged(child);
    }
    static std::string Narrow(const WideString& text) { return ControlTest::Narrow(text); }

    int changes = 0;
    std::vector<std::string> changedChildren;
};

RCPtr<CountingControl> MakeCounting(const RCPtr<LControl>& parent, const char16_t* name,
                                    const LayoutValues& values)
{
    RCPtr<Orv::LControlDescriptor> descriptor(new Orv::LControlDescriptor(u"Test", name, nullptr));
    RCPtr<Orv::LLayoutDescriptor> layout(new Orv::LLayoutDescriptor());
    static_cast<LayoutValues&>(*layout) = values;
    descriptor->SetLayout(layout);
    RCPtr<LControl> control;
    Orv::ControlCreateFunction<CountingControl>(control, parent, descriptor);
    // The static_cast holds because ControlCreateFunction was told to build a CountingControl.
    return RCPtr<CountingControl>(static_cast<CountingControl*>(control.Get()));
}

TEST_F(ControlLayout, SetRectCarriesTheChangeThroughLaterSiblingsOnce)
{
    RCPtr<CountingControl> root = MakeCounting(nullptr, u"root", LayoutValues{});
    root->SetRect(PointD{0, 0}, PointD{400, 300});
    LayoutValues againstA;
    // Placed at a's right edge; againstC below is the same spec pointed at c.
    againstA.xPosition = {0, Orv::kPositionToNamed, WideString(u"a"), 1.0f, 0};
    LayoutValues againstC = againstA;
    againstC.xPosition.toControlName = u"c";
    RCPtr<CountingControl> a = MakeCounting(root, u"a", LayoutValues{});
    RCPtr<CountingControl> b = MakeCounting(root, u"b", LayoutValues{});  // depends on nobody
    RCPtr<CountingControl> c = MakeCounting(root, u"c", againstA);
    RCPtr<CountingControl> d = MakeCounting(root, u"d", againstC);
    // a ends at 16, so c starts at 16 and d at c's right edge, 32.
    EXPECT_RECT(RectOf(d), 32, 0, 16, 40);
    for (CountingControl* each : {root.Get(), a.Get(), b.Get(), c.Get(), d.Get()}) {
        each->changes = 0;
        each->changedChildren.clear();
    }

    AxisPositionSpec position;
    AxisSizeSpec size;
    a->GetLayout()->GetAxisPlacement(0, position, size);
    // a grows from 16 to 26 wide, so c moves to 26 and d to 42.
    size.abs = 26;
    EXPECT_EQ(a->SetAxisLayout(0, position, size), S_OK);

    // b did not move, so the chain went on to c; c's own SetRect carried it to d.
    EXPECT_RECT(RectOf(b), 0, 0, 16, 40);
    EXPECT_RECT(RectOf(c), 26, 0, 16, 40);
    EXPECT_RECT(RectOf(d), 42, 0, 16, 40);
    EXPECT_EQ(a->changes, 1);
    EXPECT_EQ(b->changes, 0);
    EXPECT_EQ(c->changes, 1);
    EXPECT_EQ(d->changes, 1);
    // The reports come innermost first: a's change lays c out, c's lays d out, and d reports
    // before c, which reports before a. The root's own client rectangle is not recomputed.
    EXPECT_EQ(root->changedChildren, (std::vector<std::string>{"d", "c", "a"}));
    EXPECT_EQ(root->changes, 0);
}

// Siblings each placed against the far edge of the one before, with a sibling that reads nobody
// every third place: a change of the first travels the whole chain, each sibling laid out once
// and the parent hearing of them innermost first.
TEST_F(ControlLayout, ASiblingChainKeepsItsOrderOfReports)
{
    RCPtr<CountingControl> root = MakeCounting(nullptr, u"root", LayoutValues{});
    root->SetRect(PointD{0, 0}, PointD{400, 300});
    std::vector<RCPtr<CountingControl>> chain;
    WideString previous = u"s0";
    chain.push_back(MakeCounting(root, u"s0", LayoutValues{}));
    for (int index = 1; index < 8; ++index) {
        LayoutValues values;
        // Places 1, 3, 4, 6 and 7 chain to the last chained sibling, 2 pixels past its right edge.
        // Places 2 and 5 sit at y 100 and read nobody, so s3 reads s1 and s6 reads s4.
        if (index % 3 != 2) {
            values.xPosition = {0, Orv::kPositionToNamed, previous, 1.0f, 2};
            previous = WideString::Format(u"s%d", index);
        } else {
            values.yPosition.abs = 100;
        }
        chain.push_back(MakeCounting(root, WideString::Format(u"s%d", index).GetText(), values));
    }
    root->changedChildren.clear();
    root->changes = 0;
    for (const RCPtr<CountingControl>& each : chain) {
        each->changes = 0;
    }

    AxisPositionSpec position;
    AxisSizeSpec size;
    chain[0]->GetLayout()->GetAxisPlacement(0, position, size);
    size.abs = 30;
    EXPECT_EQ(chain[0]->SetAxisLayout(0, position, size), S_OK);

    std::vector<std::string> rects;
    for (const RCPtr<CountingControl>& each : chain) {
        rects.push_back(Text(RectOf(each)));
    }
    // s0 is 30 wide; each chained sibling adds 2 + 16: 32, 50, 68, 86, 104.
    EXPECT_EQ(rects,
              (std::vector<std::string>{Text(RectD{0, 0, 30, 40}), Text(RectD{32, 0, 16, 40}),
                                        Text(RectD{0, 100, 16, 40}), Text(RectD{50, 0, 16, 40}),
                                        Text(RectD{68, 0, 16, 40}), Text(RectD{0, 100, 16, 40}),
                                        Text(RectD{86, 0, 16, 40}), Text(RectD{104, 0, 16, 40})}));
    for (size_t index = 0; index < chain.size(); ++index) {
        // Each chained sibling is laid out exactly once; s2 and s5 not at all.
        EXPECT_EQ(chain[index]->changes, index % 3 == 2 ? 0 : 1) << index;
    }
    EXPECT_EQ(root->changedChildren,
              (std::vector<std::string>{"s7", "s6", "s4", "s3", "s1", "s0"}));
    EXPECT_EQ(root->changes, 0);
}

// Placed each against the one before: the change of the first moves every later one. Before,
// each step nested three calls deep, and 3,000 siblings overflowed the stack under the sanitizers.
// (Making 100,000 siblings lays them out as well but takes minutes here, in the child list's
// growth one entry at a time, so the test stays at 6,000.)
TEST_F(ControlLayout, SixThousandChainedSiblingsLayOut)
{
    constexpr int kSiblings = 6000;
    RCPtr<CountingControl> root = MakeCounting(nullptr, u"root", LayoutValues{});
    root->SetRect(PointD{0, 0}, PointD{400, 300});
    RCPtr<CountingControl> first = MakeCounting(root, u"s0", LayoutValues{});
    RCPtr<CountingControl> last;
    for (int index = 1; index < kSiblings; ++index) {
        LayoutValues values;
        values.xPosition = {0, Orv::kPositionToNamed, WideString::Format(u"s%d", index - 1), 1.0f,
                            0};
        last = MakeCounting(root, WideString::Format(u"s%d", index).GetText(), values);
    }
    // Each of the 5999 siblings after s0 starts 16 past the one before.
    ASSERT_EQ(RectOf(last).x, 16.0 * (kSiblings - 1));
    root->changedChildren.clear();

    AxisPositionSpec position;
    AxisSizeSpec size;
    first->GetLayout()->GetAxisPlacement(0, position, size);
    size.abs = 20;
    EXPECT_EQ(first->SetAxisLayout(0, position, size), S_OK);

    // s0's extra 4 pixels carry through the whole chain to the last sibling.
    EXPECT_EQ(RectOf(last).x, 20.0 + 16.0 * (kSiblings - 2));
    // Every sibling reports once, the last to move first and s0 last.
    ASSERT_EQ(root->changedChildren.size(), static_cast<size_t>(kSiblings));
    EXPECT_EQ(root->changedChildren.front(), "s" + std::to_string(kSiblings - 1));
    EXPECT_EQ(root->changedChildren.back(), "s0");
}

// Later siblings that read a's rectangle, each behind a run of siblings that read nobody's: a
// change of a still reaches them.
struct DependentRow
{
    const char* name;
    std::function<void(LayoutValues&)> layout;
    // The siblings p1 to p3 sit at y 100 and read nobody; b reads a's right edge.
    RectD expected;  // after a grows from 16 to 26 wide
};

class LaterDependent : public ControlLayout, public testing::WithParamInterface<DependentRow>
{
};

TEST_P(LaterDependent, FollowsAChangeBehindSiblingsThatDependOnNobody)
{
    const DependentRow& row = GetParam();
    RCPtr<CountingControl> root = MakeCounting(nullptr, u"root", LayoutValues{});
    root->SetRect(PointD{0, 0}, PointD{400, 300});
    RCPtr<CountingControl> a = MakeCounting(root, u"a", LayoutValues{});
    for (const char16_t* name : {u"p1", u"p2", u"p3"}) {
        LayoutValues plain;
        plain.yPosition.abs = 100;
        MakeCounting(root, name, plain);
    }
    LayoutValues againstA;
    againstA.xPosition = {0, Orv::kPositionToNamed, WideString(u"a"), 1.0f, 0};
    RCPtr<CountingControl> b = MakeCounting(root, u"b", againstA);
    LayoutValues dependent;
    row.layout(dependent);
    RCPtr<CountingControl> c = MakeCounting(root, u"c", dependent);
    root->changedChildren.clear();

    AxisPositionSpec position;
    AxisSizeSpec size;
    a->GetLayout()->GetAxisPlacement(0, position, size);
    size.abs = 26;
    EXPECT_EQ(a->SetAxisLayout(0, position, size), S_OK);

    EXPECT_RECT(RectOf(b), 26, 0, 16, 40);
    EXPECT_RECT(RectOf(c), row.expected.x, row.expected.y, row.expected.width, row.expected.height);
    // Nested as the chain runs: the last to move reports first, the untouched never.
    const auto reported = [&](const char* name) {
        return std::count(root->changedChildren.begin(), root->changedChildren.end(),
                          std::string(name));
    };
    EXPECT_EQ(reported("a"), 1);
    EXPECT_EQ(root->changedChildren.back(), "a");
    // The change reaches b and c past the siblings that read nobody, and those siblings never
    // report.
    EXPECT_EQ(reported("p1") + reported("p2") + reported("p3"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LaterDependent,
    testing::Values(
        DependentRow{"PositionedAgainstA",
                     [](LayoutValues& v) {
                         // 26 + 5 = 31.
                         v.xPosition = {0, Orv::kPositionToNamed, WideString(u"a"), 1.0f, 5};
                         v.yPosition.abs = 50;
                     },
                     RectD{31, 50, 16, 40}},
        DependentRow{"SizedToAsFarEdge",
                     [](LayoutValues& v) {
                         v.xSize = {Orv::kSizeToNamed, WideString(u"a"), 1.0f, 0};
                         v.yPosition.abs = 50;
                     },
                     RectD{0, 50, 26, 40}},
        DependentRow{"DockedAndPositionedAgainstA",
                     [](LayoutValues& v) {
                         // Docked on both axes and placed at a's right edge, 26.
                         v.xPosition = {0, Orv::kPositionToNamed, WideString(u"a"), 1.0f, 0};
                         v.xIsDocked = true;
                         v.yIsDocked = true;
                     },
                     RectD{26, 0, 16, 40}},
        DependentRow{"AgainstASiblingThatFollowsA",
                     [](LayoutValues& v) {
                         // b moves to 26 and ends at 42, so c follows b.
                         v.xPosition = {0, Orv::kPositionToNamed, WideString(u"b"), 1.0f, 0};
                     },
                     RectD{42, 0, 16, 40}}),
    [](const testing::TestParamInfo<DependentRow>& info) { return info.param.name; });

// A scroll lays the docked children out, each from its own OnParentScrolled; a docked child's
// change still lays out the docked ones after it at once, before the parent hears of it, so the
// parent hears of them in the same nested order as before.
TEST_F(ControlLayout, AScrollLaysOutLaterDockedSiblingsInsideTheFirstOnesChange)
{
    RCPtr<CountingControl> root = MakeCounting(nullptr, u"root", LayoutValues{});
    root->SetRect(PointD{0, 0}, PointD{400, 300});
    LayoutValues docked;
    docked.xIsDocked = true;
    docked.yIsDocked = true;
    RCPtr<CountingControl> first = MakeCounting(root, u"first", docked);
    for (const char16_t* name : {u"row1", u"row2"}) {
        MakeCounting(root, name, LayoutValues{});
    }
    // The second docked child starts 50 to the right; row1 and row2 between them are not docked.
    docked.xPosition.abs = 50;
    RCPtr<CountingControl> second = MakeCounting(root, u"second", docked);
    root->changedChildren.clear();

    root->SetScrollOffset(PointD{0, 30});

    // The 30-pixel scroll moves the docked children down by 30.
    EXPECT_RECT(RectOf(first), 0, 30, 16, 40);
    EXPECT_RECT(RectOf(second), 50, 30, 16, 40);
    // second is laid out inside first's change, so it reports before first.
    EXPECT_EQ(root->changedChildren, (std::vector<std::string>{"second", "first"}));
}

// A child that leaves its parent while the parent tells it of a scroll, and reads itself once
// out: nothing else holds it, so only the parent's pass can keep it alive through the call.
class LeavingControl : public LControl
{
public:
    using LControl::LControl;
    Orv::ORVRESULT OnParentScrolled(const PointD& oldOffset, const PointD& newOffset) override
    {
        // The base handling runs before this control logs itself or changes the list.
        const Orv::ORVRESULT result = LControl::OnParentScrolled(oldOffset, newOffset);
        log->push_back(ControlTest::Narrow(GetName()));
        if (!takes.empty()) {
            // Reads the sibling without a hold: only the pass keeps it alive once it is out.
            LControl* sibling = nullptr;
            // Looked up while this control is still in the list, which is why a taker drops its
            // sibling before leaving itself.
            ChildControlList& siblings = GetParent()->GetChildren();
            for (uint32_t index = 0; index < siblings.GetCount(); ++index) {
                if (ControlTest::Narrow(siblings.GetAt(index, 0)->GetName()) == takes) {
                    sibling = siblings.GetAt(index, 0).Get();
                }
            }
            sibling->SetParent(nullptr);
            log->push_back(takes + " out");
        }
        if (leaves) {
            SetParent(nullptr);
            log->push_back(ControlTest::Narrow(GetName()) + " out");
        }
        return result;
    }

    // The shared log of names, in the order the controls heard the scroll.
    std::vector<std::string>* log = nullptr;
    bool leaves = false;
    std::string takes;  // a sibling this one drops from the parent first
};

TEST_F(ControlLayout, AChildLeavingDuringTheScrollPassLivesThroughItsCall)
{
    RCPtr<LControl> root = MakeRoot();
    std::vector<std::string> log;
    for (const char16_t* name : {u"a", u"b", u"leaver"}) {
        RCPtr<Orv::LControlDescriptor> descriptor(
            new Orv::LControlDescriptor(u"Test", name, nullptr));
        descriptor->SetLayout(RCPtr<Orv::LLayoutDescriptor>(new Orv::LLayoutDescriptor()));
        RCPtr<LControl> control;
        Orv::ControlCreateFunction<LeavingControl>(control, root, descriptor);
        ASSERT_TRUE(control);
        auto* leaving = static_cast<LeavingControl*>(control.Get());
        leaving->log = &log;
        leaving->leaves = std::u16string_view(name) == u"leaver";
    }

    root->SetScrollOffset(PointD{0, 30});

    // Each child hears once; the leaver's removal leaves 2 children.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "leaver", "leaver out"}));
    EXPECT_EQ(root->GetChildren().GetCount(), 2u);
}

// Children that change the list from their own OnParentScrolled: every sibling still in the list
// hears of the scroll once, in insertion order, however the list shifted under the pass.
struct ListChangeRow
{
    const char* name;
    std::vector<const char16_t*> children;
    const char* leaver;  // leaves from its own call; null for none
    const char* taker;   // drops `taken` from its own call; null for none
    const char* taken;
    std::vector<std::string> heard;
};

class ScrollPassListChange : public ControlLayout, public testing::WithParamInterface<ListChangeRow>
{
};

TEST_P(ScrollPassListChange, EverySiblingLeftHearsOnceInOrder)
{
    const ListChangeRow& row = GetParam();
    RCPtr<LControl> root = MakeRoot();
    std::vector<std::string> log;
    for (const char16_t* name : row.children) {
        RCPtr<Orv::LControlDescriptor> descriptor(
            new Orv::LControlDescriptor(u"Test", name, nullptr));
        descriptor->SetLayout(RCPtr<Orv::LLayoutDescriptor>(new Orv::LLayoutDescriptor()));
        RCPtr<LControl> control;
        Orv::ControlCreateFunction<LeavingControl>(control, root, descriptor);
        ASSERT_TRUE(control);
        auto* leaving = static_cast<LeavingControl*>(control.Get());
        const std::string narrow = ControlTest::Narrow(name);
        leaving->log = &log;
        // A control leaves its parent only when its name is the row's leaver, and takes a sibling
        // only when it is the taker.
        leaving->leaves = row.leaver && narrow == row.leaver;
        if (row.taker && narrow == row.taker) {
            leaving->takes = row.taken;
        }
    }

    root->SetScrollOffset(PointD{0, 30});

    EXPECT_EQ(log, row.heard);
    // A row can drop two children when the leaver is also the taker, as in
    // MiddleLeavesWithItsNextSibling.
    const size_t gone = (row.leaver ? 1 : 0) + (row.taker ? 1 : 0);
    EXPECT_EQ(root->GetChildren().GetCount(), row.children.size() - gone);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScrollPassListChange,
    testing::Values(ListChangeRow{"FirstLeaves",
                                  {u"leaver", u"a", u"b"},
                                  "leaver",
                                  nullptr,
                                  nullptr,
                                  {"leaver", "leaver out", "a", "b"}},
                    ListChangeRow{"MiddleLeavesWithItsNextSibling",
                                  {u"a", u"leaver", u"b", u"c"},
                                  "leaver",
                                  "leaver",
                                  "b",
                                  {"a", "leaver", "b out", "leaver out", "c"}},
                    ListChangeRow{"StaysAndDropsAnEarlierSibling",
                                  {u"a", u"taker", u"b"},
                                  nullptr,
                                  "taker",
                                  "a",
                                  {"a", "taker", "a out", "b"}},
                    ListChangeRow{"LeavesAndDropsAnEarlierSibling",
                                  {u"a", u"leaver", u"b", u"c"},
                                  "leaver",
                                  "leaver",
                                  "a",
                                  {"a", "leaver", "a out", "leaver out", "b", "c"}}),
    [](const testing::TestParamInfo<ListChangeRow>& info) { return info.param.name; });

TEST_F(ControlLayout, AParentsResizeLaysEachChildOutAndTheParentOnce)
{
    RCPtr<CountingControl> root = MakeCounting(nullptr, u"root", LayoutValues{});
    root->SetRect(PointD{0, 0}, PointD{400, 300});
    LayoutValues stretched;
    stretched.xSize = {Orv::kSizeToClient, WideString(), 1.0f, -10};
    RCPtr<CountingControl> first = MakeCounting(root, u"first", stretched);
    stretched.yPosition.abs = 50;
    RCPtr<CountingControl> second = MakeCounting(root, u"second", stretched);
    first->changes = second->changes = root->changes = 0;

    // Both children reach 10 short of the new client width: 200 − 10 = 190. Each child is laid out
    // once, and the root's client rectangle is recomputed once.
    EXPECT_EQ(root->SetRect(PointD{0, 0}, PointD{200, 100}), S_OK);
    EXPECT_RECT(RectOf(first), 0, 0, 190, 40);
    EXPECT_RECT(RectOf(second), 0, 50, 190, 40);
    EXPECT_EQ(first->changes, 1);
    EXPECT_EQ(second->changes, 1);
    EXPECT_EQ(root->changes, 1);
    // The same rectangle again changes nothing and returns 1.
    EXPECT_EQ(root->SetRect(PointD{0, 0}, PointD{200, 100}), 1);
}

TEST_F(ControlLayout, ACreatedTopLevelControlWithoutRootWindowKeepsItsRectangle)
{
    RCPtr<LControl> root = MakeRoot(123, 45);
    ASSERT_TRUE(root->IsCreated());
    // Without a root window, a created top-level control cannot be laid out, so UpdateLayout fails
    // and the rectangle stays as set.
    EXPECT_EQ(root->UpdateLayout(), E_FAIL);
    EXPECT_RECT(RectOf(root), 0, 0, 123, 45);
}

TEST_F(ControlLayout, ChildrenBoundsCountsUndockedChildrenOnly)
{
    RCPtr<LControl> root = MakeRoot();
    RectL bounds{1, 2, 3, 4};
    // The bounds are overwritten even when there are no children: all zeros.
    root->ChildrenBounds(bounds);
    EXPECT_EQ(bounds, (RectL{0, 0, 0, 0}));

    LayoutValues docked;
    docked.xIsDocked = true;
    docked.xPosition.abs = 300;
    docked.yPosition.abs = 250;
    // A docked child does not count towards the bounds.
    Make(root, u"docked", docked);
    root->ChildrenBounds(bounds);
    EXPECT_EQ(bounds, (RectL{0, 0, 0, 0}));

    LayoutValues one;
    one.xPosition.abs = 10;
    one.yPosition.abs = 20;
    Make(root, u"one", one);
    LayoutValues two;
    two.xPosition.abs = 100;
    two.yPosition.abs = 5;
    Make(root, u"two", two);
    root->ChildrenBounds(bounds);
    // The bounds are x, y, width and height: from (10, 5) to (116, 60), that is 106 × 55.
    EXPECT_EQ(bounds, (RectL{10, 5, 106, 55}));
}

TEST_F(ControlLayout, AxisSettersReadBack)
{
    RCPtr<LControl> root = MakeRoot();
    RCPtr<LControl> control = Make(root, u"control", LayoutValues{});
    AxisPositionSpec position;
    position.abs = 7;
    AxisSizeSpec size;
    size.abs = 70;
    // Axis 1 is y: position 7, height 70.
    EXPECT_EQ(control->SetAxisLayout(1, position, size), S_OK);
    EXPECT_RECT(RectOf(control), 0, 7, 16, 70);
    // Axis 2 does not exist, so the call returns 1.
    EXPECT_EQ(control->SetAxisLayout(2, position, size), 1);

    // A NaN never reads back as itself.
    AxisSizeSpec notANumber = size;
    notANumber.rel = std::numeric_limits<float>::quiet_NaN();
    // The rectangle takes the new x values (position 7, width 70), yet the call returns 1.
    EXPECT_EQ(control->SetAxisLayout(0, position, notANumber), 1);
    EXPECT_RECT(RectOf(control), 7, 7, 70, 70);

    AxisSizeLimitSpec minimum;
    AxisSizeLimitSpec maximum;
    maximum.abs = 50;
    EXPECT_EQ(control->SetAxisSizeLimits(1, minimum, maximum), S_OK);
    // The y maximum of 50 cuts the height from 70 to 50.
    EXPECT_RECT(RectOf(control), 7, 7, 70, 50);
    // An axis of −1 returns 1.
    EXPECT_EQ(control->SetAxisSizeLimits(-1, minimum, maximum), 1);

    // Docking an axis makes the parent sort its paint order again.
    const int32_t before = root->GetChildren().GetChangeCount();
    position.docked = true;
    EXPECT_EQ(control->SetAxisLayout(1, position, size), S_OK);
    EXPECT_NE(root->GetChildren().GetChangeCount(), before);

    AxisPositionSpec x;
    AxisSizeSpec xSize;
    xSize.abs = 30;
    AxisPositionSpec y;
    y.abs = 3;
    AxisSizeSpec ySize;
    ySize.abs = 33;
    // Sets both axes at once; the default x position is 0.
    EXPECT_EQ(control->SetLayoutPlacement(x, xSize, y, ySize), S_OK);
    EXPECT_RECT(RectOf(control), 0, 3, 30, 33);
}

TEST_F(ControlLayout, RenameChildFollowsInLaterSiblingsOnly)
{
    RCPtr<LControl> root = MakeRoot();
    LayoutValues againstA;
    againstA.xPosition = {0, Orv::kPositionToNamed, WideString(u"a"), 1.0f, 0};
    againstA.xSize = {Orv::kSizeToNamed, WideString(u"a"), 1.0f, 0};
    againstA.xMinSize = {true, WideString(u"a"), 0.0f, 0};
    RCPtr<LControl> before = Make(root, u"before", againstA);
    RCPtr<LControl> a = Make(root, u"a", LayoutValues{});
    RCPtr<LControl> after = Make(root, u"after", againstA);
    LControl::ChildControlList& list = root->GetChildren();

    // The same name returns 1, a name another child holds returns E_FAIL, and a control outside
    // the list or a null one returns E_INVALIDARG.
    EXPECT_EQ(list.RenameChild(a, u"a"), 1);
    EXPECT_EQ(list.RenameChild(a, u"after"), E_FAIL);
    RCPtr<LControl> stranger = Make(nullptr, u"stranger", LayoutValues{});
    EXPECT_EQ(list.RenameChild(stranger, u"z"), E_INVALIDARG);
    EXPECT_EQ(list.RenameChild(RCPtr<LControl>(), u"z"), E_INVALIDARG);

    EXPECT_EQ(list.RenameChild(a, u"z"), S_OK);
    EXPECT_EQ(ControlTest::Narrow(a->GetName()), "z");
    EXPECT_EQ(root->FindChild(u"z").Get(), a.Get());
    // Only later siblings follow the rename, and only in their position and size names; the
    // minimum's name and the earlier sibling still read "a".
    EXPECT_EQ(ControlTest::Narrow(after->GetLayout()->xPosition.toControlName), "z");
    EXPECT_EQ(ControlTest::Narrow(after->GetLayout()->xSize.toControlName), "z");
    EXPECT_EQ(ControlTest::Narrow(after->GetLayout()->xMinSize.toControlName), "a");
    EXPECT_EQ(ControlTest::Narrow(before->GetLayout()->xPosition.toControlName), "a");
}

// SetName goes through the parent's list (so the later siblings follow); a control without
// parent simply takes the name.
TEST_F(ControlLayout, SetNameRenamesThroughTheParentsList)
{
    RCPtr<LControl> root = MakeRoot();
    LayoutValues againstA;
    againstA.xPosition = {0, Orv::kPositionToNamed, WideString(u"a"), 1.0f, 0};
    RCPtr<LControl> a = Make(root, u"a", LayoutValues{});
    RCPtr<LControl> after = Make(root, u"after", againstA);

    // The same rules as RenameChild: the same name returns 1 and a taken name returns E_FAIL, with
    // the name left as it was.
    EXPECT_EQ(a->SetName(u"a"), 1);
    EXPECT_EQ(a->SetName(u"after"), E_FAIL);
    EXPECT_EQ(ControlTest::Narrow(a->GetName()), "a");
    EXPECT_EQ(a->SetName(u"z"), S_OK);
    EXPECT_EQ(root->FindChild(u"z").Get(), a.Get());
    EXPECT_EQ(ControlTest::Narrow(after->GetLayout()->xPosition.toControlName), "z");

    RCPtr<LControl> alone = Make(nullptr, u"alone", LayoutValues{});
    EXPECT_EQ(alone->SetName(u"other"), S_OK);
    EXPECT_EQ(ControlTest::Narrow(alone->GetName()), "other");
}

TEST_F(ControlLayout, ClientRectangleBoundsAndItsCache)
{
    RCPtr<LControl> root = MakeRoot();
    RCPtr<LControl> framed = Make(
        root, u"framed",
        [] {
            LayoutValues values;
            values.xSize.abs = 100;
            values.ySize.abs = 60;
            return values;
        }(),
        TextLook(5, 0.0f, 0, 1.0f, 0));
    RectD bounds;
    framed->GetClientBounds(bounds);
    // The client bounds are in client coordinates: 100 × 60 less 5 on each side.
    EXPECT_RECT(bounds, 0, 0, 90, 50);
    framed->GetVisibleClientRect(bounds);
    EXPECT_RECT(bounds, 0, 0, 90, 50);
    // The client rectangle is given in the control's own coordinates, starting at the border.
    EXPECT_RECT(framed->CalcClientRect(), 5, 5, 90, 50);
    // A child's change is the parent's business only while no cache is held.
    RCPtr<LControl> child = Make(framed, u"child", LayoutValues{});
    // Fills the client-rectangle cache.
    framed->CalcClientRect();
    // With the cache held, the child's change is not the parent's business.
    EXPECT_FALSE(framed->OnChildRectChanged(child));
    // Drops the cache, so the child's change matters again.
    framed->OnClientRectChanged();
    EXPECT_TRUE(framed->OnChildRectChanged(child));
    // A child inside the frame: its position is in the client area's coordinates.
    EXPECT_RECT(RectOf(child), 0, 0, 16, 40);
}

}  // namespace
