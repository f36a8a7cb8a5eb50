// The combo slider painted by GDI+ on a headless window: closed in its normal look, open with its
// panel moved inside the window's right edge and the slider's thumb at the value. The PNG stays
// beside the test program.

#include <gtest/gtest.h>

#include "ComboSliderRig.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;

// The fixture skins' colours: the library's button looks, the slider's panel and page.
constexpr uint32_t kLookNormal = 0x1040C0;
constexpr uint32_t kLookOpen = 0x5050A0;
constexpr uint32_t kPanel = 0x303030;
constexpr uint32_t kPage = 0x202020;

class ComboSliderPixels : public ComboSliderRigOf<PixelRig>
{
};

TEST_F(ComboSliderPixels, TheOpenPanelEndsAtTheWindowsEdgeWithTheThumbAtTheValue)
{
    OpenPainted(u"sliderBox", PointL{400, 300});
    const RCPtr<ProbeComboSlider> volume = Combo("volume");
    const RCPtr<ProbeComboSlider> plain = Combo("plain");
    ASSERT_TRUE(volume && plain);
    volume->SetValue(0.5);
    ASSERT_EQ(volume->ShowDropDown(true), S_OK);
    Move(PointL{10, 290});
    Paint();
    WritePng("controllib-comboslider.png");

    EXPECT_EQ(Probe(PointL{302, 12}), kLookOpen);
    EXPECT_EQ(Probe(PointL{12, 152}), kLookNormal);
    // The panel: x 200..400, y 30..50; the slider's track from x 210, its thumb half way along
    // the 88-pixel travel (x 254..266).
    EXPECT_EQ(Probe(PointL{202, 32}), kPanel);
    EXPECT_EQ(Probe(PointL{398, 48}), kPanel);
    EXPECT_EQ(Probe(PointL{198, 32}), kPage);
    const RCPtr<LControl> thumb = volume->FindSlider()->GetThumb();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->GetWindowOrigin().x, 254);
    const uint32_t thumbColour = Probe(CentreOf(thumb));
    EXPECT_NE(thumbColour, kPanel);
    EXPECT_EQ(Probe(PointL{262, 38}), thumbColour);
    EXPECT_NE(Probe(PointL{240, 38}), thumbColour);
}

}  // namespace
