// The level meter on its fixture skin (levelmeter-skin.xml): the axis by shape, the overlay length
// and the peak marker from pushed levels (also NaN and huge ones), the clip light with and without
// latching through real clicks, and a skin without the required overlay.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ControlBase/LayoutDescriptor.h"
#include "ControlLibraryRig.h"
#include "Controls/LevelMeter.h"
#include "LevelMeterSkin.h"
#include "Utilities/Graphics/RectRegion.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LLevelMeter;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kIntMax = std::numeric_limits<int32_t>::max();
constexpr double kIntMin = std::numeric_limits<int32_t>::min();

class LevelMeter : public ControlLibraryRig
{
protected:
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        LoadLevelMeterSkin(*factory);
        if (HasFatalFailure()) {
            return;
        }
        Open(u"meters");
    }

    RCPtr<LLevelMeter> Meter(const std::string& name) const { return Find<LLevelMeter>(name); }

    // The layout's values on one axis of a part.
    static void Placement(const RCPtr<LControl>& part, int axis, Orv::AxisPositionSpec& position,
                          Orv::AxisSizeSpec& size)
    {
        ASSERT_TRUE(part && part->GetLayout());
        ASSERT_EQ(part->GetLayout()->GetAxisPlacement(axis, position, size), S_OK);
    }

    static bool Shown(const RCPtr<LControl>& part) { return part->GetLayout()->isVisible; }
};

TEST_F(LevelMeter, AxisByShapeAndPartsHiddenAndNeverFocused)
{
    struct Row
    {
        const char* name;
        int32_t axis;
    };
    for (const Row& row : {Row{"hMeter", 0}, Row{"vMeter", 1}, Row{"square", 0}}) {
        const RCPtr<LLevelMeter> meter = Meter(row.name);
        ASSERT_TRUE(meter) << row.name;
        EXPECT_EQ(meter->GetAxis(), row.axis) << row.name;
        EXPECT_TRUE(meter->IsNotFocusable()) << row.name;
        // Value 0 on creation: a horizontal meter's overlay is hidden, a vertical one's covers it.
        EXPECT_EQ(Shown(meter->FindChild(u"activeOverlay")), row.axis == 1) << row.name;
        EXPECT_TRUE(meter->FindChild(u"activeOverlay")->UsesParentToolTip()) << row.name;
    }
    for (const char* name : {"hMeter", "vMeter"}) {
        const RCPtr<LLevelMeter> meter = Meter(name);
        EXPECT_TRUE(meter->HasPeakMarker()) << name;
        EXPECT_FALSE(Shown(meter->FindChild(u"peakLo"))) << name;
        EXPECT_FALSE(Shown(meter->FindChild(u"peakHi"))) << name;
        EXPECT_TRUE(meter->FindChild(u"peakLo")->UsesParentToolTip()) << name;
        EXPECT_TRUE(meter->FindChild(u"peakHi")->IsNotFocusable()) << name;
        EXPECT_TRUE(meter->FindChild(u"clipButton")->IsNotFocusable()) << name;
        EXPECT_FALSE(meter->FindChild(u"clipButton")->UsesParentToolTip()) << name;
    }
    // A click on the clip light (TabStop 1) gives the focus to nobody in the meter.
    Click(CentreOf(Meter("hMeter")->FindChild(u"clipButton")));
    const RCPtr<LControl>& focus = window->GetFocusControl();
    EXPECT_TRUE(!focus || focus->GetParent() != Meter("hMeter")) << Narrow(focus->GetName());
}

// Initialize on each skin: a meter without an "activeOverlay" panel (none, or a plain control)
// reports it.
TEST_F(LevelMeter, InitializeFailsWithoutAnOverlayPanel)
{
    struct Row
    {
        const char* skinOf;
        Orv::ORVRESULT result;
    };
    for (const Row& row : {Row{"hMeter", S_OK}, Row{"vMeter", S_OK}, Row{"square", S_OK},
                           Row{"bare", E_FAIL}, Row{"plainOverlay", E_FAIL}}) {
        const RCPtr<Orv::LControlDescriptor> descriptor = Meter(row.skinOf)->GetDescriptor();
        RCPtr<LLevelMeter> fresh(new LLevelMeter(root, u"fresh"));
        fresh->ApplyDescriptor(descriptor);
        fresh->CreateChildren(descriptor);
        EXPECT_EQ(fresh->Initialize(), row.result) << row.skinOf;
        fresh->OnCreated();
        fresh->SetCreated();
        EXPECT_EQ(fresh->SetLevels(0.5, 0.5), S_OK) << row.skinOf;
        EXPECT_EQ(fresh->GetValuePosition(), 0.5) << row.skinOf;
        fresh->Close();
    }
}

