// The status bar painted by GDI+ on a headless window: the bar's fill up to its edges, its label's
// face inset 4 pixels, and the label's ink following the texts set at once and posted. The PNGs
// stay beside the test program.

#include <gtest/gtest.h>

#include <string>

#include "PixelRig.h"
#include "StatusBarFixture.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LStatusBar;

// The fixture skin's colours (tests/fixtures/skins/statusbar-skin.xml).
constexpr uint32_t kBack = 0x202020;
constexpr uint32_t kFill = 0x20A040;
constexpr uint32_t kFace = 0xE0E0C0;

// The ink is black; anti-aliased edges blend it into the face, so dark in every channel counts.
constexpr uint32_t kInkLimit = 0x50;

class StatusBarPixels : public WithStatusBarFixture<PixelRig>
{
protected:
    // Ink pixels in the window rectangle x0..x1, y0..y1 (exclusive ends).
    int InkPixels(int x0, int y0, int x1, int y1) const
    {
        return PixelRig::InkPixels(x0, y0, x1, y1, kInkLimit);
    }
};

TEST_F(StatusBarPixels, FillEdgesAndTextsAreDrawn)
{
    OpenPainted(u"statusBars", PointL{400, 300});
    const RCPtr<LStatusBar> bar = Find<LStatusBar>("status");
    ASSERT_TRUE(bar);
    Paint();
    WritePng("controllib-statusbar-ready.png");

    // The bar spans x 0..399, y 270..299; its label x 4..395, y 274..295.
    struct ProbeRow
    {
        PointL at;
        uint32_t colour;
        const char* what;
    };
    const ProbeRow probes[] = {
        {{200, 269}, kBack, "above the bar"},
        {{0, 270}, kFill, "bar's top-left corner"},
        {{399, 270}, kFill, "bar's top-right corner"},
        {{0, 299}, kFill, "bar's bottom-left corner"},
        {{399, 299}, kFill, "bar's bottom-right corner"},
        {{3, 285}, kFill, "left of the label"},
        {{396, 285}, kFill, "right of the label"},
        {{200, 273}, kFill, "above the label"},
        {{200, 296}, kFill, "below the label"},
        {{4, 274}, kFace, "label's top-left corner"},
        {{395, 295}, kFace, "label's bottom-right corner"},
        {{380, 285}, kFace, "label's face past its text"},
    };
    for (const ProbeRow& probe : probes) {
        EXPECT_EQ(Probe(probe.at), probe.colour) << probe.what;
    }
    const int readyInk = InkPixels(4, 274, 396, 296);
    EXPECT_GT(readyInk, 20) << "\"Ready\" in ink";
    EXPECT_EQ(InkPixels(0, 270, 400, 274) + InkPixels(0, 296, 400, 300), 0) << "ink stays inside";

    // A long text set at once, then an empty one posted: ink grows, then goes at the next pass.
    bar->SetStatusText(u"Writing the settings of all the device's channels");
    Paint();
    WritePng("controllib-statusbar-long.png");
    const int longInk = InkPixels(4, 274, 396, 296);
    EXPECT_GT(longInk, readyInk * 3);
    EXPECT_GT(InkPixels(200, 274, 396, 296), 0) << "the long text reaches the right half";

    bar->PostStatusText(u"");
    Paint();
    EXPECT_EQ(InkPixels(4, 274, 396, 296), longInk) << "posted: nothing before the idle pass";
    Pump();
    Paint();
    WritePng("controllib-statusbar-cleared.png");
    EXPECT_EQ(InkPixels(4, 274, 396, 296), 0);
    EXPECT_EQ(Probe(PointL{200, 285}), kFace);
}

}  // namespace
