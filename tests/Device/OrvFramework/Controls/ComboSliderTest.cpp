// The combo slider on its fixture skin under a root window: the whole-number text of its value,
// its value and its slider's kept in step both ways (one notification per change, also while the
// slider is dragged), the panel opened by a press and kept inside the top-level control, its
// looks, and combo sliders without panel or without slider.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ComboSliderRig.h"
#include "ControlBase/LayoutDescriptor.h"

namespace {

using namespace ControlLibraryTest;

constexpr int32_t kLinear = 0;

class ComboSlider : public ComboSliderRig
{
};

struct TextRow
{
    const char* name;
    double low;
    double high;
    double position;
    const char* text;
};

class ComboSliderText : public ComboSliderRig, public testing::WithParamInterface<TextRow>
{
};

TEST_P(ComboSliderText, TheTextIsTheMappedValueAsAWholeNumberAndTheSliderFollows)
{
    const TextRow& row = GetParam();
    Open(u"sliderBox");
    const RCPtr<ProbeComboSlider> combo = Combo("volume");
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->SetValueRange(row.low, row.high, kLinear), S_OK);
    combo->SetValue(row.position);
    EXPECT_EQ(Narrow(combo->GetText()), row.text);
    EXPECT_EQ(combo->GetValuePosition(), row.position);
    EXPECT_EQ(combo->FindSlider()->GetValuePosition(), row.position);
}

