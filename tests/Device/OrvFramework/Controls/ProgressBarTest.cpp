// The progress bar on the fixture skin's "progress" (a complete bar between two buttons) and
// "broken" (bars lacking a part): the fill and the percentage for the position, the time texts of
// the built-in framework table in its nine languages, the estimate on the virtual application
// clock, the count held to what a signed 32-bit count can say, and bars without their parts.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ProgressBarRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LProgressBar;

constexpr uint32_t kTab = 0x09;

class ProgressBar : public ProgressBarRigOf<ControlLibraryRig>
{
};

// Builds the bar of that descriptor again, step by step as the create function does, to read
// what Initialize answers (the create function does not look).
Orv::ORVRESULT InitializeAgain(const RCPtr<LProgressBar>& bar)
{
    RCPtr<LProgressBar> fresh(new LProgressBar(bar->GetParent(), u"fresh"));
    fresh->ApplyDescriptor(bar->GetDescriptor());
    fresh->CreateChildren(bar->GetDescriptor());
    const Orv::ORVRESULT result = fresh->Initialize();
    fresh->SetParent(RCPtr<LControl>());
    return result;
}

TEST_F(ProgressBar, CreatedWithItsPartsRangeAndNothingShownYet)
{
    Open(u"progress");
    const RCPtr<LProgressBar> bar = Bar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bar->GetFillOverlay() && bar->GetTimeLabel() && bar->GetPercentLabel());
    EXPECT_EQ(InitializeAgain(bar), S_OK);
    EXPECT_FALSE(IsShown(RCPtr<LControl>(bar->GetFillOverlay()))) << "at 0 the fill is hidden";
    EXPECT_EQ(Narrow(bar->GetPercentLabel()->GetText()), "0");
    EXPECT_FALSE(IsShown(RCPtr<LControl>(bar->GetTimeLabel())));
    EXPECT_FALSE(bar->IsEstimating());
    // Positions map onto 0..100, and a change is announced as for every control.
    recorder->Listen(RCPtr<LControl>(bar), {u"NID_VALUE_CHANGE"});
    bar->SetValue(0.25);
    EXPECT_DOUBLE_EQ(bar->ValueFromPosition(0.25), 25.0);
    EXPECT_EQ(recorder->log.size(), 1u);
}

// The fill is the bar's width times the position, rounded half away from zero; below one pixel
// it is hidden. It keeps the place the skin gave it.
TEST_F(ProgressBar, FillWidthAndPercentFollowThePosition)
{
    Open(u"progress");
    const RCPtr<LProgressBar> bar = Bar();
    ASSERT_TRUE(bar);
    const RCPtr<LControl> fill(bar->GetFillOverlay());
    struct Row
    {
        double position;
        bool shown;
        double width;  // when shown
        const char* percent;
    };
    const Row rows[] = {
        {0.25, true, 50, "25"},  {0.002, false, 0, "0"},  {0.5, true, 100, "50"},
        {0.0025, true, 1, "0"},  {0.0024, false, 0, "0"}, {0.9999, true, 200, "100"},
        {1.0, true, 200, "100"}, {0.125, true, 25, "13"}, {0.0, false, 0, "0"},
        {0.333, true, 67, "33"},
    };
    for (const Row& row : rows) {
        bar->SetValue(row.position);
        EXPECT_EQ(IsShown(fill), row.shown) << row.position;
        if (row.shown) {
            EXPECT_EQ(fill->GetRect().width, row.width) << row.position;
        }
        EXPECT_EQ(fill->GetRect().x, 0.0) << row.position;
        EXPECT_EQ(fill->GetRect().y, 0.0) << row.position;
        EXPECT_EQ(fill->GetRect().height, 20.0) << row.position;
        EXPECT_EQ(Narrow(bar->GetPercentLabel()->GetText()), row.percent) << row.position;
    }
}

