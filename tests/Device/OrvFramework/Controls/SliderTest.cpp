// The slider on its fixture skin (slider-skin.xml): the thumb made from "thumbStart" and placed
// by the value on horizontal, vertical, diagonal and re-placed tracks, the square law, track
// clicks and the held track's repeat on the pump, thumb drags with a value set meanwhile, arrow
// keys and their notifications, the wheel, looks, a slider without markers, a track of no length,
// nearly flat and nearly upright tracks, and an owner that closes the slider from its value
// notification.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/ValueParam.h"
#include "ControlLibraryRig.h"
#include "Controls/Slider.h"
#include "ObjectBase/Holder.h"
#include "SliderSkin.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LSlider;

// The arrow keys as virtual-key codes, passed to the rig's Key helper by the held-key test further
// down.
constexpr uint32_t kVkLeft = 0x25;
constexpr uint32_t kVkRight = 0x27;
constexpr uint32_t kVkUp = 0x26;
constexpr uint32_t kVkDown = 0x28;

// Writes each value, capture and key notification of a slider with its payload.
class SliderLog : public Orv::LNotificationClient
{
public:
    // Registers for the four notifications the tests read; the ASSERT_NE stops only this helper on
    // a null registration, so the calling test carries on with fewer entries logged.
    void Listen(const RCPtr<LSlider>& slider)
    {
        for (const char16_t* id : {u"NID_VALUE_CHANGE", u"NID_VALUE_CHANGE_CAPTURE",
                                   u"NID_VALUE_CHANGE_KEY_DOWN", u"NID_VALUE_CHANGE_KEY_UP"}) {
            ASSERT_NE(Register(RCPtr<Orv::LNotificationDistributor>(slider), id, 0), nullptr);
        }
    }

    // Builds one entry per notification: the id, then the payload as a four-decimal value position
    // (also kept in positions), "true"/"false" for a bool holder, "null" for no parameter, or
    // "key" for a key parameter; any other payload leaves the bare id. The null case is reached
    // only after both casts fail, which they do on a null pointer.
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        const std::string id = Narrow(Orv::WideString(notification->id));
        std::string entry = id;
        if (auto* value = dynamic_cast<Orv::LValueParam*>(notification->parameter.Get())) {
            char text[64];
            std::snprintf(text, sizeof text, " %.4f", value->position);
            entry += text;
            positions.push_back(value->position);
        } else if (auto* holder =
                       dynamic_cast<Orv::LHolder<bool>*>(notification->parameter.Get())) {
            entry += holder->Get() ? " true" : " false";
        } else if (!notification->parameter) {
            entry += " null";
        } else if (dynamic_cast<Orv::LKeyParam*>(notification->parameter.Get()) != nullptr) {
            entry += " key";
        }
        log.push_back(entry);
        // Stamped with the virtual sleep clock so the held-track test can measure the 300 ms first
        // delay and the 100 ms gaps against the rig's Clock().
        times.push_back(Win32Test::VirtualSleepClock());
        // The callback runs only for plain value changes and only after the entry and its time are
        // stored, so a callback that closes the slider still leaves the entry logged.
        if (onValue && id == "NID_VALUE_CHANGE") {
            onValue();
        }
        return 0;
    }

    // One entry per notification, in step with times; positions only grows for value payloads, so
    // its indices need not match these.
    std::vector<std::string> log;
    std::vector<double> positions;
    std::vector<uint64_t> times;
    // Set by the owner-closing test to act from inside the value notification.
    std::function<void()> onValue;
};

