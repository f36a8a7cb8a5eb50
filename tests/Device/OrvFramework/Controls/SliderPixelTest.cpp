// Sliders painted by GDI+ on a headless window: the thumb drawn where the value puts it on a
// horizontal and a diagonal track, the track's own colour on both sides of it, the focused look,
// and the thumb's new place after a value change. The PNG stays beside the test program.

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/SkinDescriptor.h"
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

namespace {

// Every class the program's skins name.
void CollectClasses(const Orv::LControlDescriptor& descriptor, std::set<Orv::WideString>& names)
{
    names.insert(descriptor.className);
    for (uint32_t index = 0; index < descriptor.subControls.GetCount(); ++index) {
        CollectClasses(*descriptor.subControls.GetData()[index], names);
    }
}

void CollectSliders(const RCPtr<LControl>& control, std::vector<RCPtr<LSlider>>& sliders)
{
    if (const RCPtr<LSlider> slider = Orv::DynamicRCPtrCast<LSlider>(control)) {
        sliders.push_back(slider);
    }
    for (uint32_t index = 0; index < control->GetChildren().GetCount(); ++index) {
        CollectSliders(
            control->GetChildren().GetAt(index, LControl::ChildControlList::kInsertionOrder),
            sliders);
    }
}

// The program's own skin: its buffer-size sliders, the other classes plain controls.
class ProductSliders : public PixelRig
{
protected:
    void SetUp() override
    {
        PixelRig::SetUp();
        factory = RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        application->SetControlFactory(factory);
        factory->RegisterControlCreateFunction(u"Framework.Slider",
                                               &Orv::ControlCreateFunction<LSlider>);
        factory->RegisterControlCreateFunction(u"Framework.Button",
                                               &Orv::ControlCreateFunction<Orv::LButton>);
        ASSERT_EQ(factory->LoadSkinsAndStrings(u"::", 0x0409), 0);
        std::set<Orv::WideString> names;
        for (uint32_t index = 0; index < factory->GetSkins().GetCount(); ++index) {
            CollectClasses(*factory->GetSkins().GetData()[index], names);
        }
        for (const Orv::WideString& name : names) {
            RegisterBase(name.GetText());  // the first registration stays
        }
    }
};

TEST_F(ProductSliders, HalfPutsTheThumbHalfWayAlongItsTravel)
{
    OpenPainted(u"mainControl", PointL{1024, 768});
    ASSERT_FALSE(HasFatalFailure());
    services.pointer = PointL{-100, -100};
    std::vector<RCPtr<LSlider>> sliders;
    CollectSliders(root, sliders);
    ASSERT_FALSE(sliders.empty());
    bool sawShipped = false;
    for (const RCPtr<LSlider>& slider : sliders) {
        ASSERT_TRUE(slider->GetThumb());
        const double travel = slider->FindChild(u"thumbEnd")->GetRect().x -
                              slider->FindChild(u"thumbStart")->GetRect().x;
        slider->SetValue(0.5);
        EXPECT_EQ(slider->GetThumb()->GetRect().x, std::round(travel * 0.5));
        if (slider->GetRect().width == 100 && slider->GetRect().height == 12) {
            sawShipped = true;
            EXPECT_EQ(travel, 88);
            EXPECT_EQ(slider->GetThumb()->GetRect().x, 44);
            EXPECT_EQ(slider->GetThumb()->GetRect().width, 12);
        }
    }
    EXPECT_TRUE(sawShipped);
    // The first 100-pixel slider shown and painted: its thumb is drawn at 44.
    const RCPtr<LSlider> shown = sliders.front();
    for (RCPtr<LControl> at = shown; at; at = at->GetParent()) {
        at->SetVisible(true);
    }
    Paint();
    WritePng("controllib-slider-product.png");
    const Orv::PointD origin = shown->GetWindowOrigin();
    const PointL thumbMiddle{static_cast<int32_t>(origin.x) + 44 + 6,
                             static_cast<int32_t>(origin.y) + 6};
    const uint32_t withThumb = Probe(thumbMiddle);
    shown->GetThumb()->SetVisible(false);
    Paint();
    EXPECT_NE(Probe(thumbMiddle), withThumb) << "the thumb paints nothing at 44";
}

}  // namespace
