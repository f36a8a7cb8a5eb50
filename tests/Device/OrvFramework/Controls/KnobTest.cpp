// The knob on its fixture skin (knob-skin.xml): CreateParams and their unsound values, the
// frame shown for a value, linear drags (the trend rule, Ctrl's fine mode through the
// application's key state), radial drags with the dead zone, keys, wheels, the value held back
// during a drag, and the focus and disabled looks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/Look.h"
#include "KnobRig.h"
#include "Notification/NotificationClient.h"
#include "ObjectBase/Holder.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LKnob;

constexpr uint32_t kVkLeft = 0x25;
constexpr uint32_t kVkUp = 0x26;
constexpr uint32_t kVkRight = 0x27;
constexpr uint32_t kVkDown = 0x28;

// The knob's own notifications with what they carry: "CAPTURE true", "KEY_DOWN 0x20270000",
// "KEY_UP none", "VALUE".
class KnobListener : public Orv::LNotificationClient
{
public:
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        const std::string id = Narrow(Orv::WideString(notification->id));
        const RCPtr<Orv::LRefCountedObject>& parameter = notification->parameter;
        if (id == "NID_VALUE_CHANGE") {
            log.push_back("VALUE");
        } else if (auto* holder = dynamic_cast<Orv::LHolder<bool>*>(parameter.Get())) {
            log.push_back("CAPTURE " + std::string(holder->Get() ? "true" : "false"));
        } else if (auto* key = dynamic_cast<Orv::LKeyParam*>(parameter.Get())) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", key->key.code);
            log.push_back(id.substr(std::string("NID_VALUE_CHANGE_").size()) + " " + code);
        } else {
            log.push_back(id.substr(std::string("NID_VALUE_CHANGE_").size()) +
                          (parameter ? " ?" : " none"));
        }
        return 0;
    }

    void Listen(const RCPtr<LKnob>& knob)
    {
        for (const char16_t* id : {u"NID_VALUE_CHANGE", u"NID_VALUE_CHANGE_CAPTURE",
                                   u"NID_VALUE_CHANGE_KEY_DOWN", u"NID_VALUE_CHANGE_KEY_UP"}) {
            ASSERT_NE(Register(RCPtr<Orv::LNotificationDistributor>(knob), id, 0), nullptr);
        }
    }

    Names log;
};

class Knob : public KnobRigOf<ControlLibraryRig>
{
protected:
    void SetUp() override
    {
        KnobRigOf<ControlLibraryRig>::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Open(u"knobs");
        listener = RCPtr<KnobListener>(new KnobListener());
    }

    void TearDown() override
    {
        if (listener) {
            listener->UnregisterAll();
            listener = nullptr;
        }
        KnobRigOf<ControlLibraryRig>::TearDown();
    }

    // A left drag on the knob from one point to the next (knob coordinates), released at the
    // last unless `release` is false.
    void Drag(const RCPtr<LKnob>& knob, const std::vector<PointL>& points, bool release = true)
    {
        ASSERT_GE(points.size(), 2u);
        Press(At(knob, points[0].x, points[0].y));
        for (size_t i = 1; i < points.size(); ++i) {
            Move(At(knob, points[i].x, points[i].y));
        }
        if (release) {
            Release(At(knob, points.back().x, points.back().y));
        }
    }

    static bool Dragging(const RCPtr<LKnob>& knob)
    {
        return (knob->ComputeConditions() & Orv::kConditionLeftDrag) != 0;
    }

    RCPtr<KnobListener> listener;
};

