// Applying a skin again to a tree built from another: what survives (objects, text, enabled
// state, the window's place), what follows the new skin (looks, fonts, visibility), and what
// happens to children the new skin no longer names.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/Look.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/VisualPart.h"
#include "RootWindowSupport.h"
#include "SkinApplySupport.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/Font.h"

namespace {

using Orv::LControl;
using Orv::RCPtr;
using Orv::RectL;
using Orv::WideString;
using SkinApplyTest::Skin;
using SkinApplyTest::SkinApplyFixture;
using SkinApplyTest::SubControl;

constexpr const char* kLooks = R"(
  <Colorizers><Colorizer Name="c" ColorType="SolidFill" Color="FF102030"/></Colorizers>
  <Parts><Part Name="p" ColorizerName="c" Width="4" Height="4" ResizeType="Stretch"/></Parts>
  <Looks><Look Name="plain"><ClientPart Name="p" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
      OffsetBottom="0"/></Look></Looks>
  <LookLists>
    <LookList Name="one" NumLooks="1"><Look Name="plain" Index="0"/></LookList>
    <LookList Name="three" NumLooks="3"><Look Name="plain" Index="0"/>
      <Look Name="plain" Index="2"/></LookList>
  </LookLists>)";

class ControlSkinApply : public SkinApplyFixture
{
protected:
    // Skin 0 and skin 1 of one document.
    RCPtr<LControl> BuildTwo(const std::string& first, const std::string& second)
    {
        // Both skins share the one look section, so either skin can name the lists "one" and
        // "three".
        return BuildTop(std::string(kLooks) + "<Skins>" + first + second + "</Skins>");
    }

    // Sets the factory's current skin index and then applies it. The index stays set after return,
    // so any later application in the same test uses it too.
    Orv::ORVRESULT Switch(int32_t skin, const RCPtr<LControl>& top)
    {
        // ApplySkinToControl takes no skin index, so the index has to be on the factory before the
        // call.
        factory->currentSkinIndex = skin;
        return factory->ApplySkinToControl(top);
    }
};

// Skin 1 is built with Skin rather than SkinWithTop and names only "other". So besides the
// out-of-range indexes, it is a skin that lacks the control's name.
TEST_F(ControlSkinApply, ApplySkinToControlFailsWithoutControlDescriptorOrSkin)
{
    RCPtr<LControl> top =
        BuildTwo(SkinWithTop("A", SubControl("child", "")), Skin("B", "", SubControl("other", "")));
    ASSERT_TRUE(top);
    struct Case
    {
        const char* what;
        int32_t skin;
        bool withControl;
        Orv::ORVRESULT expected;
    };
    // The rows run in order against the one tree. The last row re-applies skin 0, the skin the
    // tree came from, and is the only one expected to succeed.
    for (const Case& row : {Case{"null control", 0, false, E_FAIL},
                            Case{"skin without the control's name", 1, true, E_FAIL},
                            Case{"skin index past the end", 2, true, E_FAIL},
                            Case{"negative skin index", -1, true, E_FAIL},
                            Case{"the control's own skin", 0, true, S_OK}}) {
        SCOPED_TRACE(row.what);
        factory->currentSkinIndex = row.skin;
        // A row without a control passes an empty RCPtr to test the null case.
        EXPECT_EQ(factory->ApplySkinToControl(row.withControl ? top : RCPtr<LControl>()),
                  row.expected);
    }
    // A failed application left the tree as it was.
    EXPECT_TRUE(top->FindChild(u"child"));
    // The tree is released before the fixture's TearDown runs.
    top = nullptr;
}