class Slider : public ControlLibraryRig
{
protected:
    // An ASSERT inside LoadSliderSkin returns only from that helper, so the fatal-failure check is
    // what keeps the window from opening on a broken skin.
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        LoadSliderSkin(*factory);
        if (HasFatalFailure()) {
            return;
        }
        Open(u"sliders");
        // The log starts with no registrations; each test calls Listen on the slider it watches.
        sliderLog = RCPtr<SliderLog>(new SliderLog());
    }

    // Registrations are dropped before the rig closes the window, so none outlives the sliders;
    // sliderLog is null when SetUp stopped early.
    void TearDown() override
    {
        if (sliderLog) {
            sliderLog->UnregisterAll();
            sliderLog = nullptr;
        }
        ControlLibraryRig::TearDown();
    }

    RCPtr<LSlider> Get(const std::string& name) const { return Find<LSlider>(name); }

    // The thumb's corner in the slider's content, truncated to whole pixels; the rows below
    // compare against these, e.g. {44, 0} for hSlider at 0.5.
    static PointL ThumbAt(const RCPtr<LSlider>& slider)
    {
        return PointL{static_cast<int32_t>(slider->GetThumb()->GetRect().x),
                      static_cast<int32_t>(slider->GetThumb()->GetRect().y)};
    }

    // Where a point of the slider's content lies in the window.
    static PointL InWindow(const RCPtr<LSlider>& slider, int32_t x, int32_t y)
    {
        // The origin is truncated, not rounded, before the content offset is added.
        const Orv::PointD origin = slider->GetWindowOrigin();
        return PointL{static_cast<int32_t>(origin.x) + x, static_cast<int32_t>(origin.y) + y};
    }

    // Moves a marker's top-left corner (its anchors stay as the skin has them).
    static void PlaceMarker(const RCPtr<LSlider>& slider, const char16_t* name, double x, double y)
    {
        // For each axis the current placement is read back and only its absolute position
        // replaced, so the size and anchors the skin gave stay; a marker without a layout stops
        // the helper through the ASSERT.
        const RCPtr<LControl> marker = slider->FindChild(name);
        ASSERT_TRUE(marker && marker->GetLayout());
        for (int axis = 0; axis < 2; ++axis) {
            Orv::AxisPositionSpec position;
            Orv::AxisSizeSpec size;
            ASSERT_EQ(marker->GetLayout()->GetAxisPlacement(axis, position, size), S_OK);
            position.abs = axis == 0 ? x : y;
            marker->SetAxisLayout(axis, position, size);
        }
    }

    RCPtr<SliderLog> sliderLog;
};

TEST_F(Slider, ThumbIsMadeFromTheStartMarkerAndTheMarkersHide)
{
    // Every slider with markers gets a visible "thumb" as wide as its start marker, both markers
    // hidden, a value range whose top is 127, and a drag threshold of 0.
    for (const char* name : {"hSlider", "dSlider", "vSlider", "free"}) {
        const RCPtr<LSlider> slider = Get(name);
        ASSERT_TRUE(slider) << name;
        ASSERT_TRUE(slider->GetThumb()) << name;
        EXPECT_EQ(Narrow(slider->GetThumb()->GetName()), "thumb") << name;
        EXPECT_TRUE(slider->GetThumb()->IsVisible(true)) << name;
        EXPECT_EQ(slider->GetThumb()->GetRect().width,
                  slider->FindChild(u"thumbStart")->GetRect().width)
            << name;
        EXPECT_FALSE(slider->FindChild(u"thumbStart")->GetLayout()->isVisible) << name;
        EXPECT_FALSE(slider->FindChild(u"thumbEnd")->GetLayout()->isVisible) << name;
        EXPECT_EQ(slider->ValueFromPosition(1.0), 127.0) << name;
        EXPECT_EQ(slider->GetDragThreshold(), 0) << name;
    }
    // Half of the 12-pixel marker on each axis (its anchor 0 counts as the middle).
    EXPECT_EQ(Get("hSlider")->GetCentreOffset().x, 6);
    EXPECT_EQ(Get("hSlider")->GetCentreOffset().y, 6);
    // The slider without markers gets no thumb at all.
    EXPECT_FALSE(Get("bare")->GetThumb());
}