// The overlay's length on the meter's axis: width x level across, height x (1 - level) up; below
// 1 it hides; the level is used as passed (the value is clamped), NaN counts as 0 and a length
// beyond the meter's is the meter's. Its position and its other axis stay as the skin gave them.
TEST_F(LevelMeter, OverlayLengthFollowsTheLevel)
{
    struct Row
    {
        const char* meter;
        double level;
        bool shown;
        double length;  // on the axis, when shown
        double value;   // the meter's value afterwards (set to 0.3 before each row)
    };
    const Row rows[] = {
        {"hMeter", 0.5, true, 50, 0.5},
        {"hMeter", 0.004, false, 0, 0.004},
        {"hMeter", 0.005, true, 1, 0.005},  // 0.5 rounds up
        {"hMeter", 1.0, true, 100, 1.0},
        {"hMeter", 1.5, true, 100, 1.0},  // beyond full: the meter's whole length
        {"hMeter", -0.2, false, 0, 0.0},
        {"vMeter", 0.25, true, 75, 0.25},
        {"vMeter", 1.0, false, 0, 1.0},
        {"vMeter", 1.2, false, 0, 1.0},  // above 1 the cover would be negative
        {"vMeter", -0.5, true, 100, 0.0},
        {"square", 0.5, true, 25, 0.5},
        // NaN: no overlay across, a whole cover up, the value as it was.
        {"hMeter", kNaN, false, 0, 0.3},
        {"vMeter", kNaN, true, 100, 0.3},
        // Huge levels neither overflow the integer length nor outgrow the meter.
        {"hMeter", 1e300, true, 100, 1.0},
        {"hMeter", std::numeric_limits<double>::infinity(), true, 100, 1.0},
        {"vMeter", 1e300, false, 0, 1.0},
        {"vMeter", -1e300, true, 100, 0.0},
        {"vMeter", -std::numeric_limits<double>::infinity(), true, 100, 0.0},
    };
    for (const Row& row : rows) {
        const std::string name = std::string(row.meter) + " at " + std::to_string(row.level);
        const RCPtr<LLevelMeter> meter = Meter(row.meter);
        const RCPtr<LControl> overlay = meter->FindChild(u"activeOverlay");
        meter->SetLevels(0.3, 0.0);
        ASSERT_EQ(meter->SetLevels(row.level, 0.0), S_OK) << name;
        EXPECT_EQ(meter->GetValuePosition(), row.value) << name;
        EXPECT_EQ(Shown(overlay), row.shown) << name;
        const int axis = meter->GetAxis();
        Orv::AxisPositionSpec position;
        Orv::AxisSizeSpec size;
        Placement(overlay, axis, position, size);
        EXPECT_EQ(position.abs, 0) << name;
        if (row.shown) {
            EXPECT_EQ(size.reference, Orv::kSizeToSelf) << name;
            EXPECT_EQ(size.abs, row.length) << name;
            EXPECT_EQ(axis == 0 ? overlay->GetRect().width : overlay->GetRect().height, row.length)
                << name;
        }
        // The other axis fills the meter, as the skin says.
        EXPECT_EQ(axis == 0 ? overlay->GetRect().height : overlay->GetRect().width,
                  axis == 0 ? meter->GetRect().height : meter->GetRect().width)
            << name;
        EXPECT_EQ(overlay->GetRect().x, 0) << name;
        EXPECT_EQ(overlay->GetRect().y, 0) << name;
    }
}

