// The numeric up-down on its fixture skin: its parts, the normalisation of typed and pasted text,
// the typing filter, the Up/Down keys, the buttons' repeat, the range, the up-down's own SetText,
// and skins that lack a part.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Application/FrameworkApp.h"
#include "Controls/Button.h"
#include "NumericUpDownRig.h"
#include "ObjectBase/WrapperStringable.h"
#include "System/ClipBoard.h"
#include "win32/Clipboard.h"

namespace ControlLibraryTest {
namespace {

using Orv::LNumericUpDown;
using Orv::WideString;

class NumericUpDown : public NumericUpDownRig
{
protected:
    void TearDown() override
    {
        // The system clipboard outlives the test.
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
        if (application && application->GetClipboard()) {
            application->GetClipboard()->SetData(RCPtr<Orv::LRefCountedObject>());
        }
        NumericUpDownRig::TearDown();
    }
};

// Builds the up-down of that descriptor again, step by step as the create function does, to read
// what Initialize answers (the create function does not look).
Orv::ORVRESULT InitializeAgain(const RCPtr<LNumericUpDown>& upDown, RCPtr<LNumericUpDown>& fresh)
{
    fresh = RCPtr<LNumericUpDown>(new LNumericUpDown(upDown->GetParent(), u"fresh"));
    fresh->ApplyDescriptor(upDown->GetDescriptor());
    fresh->CreateChildren(upDown->GetDescriptor());
    const Orv::ORVRESULT result = fresh->Initialize();
    fresh->OnCreated();
    fresh->SetCreated();
    return result;
}

TEST_F(NumericUpDown, FindsItsPartsAndMakesTheButtonsRepeatWithoutFocus)
{
    OpenUpDown();
    RCPtr<LNumericUpDown> fresh;
    EXPECT_EQ(InitializeAgain(upDown, fresh), S_OK);
    fresh->Close();
    for (const RCPtr<Orv::LButton>& button : {upDown->GetButtonUp(), upDown->GetButtonDown()}) {
        EXPECT_TRUE(button->autoRepeat) << Narrow(button->GetName());
        EXPECT_FALSE(button->repeating) << Narrow(button->GetName());
        EXPECT_TRUE(button->IsNotFocusable()) << Narrow(button->GetName());
    }
    EXPECT_FALSE(upDown->IsNotFocusable());
    EXPECT_EQ(upDown->GetStep(), 1.0);
    EXPECT_EQ(Narrow(upDown->GetTextBox()->GetFilter()), "0123456789");
    EXPECT_TRUE(upDown->GetTextBox()->GetFilterAllows());
    EXPECT_EQ(Shown(), "5");
}

// What the text box holds when it validates (Enter), on range 0..100: the value it gives and the
// text it shows after.
struct ValidateCase
{
    const char* name;
    double start;
    const char16_t* text;
    double value;
    const char* shown;
};

void PrintTo(const ValidateCase& c, std::ostream* out)
{
    *out << c.name;
}

class NumericUpDownValidation : public NumericUpDownRig,
                                public ::testing::WithParamInterface<ValidateCase>
{
};

TEST_P(NumericUpDownValidation, ReadsClampsAndRewritesTheText)
{
    const ValidateCase& row = GetParam();
    OpenUpDown(row.start);
    recorder->Listen(RCPtr<LControl>(upDown),
                     {u"NID_TEXTBOX_VALIDATING", u"NID_TEXTBOX_VALIDATED"});
    EnterText(row.text);
    EXPECT_DOUBLE_EQ(Value(), row.value);
    EXPECT_EQ(Shown(), row.shown);
    // The up-down's own listeners hear the validation.
    EXPECT_GE(recorder->TimesOf("upDown:NID_TEXTBOX_VALIDATING").size(), 1u);
    EXPECT_GE(recorder->TimesOf("upDown:NID_TEXTBOX_VALIDATED").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NumericUpDownValidation,
    ::testing::Values(ValidateCase{"InRange", 5, u"7", 7, "7"},
                      ValidateCase{"AboveTheMaximum", 5, u"150", 100, "100"},
                      ValidateCase{"BelowTheMinimum", 5, u"-20", 0, "0"},
                      ValidateCase{"MinusAfterTheFirstCharacter", 5, u"5-", 5, "5"},
                      ValidateCase{"OnlyAMinus", 5, u"-", 5, "5"},
                      ValidateCase{"OnlyAPoint", 5, u".", 5, "5"},
                      ValidateCase{"Empty", 5, u"", 5, "5"},
                      ValidateCase{"TwoPoints", 5, u"1.2.3", 5, "5"},
                      ValidateCase{"FractionMovesToTheWholeNumberShown", 5, u"7.6", 8, "8"},
                      ValidateCase{"SameValueWithDecimalsStaysAsTyped", 5, u"5.00", 5, "5.00"},
                      ValidateCase{"ZeroWithDecimalsIsRewritten", 0, u"0.0", 0, "0"},
                      ValidateCase{"MaximumWithDecimalsIsRewritten", 100, u"100.0", 100, "100"},
                      ValidateCase{"NaNKeepsTheValue", 5, u"nan", 5, "5"},
                      ValidateCase{"NegativeNaNKeepsTheValue", 5, u"-nan", 5, "5"},
                      ValidateCase{"OverflowClampsToTheMaximum", 5, u"1e999", 100, "100"},
                      ValidateCase{"InfinityClampsToTheMaximum", 5, u"inf", 100, "100"},
                      ValidateCase{"LettersReadAsZero", 5, u"abc", 0, "0"},
                      // Only a text that is wholly a number stays as typed.
                      ValidateCase{"SameValueWithJunkIsRewritten", 5, u"5abc", 5, "5"},
                      ValidateCase{"SameValueWithATrailingSpaceIsRewritten", 5, u"5 ", 5, "5"},
                      ValidateCase{"SameValueWithALeadingSpaceIsRewritten", 5, u" 5", 5, "5"},
                      ValidateCase{"SameValueWithAnExponentStaysAsTyped", 5, u"0.5e1", 5, "0.5e1"},
                      ValidateCase{"SameValueWithADanglingExponentIsRewritten", 5, u"5e", 5, "5"},
                      ValidateCase{"SameValueWithASignStaysAsTyped", 5, u"+5.", 5, "+5."}),
    [](const ::testing::TestParamInfo<ValidateCase>& info) {
        return std::string(info.param.name);
    });

// A paste skips the typed-character filter: "5.00" arrives whole and validates to the value it
// already is, left as pasted.
TEST_F(NumericUpDown, PastedDecimalsOfTheSameValueStayAsPasted)
{
    OpenUpDown(5);
    const RCPtr<Orv::LTextBox>& box = upDown->GetTextBox();
    ASSERT_GE(box->SetFocus(true), 0);
    ASSERT_EQ(application->GetClipboard()->SetData(
                  Orv::LWrapperStringable<WideString>::Create(WideString(u"5.00"))),
              S_OK);
    box->SelectRange(0, -1);
    ASSERT_EQ(box->PerformEdit(Orv::kEditPaste), S_OK);
    EXPECT_EQ(Shown(), "5.00");
    Key(VK_RETURN);
    EXPECT_EQ(Value(), 5);
    EXPECT_EQ(Shown(), "5.00");
}

// A listener of the up-down sees the text first and can veto it: nothing is read then.
TEST_F(NumericUpDown, AVetoOfTheUpDownsListenerLeavesValueAndText)
{
    class Veto : public Orv::LNotificationClient
    {
    public:
        int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                           const RCPtr<Orv::LNotification>& notification) override
        {
            if (auto* params =
                    dynamic_cast<Orv::LTextValidationParams*>(notification->parameter.Get())) {
                params->valid = false;
            }
            return 0;
        }
    };
    OpenUpDown(5);
    RCPtr<Veto> veto(new Veto());
    ASSERT_NE(
        veto->Register(RCPtr<Orv::LNotificationDistributor>(upDown), u"NID_TEXTBOX_VALIDATING", 0),
        nullptr);
    EnterText(u"42");
    EXPECT_EQ(Value(), 5);
    EXPECT_EQ(Shown(), "42");
    veto->UnregisterAll();
}

// Digits only; the minus sign once the minimum is below 0; the point never.
TEST_F(NumericUpDown, TypingTakesTheMinusOnlyWithANegativeMinimumAndNeverThePoint)
{
    struct Row
    {
        double minimum;
        const char* filter;
        const char* typed;
    };
    for (const Row& row : {Row{0, "0123456789", "312"}, Row{-10, "0123456789-", "-312"}}) {
        OpenUpDown(5);
        ASSERT_EQ(upDown->SetValueRange(row.minimum, 100, 0), S_OK);
        EXPECT_EQ(Narrow(upDown->GetTextBox()->GetFilter()), row.filter) << row.minimum;
        ASSERT_GE(upDown->GetTextBox()->SetFocus(true), 0);
        upDown->GetTextBox()->SetText(u"");
        Type(u"-3.1a2");
        EXPECT_EQ(Shown(), row.typed) << row.minimum;
        CloseWindow();
    }
}

// Up and Down, passed on by the focused text box, press the buttons by program: the press shows,
// and the click that ends it steps the value once.
TEST_F(NumericUpDown, UpAndDownKeysClickTheButtons)
{
    struct Row
    {
        uint32_t key;
        const char* button;
        double value;
    };
    for (const Row& row : {Row{VK_UP, "buttonUp", 6}, Row{VK_DOWN, "buttonDown", 4}}) {
        OpenUpDown(5);
        ASSERT_GE(upDown->GetTextBox()->SetFocus(true), 0);
        const RCPtr<Orv::LButton> button = Find<Orv::LButton>(std::string("upDown/") + row.button);
        ASSERT_TRUE(button);
        Key(row.key);
        EXPECT_TRUE(button->IsSimulatedClickActive()) << row.button;
        EXPECT_EQ(Value(), 5) << row.button;
        PumpFor(200, 10);
        EXPECT_FALSE(button->IsSimulatedClickActive()) << row.button;
        EXPECT_DOUBLE_EQ(Value(), row.value) << row.button;
        EXPECT_EQ(Shown(), std::to_string(static_cast<int>(row.value))) << row.button;
        // A key the up-down does not take still climbs to the panel and changes nothing here.
        Key(VK_LEFT);
        PumpFor(200, 10);
        EXPECT_DOUBLE_EQ(Value(), row.value) << row.button;
        CloseWindow();
    }
}

// Holding buttonUp: a step at the press, the next after 0.3 s, then every 0.1 s, never past the
// maximum.
TEST_F(NumericUpDown, HoldingAButtonRepeatsItsStepUpToTheMaximum)
{
    OpenUpDown(0);
    ASSERT_EQ(upDown->SetValueRange(0, 5, 0), S_OK);
    recorder->Listen(RCPtr<LControl>(upDown), {u"NID_VALUE_CHANGE"});
    const RCPtr<Orv::LButton> up = upDown->GetButtonUp();
    const PointL at = CentreOf(RCPtr<LControl>(up));
    Move(at);
    const uint64_t start = Clock();
    Press(at);
    PumpFor(1000, 10);
    Release(at);
    std::vector<uint64_t> offsets;
    for (uint64_t time : recorder->TimesOf("upDown:NID_VALUE_CHANGE")) {
        offsets.push_back(time - start);
    }
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 300, 400, 500, 600}));
    EXPECT_EQ(Value(), 5);
    EXPECT_EQ(Shown(), "5");

    // And down again from the top.
    const RCPtr<Orv::LButton> down = upDown->GetButtonDown();
    const PointL below = CentreOf(RCPtr<LControl>(down));
    Move(below);
    Press(below);
    PumpFor(350, 10);
    Release(below);
    EXPECT_EQ(Value(), 3);
}