TEST_F(Slider, ValuePlacesTheThumbAlongTheTrack)
{
    struct Row
    {
        const char* slider;
        double value;
        PointL thumb;
    };
    // hSlider and vSlider travel 88 pixels, so 0.3 gives 26.4, shown as 26; dSlider travels 100 on
    // each axis; "free" ends at (100, 50), so 0.03 gives (3, 1.5), placed at (3, 2).
    const Row rows[] = {
        {"hSlider", 0.5, {44, 0}},  {"hSlider", 0.0, {0, 0}},   {"hSlider", 1.0, {88, 0}},
        {"hSlider", 0.25, {22, 0}}, {"hSlider", 0.3, {26, 0}},  {"vSlider", 0.5, {0, 44}},
        {"vSlider", 1.0, {0, 88}},  {"dSlider", 0.5, {50, 50}}, {"dSlider", 0.333, {33, 33}},
        {"free", 0.5, {50, 25}},    {"free", 0.03, {3, 2}},
    };
    for (const Row& row : rows) {
        const RCPtr<LSlider> slider = Get(row.slider);
        slider->SetValue(row.value);
        EXPECT_EQ(ThumbAt(slider).x, row.thumb.x) << row.slider << " " << row.value;
        EXPECT_EQ(ThumbAt(slider).y, row.thumb.y) << row.slider << " " << row.value;
        // The value reads back exactly as it was set, whatever pixel the thumb was rounded to.
        EXPECT_EQ(slider->GetValue(), row.value);
    }
    // The thumb follows a marker moved by a new size.
    const RCPtr<LSlider> slider = Get("hSlider");
    slider->SetValue(0.5);
    Orv::AxisPositionSpec position;
    Orv::AxisSizeSpec size;
    ASSERT_EQ(slider->GetLayout()->GetAxisPlacement(0, position, size), S_OK);
    // At width 200 the end marker moves with the slider, so the travel grows from 88 to 188 and
    // half of it is 94.
    size.abs = 200;
    slider->SetAxisLayout(0, position, size);
    EXPECT_EQ(ThumbAt(slider).x, 94);
}

TEST_F(Slider, SquareLawPlacesAQuarterAtTheMiddle)
{
    const RCPtr<LSlider> slider = Get("hSlider");
    // Under the square law a position p sits at sqrt(p) of the travel: 0.25 goes to 0.5 × 88 = 44,
    // and the point 44 reads back as 0.25.
    slider->SetValue(0.25);
    EXPECT_EQ(ThumbAt(slider).x, 22);
    EXPECT_EQ(slider->SetSquareLawResponse(true), S_OK);
    EXPECT_EQ(ThumbAt(slider).x, 44);
    // Asking again for the law already in force returns 1 rather than S_OK.
    EXPECT_EQ(slider->SetSquareLawResponse(true), 1);
    EXPECT_DOUBLE_EQ(slider->PositionFromPoint(44, 0), 0.25);
    EXPECT_DOUBLE_EQ(slider->PositionFromPoint(88, 0), 1.0);
    EXPECT_EQ(slider->SetSquareLawResponse(false), S_OK);
    EXPECT_EQ(ThumbAt(slider).x, 22);
    EXPECT_DOUBLE_EQ(slider->PositionFromPoint(44, 0), 0.5);
}

TEST_F(Slider, TrackStepMovesAPageAtMostAndNeverPastThePoint)
{
    struct Row
    {
        const char* what;
        double value;
        double pointFraction;  // where the thumb would centre on the point
        double expected;
    };
    // Each row moves at most one page of 0.1 and stops on the point: from 0.5 a point 0.03 away is
    // reached, a far one only gets to 0.4 or 0.6, and from 0.05 the start clamps at 0.
    const Row rows[] = {
        {"0.03 before the thumb", 0.5, 0.47, 0.47},
        {"far before", 0.5, 0.0, 0.4},
        {"far after", 0.5, 1.0, 0.6},
        {"0.03 after", 0.5, 0.53, 0.53},
        {"before the start", 0.05, 0.0, 0.0},
    };
    const RCPtr<LSlider> slider = Get("hSlider");
    sliderLog->Listen(slider);
    for (const Row& row : rows) {
        slider->SetValue(row.value);
        sliderLog->log.clear();
        // The point is the thumb centre for that fraction: 88 pixels of travel plus the 6-pixel
        // centre offset, e.g. 0.47 gives x 47.36.
        const Orv::PointD point{row.pointFraction * 88 + 6, 6};
        slider->StepTowardPoint(point);
        EXPECT_NEAR(slider->GetValue(), row.expected, 1e-9) << row.what;
        // Each step, clamped or not, announces exactly one notification.
        EXPECT_EQ(sliderLog->log.size(), 1u) << row.what;
    }
}