// What Initialize and OnCreated make of each knob's CreateParams and looks, the unsound ones
// included: a travel below 2 pixels takes the default, a multiplier that is not above 0 or not a
// number takes 0.25, an angle that is endless or not a number counts as 0.
TEST_F(Knob, CreateParamsAndLooksGiveTheGesture)
{
    struct Row
    {
        const char* name;
        bool radial;
        int32_t travel;
        double start;
        double end;
        double fine;
        uint32_t frames;
        int32_t focusLook;
        int32_t disabledLook;
    };
    const Row rows[] = {
        {"knob", false, 128, 0, 0, 0.25, 32, -1, -1},
        {"radial", true, 0, 225, 135, 0.25, 32, -1, -1},
        {"minus90", true, 0, 270, 0, 0.25, 32, -1, -1},
        {"range1", false, 128, 0, 0, 0.25, 32, -1, -1},
        {"rangeNeg", false, 128, 0, 0, 0.25, 32, -1, -1},
        {"multNeg", false, 128, 0, 0, 0.25, 32, -1, -1},
        {"multNan", false, 128, 0, 0, 0.25, 32, -1, -1},
        {"mult200", false, 128, 0, 0, 200, 32, -1, -1},
        {"angInf", false, 128, 0, 0, 0.25, 32, -1, -1},
        {"angNan", false, 128, 0, 0, 0.25, 32, -1, -1},
        {"ang1e400", false, 128, 0, 0, 0.25, 32, -1, -1},
        {"bare", false, 128, 0, 0, 0.25, 0, -1, -1},
        {"states", false, 128, 0, 0, 0.25, 4, 5, 6},
        {"wide", false, 64, 0, 0, 0.5, 32, -1, -1},
        {"rangeHuge", false, 2147483647, 0, 0, 0.25, 32, -1, -1},
    };
    for (const Row& row : rows) {
        const RCPtr<LKnob> knob = KnobNamed(row.name);
        ASSERT_TRUE(knob) << row.name;
        EXPECT_EQ(knob->IsRadial(), row.radial) << row.name;
        EXPECT_EQ(knob->GetLinearFullRange(), row.travel) << row.name;
        EXPECT_EQ(knob->GetStartAngle(), row.start) << row.name;
        EXPECT_EQ(knob->GetEndAngle(), row.end) << row.name;
        EXPECT_EQ(knob->GetFineAdjustMultiplier(), row.fine) << row.name;
        EXPECT_EQ(knob->GetFrameCount(), row.frames) << row.name;
        EXPECT_EQ(knob->GetFocusLookIndex(), row.focusLook) << row.name;
        EXPECT_EQ(knob->GetDisabledLookIndex(), row.disabledLook) << row.name;
        EXPECT_EQ(knob->ValueFromPosition(1.0), 127.0) << row.name;
        EXPECT_EQ(knob->GetCentre().x, 20) << row.name;
        EXPECT_EQ(knob->GetCentre().y, 20) << row.name;
        EXPECT_EQ(knob->GetPendingValue(), -1.0) << row.name;
    }
}

// The frame is round((n - 1) x p), halves away from zero; a knob without frames changes its
// value and selects nothing.
TEST_F(Knob, FrameFollowsTheValue)
{
    struct Row
    {
        const char* name;
        double value;
        int32_t look;
    };
    const Row rows[] = {
        {"knob", 64, 16},   {"knob", 127, 31}, {"knob", 0, 0},    {"knob", 2, 0},
        {"knob", 3, 1},     {"knob", 125, 31}, {"knob", 124, 30}, {"states", 64, 2},
        {"states", 127, 3}, {"bare", 64, -1},
    };
    for (const Row& row : rows) {
        const RCPtr<LKnob> knob = KnobNamed(row.name);
        knob->SetValue(knob->PositionFromValue(row.value));
        EXPECT_DOUBLE_EQ(knob->ValueFromPosition(knob->GetValuePosition()), row.value)
            << row.name << " " << row.value;
        EXPECT_EQ(knob->FirstVisibleLookIndex(), row.look) << row.name << " " << row.value;
    }
    // Without frames a step still turns the value.
    const RCPtr<LKnob> bare = KnobNamed("bare");
    bare->SetValue(0);
    EXPECT_EQ(bare->OnWheel(RCPtr<Orv::LMouseWheelParam>(new Orv::LMouseWheelParam(0, 0, 0, 1))),
              S_OK);
    EXPECT_DOUBLE_EQ(bare->GetValuePosition(), 1.0 / 127);
    EXPECT_EQ(bare->FirstVisibleLookIndex(), -1);
}

