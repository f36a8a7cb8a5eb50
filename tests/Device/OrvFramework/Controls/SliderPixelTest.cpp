// Sliders painted by GDI+ on a headless window: the thumb drawn where the value puts it on a
// horizontal and a diagonal track, the track's own colour on both sides of it, the focused look,
// and the thumb's new place after a value change. The PNG stays beside the test program.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "Controls/Slider.h"
#include "PixelRig.h"
#include "SliderSkin.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LSlider;

// The colours of slider-skin.xml, and the face of button look 0 in controllib-skin.xml that the
// thumbs use.
constexpr uint32_t kPanel = 0x303030;
constexpr uint32_t kTrack = 0x102060;
constexpr uint32_t kTrackFocused = 0x108080;
constexpr uint32_t kThumbFace = 0x1040C0;
constexpr uint32_t kFocusedThumbFace = 0x404CA8;  // button look 3

class SliderPixels : public PixelRig
{
protected:
    void SetUp() override
    {
        PixelRig::SetUp();
        LoadSliderSkin(*factory);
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

TEST_F(SliderPixels, ThumbIsDrawnWhereTheValuePutsIt)
{
    OpenPainted(u"sliders", PointL{400, 300});
    ASSERT_FALSE(HasFatalFailure());
    services.pointer = PointL{-100, -100};
    const RCPtr<LSlider> horizontal = Find<LSlider>("hSlider");
    const RCPtr<LSlider> diagonal = Find<LSlider>("dSlider");
    ASSERT_TRUE(horizontal && diagonal);
    horizontal->SetValue(0.5);
    diagonal->SetValue(0.5);
    diagonal->SetFocus(true);  // the window's first focus would be the first slider's
    Paint();
    WritePng("controllib-slider.png");
    // hSlider at (10, 10): thumb at x 44..55 of it; dSlider at (130, 10): thumb at (50, 50).
    ExpectColours({{"panel", {5, 5}, kPanel},
                   {"track before the thumb", {20, 16}, kTrack},
                   {"thumb's middle", {60, 16}, kThumbFace},
                   {"track after the thumb", {100, 16}, kTrack},
                   {"track just after the thumb", {67, 16}, kTrack},
                   {"hidden start marker's place", {16, 16}, kTrack},
                   {"hidden end marker's place", {104, 16}, kTrack},
                   {"diagonal thumb's middle, focused", {185, 65}, kFocusedThumbFace},
                   {"focused diagonal track away from the thumb", {135, 120}, kTrackFocused}},
                  "at 0.5");

    horizontal->SetValue(1.0);
    horizontal->SetFocus(true);
    Paint();
    WritePng("controllib-slider-focused.png");
    ExpectColours({{"focused track where the thumb was", {60, 16}, kTrackFocused},
                   {"focused thumb at the end", {104, 16}, kFocusedThumbFace},
                   {"diagonal thumb, no longer focused", {185, 65}, kThumbFace}},
                  "at 1.0, focused");
}

}  // namespace