INSTANTIATE_TEST_SUITE_P(Rows, ComboSliderText,
                         testing::Values(
                             // 63.5: a tie, rounded up.
                             TextRow{"MidiRangeAtHalf", 0, 127, 0.5, "64"},
                             TextRow{"MidiRangeAtTop", 0, 127, 1.0, "127"},
                             TextRow{"MidiRangeNearTheBottom", 0, 127, 0.001, "0"},
                             // 62.5: a tie, rounded up too.
                             TextRow{"PercentTie", 0, 100, 0.625, "63"},
                             TextRow{"BelowZero", -60, 0, 0.25, "-45"}),
                         [](const testing::TestParamInfo<TextRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ComboSlider, SettingTheValueMovesTheSliderAndIsAnnouncedOnce)
{
    Open(u"sliderBox");
    const RCPtr<ProbeComboSlider> combo = Combo("volume");
    EXPECT_EQ(combo->initializeResult, S_OK);
    const RCPtr<LSlider> slider = combo->FindSlider();
    ASSERT_TRUE(slider);
    recorder->Listen(RCPtr<LControl>(combo), {u"NID_VALUE_CHANGE"});
    recorder->Listen(RCPtr<LControl>(slider), {u"NID_VALUE_CHANGE"});
    EXPECT_EQ(combo->SetValue(0.25), 0.25);
    EXPECT_EQ(slider->GetValuePosition(), 0.25);
    EXPECT_EQ(recorder->TimesOf("volume:NID_VALUE_CHANGE").size(), 1u);
    EXPECT_EQ(recorder->TimesOf("slider:NID_VALUE_CHANGE").size(), 1u);
    // The same position again changes nothing, nor does a position that is no number.
    const std::string text = Narrow(combo->GetText());
    combo->SetValue(0.25);
    combo->SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(recorder->log.size(), 2u);
    EXPECT_EQ(combo->GetValuePosition(), 0.25);
    EXPECT_EQ(slider->GetValuePosition(), 0.25);
    EXPECT_EQ(Narrow(combo->GetText()), text);
}

TEST_F(ComboSlider, DraggingTheSliderAnnouncesEachChangeOnceAndTheTextFollows)
{
    Open(u"sliderBox");
    const RCPtr<ProbeComboSlider> combo = Combo("volume");
    ASSERT_EQ(combo->SetValueRange(0, 88, kLinear), S_OK);
    Click(CentreOf(combo));
    ASSERT_TRUE(combo->IsDropDownOpen());
    const RCPtr<LSlider> slider = combo->FindSlider();
    recorder->Listen(RCPtr<LControl>(combo), {u"NID_VALUE_CHANGE"});
    recorder->Listen(RCPtr<LControl>(slider), {u"NID_VALUE_CHANGE"});

    const PointL grab = CentreOf(slider->GetThumb());
    Press(grab);
    std::vector<std::string> texts;
    for (int32_t step = 1; step <= 4; ++step) {
        Move(PointL{grab.x + 11 * step, grab.y});
        EXPECT_EQ(combo->GetValuePosition(), slider->GetValuePosition()) << "step " << step;
        texts.push_back(Narrow(combo->GetText()));
    }
    Release(PointL{grab.x + 44, grab.y});
    const size_t sliderChanges = recorder->TimesOf("slider:NID_VALUE_CHANGE").size();
    EXPECT_GE(sliderChanges, 4u);
    EXPECT_EQ(recorder->TimesOf("volume:NID_VALUE_CHANGE").size(), sliderChanges);
    // 11 pixels of an 88-pixel travel over 0..88: 11 units a step.
    EXPECT_EQ(texts, (std::vector<std::string>{"11", "22", "33", "44"}));
    EXPECT_EQ(Narrow(combo->GetText()), "44");
}

struct PanelPlacement
{
    const char* name;
    const char16_t* top;
    int32_t windowWidth;
    double panelWindowX;
    double panelLocalX;
};

class ComboSliderPlacement : public ComboSliderRig,
                             public testing::WithParamInterface<PanelPlacement>
{
};

TEST_P(ComboSliderPlacement, APressOpensThePanelInsideTheTopLevelControl)
{
    const PanelPlacement& row = GetParam();
    Open(row.top, PointL{row.windowWidth, 300});
    const RCPtr<ProbeComboSlider> combo = Combo("volume");
    ASSERT_TRUE(combo);
    const RCPtr<LControl> panel = combo->GetDropDownPanel();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(combo->IsDropDownOpen());
    Click(CentreOf(combo));
    ASSERT_TRUE(combo->IsDropDownOpen());
    EXPECT_TRUE(panel->IsVisible(true));
    EXPECT_EQ(panel->GetLayout()->xPosition.abs, row.panelLocalX);
    EXPECT_EQ(panel->GetWindowOrigin().x, row.panelWindowX);
    EXPECT_EQ(panel->GetWindowOrigin().y, 30);
    // The focus, taken by the press, passes into the panel that shows under it (the slider
    // takes the keys); that keeps the panel open.
    EXPECT_TRUE(combo->ContainsFocus());
    EXPECT_FALSE(combo->HasFocus());
    // A second press closes it.
    Click(CentreOf(combo));
    EXPECT_FALSE(combo->IsDropDownOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ComboSliderPlacement,
    testing::Values(
        // At x 300 of 400 the 200-wide panel would end 100 beyond the edge: it ends at the edge.
        PanelPlacement{"EndingBeyondTheRightEdge", u"sliderBox", 400, 200, -100},
        // A top-level control narrower than the panel: the panel starts at its left edge.
        PanelPlacement{"WiderThanTheTopLevel", u"narrowBox", 150, 0, -50}),
    [](const testing::TestParamInfo<PanelPlacement>& info) {
        return std::string(info.param.name);
    });

TEST_F(ComboSlider, TheLookFollowsHoverFocusTheOpenPanelAndTheEnabledFlag)
{
    Open(u"sliderBox");
    const RCPtr<ProbeComboSlider> combo = Combo("volume");
    const PointL away{10, 290};
    // The focus starts elsewhere.
    Click(CentreOf(Combo("plain")));
    ASSERT_FALSE(combo->HasFocus());
    EXPECT_EQ(Look(combo), 0);
    Move(CentreOf(combo));
    EXPECT_EQ(Look(combo), 2);
    Click(CentreOf(combo));
    ASSERT_TRUE(combo->IsDropDownOpen());
    EXPECT_EQ(Look(combo), 5);
    Move(away);
    EXPECT_EQ(Look(combo), 4);
    // Closed, the focus comes back from the panel.
    ASSERT_EQ(combo->ShowDropDown(false), S_OK);
    EXPECT_TRUE(combo->HasFocus());
    EXPECT_EQ(Look(combo), 1);
    Move(CentreOf(combo));
    EXPECT_EQ(Look(combo), 3);
    combo->SetEnabled(false);
    EXPECT_EQ(Look(combo), 6);
}

TEST_F(ComboSlider, WithoutPanelItIsALabelThatNeverOpens)
{
    Open(u"sliderBox");
    const RCPtr<ProbeComboSlider> combo = Combo("plain");
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->initializeResult, S_OK);
    EXPECT_FALSE(combo->FindSlider());
    Click(CentreOf(combo));
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(combo->ShowDropDown(true), E_FAIL);
    ASSERT_EQ(combo->SetValueRange(0, 127, kLinear), S_OK);
    combo->SetValue(0.5);
    EXPECT_EQ(Narrow(combo->GetText()), "64");
}

TEST_F(ComboSlider, WithAnEmptyPanelOnlyItsOwnValueAndTextChange)
{
    Open(u"sliderBox");
    const RCPtr<ProbeComboSlider> combo = Combo("noSlider");
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->initializeResult, S_OK);
    EXPECT_FALSE(combo->FindSlider());
    Click(CentreOf(combo));
    EXPECT_TRUE(combo->IsDropDownOpen());
    recorder->Listen(RCPtr<LControl>(combo), {u"NID_VALUE_CHANGE"});
    ASSERT_EQ(combo->SetValueRange(0, 10, kLinear), S_OK);
    combo->SetValue(0.3);
    EXPECT_EQ(Narrow(combo->GetText()), "3");
    EXPECT_EQ(recorder->log.size(), 1u);
}

}  // namespace