// Linear drags from p = 0 (or 0.5): right and up turn up, left and down turn down; the position
// lands on a step of the travel, finer with Ctrl held (asked of the application), and the
// unsound CreateParams drag like the defaults instead of dividing by zero or backwards.
TEST_F(Knob, LinearDragStepsByTheTravel)
{
    struct Row
    {
        const char* name;
        bool ctrl;
        double from;
        PointL to;  // the press is at (20, 20)
        double position;
    };
    const Row rows[] = {
        {"knob", false, 0, {30, 20}, 10.0 / 127},
        {"knob", false, 0, {20, 10}, 10.0 / 127},
        {"knob", false, 0.5, {12, 20}, std::round(127 * (0.5 - 8.0 / 127)) / 127},
        {"knob", false, 0.5, {20, 35}, std::round(127 * (0.5 - 15.0 / 127)) / 127},
        {"knob", false, 0, {10, 20}, 0},
        {"knob", true, 0, {24, 20}, 4.0 / 511},
        {"knob", true, 0, {20, 16}, 4.0 / 511},
        {"wide", false, 0, {30, 20}, 10.0 / 63},
        {"wide", true, 0, {24, 20}, 4.0 / 127},
        {"range1", false, 0, {30, 20}, 10.0 / 127},
        {"rangeNeg", false, 0, {30, 20}, 10.0 / 127},
        {"multNeg", true, 0, {24, 20}, 4.0 / 511},
        {"multNan", true, 0, {24, 20}, 4.0 / 511},
        // 200 is past half the travel: one fine step, so any move right goes all the way.
        {"mult200", true, 0, {24, 20}, 1.0},
        {"mult200", true, 1.0, {10, 20}, 0.0},
        {"angInf", false, 0, {30, 20}, 10.0 / 127},
        {"angNan", false, 0, {30, 20}, 10.0 / 127},
        {"ang1e400", false, 0, {30, 20}, 10.0 / 127},
        {"rangeHuge", false, 0, {30, 20}, 10.0 / 2147483646},
    };
    for (const Row& row : rows) {
        const std::string name = std::string(row.name) + (row.ctrl ? " ctrl " : " ") +
                                 std::to_string(row.to.x) + "," + std::to_string(row.to.y);
        const RCPtr<LKnob> knob = KnobNamed(row.name);
        knob->SetValue(row.from);
        HoldCtrl(row.ctrl);
        keys->asked.clear();
        Drag(knob, {{20, 20}, row.to});
        EXPECT_DOUBLE_EQ(knob->GetValuePosition(), row.position) << name;
        EXPECT_TRUE(std::isfinite(knob->GetValuePosition())) << name;
        EXPECT_EQ(keys->asked, std::vector<int32_t>{0x11}) << name;
        HoldCtrl(false);
    }
}

// On a right-and-down (or left-and-up) move the component that would turn against the recent
// trend is dropped when it is the larger one; other moves count both.
TEST_F(Knob, DiagonalAgainstTheTrendDropsTheLargerComponent)
{
    struct Row
    {
        const char* what;
        std::vector<PointL> path;
        double value;  // in value units from 0 (64 for the left-and-up rows)
    };
    const Row rows[] = {
        // Right 5, then (2, 3) right-and-down with a rising trend: dy dropped, 5 + 2.
        {"rising, down larger", {{20, 20}, {25, 20}, {27, 23}}, 7},
        // Rising trend, right larger: both count, 5 + 3 - 1.
        {"rising, right larger", {{20, 20}, {25, 20}, {28, 21}}, 7},
        // Down 5 (falling), then (3, 2): dx dropped, 64 - 5 - 2.
        {"falling, right larger", {{20, 20}, {20, 25}, {23, 27}}, 57},
        // Falling trend, down larger: both count, 64 - 5 + 2 - 3.
        {"falling, down larger", {{20, 20}, {20, 25}, {22, 28}}, 58},
        // Up 5 (rising), then (-3, -2) left-and-up: dx dropped, 64 + 5 + 2.
        {"rising, left larger", {{20, 20}, {20, 15}, {17, 13}}, 71},
        // Left 5 (falling), then (-2, -3): dy dropped, 64 - 5 - 2.
        {"falling, up larger", {{20, 20}, {15, 20}, {13, 17}}, 57},
        // Right and up is never trimmed: 5 + 2 + 3.
        {"right and up", {{20, 20}, {25, 20}, {27, 17}}, 10},
    };
    for (const Row& row : rows) {
        const RCPtr<LKnob> knob = KnobNamed("knob");
        const bool fromMiddle = row.value > 20;
        knob->SetValue(fromMiddle ? 64.0 / 127 : 0);
        Drag(knob, row.path);
        EXPECT_DOUBLE_EQ(knob->GetValuePosition() * 127, row.value) << row.what;
    }
}