// The marker's absolute position on the axis is the span (peakHi - peakLo) times the peak,
// rounded; 0 hides it, anything else (negative too) shows it. NaN is 0, huge peaks saturate.
TEST_F(LevelMeter, PeakMarkerOffsetAlongTheSpan)
{
    struct Row
    {
        const char* meter;
        double peak;
        bool shown;
        double offset;  // the position's absolute value on the axis
        double at;      // where the marker lies in the meter on the axis, when shown
    };
    const Row rows[] = {
        {"hMeter", 0.5, true, 50, 50},
        {"hMeter", 0.0, false, 0, 0},
        {"hMeter", 1.0, true, 100, 100},
        {"hMeter", 0.004, false, 0, 0},  // 0.4 rounds to 0
        {"hMeter", -0.25, true, -25, -25},
        {"hMeter", kNaN, false, 0, 0},
        {"hMeter", 1e300, true, kIntMax, kIntMax},
        {"hMeter", -1e300, true, kIntMin, kIntMin},
        // Up from the bottom: the span is 0 - 98, the position counted from the meter's far edge.
        {"vMeter", 0.5, true, -49, 51},
        {"vMeter", 1.0, true, -98, 2},
        {"vMeter", kNaN, false, 0, 0},
    };
    for (const Row& row : rows) {
        const std::string name = std::string(row.meter) + " peak " + std::to_string(row.peak);
        const RCPtr<LLevelMeter> meter = Meter(row.meter);
        const RCPtr<LControl> marker = meter->FindChild(u"peakLo");
        const int axis = meter->GetAxis();
        Orv::AxisPositionSpec before;
        Orv::AxisSizeSpec sizeBefore;
        Placement(marker, axis, before, sizeBefore);
        meter->SetLevels(0.2, 0.3);  // a marker shown somewhere else first
        ASSERT_EQ(meter->SetLevels(0.4, row.peak), S_OK) << name;
        EXPECT_EQ(Shown(marker), row.shown) << name;
        EXPECT_FALSE(Shown(meter->FindChild(u"peakHi"))) << name;
        if (!row.shown) {
            continue;
        }
        Orv::AxisPositionSpec position;
        Orv::AxisSizeSpec size;
        Placement(marker, axis, position, size);
        EXPECT_EQ(position.abs, row.offset) << name;
        // The rest of the position and the size stay as the skin gave them.
        EXPECT_EQ(position.reference, before.reference) << name;
        EXPECT_EQ(position.rel, before.rel) << name;
        EXPECT_EQ(position.anchor, before.anchor) << name;
        EXPECT_EQ(size, sizeBefore) << name;
        if (std::fabs(row.at) < 1e6) {
            EXPECT_EQ(axis == 0 ? marker->GetRect().x : marker->GetRect().y, row.at) << name;
        }
    }
}

// A "peakLo" without "peakHi" makes no marker: it stays hidden whatever the peak.
TEST_F(LevelMeter, NoPeakHighMeansNoMarker)
{
    const RCPtr<LLevelMeter> meter = Meter("plainOverlay");
    EXPECT_FALSE(meter->HasPeakMarker());
    meter->SetLevels(0.5, 0.8);
    EXPECT_FALSE(Shown(meter->FindChild(u"peakLo")));
}

// Without an overlay panel the levels still set the value, and the plain control named
// "activeOverlay" is left as the skin made it.
TEST_F(LevelMeter, LevelsWithoutOverlaySetTheValueOnly)
{
    for (const char* name : {"bare", "plainOverlay"}) {
        const RCPtr<LLevelMeter> meter = Meter(name);
        ASSERT_TRUE(meter) << name;
        for (const double level : {0.7, 0.0, kNaN, 1e300, 0.25}) {
            EXPECT_EQ(meter->SetLevelsAndClipCount(level, level, 3), S_OK) << name;
        }
        EXPECT_EQ(meter->GetValuePosition(), 0.25) << name;
        EXPECT_EQ(meter->GetClipCount(), 3) << name;
    }
    const RCPtr<LControl> plain = Meter("plainOverlay")->FindChild(u"activeOverlay");
    EXPECT_TRUE(Shown(plain));
    EXPECT_EQ(plain->GetRect().width, 100);
    EXPECT_EQ(Meter("bare")->SetClipLatching(true), E_FAIL);
    EXPECT_FALSE(Meter("bare")->IsClipLatching());
    EXPECT_FALSE(Meter("bare")->IsClipLightOn());
}