TEST_F(ProgressBar, TimeTextsInEnglish)
{
    Open(u"progress");
    const RCPtr<LProgressBar> bar = Bar();
    ASSERT_TRUE(bar);
    struct Row
    {
        int32_t seconds;
        const char* text;
    };
    const Row rows[] = {
        {0, "0 Seconds Remaining"},
        {1, "1 Second Remaining"},
        {59, "59 Seconds Remaining"},
        {60, "1 Minute 0 Seconds Remaining"},
        {61, "1 Minute 1 Second Remaining"},
        {3600, "1 Hour 0 Minutes 0 Seconds Remaining"},
        {3661, "1 Hour 1 Minute 1 Second Remaining"},
        {7322, "2 Hours 2 Minutes 2 Seconds Remaining"},
        {-5, "0 Seconds Remaining"},
        {std::numeric_limits<int32_t>::min(), "0 Seconds Remaining"},
        {3599, "59 Minutes 59 Seconds Remaining"},
        {LProgressBar::kMaxRemainingSeconds, "596523 Hours 14 Minutes 7 Seconds Remaining"},
    };
    for (const Row& row : rows) {
        bar->GetTimeLabel()->SetVisible(false);
        EXPECT_EQ(bar->SetTimeRemaining(row.seconds), S_OK);
        EXPECT_EQ(TimeText(bar), row.text) << row.seconds;
        EXPECT_TRUE(IsShown(RCPtr<LControl>(bar->GetTimeLabel()))) << row.seconds;
    }
}

// The seven texts in each language of the built-in table: singular and plural of each unit,
// and the zero count.
TEST_F(ProgressBar, TimeTextsInEveryLanguageOfTheFrameworkTable)
{
    struct Row
    {
        uint32_t language;
        const char* ones;  // 3661 seconds
        const char* twos;  // 7322 seconds
        const char* zero;
    };
    const Row rows[] = {
        {kEnglish, "1 Hour 1 Minute 1 Second Remaining", "2 Hours 2 Minutes 2 Seconds Remaining",
         "0 Seconds Remaining"},
        {0x000A, "1 hora 1 minuto 1 segundo restantes", "2 horas 2 minutos 2 segundos restantes",
         "0 segundos restantes"},
        {kGerman, "1 Stunde 1 Minute 1 Sekunde verbleibend",
         "2 Stunden 2 Minuten 2 Sekunden verbleibend", "0 Sekunden verbleibend"},
        {kJapanese, "1 時間 1 分 1 秒 残り", "2 時間 2 分 2 秒 残り", "0 秒 残り"},
        {0x000C, "1 heure 1 minute 1 seconde restantes", "2 heures 2 minutes 2 secondes restantes",
         "0 secondes restantes"},
        {0x0010, "1 Ora 1 Minuto 1 Secondo Rimanenti", "2 Ore 2 Minuti 2 Secondi Rimanenti",
         "0 Secondi Rimanenti"},
        {0x0012, "1 시간 1 분 1 초 남은 시간", "2 시간 2 분 2 초 남은 시간", "0 초 남은 시간"},
        {0x7C04, "1 小時 1 分鐘 1 秒 剩餘", "2 小時 2 分鐘 2 秒 剩餘", "0 秒 剩餘"},
        {0x0004, "1 小时 1 分钟 1 秒钟 剩余", "2 小时 2 分钟 2 秒 剩余", "0 秒 剩余"},
    };
    for (const Row& row : rows) {
        CloseWindow();
        UseFrameworkStrings(row.language);
        Open(u"progress");
        const RCPtr<LProgressBar> bar = Bar();
        ASSERT_TRUE(bar);
        bar->SetTimeRemaining(3661);
        EXPECT_EQ(TimeText(bar), row.ones) << std::hex << row.language;
        bar->SetTimeRemaining(7322);
        EXPECT_EQ(TimeText(bar), row.twos) << std::hex << row.language;
        bar->SetTimeRemaining(0);
        EXPECT_EQ(TimeText(bar), row.zero) << std::hex << row.language;
    }
}