TEST_F(NumericUpDown, SetValueRangeRefusesABadScaleAndKeepsThePosition)
{
    OpenUpDown(5);
    const double position = upDown->GetValuePosition();
    struct Row
    {
        const char* name;
        double low;
        double high;
        int32_t scale;
    };
    for (const Row& row : {Row{"LogarithmicFromZero", 0, 100, 1},
                           Row{"LogarithmicNegative", -5, 100, 1}, Row{"UnknownScale", 0, 100, 2},
                           Row{"InfiniteBound", 0, std::numeric_limits<double>::infinity(), 0}}) {
        EXPECT_EQ(upDown->SetValueRange(row.low, row.high, row.scale), E_INVALIDARG) << row.name;
        EXPECT_EQ(upDown->GetMinimum(), 0) << row.name;
        EXPECT_EQ(upDown->GetMaximum(), 100) << row.name;
        EXPECT_EQ(Value(), 5) << row.name;
        EXPECT_EQ(Shown(), "5") << row.name;
    }
    // The old position on the new range.
    ASSERT_EQ(upDown->SetValueRange(0, 200, 0), S_OK);
    EXPECT_EQ(upDown->GetValuePosition(), position);
    EXPECT_EQ(Shown(), "10");
    ASSERT_EQ(upDown->SetValueRange(10, 1000, 1), S_OK);
    EXPECT_EQ(upDown->GetValuePosition(), position);
    EXPECT_EQ(Shown(), "13");  // 10 x 100^0.05 = 12.59
    ASSERT_EQ(upDown->SetValueRange(-10, 10, 0), S_OK);
    EXPECT_EQ(Shown(), "-9");
    EXPECT_EQ(Narrow(upDown->GetTextBox()->GetFilter()), "0123456789-");
}