// Skin A has keep (list "one"), gone, and a hidden shown, under a top font of 10. Skin B has
// fresh, a visible shown, and a hidden keep with list "three" and a font of 1.5 times its
// parent's, under a top font of 12.
TEST_F(ControlSkinApply, ReapplicationKeepsObjectsTextAndEnabledStateAndTakesTheNewSkin)
{
    RCPtr<LControl> top = BuildTwo(
        SkinWithTop("A",
                    SubControl("keep", "", Skin("keep", "LookList=\"one\"", "")) +
                        SubControl("gone", "") + SubControl("shown", "IsVisible=\"False\""),
                    "FontName=\"Tahoma\" FontSize=\"10\""),
        SkinWithTop("B",
                    SubControl("fresh", "") + SubControl("shown", "") +
                        SubControl("keep",
                                   "IsVisible=\"False\" FontInheritsFromParent=\"True\" "
                                   "FontSizeIsRelative=\"True\" FontSize=\"1.5\"",
                                   Skin("keep", "LookList=\"three\"", "")),
                    "FontName=\"Tahoma\" FontSize=\"12\""));
    ASSERT_TRUE(top);
    const RCPtr<LControl> keep = top->FindChild(u"keep");
    const RCPtr<LControl> gone = top->FindChild(u"gone");
    const RCPtr<LControl> shown = top->FindChild(u"shown");
    ASSERT_TRUE(keep && gone && shown);
    // State set by code rather than by the skin: disabled, and a new text, for which SetText
    // answers 0.
    keep->SetEnabled(false);
    EXPECT_EQ(keep->SetText(u"typed"), 0);
    EXPECT_FALSE(shown->GetLayout()->isVisible);

    ASSERT_EQ(Switch(1, top), S_OK);
    // The same object, not a rebuilt one.
    EXPECT_EQ(top->FindChild(u"keep").Get(), keep.Get());
    EXPECT_EQ(top->FindChild(u"shown").Get(), shown.Get());
    EXPECT_FALSE(top->FindChild(u"gone")) << "dropped with its sub-control";
    // Detached from the tree, but still alive because the test holds it.
    EXPECT_FALSE(gone->GetParent());
    EXPECT_FALSE(top->FindChild(u"fresh")) << "a new sub-control gets no control";
    // Only keep and shown remain.
    EXPECT_EQ(top->GetChildren().GetCount(), 2u);
    EXPECT_TRUE(keep->IsCreated());
    EXPECT_FALSE(keep->IsEnabled(false)) << "stays disabled";
    EXPECT_EQ(ControlTest::Narrow(keep->GetText()), "typed");
    // Skin B sets IsVisible="False" on keep, so the visibility follows the new skin even though
    // the object is kept.
    EXPECT_FALSE(keep->GetLayout()->isVisible) << "takes the new skin's visibility";
    EXPECT_TRUE(shown->GetLayout()->isVisible);
    // The new skin's looks, with the empty slot kept as a null look.
    ASSERT_EQ(keep->GetLooks().GetCount(), 3u);
    // Slot 1 of list "three" names no look.
    EXPECT_FALSE(keep->GetLooks().GetData()[1]);
    ASSERT_TRUE(keep->GetLooks().GetData()[2]);
    // 1.5 of the parent's 12.
    EXPECT_EQ(keep->GetFont()->GetSize(), 18.0f);
    // A new parent font of 10 gives 1.5 × 10 = 15. The relative size follows later font changes
    // and is not fixed when the skin is applied.
    EXPECT_EQ(top->SetFont(u"Tahoma", 10.0f, -1, false), S_OK);
    EXPECT_EQ(keep->GetFont()->GetSize(), 15.0f);

    // And back: the same objects again, the dropped one stays gone.
    ASSERT_EQ(Switch(0, top), S_OK);
    EXPECT_EQ(top->FindChild(u"keep").Get(), keep.Get());
    // Skin A still names gone, but re-application only reuses existing controls and makes none, as
    // fresh showed.
    EXPECT_FALSE(top->FindChild(u"gone"));
    EXPECT_FALSE(keep->IsEnabled(false));
    EXPECT_EQ(ControlTest::Narrow(keep->GetText()), "typed");
    EXPECT_TRUE(keep->GetLayout()->isVisible);
    EXPECT_FALSE(shown->GetLayout()->isVisible);
    top = nullptr;
}