// The skin's "INITIAL_VALUE" shows once the meter is created; its "NOT_FOCUSABLE" false does
// not make the meter focusable.
TEST_F(LevelMeter, InitialValueShowsOnCreation)
{
    const RCPtr<LLevelMeter> meter = Meter("initial");
    ASSERT_TRUE(meter);
    EXPECT_DOUBLE_EQ(meter->GetValuePosition(), 0.4);
    const RCPtr<LControl> overlay = meter->FindChild(u"activeOverlay");
    EXPECT_TRUE(Shown(overlay));
    EXPECT_EQ(overlay->GetRect().width, 40);
    EXPECT_TRUE(meter->IsNotFocusable());
}

// A value set from outside shows as a level without peak, and announces itself once.
TEST_F(LevelMeter, ValueFromOutsideShowsWithoutPeak)
{
    const RCPtr<LLevelMeter> meter = Meter("hMeter");
    recorder->Listen(RCPtr<LControl>(meter), {u"NID_VALUE_CHANGE"});
    meter->SetLevels(0.2, 0.9);
    ASSERT_TRUE(Shown(meter->FindChild(u"peakLo")));
    meter->SetValue(0.6);
    EXPECT_EQ(meter->FindChild(u"activeOverlay")->GetRect().width, 60);
    EXPECT_FALSE(Shown(meter->FindChild(u"peakLo")));
    meter->SetLevels(0.6, 0.0);  // the same value: nothing announced
    EXPECT_EQ(recorder->TimesOf("hMeter:NID_VALUE_CHANGE").size(), 2u);
}

// Clip counts 0, 0, 1, 1 and then a click on the light, without and with latching.
TEST_F(LevelMeter, ClipLightLatchesUntilClicked)
{
    struct Row
    {
        bool latching;
        std::vector<bool> lit;  // after counts 0, 0, 1, 1
        bool litAfterClick;
        size_t unlatched;  // "NID_CLIPLIGHT_UNLATCHED" sent by the click
    };
    for (const Row& row : {Row{false, {false, false, true, false}, false, 0},
                           Row{true, {false, false, true, true}, false, 1}}) {
        const RCPtr<LLevelMeter> meter = Meter("hMeter");
        recorder->Listen(RCPtr<LControl>(meter), {u"NID_CLIPLIGHT_UNLATCHED"});
        recorder->log.clear();
        meter->SetClipCount(0);
        ASSERT_EQ(meter->SetClipLatching(row.latching), S_OK);
        std::vector<bool> lit;
        for (const int32_t count : {0, 0, 1, 1}) {
            meter->SetLevelsAndClipCount(0.5, 0.5, count);
            lit.push_back(meter->IsClipLightOn());
        }
        EXPECT_EQ(lit, row.lit) << "latching " << row.latching;
        meter->SetLevels(0.4, 0.4);  // the count repeats again
        EXPECT_EQ(meter->IsClipLightOn(), row.latching);
        const RCPtr<LControl> clip = meter->FindChild(u"clipButton");
        Click(CentreOf(clip));
        EXPECT_EQ(meter->IsClipLightOn(), row.litAfterClick);
        EXPECT_EQ(recorder->log.size(), row.unlatched) << "latching " << row.latching;
        // A click on an unlit light sends nothing.
        Click(CentreOf(clip));
        EXPECT_EQ(recorder->log.size(), row.unlatched) << "latching " << row.latching;
        // A new count lights it again.
        meter->SetLevelsAndClipCount(0.5, 0.5, 2);
        EXPECT_TRUE(meter->IsClipLightOn());
        EXPECT_EQ(meter->GetClipCount(), 2);
    }
}