// Radial from 225 to 135 degrees: the pointer's angle around the centre, clockwise from 12
// o'clock; the dead zone goes to the nearer end.
TEST_F(Knob, RadialDragFollowsTheAngle)
{
    struct Row
    {
        double degrees;
        double position;
    };
    const Row rows[] = {
        {0, 0.5}, {270, 45.0 / 270}, {180, 1},           {170, 1},
        {190, 0}, {135, 1},          {225.5, 0.5 / 270}, {90, 225.0 / 270},
    };
    const RCPtr<LKnob> knob = KnobNamed("radial");
    for (const Row& row : rows) {
        knob->SetValue(0.3);
        const double radians = row.degrees / 57.29577951308232;
        // Far enough out that whole pixels hold the angle to a tenth of a degree.
        const PointL to{20 + static_cast<int32_t>(std::lround(1000 * std::sin(radians))),
                        20 - static_cast<int32_t>(std::lround(1000 * std::cos(radians)))};
        Drag(knob, {{20, 21}, to});
        EXPECT_NEAR(knob->GetValuePosition(), row.position, 0.001) << row.degrees;
    }
    // The press itself turns the knob: straight up from the centre, then a pixel further up.
    knob->SetValue(0.0);
    Drag(knob, {{20, 5}, {20, 4}}, false);
    EXPECT_DOUBLE_EQ(knob->GetValuePosition(), 0.5);
    // A point on the centre leaves the value.
    Move(At(knob, 20, 20));
    EXPECT_DOUBLE_EQ(knob->GetValuePosition(), 0.5);
    Release(At(knob, 20, 20));
}

// A drag announces its start and end; a value set meanwhile waits for the end, and one outside
// 0 .. 1 is dropped there. Radial drags are never held back.
TEST_F(Knob, ValueSetDuringADragAppliesAtItsEnd)
{
    struct Row
    {
        double setDuring;
        double after;
    };
    for (const Row& row : {Row{0.5, 0.5}, Row{1.5, 10.0 / 127}, Row{-0.5, 10.0 / 127}}) {
        const RCPtr<LKnob> knob = KnobNamed("knob");
        knob->SetValue(0);
        listener->log.clear();
        listener->UnregisterAll();
        listener->Listen(knob);
        Drag(knob, {{20, 20}, {30, 20}}, false);
        ASSERT_TRUE(Dragging(knob));
        EXPECT_DOUBLE_EQ(knob->SetValue(row.setDuring), 10.0 / 127) << row.setDuring;
        EXPECT_DOUBLE_EQ(knob->GetValuePosition(), 10.0 / 127) << row.setDuring;
        EXPECT_EQ(knob->GetPendingValue(), row.setDuring);
        Release(At(knob, 30, 20));
        EXPECT_DOUBLE_EQ(knob->GetValuePosition(), row.after) << row.setDuring;
        EXPECT_EQ(knob->GetPendingValue(), -1.0);
        const Names expected = row.after == 0.5
                                   ? Names{"CAPTURE true", "VALUE", "VALUE", "CAPTURE false"}
                                   : Names{"CAPTURE true", "VALUE", "CAPTURE false"};
        EXPECT_EQ(listener->log, expected) << row.setDuring;
    }
}