// The hover and capture are put on inner, a child of the dropped control. Dropping gone must
// therefore release references held for its whole subtree.
TEST_F(ControlSkinApply, ADroppedChildLetsGoOfFocusHoverCaptureAndIdle)
{
    RCPtr<LControl> top =
        BuildTwo(SkinWithTop("A", SubControl("stay", "") +
                                      SubControl("gone", "TabStop=\"1\"",
                                                 Skin("gone", "", SubControl("inner", "")))),
                 SkinWithTop("B", SubControl("stay", "")));
    ASSERT_TRUE(top);
    // Both arguments are null here: a window with no host.
    RCPtr<Orv::LRootWindow> window = Orv::LRootWindow::Create(nullptr, nullptr);
    ASSERT_EQ(top->SetRootWindow(window), 0);
    const RCPtr<LControl> gone = top->FindChild(u"gone");
    const RCPtr<LControl> inner = gone->FindChild(u"inner");
    ASSERT_TRUE(gone && inner);
    window->SetFocusControl(gone);
    ASSERT_EQ(window->SetCaptureControl(inner), S_OK);
    window->SetHoverControl(inner);
    // Checked now so that an empty hover later shows the drop, not a set that never took.
    ASSERT_EQ(window->GetHoverControl().Get(), inner.Get());
    ASSERT_EQ(gone->RequestIdle(), S_OK);

    ASSERT_EQ(Switch(1, top), S_OK);
    EXPECT_FALSE(gone->GetParent());
    EXPECT_FALSE(window->GetHoverControl());
    EXPECT_FALSE(window->GetCaptureControl());
    // Only checks that focus moved off gone, not where it went.
    EXPECT_NE(window->GetFocusControl().Get(), gone.Get());
    EXPECT_FALSE(window->GetRememberedFocus());
    EXPECT_EQ(gone->GetIdleRequestCount(), 0);
    // The dropped control is also hidden, besides being detached.
    EXPECT_FALSE(gone->GetLayout()->isVisible);
    // The window is detached from the tree before either is released.
    top->SetRootWindow(nullptr);
    window = nullptr;
    top = nullptr;
}

// Both controls show slot 2 before the switch. In skin B, kept still has three slots, while
// plain's list "one" has only slot 0.
TEST_F(ControlSkinApply, TheNewLooksShowWhatTheOldOnesShowed)
{
    RCPtr<LControl> top = BuildTwo(
        SkinWithTop("A", SubControl("kept", "", Skin("kept", "LookList=\"three\"", "")) +
                             SubControl("plain", "", Skin("plain", "LookList=\"three\"", ""))),
        SkinWithTop("B", SubControl("kept", "", Skin("kept", "LookList=\"three\"", "")) +
                             SubControl("plain", "", Skin("plain", "LookList=\"one\"", ""))));
    ASSERT_TRUE(top);
    const RCPtr<LControl> kept = top->FindChild(u"kept");
    const RCPtr<LControl> plain = top->FindChild(u"plain");
    ASSERT_EQ(kept->SelectLook(2), 0);
    ASSERT_EQ(plain->SelectLook(2), 0);
    ASSERT_EQ(Switch(1, top), S_OK);
    EXPECT_EQ(kept->FirstVisibleLookIndex(), 2);
    // Look 0 keeps weight 0, so only slot 2 is shown, as before the switch.
    EXPECT_EQ(kept->GetLookWeights().GetAt(0), 0.0f);
    // List "one" has no slot 2, so the shown look falls back to index 0.
    EXPECT_EQ(plain->FirstVisibleLookIndex(), 0) << "the shown slot is gone: the first look";
    top = nullptr;
}

