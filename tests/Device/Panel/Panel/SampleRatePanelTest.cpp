// The sample-rate panel in the fixture skin: the rates in its combo box, a user's choice sent
// once and the panel's own updates never, the reported rate under an external clock, and the
// radio buttons of the fixed rates with the warning for a rate whose button the skin lacks.
#include "PanelsRig.h"

namespace {

using PanelTest::PanelsRig;
using PanelTest::Rows;

Orv::Array<double> RateList(std::initializer_list<double> values)
{
    Orv::Array<double> rates;
    for (const double rate : values) {
        rates.InsertItem(rates.GetCount(), rate);
    }
    return rates;
}

class SampleRatePanelTest : public PanelsRig
{
protected:
    void OpenWith(const char16_t* name)
    {
        StartApplication();
        Open(name);
        FindPanels();
    }
};

TEST_F(SampleRatePanelTest, TheComboBoxShowsTheRatesAndOnlyAUsersChoiceIsSent)
{
    OpenWith(u"mainControl");
    const auto combo = ratePanel->GetComboBox();
    ASSERT_TRUE(combo);
    const auto rates3 = RateList({44100.0, 48000.0, 96000.0});
    EXPECT_EQ(ratePanel->SetAvailableRates(rates3, 1, true), 0);
    EXPECT_EQ(Rows(combo), (std::vector<std::string>{"44100", "48000", "96000"}));
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(TextOf(combo), "48000");
    EXPECT_EQ(ratePanel->GetSampleRate(), 48000.0);
    EXPECT_TRUE(combo->IsEnabled(false));

    // The same list and index: nothing changes but the enabled state.
    combo->SetSelectedIndex(-1);
    EXPECT_EQ(ratePanel->SetAvailableRates(rates3, 1, false), 1);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_FALSE(combo->IsEnabled(false));
    EXPECT_EQ(ratePanel->SetAvailableRates(rates3, 1, true), 1);

    struct Refused
    {
        const char* name;
        Orv::Array<double> rates;
        uint32_t index;
    };
    const Refused refused[] = {{"empty list", RateList({}), 0},
                               {"index past the rates", rates3, 3}};
    for (const Refused& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ratePanel->SetAvailableRates(row.rates, row.index, true), E_INVALIDARG);
        EXPECT_EQ(ratePanel->GetRates().GetCount(), 3u);
    }

    // A user's pick is sent once; the panel's own selections send nothing.
    EXPECT_TRUE(rates->values.empty());
    combo->SetSelectedIndex(2);
    EXPECT_EQ(rates->values, std::vector<double>{96000.0});
    EXPECT_EQ(ratePanel->SetAvailableRates(RateList({44100.0, 48000.0}), 0, true), 0);
    EXPECT_EQ(ratePanel->SetSampleRate(44100.0), 0);
    EXPECT_EQ(rates->values, std::vector<double>{96000.0});
}

TEST_F(SampleRatePanelTest, UnderAnExternalClockTheReportedRateShowsAndTheRowStays)
{
    OpenWith(u"mainControl");
    const auto combo = ratePanel->GetComboBox();
    ASSERT_TRUE(ratePanel->IsExternalClock());
    ASSERT_EQ(ratePanel->SetAvailableRates(RateList({44100.0, 48000.0}), 0, true), 0);
    ASSERT_EQ(ratePanel->SetSampleRate(48000.4), 0);
    EXPECT_EQ(TextOf(combo), "48000");
    EXPECT_EQ(combo->GetSelectedIndex(), 1);  // the text matched row 1 ...
    ratePanel->SetExternalClock(false);
    // ... but the panel's selection is still row 0, and that rate shows again.
    EXPECT_EQ(ratePanel->GetSampleRate(), 44100.0);
    EXPECT_EQ(TextOf(combo), "44100");
    // Without the external clock a reported rate is stored and not shown.
    EXPECT_EQ(ratePanel->SetSampleRate(48000.0), 0);
    EXPECT_EQ(TextOf(combo), "44100");
    EXPECT_TRUE(rates->values.empty());
}

TEST_F(SampleRatePanelTest, RateButtonsAreRadiosAndARateWithoutItsButtonIsWarnedOf)
{
    OpenWith(u"mainWithRateButtons");
    EXPECT_FALSE(ratePanel->GetComboBox());
    const auto button = [this](double rate) {
        for (uint32_t b = 0; b < Orv::LSampleRatePanel::kRateButtonCount; ++b) {
            if (Orv::LSampleRatePanel::kButtonRates[b] == rate) {
                return ratePanel->GetRateButton(b);
            }
        }
        return Orv::RCPtr<Orv::LButton>();
    };
    ASSERT_TRUE(button(8000.0));
    EXPECT_TRUE(button(8000.0)->IsRadio());
    EXPECT_FALSE(button(96000.0));
    // External clock is never shown with buttons.
    ratePanel->SetExternalClock(true);
    EXPECT_FALSE(ratePanel->IsExternalClock());

    struct Row
    {
        bool enabled;
        std::vector<double> enabledRates;
    };
    const Row rows[] = {{true, {44100.0, 48000.0, 192000.0}}, {false, {48000.0}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.enabled);
        boxes.calls.clear();
        ASSERT_GE(ratePanel->SetAvailableRates(RateList({44100.0, 48000.0, 96000.0, 192000.0}), 1,
                                               row.enabled),
                  0);
        for (const double rate : Orv::LSampleRatePanel::kButtonRates) {
            if (const auto found = button(rate)) {
                const bool expected = std::find(row.enabledRates.begin(), row.enabledRates.end(),
                                                rate) != row.enabledRates.end();
                EXPECT_EQ(found->IsEnabled(false), expected) << rate;
            }
        }
        EXPECT_GE(button(48000.0)->GetValuePosition(), 0.5);
        // 96000 Hz has no button: its warning, the title from the application's table, the
        // first segment from the panel's own, the second in English.
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(PanelTest::Narrow(Orv::WideString(boxes.calls[0].caption.c_str())),
                  "App rate title");
        EXPECT_EQ(PanelTest::Narrow(Orv::WideString(boxes.calls[0].text.c_str())),
                  "Own rate 96000.000000 Hz is not supported by the device at its current clock "
                  "source.");
        EXPECT_EQ(boxes.calls[0].type & 0xF0u, 0x10u);
    }
    // A click on a button whose rate is not offered still sends that rate.
    button(8000.0)->SendNotification(Orv::CreateNotification(u"NID_LEFT_CLICK"));
    EXPECT_EQ(rates->values, std::vector<double>{8000.0});
}

TEST_F(SampleRatePanelTest, WithoutComboBoxAndButtonsTheSettersAreNotImplemented)
{
    OpenWith(u"mainPartial");
    EXPECT_EQ(ratePanel->SetAvailableRates(RateList({44100.0}), 0, true), E_NOTIMPL);
    EXPECT_EQ(ratePanel->SetSampleRate(48000.0), E_NOTIMPL);
    EXPECT_EQ(ratePanel->GetSampleRate(), 48000.0);  // stored all the same
}

}  // namespace