// The up-down's own SetText: the number the text reads as, clamped; no number (NaN included)
// reads as 0.
TEST_F(NumericUpDown, SetTextReadsTheNumberAndClampsIt)
{
    struct Row
    {
        const char16_t* text;
        double value;
        const char* shown;
    };
    for (const Row& row : {Row{u"42", 42, "42"}, Row{u"abc", 0, "0"}, Row{u"nan", 0, "0"},
                           Row{u"1e999", 100, "100"}, Row{u"-7", 0, "0"}, Row{u"12.4", 12, "12"}}) {
        OpenUpDown(5);
        EXPECT_EQ(upDown->SetText(row.text), S_OK) << Narrow(row.text);
        EXPECT_DOUBLE_EQ(Value(), row.value) << Narrow(row.text);
        EXPECT_EQ(Shown(), row.shown) << Narrow(row.text);
        CloseWindow();
    }
}

// A skin without one of the parts, or with a part of another class: E_FAIL, and then neither keys
// nor the buttons change anything.
TEST_F(NumericUpDown, MissingOrWrongPartsFailAndLeaveTheControlInert)
{
    Open(u"updowns", PointL{300, 160});
    for (const char* name : {"noTextBox", "noButtonUp", "noButtonDown", "labelAsTextBox"}) {
        const RCPtr<LNumericUpDown> broken = Find<LNumericUpDown>(name);
        ASSERT_TRUE(broken) << name;
        RCPtr<LNumericUpDown> fresh;
        EXPECT_EQ(InitializeAgain(broken, fresh), E_FAIL) << name;
        fresh->Close();
        EXPECT_FALSE(broken->GetTextBox() || broken->GetButtonUp() || broken->GetButtonDown())
            << name;
        ASSERT_EQ(broken->SetValueRange(0, 10, 0), S_OK) << name;
        broken->SetValue(0.5);
        recorder->Listen(RCPtr<LControl>(broken), {u"NID_VALUE_CHANGE"});
        // Keys routed to it and presses held on whatever buttons it has.
        broken->RouteUnhandledKey(
            RCPtr<Orv::LKeyParam>(new Orv::LKeyParam(Orv::KeyCode(VK_UP, true, false, 0), 1)));
        for (const char* part : {"buttonUp", "buttonDown"}) {
            const RCPtr<LControl> button = broken->FindChild(WideString(part));
            if (!button) {
                continue;
            }
            const PointL at = CentreOf(button);
            Move(at);
            Press(at);
            PumpFor(500, 10);
            Release(at);
        }
        PumpFor(200, 10);
        EXPECT_EQ(broken->GetValuePosition(), 0.5) << name;
        EXPECT_TRUE(recorder->log.empty()) << name << ": " << recorder->log.front();
    }
}

}  // namespace
}  // namespace ControlLibraryTest