TEST_F(Slider, ClickOnTheTrackStepsTowardIt)
{
    const RCPtr<LSlider> slider = Get("hSlider");
    // x 95 lies past the last centre (88 + 6), so each click is a full page of 0.25 toward the
    // end; 0.25 puts the thumb at 22.
    slider->pageStep = 0.25;
    Click(InWindow(slider, 95, 6));
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.25);
    EXPECT_EQ(ThumbAt(slider).x, 22);
    Click(InWindow(slider, 95, 6));
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.5);
}

TEST_F(Slider, HeldTrackStepsAfterThreeTenthsThenEveryTenth)
{
    const RCPtr<LSlider> slider = Get("hSlider");
    sliderLog->Listen(slider);
    const uint64_t start = Clock();
    // The press alone does not page; the move turns it into a drag that starts the repeat and asks
    // for idle time.
    Press(InWindow(slider, 50, 6));
    Move(InWindow(slider, 51, 6));  // the press becomes a drag: the repeat starts
    ASSERT_TRUE(slider->IsTrackRepeating());
    EXPECT_GT(slider->GetIdleRequestCount(), 0);
    PumpFor(1200, 10);
    // 0.1 to 0.5 a tenth of a second apart, then the last bit up to the pointer (45 of 88).
    ASSERT_EQ(sliderLog->times.size(), 6u);
    EXPECT_GE(sliderLog->times[0] - start, 300u);
    EXPECT_LE(sliderLog->times[0] - start, 310u);
    for (size_t index = 1; index < sliderLog->times.size(); ++index) {
        const uint64_t gap = sliderLog->times[index] - sliderLog->times[index - 1];
        EXPECT_GE(gap, 100u) << index;
        EXPECT_LE(gap, 110u) << index;
        // positions[index - 1] is the step logged at times[index - 1]; the sixth, partial step is
        // checked through GetValue below.
        EXPECT_NEAR(sliderLog->positions[index - 1], 0.1 * static_cast<double>(index), 1e-9);
    }
    EXPECT_DOUBLE_EQ(slider->GetValue(), 45.0 / 88.0);
    Release(InWindow(slider, 51, 6));
    // Release ends the repeat and gives back the idle request; pumping another half second adds
    // nothing.
    EXPECT_FALSE(slider->IsTrackRepeating());
    EXPECT_EQ(slider->GetIdleRequestCount(), 0);
    PumpFor(500, 10);
    EXPECT_EQ(sliderLog->times.size(), 6u);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 45.0 / 88.0);
}

TEST_F(Slider, DragFollowsThePointerAndAnnouncesCapture)
{
    const RCPtr<LSlider> slider = Get("hSlider");
    sliderLog->Listen(slider);
    // The press grabs the thumb at its centre while the value is 0; moving to 20 gives (20 - 6) /
    // 88 = 0.1591, and the move to 50, 9 gives 0.5 with the thumb kept on the track's y 0.
    Press(InWindow(slider, 6, 6));
    Move(InWindow(slider, 20, 6));
    Move(InWindow(slider, 50, 9));
    EXPECT_TRUE(slider->IsDragging());
    EXPECT_EQ(ThumbAt(slider).x, 44);
    EXPECT_EQ(ThumbAt(slider).y, 0);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.5);
    // Past the end the value clamps at 1.0 and the thumb at 88.
    Move(InWindow(slider, 300, 6));  // held at the end of the track
    EXPECT_EQ(ThumbAt(slider).x, 88);
    Release(InWindow(slider, 300, 6));
    EXPECT_FALSE(slider->IsDragging());
    EXPECT_DOUBLE_EQ(slider->GetValue(), 1.0);
    // Capture true before the first change and false after the last, with one value change per
    // move.
    const std::vector<std::string> expected = {
        "NID_VALUE_CHANGE_CAPTURE true", "NID_VALUE_CHANGE 0.1591", "NID_VALUE_CHANGE 0.5000",
        "NID_VALUE_CHANGE 1.0000", "NID_VALUE_CHANGE_CAPTURE false"};
    EXPECT_EQ(sliderLog->log, expected);
}

