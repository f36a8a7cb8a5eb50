// The buffer-size panel in the fixture skin: ranges turned into a drop-down list or a slider,
// the shown size carried over, the sizes the user's choices send, and nothing sent for what the
// device reports.
#include "PanelsRig.h"

namespace {

using Orv::LBufferSizePanel;
using PanelTest::Int;
using PanelTest::List;
using PanelTest::PanelsRig;
using PanelTest::Range;
using PanelTest::Rows;
using PanelTest::Shown;
using PanelTest::Variant;

class BufferSizePanelTest : public PanelsRig
{
protected:
    void SetUp() override
    {
        PanelsRig::SetUp();
        StartApplication();
        Open();
        FindPanels();
    }

    // Which of the two presentations shows: the drop-down's parts or the slider's.
    void ExpectPresentation(bool linear)
    {
        EXPECT_EQ(Shown(Part(bufferPanel, u"comboBoxBuffer")), !linear);
        EXPECT_EQ(Shown(Part(bufferPanel, u"labelBufferSize")), !linear);
        for (const char16_t* name :
             {u"slider", u"buttonInc", u"buttonDec", u"labelValue", u"labelBufferSizePow2"}) {
            EXPECT_EQ(Shown(Part(bufferPanel, name)), linear)
                << PanelTest::Narrow(Orv::WideString(name));
        }
    }
};

TEST_F(BufferSizePanelTest, AfterCreationOneEntryOfSizeZeroShowsInDoublingMode)
{
    ASSERT_TRUE(bufferPanel->GetComboBox());
    EXPECT_EQ(Rows(bufferPanel->GetComboBox()), std::vector<std::string>{"0"});
    EXPECT_EQ(bufferPanel->GetComboBox()->GetSelectedIndex(), 0);
    EXPECT_EQ(bufferPanel->GetCurrentIndex(), 0u);
    ExpectPresentation(false);
    // The + and - buttons repeat every quarter second once held, and the slider applies and
    // reports the value set while it was dragged.
    EXPECT_TRUE(bufferPanel->GetIncrementButton()->autoRepeat);
    EXPECT_TRUE(bufferPanel->GetDecrementButton()->autoRepeat);
    EXPECT_TRUE(bufferPanel->GetSlider()->applyPendingAtDragEnd);
    EXPECT_TRUE(bufferPanel->GetSlider()->reportAtDragEnd);
    EXPECT_TRUE(bufferPanel->GetSlider()->IsSquareLaw());
}

// One range after another, as a device may send them: each row's answer and what the panel then
// shows. Nothing is ever sent for a range.
TEST_F(BufferSizePanelTest, RangesBecomeADropDownOrASliderAndMalformedOnesChangeNothing)
{
    using Texts = std::vector<std::string>;
    struct Row
    {
        const char* name;
        Variant range;
        int32_t result;
        bool linear;
        uint32_t count;
        Texts texts;  // doubling: the combo box's rows
    };
    const Texts doubling = {"64", "128", "256", "512", "1024", "2048", "4096"};
    const Row rows[] = {
        {"linear 64..4096 by 32", Range(64, 4096, 32), 0, true, 127, {}},
        {"the same range again", Range(64, 4096, 32), 1, true, 127, {}},
        {"doubling 64..4096", Range(64, 4096, -1), 0, false, 7, doubling},
        {"step 0 after doubling is the same range", Range(64, 4096, 0), 1, false, 7, doubling},
        {"doubling to a maximum that is no power: the last entry reads the size it sends",
         Range(64, 1000, -1),
         0,
         false,
         5,
         {"64", "128", "256", "512", "1000"}},
        {"one entry, doubling whatever the step", Range(256, 256, 32), 0, false, 1, {"256"}},
        {"minimum above maximum", Range(4096, 64, 32), E_INVALIDARG, false, 1, {"256"}},
        {"step -2", Range(64, 4096, -2), E_INVALIDARG, false, 1, {"256"}},
        {"two items", List({Int(64), Int(4096)}), E_INVALIDARG, false, 1, {"256"}},
        {"four items",
         List({Int(64), Int(4096), Int(32), Int(0)}),
         E_INVALIDARG,
         false,
         1,
         {"256"}},
        {"an item shorter than its header",
         PanelTest::WithShortItem(List({Int(64), Int(4096)})),
         E_INVALIDARG,
         false,
         1,
         {"256"}},
        {"linear step 0 never reaches the maximum",
         Range(64, 4096, 0),
         E_INVALIDARG,
         false,
         1,
         {"256"}},
        {"doubling from 0 never reaches the maximum",
         Range(0, 4096, -1),
         E_INVALIDARG,
         false,
         1,
         {"256"}},
        {"a sum wrapping past 2^32", Range(-256, -1, 0x100), E_INVALIDARG, false, 1, {"256"}},
        {"more than 65536 entries", Range(0, 1 << 20, 1), E_INVALIDARG, false, 1, {"256"}},
        {"not a list", Int(64), E_INVALIDARG, false, 1, {"256"}},
    };
    const auto combo = bufferPanel->GetComboBox();
    const auto slider = bufferPanel->GetSlider();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bufferPanel->SetBufferSizeRange(row.range), row.result);
        EXPECT_EQ(bufferPanel->GetList().linear, row.linear);
        EXPECT_EQ(bufferPanel->GetList().Count(), row.count);
        ExpectPresentation(row.linear);
        if (row.linear) {
            EXPECT_EQ(slider->ValueFromPosition(1.0), row.count - 1.0);
            EXPECT_DOUBLE_EQ(slider->pageStep, 1.0 / row.count);
            EXPECT_EQ(bufferPanel->BufferSizeFromIndex(row.count - 1), 4096u);
        } else {
            EXPECT_EQ(Rows(combo), row.texts);
        }
    }
    EXPECT_TRUE(sizes->values.empty());
}