// Arrow keys step by one value unit; a held key announces its first press and its release only.
TEST_F(Knob, HeldArrowKeyStepsOnEveryRepeat)
{
    const RCPtr<LKnob> knob = KnobNamed("knob");
    ASSERT_EQ(knob->SetFocus(true), S_OK);
    ASSERT_TRUE(knob->HasFocus());
    knob->SetValue(0);
    listener->Listen(knob);
    Key(kVkRight);
    Key(kVkRight);
    Key(kVkRight);
    EXPECT_TRUE(knob->IsKeyHeld());
    Key(kVkRight, false);
    EXPECT_FALSE(knob->IsKeyHeld());
    EXPECT_DOUBLE_EQ(knob->GetValuePosition(), 3.0 / 127);
    EXPECT_EQ(listener->log,
              (Names{"KEY_DOWN 0x20270000", "VALUE", "VALUE", "VALUE", "KEY_UP 0x00270000"}));
}

// Which key words the knob takes and how far they turn it.
TEST_F(Knob, KeysTable)
{
    struct Row
    {
        const char* what;
        Orv::KeyCode key;
        Orv::ORVRESULT result;
        double step;
    };
    using Orv::KeyCode;
    namespace Mod = Orv::KeyModifier;
    const Row rows[] = {
        {"Right", KeyCode(kVkRight, true, false, 0), S_OK, 1},
        {"Up", KeyCode(kVkUp, true, false, 0), S_OK, 1},
        {"Left", KeyCode(kVkLeft, true, false, 0), S_OK, -1},
        {"Down", KeyCode(kVkDown, true, false, 0), S_OK, -1},
        {"Shift+Right", KeyCode(kVkRight, true, false, Mod::kShift), 1, 0},
        {"Ctrl+Left", KeyCode(kVkLeft, true, false, Mod::kCtrl), 1, 0},
        {"Home", KeyCode(0x24, true, false, 0), 1, 0},
        {"character", KeyCode(u'+', 0), 1, 0},
        {"no key", KeyCode(), 1, 0},
        {"Shift+Left released", KeyCode(kVkLeft, false, true, Mod::kShift), S_OK, 0},
    };
    const RCPtr<LKnob> knob = KnobNamed("knob");
    for (const Row& row : rows) {
        knob->SetValue(0.5);
        const double before = knob->ValueFromPosition(knob->GetValuePosition());
        EXPECT_EQ(knob->OnKeyHook(RCPtr<Orv::LKeyParam>(new Orv::LKeyParam(row.key, 1))),
                  row.result)
            << row.what;
        EXPECT_DOUBLE_EQ(knob->ValueFromPosition(knob->GetValuePosition()) - before, row.step)
            << row.what;
        knob->OnKeyHook(
            RCPtr<Orv::LKeyParam>(new Orv::LKeyParam(KeyCode(kVkUp, false, true, 0), 1)));
    }
}

// The keyboard focus leaving while an arrow key is down ends the held key, without a key.
TEST_F(Knob, FocusLossEndsTheHeldKey)
{
    const RCPtr<LKnob> knob = KnobNamed("knob");
    ASSERT_EQ(knob->SetFocus(true), S_OK);
    listener->Listen(knob);
    Key(kVkLeft);
    ASSERT_TRUE(knob->IsKeyHeld());
    Find("other")->SetFocus(true);
    ASSERT_FALSE(knob->HasFocus());
    EXPECT_FALSE(knob->IsKeyHeld());
    EXPECT_EQ(listener->log, (Names{"KEY_DOWN 0x20250000", "KEY_UP none"}));
}

