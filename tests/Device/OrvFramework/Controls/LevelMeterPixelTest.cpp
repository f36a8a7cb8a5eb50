// Level meters painted by GDI+ on a headless window: a horizontal meter whose green overlay ends
// where the level says, a vertical one whose grey cover leaves the level lit below it, their
// white peak markers and lit clip lights; then a partial repaint after a new level shows the
// overlay's new end. Probes sit on the fills and on both sides of every edge. The PNG stays
// beside the test program.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Controls/LevelMeter.h"
#include "LevelMeterSkin.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LLevelMeter;

// The colours of levelmeter-skin.xml.
constexpr uint32_t kPanel = 0x303030;
constexpr uint32_t kBack = 0x101820;
constexpr uint32_t kLit = 0x20C040;
constexpr uint32_t kCover = 0x505050;
constexpr uint32_t kPeak = 0xF0F0F0;

// The face colour of button look i in controllib-skin.xml, which the clip lights use.
uint32_t FaceColour(uint32_t look)
{
    return ((0x10 + look * 0x10) << 16) | ((0x40 + look * 4) << 8) | (0xC0 - look * 8);
}

class LevelMeterPixels : public PixelRig
{
protected:
    void SetUp() override
    {
        PixelRig::SetUp();
        LoadLevelMeterSkin(*factory);
    }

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

TEST_F(LevelMeterPixels, OverlaysMarkersAndClipLightsAreDrawn)
{
    OpenPainted(u"meters", PointL{400, 300});
    const RCPtr<LLevelMeter> across = Find<LLevelMeter>("hMeter");
    const RCPtr<LLevelMeter> up = Find<LLevelMeter>("vMeter");
    ASSERT_TRUE(across && up);
    const RCPtr<LControl> acrossClip = across->FindChild(u"clipButton");
    const RCPtr<LControl> upClip = up->FindChild(u"clipButton");
    const uint32_t unlitLook = static_cast<uint32_t>(acrossClip->FirstVisibleLookIndex());
    // hMeter at (10, 10), 100 x 20: overlay 50 wide, marker at 75 (2 wide), clip at 90..99.
    across->SetLevelsAndClipCount(0.5, 0.75, 1);
    // vMeter at (130, 10), 20 x 100: cover 75 high, marker at 100 - 49 = 51, clip at 0..7.
    up->SetLevelsAndClipCount(0.25, 0.5, 1);
    ASSERT_TRUE(across->IsClipLightOn() && up->IsClipLightOn());
    const uint32_t litLook = static_cast<uint32_t>(acrossClip->FirstVisibleLookIndex());
    ASSERT_NE(litLook, unlitLook);
    Paint();
    WritePng("controllib-levelmeter.png");

    ExpectColours(
        {
            {"left of the meter", {9, 20}, kPanel},
            {"overlay start", {10, 20}, kLit},
            {"overlay fill", {35, 12}, kLit},
            {"overlay end", {59, 29}, kLit},
            {"after the overlay", {60, 20}, kBack},
            {"before the marker", {84, 20}, kBack},
            {"marker", {85, 20}, kPeak},
            {"marker's second column", {86, 20}, kPeak},
            {"after the marker", {87, 20}, kBack},
            {"lit clip light", {105, 20}, FaceColour(litLook)},
            {"below the meter", {35, 30}, kPanel},
            {"above the cover's clip light", {140, 9}, kPanel},
            {"lit clip light on top", {140, 13}, FaceColour(litLook)},
            {"cover", {140, 30}, kCover},
            {"before the marker", {140, 60}, kCover},
            {"marker", {140, 61}, kPeak},
            {"marker's second row", {140, 62}, kPeak},
            {"cover's end", {140, 84}, kCover},
            {"lit part", {140, 85}, kLit},
            {"lit bottom", {149, 109}, kLit},
            {"below the meter", {140, 110}, kPanel},
        },
        "first paint");
    EXPECT_EQ(upClip->FirstVisibleLookIndex(), static_cast<int32_t>(litLook));

    // The host paints only what the new levels invalidated.
    across->SetLevelsAndClipCount(0.2, 0.0, 1);
    up->SetLevelsAndClipCount(0.75, 0.0, 1);
    window->PaintContext(context, Orv::RectL{0, 0, 0, 0});
    WritePng("controllib-levelmeter-repainted.png");
    ExpectColours(
        {
            {"overlay end", {29, 20}, kLit},
            {"after the shorter overlay", {30, 20}, kBack},
            {"old overlay fill", {55, 20}, kBack},
            {"old marker", {85, 20}, kBack},
            {"clip light out", {105, 20}, FaceColour(unlitLook)},
            {"cover's end", {140, 34}, kCover},
            {"lit below the shorter cover", {140, 35}, kLit},
            {"old marker", {140, 61}, kLit},
        },
        "partial repaint");
}

// Levels far outside 0..1 draw the meter full or empty, as 1 and 0 do: never an overlay so long
// that it draws nothing. The horizontal overlay is the lit part; the vertical one is the cover.
TEST_F(LevelMeterPixels, LevelsFarBeyondFullOrEmptyDrawAFullOrEmptyMeter)
{
    OpenPainted(u"meters", PointL{400, 300});
    const RCPtr<LLevelMeter> across = Find<LLevelMeter>("hMeter");
    const RCPtr<LLevelMeter> up = Find<LLevelMeter>("vMeter");
    ASSERT_TRUE(across && up);
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* stage;
        double level;
        uint32_t across;  // hMeter's face left of its clip light
        uint32_t up;      // vMeter's face below its clip light
    } cases[] = {
        {"level 1e8", 1e8, kLit, kLit},          {"level 1e300", 1e300, kLit, kLit},
        {"level +inf", kInfinity, kLit, kLit},   {"level -3", -3, kBack, kCover},
        {"level -1e300", -1e300, kBack, kCover}, {"level -inf", -kInfinity, kBack, kCover},
        {"level 0", 0.0, kBack, kCover},         {"level 1", 1.0, kLit, kLit},
    };
    for (const auto& row : cases) {
        across->SetLevelsAndClipCount(row.level, 0.0, 0);
        up->SetLevelsAndClipCount(row.level, 0.0, 0);
        Paint();
        if (row.level == 1e300) {
            WritePng("controllib-levelmeter-beyond-full.png");
        } else if (row.level == -1e300) {
            WritePng("controllib-levelmeter-beyond-empty.png");
        }
        // hMeter at (10, 10), 100 x 20, its clip light over 90..99; vMeter at (130, 10),
        // 20 x 100, its clip light over 0..7.
        ExpectColours(
            {
                {"meter start", {10, 20}, row.across},
                {"meter middle", {55, 12}, row.across},
                {"meter end before the clip light", {99, 29}, row.across},
                {"left of the meter", {9, 20}, kPanel},
                {"meter top below the clip light", {140, 19}, row.up},
                {"meter middle", {130, 60}, row.up},
                {"meter bottom", {149, 109}, row.up},
                {"below the meter", {140, 110}, kPanel},
            },
            row.stage);
    }
}

}  // namespace
