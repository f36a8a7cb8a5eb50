// Knobs painted by GDI+ on a headless window: the film-strip frame that matches each value, a
// focused knob whose frames all show the focus look, a disabled one showing the disabled look,
// and a knob without looks showing the panel behind it. Probes sit inside each knob and on both
// sides of its edges. The PNG stays beside the test program.

#include <gtest/gtest.h>

#include <initializer_list>

#include "KnobRig.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LKnob;

// The colours of knob-skin.xml.
constexpr uint32_t kPanel = 0x102030;
constexpr uint32_t kFocus = 0xFFFFFF;
constexpr uint32_t kDisabled = 0x808080;

constexpr uint32_t Frame(uint32_t i)
{
    return ((8 * i) << 16) | 0x4000 | (255 - 8 * i);
}

class KnobPixels : public KnobRigOf<PixelRig>
{
protected:
    struct ProbeRow
    {
        const char* what;
        PointL at;
        uint32_t colour;
    };

    void ExpectColours(std::initializer_list<ProbeRow> rows, const char* stage) const
    {
        for (const ProbeRow& row : rows) {
            EXPECT_EQ(Probe(row.at), row.colour)
                << stage << ": " << row.what << " at " << row.at.x << "," << row.at.y;
        }
    }
};

TEST_F(KnobPixels, FramesAndStateLooksAreDrawn)
{
    OpenPainted(u"knobs", PointL{400, 300});
    // "knob" at (10, 10), "radial" at (60, 10), "minus90" at (110, 10), "bare" at (210, 60),
    // "states" at (260, 60), "wide" at (310, 60); each 40 x 40.
    KnobNamed("knob")->SetValue(KnobNamed("knob")->PositionFromValue(64));
    KnobNamed("radial")->SetValue(1.0);
    KnobNamed("wide")->SetValue(0.5);
    KnobNamed("states")->SetValue(1.0);
    KnobNamed("states")->SetEnabled(false);
    ASSERT_EQ(KnobNamed("knob")->FirstVisibleLookIndex(), 16);
    Paint();
    WritePng("controllib-knob.png");
    ExpectColours(
        {
            {"left of knob", {9, 30}, kPanel},
            {"knob at 64: frame 16", {10, 10}, Frame(16)},
            {"knob centre", {30, 30}, Frame(16)},
            {"knob's last pixel", {49, 49}, Frame(16)},
            {"below knob", {30, 50}, kPanel},
            {"radial at 1: frame 31", {80, 30}, Frame(31)},
            {"minus90 at 0: frame 0", {130, 30}, Frame(0)},
            {"bare: the panel", {230, 80}, kPanel},
            {"states disabled", {280, 80}, kDisabled},
            {"right of states", {300, 80}, kPanel},
            {"wide at 0.5: frame 16", {330, 80}, Frame(16)},
        },
        "painted");

    // Enabled and focused: every frame shows the focus look; then the focus moves away and the
    // knob shows its own frame again.
    const RCPtr<LKnob> states = KnobNamed("states");
    states->SetEnabled(true);
    states->SetFocus(true);
    ASSERT_TRUE(states->HasFocus());
    Paint();
    WritePng("controllib-knob-focused.png");
    ExpectColours({{"states focused", {280, 80}, kFocus}, {"left of states", {259, 80}, kPanel}},
                  "focused");
    KnobNamed("knob")->SetFocus(true);
    states->SetValue(states->PositionFromValue(64));
    Paint();
    ExpectColours(
        {
            {"states at 64: its look 2, frame 16's colour", {280, 80}, Frame(16)},
            {"knob focused without a focus look", {30, 30}, Frame(16)},
        },
        "focus gone");
}

}  // namespace