TEST_F(BufferSizePanelTest, TheShownSizeCarriesOverAndDeviceSizesAreShownWithoutSending)
{
    const auto combo = bufferPanel->GetComboBox();
    ASSERT_EQ(bufferPanel->SetBufferSizeRange(Range(64, 4096, 32)), 0);
    EXPECT_EQ(bufferPanel->SetBufferSize(320), 0);
    EXPECT_EQ(bufferPanel->GetCurrentIndex(), 8u);
    EXPECT_EQ(PartText(bufferPanel, u"labelValue"), "320");
    // The nearest doubling entry not below 320.
    ASSERT_EQ(bufferPanel->SetBufferSizeRange(Range(64, 4096, -1)), 0);
    EXPECT_EQ(bufferPanel->GetCurrentIndex(), 3u);
    EXPECT_EQ(combo->GetSelectedIndex(), 3);
    EXPECT_EQ(TextOf(combo), "512");

    struct Row
    {
        uint32_t size;
        int32_t result;
        const char* shown;
    };
    const Row rows[] = {
        {256, 0, "256"}, {256, 1, "256"}, {300, 0, "512"}, {0, 0, "64"}, {99999, 0, "4096"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        EXPECT_EQ(bufferPanel->SetBufferSize(row.size), row.result);
        EXPECT_EQ(TextOf(combo), row.shown);
    }
    EXPECT_TRUE(sizes->values.empty());
}

TEST_F(BufferSizePanelTest, UserChoicesSendTheSizeOfTheEntryShown)
{
    const auto combo = bufferPanel->GetComboBox();
    ASSERT_EQ(bufferPanel->SetBufferSizeRange(Range(64, 1000, -1)), 0);
    combo->SetSelectedIndex(4);
    combo->SetSelectedIndex(1);
    // Each pick also moves the hidden slider, whose report sends the same size again.
    EXPECT_EQ(sizes->values, (std::vector<double>{1000, 1000, 128, 128}));
    // The buttons do nothing in doubling mode.
    bufferPanel->GetIncrementButton()->SendNotification(
        Orv::CreateNotification(u"NID_BUTTON_AUTOREPEAT"));
    EXPECT_EQ(bufferPanel->GetCurrentIndex(), 1u);

    sizes->values.clear();
    ASSERT_EQ(bufferPanel->SetBufferSizeRange(Range(64, 160, 32)), 0);
    const auto press = [](const Orv::RCPtr<Orv::LButton>& button) {
        button->SendNotification(Orv::CreateNotification(u"NID_BUTTON_AUTOREPEAT"));
    };
    // 128 carried over (index 2); "+" to 160, the last entry, where it stays.
    ASSERT_EQ(bufferPanel->GetCurrentIndex(), 2u);
    press(bufferPanel->GetIncrementButton());
    press(bufferPanel->GetIncrementButton());
    EXPECT_EQ(bufferPanel->GetCurrentIndex(), 3u);
    EXPECT_EQ(PartText(bufferPanel, u"labelValue"), "160");
    press(bufferPanel->GetDecrementButton());
    press(bufferPanel->GetDecrementButton());
    press(bufferPanel->GetDecrementButton());
    press(bufferPanel->GetDecrementButton());  // at entry 0: nothing
    EXPECT_EQ(bufferPanel->GetCurrentIndex(), 0u);
    EXPECT_EQ(PartText(bufferPanel, u"labelValue"), "64");
    // Each step is sent by the slider's report (the combo box's rows are the old list's here,
    // so a selection there sends the same size a second time).
    ASSERT_FALSE(sizes->values.empty());
    EXPECT_EQ(sizes->values.front(), 160);
    EXPECT_EQ(sizes->values.back(), 64);
    for (const double size : sizes->values) {
        EXPECT_TRUE(size == 64 || size == 96 || size == 128 || size == 160) << size;
    }
}

// "+" at the last entry and "-" at the first choose nothing, so nothing is sent, even where the
// hidden combo box still holds a longer doubling list whose rows reach past the slider's.
TEST_F(BufferSizePanelTest, PressingPastTheEndOfTheSliderSendsNothing)
{
    ASSERT_EQ(bufferPanel->SetBufferSizeRange(Range(64, 4096, -1)), 0);
    ASSERT_EQ(bufferPanel->SetBufferSizeRange(Range(64, 160, 32)), 0);
    ASSERT_EQ(bufferPanel->SetBufferSize(160), 0);
    ASSERT_EQ(bufferPanel->GetCurrentIndex(), 3u);
    sizes->values.clear();
    bufferPanel->GetIncrementButton()->SendNotification(
        Orv::CreateNotification(u"NID_BUTTON_AUTOREPEAT"));
    EXPECT_EQ(bufferPanel->GetCurrentIndex(), 3u);
    EXPECT_EQ(PartText(bufferPanel, u"labelValue"), "160");
    EXPECT_TRUE(sizes->values.empty());
}

// A skin whose buffer-size panel lacks "buttonInc": the lookups stop there, so the panel shows
// ranges with what it found but registers nothing and sends nothing.
TEST_F(BufferSizePanelTest, AMissingPartStopsTheLookupsAndNothingIsRegistered)
{
    CloseWindow();
    sizes->UnregisterAll();
    rates->UnregisterAll();
    Open(u"mainPartial");
    FindPanels();
    EXPECT_TRUE(bufferPanel->GetComboBox());
    EXPECT_TRUE(bufferPanel->GetValueLabel());
    EXPECT_FALSE(bufferPanel->GetIncrementButton());
    EXPECT_FALSE(bufferPanel->GetDecrementButton());
    EXPECT_FALSE(bufferPanel->GetSlider());
    EXPECT_EQ(bufferPanel->SetBufferSizeRange(Range(64, 4096, -1)), 0);
    EXPECT_EQ(Rows(bufferPanel->GetComboBox()).size(), 7u);
    bufferPanel->GetComboBox()->SetSelectedIndex(3);
    EXPECT_TRUE(sizes->values.empty());
    EXPECT_EQ(bufferPanel->GetCurrentIndex(), 0u);
}

}  // namespace