TEST_F(ProgressBar, EstimateFromTheAverageRateOnTheApplicationClock)
{
    Open(u"progress");
    const RCPtr<LProgressBar> bar = Bar();
    ASSERT_TRUE(bar);
    bar->SetValue(0.2);
    AdvanceTo(10.0);
    EXPECT_EQ(bar->SetTimeEstimateEnabled(true), S_OK);
    EXPECT_FALSE(IsShown(RCPtr<LControl>(bar->GetTimeLabel()))) << "no estimate before a change";
    AdvanceTo(15.0);
    EXPECT_EQ(bar->SetTimeEstimateEnabled(true), 1) << "already on: the start stays";
    EXPECT_EQ(bar->GetStartTime(), 10.0);
    EXPECT_EQ(bar->GetStartValue(), 0.2);

    // The rate is the average since the start at (10, 0.2); the label moves only for a position
    // above the sample point, which moves forward at most once a second.
    struct Step
    {
        double clock;
        double position;
        const char* text;
    };
    const Step steps[] = {
        {20.0, 0.4, "30 Seconds Remaining"},   // 0.02 per second; sample (20, 0.4)
        {25.0, 0.35, "30 Seconds Remaining"},  // lower: unchanged
        {25.5, 0.4, "30 Seconds Remaining"},   // not above the sample: unchanged
        {26.0, 0.5, "27 Seconds Remaining"},   // 0.3 in 16 s: 26.7; sample (26, 0.5)
        {26.5, 0.55, "21 Seconds Remaining"},  // 0.35 in 16.5 s: 21.2; too soon to move it
        {26.8, 0.52, "25 Seconds Remaining"},  // above the sample 0.5 still: 25.2
        {40.0, 1.0, "0 Seconds Remaining"},    // done: the estimate ends
        {50.0, 0.5, "0 Seconds Remaining"},   {60.0, 0.9, "0 Seconds Remaining"},
    };
    for (const Step& step : steps) {
        AdvanceTo(step.clock);
        bar->SetValue(step.position);
        EXPECT_EQ(TimeText(bar), step.text) << step.clock << " s at " << step.position;
        EXPECT_TRUE(IsShown(RCPtr<LControl>(bar->GetTimeLabel()))) << step.clock;
    }
    EXPECT_FALSE(bar->IsEstimating());
}

TEST_F(ProgressBar, SwitchedOffTheLabelStaysAsItWas)
{
    Open(u"progress");
    const RCPtr<LProgressBar> bar = Bar();
    ASSERT_TRUE(bar);
    bar->SetValue(0.2);
    AdvanceTo(10.0);
    bar->SetTimeEstimateEnabled(true);
    AdvanceTo(20.0);
    bar->SetValue(0.4);
    ASSERT_EQ(TimeText(bar), "30 Seconds Remaining");
    EXPECT_EQ(bar->SetTimeEstimateEnabled(false), S_OK);
    EXPECT_EQ(bar->SetTimeEstimateEnabled(false), 1);
    AdvanceTo(30.0);
    bar->SetValue(0.9);
    EXPECT_EQ(TimeText(bar), "30 Seconds Remaining");
    EXPECT_TRUE(IsShown(RCPtr<LControl>(bar->GetTimeLabel())));

    // On again: a new start at (30, 0.9).
    bar->SetTimeEstimateEnabled(true);
    EXPECT_EQ(bar->GetStartTime(), 30.0);
    AdvanceTo(35.0);
    bar->SetValue(0.95);
    EXPECT_EQ(TimeText(bar), "5 Seconds Remaining");
}

// A rise of 1e-12 in 10 s leaves some 5e12 seconds, more than the count the label takes can
// hold: the longest count it can say is shown.
TEST_F(ProgressBar, TinyRateShowsTheLongestCount)
{
    Open(u"progress");
    const RCPtr<LProgressBar> bar = Bar();
    ASSERT_TRUE(bar);
    bar->SetValue(0.5);
    AdvanceTo(10.0);
    bar->SetTimeEstimateEnabled(true);
    AdvanceTo(20.0);
    bar->SetValue(0.5 + 1e-12);
    EXPECT_EQ(TimeText(bar), "596523 Hours 14 Minutes 7 Seconds Remaining");
}