// Switching latching on twice turns the light off each time and registers once; switching it
// off unregisters, and the click is no longer heard.
TEST_F(LevelMeter, SetClipLatchingTurnsOffAndRegistersOnce)
{
    const RCPtr<LLevelMeter> meter = Meter("vMeter");
    const RCPtr<LControl> clip = meter->FindChild(u"clipButton");
    recorder->Listen(RCPtr<LControl>(meter), {u"NID_CLIPLIGHT_UNLATCHED"});
    const RCPtr<Orv::LNotificationClient> asClient(meter);
    const Orv::NotificationId leftClick = Orv::InternNotificationId(u"NID_LEFT_CLICK");
    for (int round = 0; round < 2; ++round) {
        meter->SetLevelsAndClipCount(0.5, 0.0, round + 1);
        ASSERT_TRUE(meter->IsClipLightOn());
        EXPECT_EQ(meter->SetClipLatching(true), S_OK);
        EXPECT_FALSE(meter->IsClipLightOn()) << "round " << round;
        EXPECT_TRUE(meter->IsClipLatching());
        const auto pool = clip->FindClientPool(leftClick);
        ASSERT_TRUE(pool);
        EXPECT_EQ(pool->FindClient(asClient), 0);
        EXPECT_EQ(pool->GetClientCount(), 1u) << "round " << round;
    }
    meter->SetLevelsAndClipCount(0.5, 0.0, 3);
    Click(CentreOf(clip));
    EXPECT_EQ(recorder->log.size(), 1u);

    meter->SetLevelsAndClipCount(0.5, 0.0, 4);
    EXPECT_EQ(meter->SetClipLatching(false), S_OK);
    EXPECT_FALSE(meter->IsClipLightOn());
    EXPECT_FALSE(meter->IsClipLatching());
    EXPECT_EQ(clip->FindClientPool(leftClick)->FindClient(asClient), -1);
    meter->SetLevelsAndClipCount(0.5, 0.0, 5);
    Click(CentreOf(clip));
    EXPECT_TRUE(meter->IsClipLightOn()) << "the click is not the meter's business any more";
    EXPECT_EQ(recorder->log.size(), 1u);
}

// An update leaves one dirty rectangle: where the overlay, marker and light were and now are,
// within the meter; an update that changes nothing leaves none.
TEST_F(LevelMeter, UpdateDirtiesOneRectangleOverWhatChanged)
{
    struct Row
    {
        const char* meter;
        double level, peak;
        int32_t clipCount;
        int32_t count;                     // rectangles in the window's dirty region
        int32_t left, top, right, bottom;  // their bounds, window coordinates
    };
    // vMeter at (130, 10), 20 x 100; hMeter at (10, 10), 100 x 20, its light at 90..99.
    const Row rows[] = {
        // Cover 75 -> 25 high, marker 100 - 49 -> 100 - 88: rows 0..74 of the meter.
        {"vMeter", 0.75, 0.9, 0, 1, 130, 10, 150, 85},
        {"vMeter", 0.75, 0.9, 0, 0, 0, 0, 0, 0},
        // Only the light: its own box.
        {"vMeter", 0.75, 0.9, 1, 1, 130, 10, 150, 18},
        // Overlay 50 -> 20, the 2-wide marker at 75 hidden: columns 0..76.
        {"hMeter", 0.2, 0.0, 0, 1, 10, 10, 87, 30},
        // Overlay 20 -> 150 (cut to the meter), light on.
        {"hMeter", 1.5, 0.0, 1, 1, 10, 10, 110, 30},
    };
    Meter("vMeter")->SetLevelsAndClipCount(0.25, 0.5, 0);
    Meter("hMeter")->SetLevelsAndClipCount(0.5, 0.75, 0);
    for (const Row& row : rows) {
        const std::string name = std::string(row.meter) + " at " + std::to_string(row.level);
        Orv::RectRegion dirty;
        window->TakeDirtyRegion(dirty);
        Meter(row.meter)->SetLevelsAndClipCount(row.level, row.peak, row.clipCount);
        window->TakeDirtyRegion(dirty);
        EXPECT_EQ(dirty.GetCount(), row.count) << name;
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        if (row.count > 0 && dirty.GetBounds(left, top, right, bottom)) {
            EXPECT_EQ((std::vector<int32_t>{left, top, right, bottom}),
                      (std::vector<int32_t>{row.left, row.top, row.right, row.bottom}))
                << name;
        }
    }
}

}  // namespace