// The label cases that the creation, drawing and layout tests do not already cover, here through
// skins read by the factory under a window that records what is repainted.
TEST_F(ControlSkinApply, LabelEdgeCases)
{
    // A second look, "texted", adds text properties to the same client part, and list "label"
    // holds only that look.
    const std::string textLook = R"(
      <Looks><Look Name="texted"><ClientPart Name="p" OffsetLeft="0" OffsetTop="0"
          OffsetRight="0" OffsetBottom="0"/><TextProperties TextLeftRel="0" TextLeftAbs="2"
          TextRightRel="1" TextRightAbs="-2" TextHAlign="0" TextTopRel="0" TextTopAbs="0"
          TextBottomRel="1" TextBottomAbs="0" TextVAlign="0" TextForegroundPart="p"/></Look></Looks>
      <LookLists><LookList Name="label" NumLooks="1"><Look Name="texted" Index="0"/></LookList>
      </LookLists>)";
    // grows and fixed are both 16 × 20. Only grows may widen for its text, through
    // TextOverflowXType="Expand". The top is 400 × 100 with a 10-point Tahoma font.
    RCPtr<LControl> top = BuildTop(
        std::string(kLooks) + textLook + "<Skins>" +
        SkinWithTop(
            "A",
            SubControl("grows", "XSizeAbs=\"16\" YSizeAbs=\"20\" TextOverflowXType=\"Expand\"",
                       Skin("grows", "LookList=\"label\"", "")) +
                SubControl("fixed",
                           "XPositionAbs=\"0\" YPositionAbs=\"40\" "
                           "XSizeAbs=\"16\" YSizeAbs=\"20\"",
                           Skin("fixed", "LookList=\"label\"", "")),
            "XSizeAbs=\"400\" YSizeAbs=\"100\"", "FontName=\"Tahoma\" FontSize=\"10\"") +
        "</Skins>");
    ASSERT_TRUE(top);
    // The host records every repaint request in invalidated.
    RootWindowTest::RecordingServices host;
    RCPtr<Orv::LRootWindow> window = Orv::LRootWindow::Create(nullptr, &host);
    ASSERT_EQ(top->SetRootWindow(window), 0);
    // Layout runs once, so the rectangles checked below are real before any text is set.
    top->UpdateLayout();
    const RCPtr<LControl> grows = top->FindChild(u"grows");
    const RCPtr<LControl> fixed = top->FindChild(u"fixed");
    ASSERT_TRUE(grows && fixed);
    ASSERT_EQ(grows->GetRect().width, 16);
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
    };
    // The rows depend on their order. The second repeats the first's text, and the fourth starts
    // from the width the third produced.
    const Case cases[] = {
        {"a new text repaints", [&] { EXPECT_EQ(fixed->SetText(u"Hello"), 0); },
         [&] { EXPECT_FALSE(host.invalidated.empty()); }},
        {"the same text again: 1 and no repaint", [&] { EXPECT_EQ(fixed->SetText(u"Hello"), 1); },
         [&] { EXPECT_TRUE(host.invalidated.empty()); }},
        {"an Expand label grows with SetText",
         [&] { EXPECT_EQ(grows->SetText(u"A label far wider than sixteen pixels"), 0); },
         [&] { EXPECT_GT(grows->GetRect().width, 40); }},
        {"but not with ChangeText without re-layout",
         [&] {
             // The width is read inside act, so this row's check is empty.
             const double before = grows->GetRect().width;
             EXPECT_TRUE(grows->ChangeText(
                 u"A label far wider than sixteen pixels, and wider still than before", false));
             EXPECT_EQ(grows->GetRect().width, before);
         },
         [] {}},
        {"a label without Expand keeps its width",
         [&] { EXPECT_EQ(fixed->SetText(u"A label far wider than sixteen pixels"), 0); },
         [&] { EXPECT_EQ(fixed->GetRect().width, 16); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // Cleared before each act so that check sees only that row's repaints.
        host.invalidated.clear();
        row.act();
        row.check();
    }
    top->SetRootWindow(nullptr);
    window = nullptr;
    top = nullptr;
}

// Records the window rectangle the re-application proposes and answers as told.
class HookedTop : public LControl
{
public:
    HookedTop(const RCPtr<LControl>& parent, const WideString& name) : LControl(parent, name) {}
    // Records each rectangle proposed and then moves it (x + 10, width − 24) before returning
    // answer. The test expects neither edit to reach the control's own rectangle.
    int32_t ApplicationHook(RectL& proposed) override
    {
        seen.push_back(proposed);
        proposed.x += 10;
        proposed.width -= 24;
        return answer;
    }
    // Set by the test to 0 or 1 before the skin is applied.
    int32_t answer = 0;
    std::vector<RectL> seen;
};

// Runs the hook test once for each answer listed in INSTANTIATE_TEST_SUITE_P.
class ApplicationHookAnswer : public ControlSkinApply, public testing::WithParamInterface<int32_t>
{
};

TEST_P(ApplicationHookAnswer, OneMovesTheClientAreaZeroKeepsIt)
{
    // Registered before the tree is built, so the top control of class "Test.Hooked" is made as a
    // HookedTop.
    factory->RegisterControlCreateFunction(u"Test.Hooked", &Orv::ControlCreateFunction<HookedTop>);
    // Both skins are alike. Only the application and the hook's answer differ between runs.
    RCPtr<LControl> top = BuildTwo(
        Skin("A", "",
             SubControl("top", "", Skin("top", "", SubControl("child", "")), "Test.Hooked")),
        Skin("B", "",
             SubControl("top", "", Skin("top", "", SubControl("child", "")), "Test.Hooked")));
    ASSERT_TRUE(top);
    RootWindowTest::RecordingServices host;
    RCPtr<Orv::LRootWindow> window = Orv::LRootWindow::Create(nullptr, &host);
    ASSERT_EQ(top->SetRootWindow(window), 0);
    // As the window places its root: filling the client area.
    Orv::AxisPositionSpec position;
    position.reference = Orv::kPositionToClient;
    Orv::AxisSizeSpec size;
    size.reference = Orv::kSizeToClient;
    size.rel = 1.0f;
    top->SetLayoutPlacement(position, size, position, size);
    ASSERT_EQ(top->GetRect().width, 1024);
    // A HookedTop because of the registration above.
    auto* hooked = dynamic_cast<HookedTop*>(top.Get());
    hooked->answer = GetParam();
    // Cleared so only calls made during the application are searched.
    host.calls.clear();

    ASSERT_EQ(Switch(1, top), S_OK);
    // The hook runs once per application.
    ASSERT_EQ(hooked->seen.size(), 1u);
    // The window's place (its screen origin) with the control's size.
    EXPECT_EQ(hooked->seen[0].x, host.origin.x);
    EXPECT_EQ(hooked->seen[0].y, host.origin.y);
    EXPECT_EQ(hooked->seen[0].width, 1024);
    EXPECT_EQ(hooked->seen[0].height, 768);
    // The host hears SetClientRect only when the hook answers 1.
    const bool moved =
        std::find(host.calls.begin(), host.calls.end(), "SetClientRect") != host.calls.end();
    EXPECT_EQ(moved, GetParam() == 1);
    // Either way the root fills the client area again.
    EXPECT_EQ(top->GetRect().x, 0);
    EXPECT_EQ(top->GetRect().width, 1024);
    EXPECT_EQ(top->GetRect().height, 768);
    top->SetRootWindow(nullptr);
    window = nullptr;
    top = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Answers, ApplicationHookAnswer, testing::Values(0, 1));

// A framed look (client part and a 6 x 6 edge at the top-left) in slots 0 and 2 of three.
constexpr const char* kFramedLooks = R"(
  <Colorizers><Colorizer Name="c" ColorType="SolidFill" Color="FF102030"/>
    <Colorizer Name="e" ColorType="SolidFill" Color="FFC0C0C0"/></Colorizers>
  <Parts><Part Name="p" ColorizerName="c" Width="4" Height="4" ResizeType="Stretch"/>
    <Part Name="edge" ColorizerName="e" Width="6" Height="6" ResizeType="Stretch"/></Parts>
  <Looks><Look Name="framed"><ClientPart Name="p" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
      OffsetBottom="0"/><NonClientPart Name="edge" OffsetLeft="0" OffsetTop="0"/></Look></Looks>
  <LookLists><LookList Name="framed" NumLooks="3"><Look Name="framed" Index="0"/>
      <Look Name="framed" Index="2"/></LookList></LookLists>)";

