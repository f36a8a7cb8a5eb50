// The status bar, a split pane, a horizontal and a vertical level meter and a progress bar in one
// window (combined-skin.xml), painted by GDI+ on a headless window: each fill and overlay ends on
// its pixel with the part beside it on the other side of the edge, the clip lights are lit, and
// texts are inked. Then the splitter is dragged and the meters follow the pane they live in. The
// PNGs stay beside the test program.

#include <gtest/gtest.h>

#include <string>

#include "Application/ControlCreateFunction.h"
#include "Controls/LevelMeter.h"
#include "Controls/Panel.h"
#include "Controls/ProgressBar.h"
#include "Controls/Splitter.h"
#include "Controls/StatusBar.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LLevelMeter;
using Orv::LProgressBar;
using Orv::LStatusBar;

// The fixture's colours (combined-skin.xml).
constexpr uint32_t kBack = 0x181818;
constexpr uint32_t kLeft = 0x203858;
constexpr uint32_t kRight = 0x582038;
constexpr uint32_t kSplitRest = 0xC03030;     // the splitter's look 0
constexpr uint32_t kSplitFocused = 0x30C030;  // look 3: focused by the drag's press
constexpr uint32_t kTrack = 0x304880;
constexpr uint32_t kFill = 0x30D060;
constexpr uint32_t kFace = 0xE0E0C0;
constexpr uint32_t kMeter = 0x101820;
constexpr uint32_t kLit = 0x20C0A0;
constexpr uint32_t kCover = 0x505050;
constexpr uint32_t kPeak = 0xF0F0F0;
constexpr uint32_t kStatus = 0x20A040;

// The face colour of button look i in controllib-skin.xml, which the clip lights use.
uint32_t FaceColour(uint32_t look)
{
    return ((0x10 + look * 0x10) << 16) | ((0x40 + look * 4) << 8) | (0xC0 - look * 8);
}

// The ink is black; anti-aliased edges blend it into the face, so dark in every channel counts.
constexpr uint32_t kInkLimit = 0x50;

class CombinedPixels : public PixelRig
{
protected:
    void SetUp() override
    {
        PixelRig::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The overlays and markers are panels.
        factory->RegisterControlCreateFunction(u"Framework.Panel",
                                               &Orv::ControlCreateFunction<Orv::LPanel>);
        const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/combined-skin.xml";
        ASSERT_EQ(factory->LoadSkins(Orv::WideString(skin.c_str())), 0)
            << Narrow(factory->GetLastErrorText());
        ASSERT_EQ(factory->GetSkins().GetCount(), 2u);
        factory->currentSkinIndex = 1;
    }

    struct ProbeRow
    {
        const char* what;
        PointL at;
        uint32_t colour;
    };

    void ExpectColours(std::initializer_list<ProbeRow> rows, const std::string& stage) const
    {
        for (const ProbeRow& row : rows) {
            EXPECT_EQ(Probe(row.at), row.colour)
                << stage << ": " << row.what << " at " << row.at.x << "," << row.at.y;
        }
    }

    // Ink pixels in the window rectangle x0..x1, y0..y1 (exclusive ends).
    int InkPixels(int x0, int y0, int x1, int y1) const
    {
        return PixelRig::InkPixels(x0, y0, x1, y1, kInkLimit);
    }
};