TEST(ProgressBarRemaining, RoundedAndHeldToASigned32BitCount)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Row
    {
        double position;
        double rate;  // per second
        int32_t seconds;
    };
    const Row rows[] = {
        {0.4, 0.02, 30},
        {0.5, 0.2, 3},  // 2.5 rounds away from zero
        {0.5, 0.5 / 2.4, 2},
        {1.0, 0.1, 0},
        {0.5, kInfinity, 0},  // no time between the start and now
        {0.5, 1e-13, LProgressBar::kMaxRemainingSeconds},
        {0.0, 1.0 / 2147483646.6, LProgressBar::kMaxRemainingSeconds},  // rounds up to the limit
        {0.0, 1.0 / 2147483646.4, 2147483646},
        {0.5, std::numeric_limits<double>::denorm_min(), LProgressBar::kMaxRemainingSeconds},
        {0.5, -0.1, 0},
        {0.5, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LProgressBar::RemainingSeconds(row.position, row.rate), row.seconds)
            << row.position << " at " << row.rate;
    }
}

// Neither a click nor Tab gives the bar the focus, whatever its TabStop and "NOT_FOCUSABLE" say.
TEST_F(ProgressBar, NeverTakesTheFocus)
{
    Open(u"progress");
    const RCPtr<LProgressBar> bar = Bar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->IsNotFocusable());
    // The window's first focus, then three presses of Tab.
    Names visited;
    for (int press = 0; press < 4; ++press) {
        const RCPtr<LControl>& focus = window->GetFocusControl();
        visited.push_back(focus ? Narrow(focus->GetName()) : "(none)");
        Key(kTab);
    }
    EXPECT_EQ(visited, (Names{"before", "after", "before", "after"}));
    Click(CentreOf(RCPtr<LControl>(bar)));
    EXPECT_FALSE(bar->HasFocus());
    EXPECT_NE(window->GetFocusControl().Get(), static_cast<LControl*>(bar.Get()));
}

// Without a part Initialize answers E_FAIL; the value still changes and the parts that are there
// still follow it. A fill that is not a panel counts as missing and is left alone.
TEST_F(ProgressBar, MissingPartsAreReportedAndSkipped)
{
    Open(u"broken");
    struct Row
    {
        const char* name;
        bool fill;
        bool percent;
        bool time;
    };
    const Row rows[] = {
        {"noFill", false, true, true},    {"plainFill", false, true, true},
        {"noPercent", true, false, true}, {"noTime", true, true, false},
        {"bare", false, false, false},
    };
    double clock = 0;
    for (const Row& row : rows) {
        const RCPtr<LProgressBar> bar = Bar(row.name);
        ASSERT_TRUE(bar) << row.name;
        EXPECT_EQ(InitializeAgain(bar), E_FAIL) << row.name;
        EXPECT_EQ(static_cast<bool>(bar->GetFillOverlay()), row.fill) << row.name;
        EXPECT_EQ(static_cast<bool>(bar->GetPercentLabel()), row.percent) << row.name;
        EXPECT_EQ(static_cast<bool>(bar->GetTimeLabel()), row.time) << row.name;

        EXPECT_EQ(bar->SetTimeEstimateEnabled(true), S_OK) << row.name;
        AdvanceTo(clock += 10.0);
        EXPECT_EQ(bar->SetValue(0.25), 0.25) << row.name;
        EXPECT_EQ(bar->GetValuePosition(), 0.25) << row.name;
        if (row.fill) {
            EXPECT_EQ(bar->GetFillOverlay()->GetRect().width, 50.0) << row.name;
        }
        if (row.percent) {
            EXPECT_EQ(Narrow(bar->GetPercentLabel()->GetText()), "25") << row.name;
        }
        if (row.time) {
            EXPECT_EQ(TimeText(bar), "30 Seconds Remaining") << row.name;
        }
        EXPECT_EQ(bar->SetTimeRemaining(5), row.time ? S_OK : E_FAIL) << row.name;
        bar->SetValue(1.0);
        EXPECT_FALSE(bar->IsEstimating()) << row.name;
    }
    const RCPtr<LControl> plainFill = Find("plainFill/activeOverlay");
    ASSERT_TRUE(plainFill);
    EXPECT_EQ(plainFill->GetRect().width, 10.0) << "the skin's width, never the bar's";
    EXPECT_TRUE(IsShown(plainFill));
}

}  // namespace