// One notch is one value unit: up and right turn up, every other code down.
TEST_F(Knob, WheelsStepByOne)
{
    struct Row
    {
        bool horizontal;
        int32_t code;
        double step;
    };
    const Row rows[] = {{false, 1, 1}, {false, 0, -1}, {false, 3, -1},
                        {true, 3, 1},  {true, 2, -1},  {true, 1, -1}};
    const RCPtr<LKnob> knob = KnobNamed("knob");
    for (const Row& row : rows) {
        knob->SetValue(0.5);
        const double before = knob->ValueFromPosition(knob->GetValuePosition());
        const RCPtr<Orv::LMouseWheelParam> notch(new Orv::LMouseWheelParam(20, 20, 0, row.code));
        EXPECT_EQ(row.horizontal ? knob->OnHWheel(notch) : knob->OnWheel(notch), S_OK);
        EXPECT_DOUBLE_EQ(knob->ValueFromPosition(knob->GetValuePosition()) - before, row.step)
            << row.horizontal << " " << row.code;
    }
    // Through the window: two notches up over the knob.
    knob->SetValue(0);
    Wheel(CentreOf(knob), 1);
    Wheel(CentreOf(knob), 1);
    EXPECT_DOUBLE_EQ(knob->GetValuePosition(), 2.0 / 127);
}

// The focus look's and the disabled look's parts replace every frame's while they apply; the
// disabled one wins, and stays when a disabled knob loses the focus.
TEST_F(Knob, FocusAndDisabledLooksCoverEveryFrame)
{
    const RCPtr<LKnob> knob = KnobNamed("states");
    const Orv::ConstRCPtr<Orv::LVisualPart> focusPart = knob->GetLook(5)->GetClientPart();
    const Orv::ConstRCPtr<Orv::LVisualPart> disabledPart = knob->GetLook(6)->GetClientPart();
    ASSERT_TRUE(focusPart && disabledPart && focusPart != disabledPart);
    auto expectFrames = [&](const Orv::ConstRCPtr<Orv::LVisualPart>& part, const char* stage) {
        for (int32_t frame = 0; frame < 4; ++frame) {
            EXPECT_EQ(knob->GetLook(frame)->GetOverlay(), part) << stage << " frame " << frame;
            if (part) {
                EXPECT_TRUE(knob->GetLook(frame)->GetOverlayReplacesClient()) << stage;
            }
        }
        EXPECT_EQ(knob->GetLook(5)->GetOverlay(), nullptr) << stage;
    };
    expectFrames(nullptr, "created");
    knob->SetFocus(true);
    ASSERT_TRUE(knob->HasFocus());
    expectFrames(focusPart, "focused");
    Find("other")->SetFocus(true);
    ASSERT_FALSE(knob->HasFocus());
    expectFrames(nullptr, "focus gone");
    knob->SetFocus(true);
    ASSERT_TRUE(knob->HasFocus());
    knob->SetEnabled(false);
    expectFrames(disabledPart, "disabled");
    Find("other")->SetFocus(true);
    expectFrames(disabledPart, "disabled, focus gone");
    knob->SetEnabled(true);
    expectFrames(nullptr, "enabled");
}

// A knob disabled before it is created shows the disabled look from the start.
TEST_F(Knob, CreatedDisabledShowsTheDisabledLook)
{
    const RCPtr<Orv::LControlDescriptor> descriptor = KnobNamed("states")->GetDescriptor();
    RCPtr<LKnob> fresh(new LKnob(root, u"fresh"));
    fresh->ApplyDescriptor(descriptor);
    fresh->CreateChildren(descriptor);
    fresh->SetEnabled(false);
    ASSERT_EQ(fresh->Initialize(), S_OK);
    ASSERT_EQ(fresh->OnCreated(), S_OK);
    fresh->SetCreated();
    ASSERT_FALSE(fresh->IsEnabled(true));
    const Orv::ConstRCPtr<Orv::LVisualPart> disabledPart = fresh->GetLook(6)->GetClientPart();
    for (int32_t frame = 0; frame < 4; ++frame) {
        EXPECT_EQ(fresh->GetLook(frame)->GetOverlay(), disabledPart) << frame;
    }
    fresh->SetEnabled(true);
    for (int32_t frame = 0; frame < 4; ++frame) {
        EXPECT_EQ(fresh->GetLook(frame)->GetOverlay(), nullptr) << frame;
    }
    fresh->Close();
}

}  // namespace