// One 40 × 30 top with list "framed". Slots 0 and 2 hold a look with a client part and a 6 × 6
// top-left edge, and slot 1 is empty. The top sits in a window on a recording host.
class LookParts : public ControlSkinApply
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, since the factory used by BuildTop comes from it.
        ControlSkinApply::SetUp();
        top = BuildTop(std::string(kFramedLooks) + "<Skins>" +
                       Skin("A", "",
                            SubControl("top", "XSizeAbs=\"40\" YSizeAbs=\"30\"",
                                       Skin("top", "LookList=\"framed\"", ""))) +
                       "</Skins>");
        ASSERT_TRUE(top);
        window = Orv::LRootWindow::Create(nullptr, &services);
        ASSERT_EQ(top->SetRootWindow(window), 0);
        top->UpdateLayout();
        ASSERT_EQ(top->GetRect().width, 40);
        ASSERT_EQ(top->GetRect().height, 30);
        // Look 0 is the one shown at the start.
        ASSERT_EQ(top->GetLookWeights().GetAt(0), 1.0f);
    }
    void TearDown() override
    {
        // top is null if an assertion in SetUp stopped before the tree was built.
        if (top) {
            top->SetRootWindow(nullptr);
        }
        window = nullptr;
        top = nullptr;
        // The base TearDown runs last, after this fixture has released its tree and window.
        ControlSkinApply::TearDown();
    }

    // A part of one colour and that size, made from a bitmap.
    static Orv::ConstRCPtr<Orv::LVisualPart> Solid(uint32_t argb, int32_t width, int32_t height)
    {
        // Splits ARGB into 0..1 channels: bits 16–23 red, 8–15 green, 0–7 blue, top byte alpha.
        // For example, 0xFF00FF00 gives (0, 1, 0, 1).
        const Orv::ColorT colour{((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                                 (argb & 0xFF) / 255.0f, (argb >> 24) / 255.0f};
        return LControl::CreateLookVisualPart(
            WideString(), Orv::LBitmap::CreateFilledBitmap(width, height, colour),
            Orv::LVisualPart::kStretch, nullptr, 1.0f, nullptr);
    }

    // Returns the repaints since the last call and clears them, so each call counts one step.
    size_t Repaints()
    {
        const size_t count = services.invalidated.size();
        services.invalidated.clear();
        return count;
    }

    RootWindowTest::RecordingServices services;
    RCPtr<Orv::LRootWindow> window;
    RCPtr<LControl> top;
};

TEST_F(LookParts, SetLookVisualPartReplacesThePartTheLookIsToldAndRepaintsOnlyAShownLook)
{
    using Orv::LLook;
    const auto green = Solid(0xFF00FF00, 4, 4);
    const auto red = Solid(0xFFFF0000, 10, 8);
    // Discards repaints left over from SetUp.
    Repaints();
    struct Case
    {
        const char* what;
        Orv::ConstRCPtr<Orv::LVisualPart> part;
        int32_t partIndex;
        int32_t placement;
        int32_t look;
        Orv::ORVRESULT expected;
        size_t repaints;
    };
    // Every failing row comes first and none repaints. A return of 1 means nothing changed. Only a
    // change to look 0, the shown look, repaints, and look 2 changes without one.
    const Case cases[] = {
        {"no look at that index", green, LLook::kClientPartIndex, LLook::kInPlace, 3, E_FAIL, 0},
        {"the empty slot", green, LLook::kClientPartIndex, LLook::kInPlace, 1, E_FAIL, 0},
        {"a negative look index", green, LLook::kClientPartIndex, LLook::kInPlace, -1, E_FAIL, 0},
        {"a part index the look lacks", green, 1, LLook::kInPlace, 0, E_INVALIDARG, 0},
        {"an unknown placement", green, LLook::kClientPartIndex, 7, 0, E_INVALIDARG, 0},
        {"an overlay for a non-client part", green, 0, LLook::kOverClient, 0, E_INVALIDARG, 0},
        {"a null part in place", nullptr, LLook::kClientPartIndex, LLook::kInPlace, 0, E_INVALIDARG,
         0},
        {"no overlay to remove", nullptr, LLook::kClientPartIndex, LLook::kOverClient, 0, 1, 0},
        {"the shown look's client part", green, LLook::kClientPartIndex, LLook::kInPlace, 0, S_OK,
         1},
        {"the same part again", green, LLook::kClientPartIndex, LLook::kInPlace, 0, 1, 0},
        {"a hidden look's client part", green, LLook::kClientPartIndex, LLook::kInPlace, 2, S_OK,
         0},
        {"the shown look's edge", red, 0, LLook::kInPlace, 0, S_OK, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(top->SetLookVisualPart(row.part, row.partIndex, row.placement, row.look),
                  row.expected);
        EXPECT_EQ(Repaints(), row.repaints);
    }
    // Look 0 is the shown look that the rows changed.
    const LLook& shown = *top->GetLooks().GetData()[0];
    EXPECT_EQ(shown.GetClientPart().Get(), green.Get());
    // (20, 20) is inside the client part and clear of the edge.
    EXPECT_EQ(top->GetLookColorAt(Orv::PointL{20, 20}, 0), 0xFF00FF00u);
    // The new edge is placed by its own size at the old docking, and stays through a resize.
    EXPECT_EQ(shown.GetNonClientPartRect(0), (Orv::RectT<Orv::LongCoord>{0, 0, 10, 8}));
    EXPECT_EQ(top->GetLookColorAt(Orv::PointL{9, 7}, 0), 0xFFFF0000u);
    // Resizes look 0 to 60 × 50 directly.
    top->GetLooks().GetData()[0]->SetSize({60, 50});  // as the control's SetRect does
    EXPECT_EQ(shown.GetNonClientPart(0).Get(), red.Get());
    EXPECT_EQ(shown.GetNonClientPartRect(0), (Orv::RectT<Orv::LongCoord>{0, 0, 10, 8}));

    // Overlays: over the client part, then instead of it, then gone.
    ASSERT_EQ(top->SetLookVisualPart(red, LLook::kClientPartIndex, LLook::kOverClient, 0), S_OK);
    EXPECT_EQ(shown.GetOverlay().Get(), red.Get());
    EXPECT_FALSE(shown.GetOverlayReplacesClient());
    // The same overlay again answers 1: no change.
    EXPECT_EQ(top->SetLookVisualPart(red, LLook::kClientPartIndex, LLook::kOverClient, 0), 1);
    // Same part, other placement: this counts as a change.
    EXPECT_EQ(top->SetLookVisualPart(red, LLook::kClientPartIndex, LLook::kInsteadOfClient, 0),
              S_OK);
    EXPECT_TRUE(shown.GetOverlayReplacesClient());
    // A null part with kOverClient removes the overlay.
    EXPECT_EQ(top->SetLookVisualPart(nullptr, LLook::kClientPartIndex, LLook::kOverClient, 0),
              S_OK);
    EXPECT_FALSE(shown.GetOverlay());

    // A new skin application brings the definition's parts back.
    factory->currentSkinIndex = 0;
    ASSERT_EQ(factory->ApplySkinToControl(top), S_OK);
    const LLook& fresh = *top->GetLooks().GetData()[0];
    EXPECT_NE(fresh.GetClientPart().Get(), green.Get());
    // Back to the 6 × 6 edge part.
    EXPECT_EQ(fresh.GetNonClientPartRect(0).width, 6);
}

TEST_F(LookParts, SetLookImageCentresTheImageOverTheLook)
{
    const RCPtr<Orv::LBitmap> image =
        Orv::LBitmap::CreateFilledBitmap(8, 6, Orv::ColorT{0.0f, 0.0f, 1.0f, 1.0f});
    ASSERT_TRUE(image);
    Repaints();
    // The look index is checked first: slot 1 is empty and index 3 is past the three slots, even
    // with a null image.
    EXPECT_EQ(top->SetLookImage(image, 1), E_FAIL) << "the empty slot";
    EXPECT_EQ(top->SetLookImage(image, 3), E_FAIL);
    EXPECT_EQ(top->SetLookImage(nullptr, 3), E_FAIL) << "the missing look is told first";
    // A null image on a real look is a bad argument.
    EXPECT_EQ(top->SetLookImage(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(Repaints(), 0u);

    // Look 2 takes the image without a repaint because it is not shown.
    EXPECT_EQ(top->SetLookImage(image, 2), S_OK);
    EXPECT_EQ(Repaints(), 0u) << "look 2 is not shown";
    EXPECT_EQ(top->SetLookImage(image, 0), S_OK);
    EXPECT_EQ(Repaints(), 1u);
    const Orv::LLook& shown = *top->GetLooks().GetData()[0];
    ASSERT_TRUE(shown.GetOverlay());
    EXPECT_EQ(shown.GetOverlay()->GetResizeType(), Orv::LVisualPart::kCenter);
    EXPECT_FALSE(shown.GetOverlayReplacesClient());
    // 8 x 6 in the middle of 40 x 30: from (16, 12); the client part around it, the edge on top.
    EXPECT_EQ(top->GetLookColorAt(Orv::PointL{16, 12}, 0), 0xFF0000FFu);
    EXPECT_EQ(top->GetLookColorAt(Orv::PointL{23, 17}, 0), 0xFF0000FFu);
    // One pixel outside the image on either side shows colorizer c, the client colour.
    EXPECT_EQ(top->GetLookColorAt(Orv::PointL{15, 12}, 0), 0xFF102030u);
    EXPECT_EQ(top->GetLookColorAt(Orv::PointL{24, 17}, 0), 0xFF102030u);
    // (2, 2) lies in the 6 × 6 top-left edge.
    EXPECT_EQ(top->GetLookColorAt(Orv::PointL{2, 2}, 0), 0xFFC0C0C0u);
}

}  // namespace