TEST_F(CombinedPixels, FillsOverlaysAndEdgesOfEveryControl)
{
    OpenPainted(u"dashboard", PointL{400, 300});
    const RCPtr<LProgressBar> progress = Find<LProgressBar>("left/progress");
    const RCPtr<LLevelMeter> across = Find<LLevelMeter>("right/hMeter");
    const RCPtr<LLevelMeter> up = Find<LLevelMeter>("right/vMeter");
    const RCPtr<LStatusBar> status = Find<LStatusBar>("status");
    const RCPtr<Orv::LSplitterBase> split = Find<Orv::LSplitterBase>("split");
    ASSERT_TRUE(progress && across && up && status && split);
    const RCPtr<LControl> clip = across->FindChild(u"clipButton");
    ASSERT_TRUE(clip);
    const uint32_t unlitLook = static_cast<uint32_t>(clip->FirstVisibleLookIndex());

    progress->SetValue(0.25);                     // fill 40 of 160
    across->SetLevelsAndClipCount(0.5, 0.75, 1);  // overlay 50 wide, marker at 75
    up->SetLevelsAndClipCount(0.25, 0.5, 1);      // cover 75 high, marker at 51
    ASSERT_EQ(status->SetStatusText(u"Ready"), S_OK);
    ASSERT_TRUE(across->IsClipLightOn() && up->IsClipLightOn());
    const uint32_t litLook = static_cast<uint32_t>(clip->FirstVisibleLookIndex());
    ASSERT_NE(litLook, unlitLook);
    Paint();
    WritePng("controllib-combined.png");

    ExpectColours(
        {
            // The split pane: "left" 0..199, "split" 200..203, "right" 204..399, rows 0..199.
            {"left pane", {10, 150}, kLeft},
            {"left pane's last column", {199, 150}, kLeft},
            {"splitter's first column", {200, 150}, kSplitRest},
            {"splitter's last column", {203, 150}, kSplitRest},
            {"right pane's first column", {204, 150}, kRight},
            {"right pane's last pixel", {399, 199}, kRight},
            {"below the panes", {204, 200}, kBack},
            {"below the splitter", {201, 200}, kBack},
            // The progress bar at (20, 20), 160 x 60: the fill 20..59 over rows 20..39.
            {"fill's first pixel", {20, 20}, kFill},
            {"fill's last pixel", {59, 39}, kFill},
            {"track after the fill", {60, 20}, kTrack},
            {"track's end", {179, 30}, kTrack},
            {"pane left of the bar", {19, 20}, kLeft},
            {"pane above the bar", {20, 19}, kLeft},
            {"pane after the bar", {180, 30}, kLeft},
            {"percent label's corner", {79, 59}, kFace},
            {"track beside the percent label", {80, 50}, kTrack},
            {"track under the hidden time label", {100, 70}, kTrack},
            // The horizontal meter at (214, 20), 100 x 20.
            {"pane left of the meter", {213, 30}, kRight},
            {"overlay's first pixel", {214, 20}, kLit},
            {"overlay's last pixel", {263, 39}, kLit},
            {"meter after the overlay", {264, 30}, kMeter},
            {"meter before the marker", {288, 30}, kMeter},
            {"marker", {289, 30}, kPeak},
            {"marker's second column", {290, 30}, kPeak},
            {"meter after the marker", {291, 30}, kMeter},
            {"lit clip light", {304, 30}, FaceColour(litLook)},
            {"lit clip light's end", {313, 39}, FaceColour(litLook)},
            {"pane after the meter", {314, 30}, kRight},
            {"pane below the meter", {240, 40}, kRight},
            // The vertical meter at (334, 20), 20 x 100: cover from the top, lit below it.
            {"lit clip light on top", {344, 27}, FaceColour(litLook)},
            {"cover below the clip light", {344, 28}, kCover},
            {"cover before the marker", {344, 70}, kCover},
            {"marker", {344, 71}, kPeak},
            {"marker's second row", {353, 72}, kPeak},
            {"cover's last row", {344, 94}, kCover},
            {"lit part's first row", {344, 95}, kLit},
            {"lit part's last pixel", {353, 119}, kLit},
            {"pane below the meter", {344, 120}, kRight},
            {"pane left of the meter", {333, 100}, kRight},
            // The status bar at (0, 270), 400 x 30, its label inset 4.
            {"above the status bar", {200, 269}, kBack},
            {"bar's top-left corner", {0, 270}, kStatus},
            {"bar's bottom-right corner", {399, 299}, kStatus},
            {"bar left of the label", {3, 285}, kStatus},
            {"label's top-left corner", {4, 274}, kFace},
            {"label's bottom-right corner", {395, 295}, kFace},
            {"bar below the label", {200, 296}, kStatus},
        },
        "first paint");
    EXPECT_GT(InkPixels(4, 274, 396, 296), 20) << "\"Ready\" in ink";
    EXPECT_GT(InkPixels(20, 40, 80, 60), 5) << "\"25\" in ink";
    EXPECT_EQ(InkPixels(0, 0, 200, 40), 0) << "no ink in the left pane above the label";

    // The splitter dragged 50 pixels left: the left pane ends at 149 and clips the progress bar
    // there, and the right pane with its meters starts at 154.
    Press(PointL{201, 150});
    Move(PointL{200, 150});
    Move(PointL{151, 150});
    Release(PointL{151, 150});
    Move(PointL{390, 250});  // away: the splitter keeps only the focus its press gave it
    ASSERT_EQ(Find("left")->GetRect().width, 150);
    Paint();
    WritePng("controllib-combined-split.png");
    ExpectColours(
        {
            {"track at the pane's new edge", {149, 30}, kTrack},
            {"splitter's first column", {150, 30}, kSplitFocused},
            {"splitter's last column", {153, 30}, kSplitFocused},
            {"right pane's first column", {154, 150}, kRight},
            {"pane left of the meter", {163, 30}, kRight},
            {"overlay's first pixel", {164, 20}, kLit},
            {"overlay's last pixel", {213, 39}, kLit},
            {"meter after the overlay", {214, 30}, kMeter},
            {"marker", {239, 30}, kPeak},
            {"lit clip light", {254, 30}, FaceColour(litLook)},
            {"cover's last row", {294, 94}, kCover},
            {"lit part's first row", {294, 95}, kLit},
            {"the old meter's place", {344, 95}, kRight},
            {"bar unmoved", {0, 270}, kStatus},
        },
        "after the drag");
}

}  // namespace
