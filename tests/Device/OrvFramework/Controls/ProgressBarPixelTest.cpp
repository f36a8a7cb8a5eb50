// The progress bar painted by GDI+ on a headless window: the fill covers exactly the position's
// share of the track from the skin's place, the percentage and the estimate are drawn as text,
// and a hidden fill or time label shows the track through. The PNGs stay beside the test program.

#include <gtest/gtest.h>

#include <string>

#include "PixelRig.h"
#include "ProgressBarRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LProgressBar;

// The fixture skin's colours (tests/fixtures/skins/progressbar-skin.xml).
constexpr uint32_t kTrack = 0x304880;
constexpr uint32_t kFill = 0x30D060;
constexpr uint32_t kLabel = 0xE0E0C0;

// The look's ink is black; anti-aliased edges blend it into the label's face, so a pixel counts
// as ink when every channel is dark.
bool IsInk(uint32_t colour)
{
    return ((colour >> 16) & 0xFF) < 0x50 && ((colour >> 8) & 0xFF) < 0x50 &&
           (colour & 0xFF) < 0x50;
}

class ProgressBarPixels : public ProgressBarRigOf<PixelRig>
{
protected:
    // A point of the bar's local coordinates in the window.
    PointL At(const RCPtr<LControl>& control, int32_t x, int32_t y) const
    {
        const Orv::PointD origin = control->GetWindowOrigin();
        return PointL{static_cast<int32_t>(origin.x) + x, static_cast<int32_t>(origin.y) + y};
    }

    int InkPixels(const RCPtr<LControl>& control) const
    {
        int count = 0;
        for (int y = 0; y < static_cast<int>(control->GetRect().height); ++y) {
            for (int x = 0; x < static_cast<int>(control->GetRect().width); ++x) {
                count += IsInk(Probe(At(control, x, y))) ? 1 : 0;
            }
        }
        return count;
    }
};

TEST_F(ProgressBarPixels, FillLabelsAndEstimateAreDrawn)
{
    OpenPainted(u"progress", PointL{400, 300});
    const RCPtr<LProgressBar> bar = Bar();
    ASSERT_TRUE(bar);
    const RCPtr<LControl> track(bar);
    const RCPtr<LControl> percent(bar->GetPercentLabel());
    const RCPtr<LControl> time(bar->GetTimeLabel());

    // At 0: no fill, the time label hidden; the track shows through both.
    Paint();
    EXPECT_EQ(Probe(At(track, 1, 10)), kTrack) << "no fill at 0";
    EXPECT_EQ(Probe(At(track, 100, 50)), kTrack) << "time label hidden";
    EXPECT_GT(InkPixels(percent), 5) << "\"0\"";

    // 25 % after 10 s of estimating from 0: a fill 50 wide, "25" and "30 Seconds Remaining".
    bar->SetTimeEstimateEnabled(true);
    AdvanceTo(10.0);
    bar->SetValue(0.25);
    ASSERT_EQ(TimeText(bar), "30 Seconds Remaining");
    Paint();
    WritePng("controllib-progressbar-25.png");
    struct Spot
    {
        int32_t x;
        int32_t y;
        uint32_t colour;
        const char* what;
    };
    const Spot spots[] = {
        {0, 0, kFill, "fill's top left"},
        {49, 0, kFill, "fill's top right"},
        {49, 19, kFill, "fill's bottom right"},
        {0, 19, kFill, "fill's bottom left"},
        {25, 10, kFill, "fill's middle"},
        {50, 0, kTrack, "track right of the fill"},
        {50, 19, kTrack, "track right of the fill"},
        {199, 10, kTrack, "track's far end"},
        {100, 30, kTrack, "track beside the percent label"},
        {59, 39, kLabel, "percent label's corner"},
    };
    for (const Spot& spot : spots) {
        EXPECT_EQ(Probe(At(track, spot.x, spot.y)), spot.colour) << spot.what;
    }
    EXPECT_GT(InkPixels(percent), 10) << "\"25\"";
    EXPECT_GT(InkPixels(time), 50) << "\"30 Seconds Remaining\"";

    // Below one pixel the fill goes again.
    bar->SetValue(0.002);
    Paint();
    WritePng("controllib-progressbar-hidden.png");
    EXPECT_EQ(Probe(At(track, 0, 0)), kTrack);
    EXPECT_EQ(Probe(At(track, 25, 10)), kTrack);
}

}  // namespace