TEST_F(Slider, ValueSetDuringADragWaitsForItsEnd)
{
    struct Row
    {
        const char* what;
        bool apply;
        bool report;
        double setDuring;
        double after;
        int valueChangesAtEnd;
    };
    // A value set mid-drag is held as pending; at the release it is applied only with
    // applyPendingAtDragEnd, an unchanged value is announced only with reportAtDragEnd, and 1.5,
    // outside 0..1, is dropped.
    const Row rows[] = {
        {"applied", true, false, 0.9, 0.9, 1},
        {"not applied", false, false, 0.9, 0.5, 0},
        {"same value, reported", true, true, 0.5, 0.5, 1},
        {"same value, not reported", true, false, 0.5, 0.5, 0},
        {"out of range, dropped", true, true, 1.5, 0.5, 0},
    };
    for (const Row& row : rows) {
        const RCPtr<LSlider> slider = Get("hSlider");
        slider->SetValue(0.0);
        slider->applyPendingAtDragEnd = row.apply;
        slider->reportAtDragEnd = row.report;
        sliderLog->UnregisterAll();
        // The same hSlider serves every row, so its old registrations go before listening again.
        sliderLog->Listen(slider);
        Press(InWindow(slider, 6, 6));
        Move(InWindow(slider, 50, 6));
        ASSERT_DOUBLE_EQ(slider->GetValue(), 0.5) << row.what;
        // SetValue during the drag returns the dragged value and leaves the thumb where the
        // pointer put it.
        EXPECT_DOUBLE_EQ(slider->SetValue(row.setDuring), 0.5) << row.what;
        EXPECT_EQ(ThumbAt(slider).x, 44) << row.what;
        EXPECT_EQ(slider->GetPendingPosition(), row.setDuring) << row.what;
        sliderLog->log.clear();
        Release(InWindow(slider, 50, 6));
        EXPECT_DOUBLE_EQ(slider->GetValue(), row.after) << row.what;
        // The thumb lands on the rounded pixel of the final value: 0.9 × 88 = 79.2 gives 79.
        EXPECT_EQ(ThumbAt(slider).x, static_cast<int32_t>(std::lround(row.after * 88))) << row.what;
        // Every row clears the pending value to -1 at the release.
        EXPECT_EQ(slider->GetPendingPosition(), -1.0) << row.what;
        int changes = 0;
        for (const std::string& entry : sliderLog->log) {
            // rfind at 0 is a prefix test; the trailing space keeps the capture and key
            // notifications out of the count.
            changes += entry.rfind("NID_VALUE_CHANGE ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(changes, row.valueChangesAtEnd) << row.what;
        ASSERT_FALSE(sliderLog->log.empty()) << row.what;
        EXPECT_EQ(sliderLog->log.back(), "NID_VALUE_CHANGE_CAPTURE false") << row.what;
    }
}

TEST_F(Slider, DiagonalDragFindsTheFootOfThePerpendicular)
{
    const RCPtr<LSlider> slider = Get("dSlider");
    // Pressing 5, 5 grabs the thumb 5 pixels in from its corner, so the move aims the corner at
    // (100, 0); its perpendicular foot on the (0, 0) to (100, 100) track is (50, 50), half way.
    Press(InWindow(slider, 5, 5));
    Move(InWindow(slider, 105, 5));  // the thumb's top-left corner aimed at (100, 0)
    EXPECT_EQ(ThumbAt(slider).x, 50);
    EXPECT_EQ(ThumbAt(slider).y, 50);
    EXPECT_NEAR(slider->GetValue(), 0.5, 1e-12);
    Release(InWindow(slider, 105, 5));
}

TEST_F(Slider, ConstrainOnTracksOfEverySlope)
{
    struct Row
    {
        const char* what;
        double endX, endY;
        int32_t x, y;
        PointL expected;
    };
    // The point is projected onto the track and clamped to it: with the end at (100, 50), (100, 0)
    // gives t = 10000 / 12500 = 0.8, so (80, 40), and with the end at (100, -50) it gives (80,
    // -40); the tracks 2000000 long test slopes close to upright and to flat.
    const Row rows[] = {
        {"horizontal", 100, 0, 40, 30, {40, 0}},
        {"vertical", 0, 100, 40, 30, {0, 30}},
        {"slanted", 100, 50, 100, 0, {80, 40}},
        {"slanted, clamped", 100, 50, 300, 300, {100, 50}},
        {"slanted, before the start", 100, 50, -50, -50, {0, 0}},
        {"nearly upright", 1, 2000000, 0, 500, {0, 500}},
        {"nearly flat", 2000000, 1, 500, 300, {500, 0}},
        {"upward", 100, -50, 100, 0, {80, -40}},
    };
    const RCPtr<LSlider> slider = Get("free");
    for (const Row& row : rows) {
        PlaceMarker(slider, u"thumbEnd", row.endX, row.endY);
        slider->SetValue(0.0);
        // Preset to -1, -1 so each row shows the result was written.
        PointL result{-1, -1};
        slider->ConstrainThumbPoint(result, row.x, row.y);
        EXPECT_EQ(result.x, row.expected.x) << row.what;
        EXPECT_EQ(result.y, row.expected.y) << row.what;
    }
}

TEST_F(Slider, TrackOfNoLengthGivesNoPosition)
{
    const RCPtr<LSlider> slider = Get("free");
    // The end marker on the start leaves a track of no length; positions come out 0 and the step
    // leaves a finite value with the thumb at 0.
    PlaceMarker(slider, u"thumbEnd", 0, 0);
    EXPECT_EQ(slider->PositionFromPoint(5, 5), 0.0);
    EXPECT_EQ(slider->PositionFromPoint(0, 0), 0.0);
    slider->SetValue(0.5);
    slider->StepTowardPoint(Orv::PointD{60, 60});
    EXPECT_TRUE(std::isfinite(slider->GetValue()));
    EXPECT_EQ(ThumbAt(slider).x, 0);
}

TEST_F(Slider, WithoutMarkersOnlyValueKeysAndWheelMoveIt)
{
    const RCPtr<LSlider> slider = Get("bare");
    // With no markers no point maps to a position, a track step changes nothing, and
    // ConstrainThumbPoint leaves the point as it was given.
    EXPECT_EQ(slider->PositionFromPoint(30, 5), 0.0);
    slider->SetValue(0.5);
    slider->StepTowardPoint(Orv::PointD{0, 0});
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.5);
    PointL untouched{7, 7};
    slider->ConstrainThumbPoint(untouched, 30, 30);
    EXPECT_EQ(untouched.x, 7);
    Wheel(InWindow(slider, 30, 6), 1);
    // The wheel still moves by one unit: 0.5 is 63.5 on the 0..127 scale, so one notch up gives
    // 64.5.
    EXPECT_DOUBLE_EQ(slider->GetValue(), slider->PositionFromValue(64.5));
}

TEST_F(Slider, AttachedChildWithoutDescriptorMustBeTheThumb)
{
    struct Row
    {
        const char* slider;
        const char16_t* child;
        Orv::ORVRESULT expected;
    };
    // A child attached without a descriptor is refused unless it is named "thumb" and a start
    // marker exists to lay it out from; a refused child stays without a parent.
    const Row rows[] = {
        {"hSlider", u"knob", E_FAIL}, {"bare", u"thumb", E_FAIL},  // no marker to lay it out from
    };
    for (const Row& row : rows) {
        const RCPtr<LSlider> slider = Get(row.slider);
        RCPtr<LControl> child(new LControl(RCPtr<LControl>(), Orv::WideString(row.child)));
        EXPECT_EQ(slider->AttachChild(child, RCPtr<Orv::LControlDescriptor>()), row.expected)
            << row.slider;
        EXPECT_FALSE(child->GetParent()) << row.slider;
    }
}

// A "thumb" attached at run time is laid out from the start marker: its size, free on both
// axes at its top-left corner, out of the tab order, shown.
TEST_F(Slider, AttachedThumbTakesTheStartMarkersLayout)
{
    const RCPtr<LSlider> slider = Get("dSlider");
    // The skin's thumb is closed first so the attached one is the slider's only "thumb".
    ASSERT_EQ(slider->GetThumb()->Close(), S_OK);
    RCPtr<LControl> child(new Orv::LButton(RCPtr<LControl>(), u"thumb"));
    ASSERT_EQ(slider->AttachChild(child, RCPtr<Orv::LControlDescriptor>()), S_OK);
    EXPECT_EQ(child->GetParent().Get(), static_cast<LControl*>(slider.Get()));
    ASSERT_TRUE(child->GetLayout());
    EXPECT_TRUE(child->GetLayout()->isVisible);
    EXPECT_EQ(child->GetLayout()->tabStop, 0);
    EXPECT_FALSE(child->GetLayout()->xIsDocked);
    EXPECT_EQ(child->GetLayout()->xPosition.placementAnchor, 0.0f);
    EXPECT_EQ(child->GetLayout()->yPosition.rel, 0.0f);
    // The size comes from dSlider's start marker, 10 pixels square.
    EXPECT_EQ(child->GetRect().width, 10);
    EXPECT_EQ(child->GetRect().height, 10);
}

TEST_F(Slider, HeldArrowKeysAnnounceOneDownAChangePerRepeatAndOneUp)
{
    const RCPtr<LSlider> slider = Get("hSlider");
    slider->SetFocus(true);
    ASSERT_TRUE(slider->ContainsFocus() || slider->HasFocus());
    sliderLog->Listen(slider);
    // Three presses of a held key announce one key-down, then one change each of a unit, 1/127 ≈
    // 0.0079, then one key-up on the release.
    Key(kVkRight);
    Key(kVkRight);
    Key(kVkRight);
    Key(kVkRight, false);
    const std::vector<std::string> expected = {
        "NID_VALUE_CHANGE_KEY_DOWN key", "NID_VALUE_CHANGE 0.0079", "NID_VALUE_CHANGE 0.0157",
        "NID_VALUE_CHANGE 0.0236", "NID_VALUE_CHANGE_KEY_UP key"};
    EXPECT_EQ(sliderLog->log, expected);
    EXPECT_NEAR(slider->ValueFromPosition(slider->GetValue()), 3.0, 1e-9);
    EXPECT_FALSE(slider->IsKeyActive());

    struct Row
    {
        uint32_t key;
        double units;
    };
    // Up and right raise by a unit, left and down lower: from 3, up gives 4, left 3, down 2.
    for (const Row& row : {Row{kVkUp, 4}, Row{kVkLeft, 3}, Row{kVkDown, 2}}) {
        Key(row.key);
        Key(row.key, false);
        EXPECT_NEAR(slider->ValueFromPosition(slider->GetValue()), row.units, 1e-9) << row.key;
    }
    // Left at 0 stays at 0 and announces no change.
    slider->SetValue(0.0);
    sliderLog->log.clear();
    // At 0, left still announces the key-down but no change, and the key stays active.
    Key(kVkLeft);
    EXPECT_EQ(sliderLog->log, std::vector<std::string>{"NID_VALUE_CHANGE_KEY_DOWN key"});
    // The focus leaving during a key change ends it with a null key.
    sliderLog->log.clear();
    // Moving the focus to another slider ends the active key change with a null payload.
    Get("dSlider")->SetFocus(true);
    EXPECT_EQ(sliderLog->log, std::vector<std::string>{"NID_VALUE_CHANGE_KEY_UP null"});
    EXPECT_FALSE(slider->IsKeyActive());
}

TEST_F(Slider, WheelStepsOneUnitAndStopsAtTheEnds)
{
    const RCPtr<LSlider> slider = Get("hSlider");
    slider->SetValue(1.0);
    sliderLog->Listen(slider);
    // At 1.0 a notch up changes nothing and announces nothing; a notch down lowers by one unit to
    // 126.
    Wheel(InWindow(slider, 50, 6), 1);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 1.0);
    EXPECT_TRUE(sliderLog->log.empty());
    Wheel(InWindow(slider, 50, 6), 0);
    EXPECT_NEAR(slider->ValueFromPosition(slider->GetValue()), 126.0, 1e-9);
    EXPECT_EQ(sliderLog->log.size(), 1u);
    // Horizontal: right is up.
    slider->OnHWheel(RCPtr<Orv::LMouseWheelParam>(new Orv::LMouseWheelParam(0, 0, 0, 2)));
    EXPECT_NEAR(slider->ValueFromPosition(slider->GetValue()), 125.0, 1e-9);
    slider->OnHWheel(RCPtr<Orv::LMouseWheelParam>(new Orv::LMouseWheelParam(0, 0, 0, 3)));
    EXPECT_NEAR(slider->ValueFromPosition(slider->GetValue()), 126.0, 1e-9);
}

TEST_F(Slider, LooksFollowFocusAndEnabling)
{
    const RCPtr<LSlider> slider = Get("hSlider");
    // The window's first focus lands on the first slider's thumb.
    ASSERT_TRUE(slider->ContainsFocus());
    // Look 1 is shown while the slider holds the focus, 0 without it, and 2 while disabled, even
    // when focused.
    EXPECT_EQ(slider->FirstVisibleLookIndex(), 1);
    Get("dSlider")->SetFocus(true);
    ASSERT_FALSE(slider->ContainsFocus());
    EXPECT_EQ(slider->FirstVisibleLookIndex(), 0);
    EXPECT_EQ(Get("dSlider")->FirstVisibleLookIndex(), 1);
    slider->SetEnabled(false);
    EXPECT_EQ(slider->FirstVisibleLookIndex(), 2);
    slider->SetEnabled(true);
    EXPECT_EQ(slider->FirstVisibleLookIndex(), 0);
    slider->SetFocus(true);
    ASSERT_TRUE(slider->ContainsFocus());
    EXPECT_EQ(slider->FirstVisibleLookIndex(), 1);
    slider->SetEnabled(false);
    EXPECT_EQ(slider->FirstVisibleLookIndex(), 2);
}

// An owner may close the slider from its value notification and drop it: the slider finishes
// the change it was making without touching freed memory.
TEST_F(Slider, OwnerClosingItFromTheValueNotification)
{
    struct Row
    {
        const char* how;
        std::function<void(LSlider&)> act;
    };
    // Each row changes the value a different way: SetValue, a track step toward a point past the
    // end, and a wheel notch.
    const Row rows[] = {
        {"SetValue", [](LSlider& s) { s.SetValue(0.7); }},
        {"track step",
         [](LSlider& s) {
             s.StepTowardPoint(Orv::PointD{94, 6});
         }},
        {"wheel",
         [](LSlider& s) {
             s.OnWheel(RCPtr<Orv::LMouseWheelParam>(new Orv::LMouseWheelParam(0, 0, 0, 1)));
         }},
    };
    for (const Row& row : rows) {
        // Each row reopens the window so it starts from a new hSlider.
        CloseWindow();
        Open(u"sliders");
        RCPtr<LSlider> slider = Get("hSlider");
        LSlider* raw = slider.Get();
        RCPtr<SliderLog> owner(new SliderLog());
        owner->Listen(slider);
        // Inside the value notification the owner drops its registrations, closes the slider and
        // clears the test's reference, so the slider has to finish its change with nothing of its
        // own still held.
        owner->onValue = [&slider, &owner, raw]() {
            owner->UnregisterAll();
            raw->Close();
            slider = nullptr;
        };
        // With the test's reference gone, the call below goes through the raw pointer.
        slider = nullptr;  // the tree holds it alone now
        const int before = LControl::GetLiveCount();
        row.act(*raw);
        EXPECT_EQ(owner->log.size(), 1u) << row.how;
        // The live count falls during the call, so the slider was freed inside its own change,
        // after exactly one notification.
        EXPECT_LT(LControl::GetLiveCount(), before) << row.how;
    }
}

}  // namespace
