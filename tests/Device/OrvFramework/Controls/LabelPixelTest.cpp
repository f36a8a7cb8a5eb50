// The label and list rows painted by GDI+ on a headless window: a label shows its text in its
// look's ink, and rows under one parent show their states as a table of face colours. The PNG
// stays beside the test program.

#include <gtest/gtest.h>

#include <string>

#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LLabel;
using Orv::LListBoxItem;

// The fixture skin's face colour of button look i (tests/fixtures/skins/controllib-skin.xml).
uint32_t FaceColour(uint32_t look)
{
    return ((0x10 + look * 0x10) << 16) | ((0x40 + look * 4) << 8) | (0xC0 - look * 8);
}

// The look's ink is black; the text's anti-aliased edges blend it into the face, so a pixel
// counts as ink when every channel is dark.
bool IsInk(uint32_t colour)
{
    return ((colour >> 16) & 0xFF) < 0x50 && ((colour >> 8) & 0xFF) < 0x50 &&
           (colour & 0xFF) < 0x50;
}

class LabelPixels : public PixelRig
{
protected:
    // Ink pixels of the control's box.
    int InkPixels(const RCPtr<LControl>& control) const
    {
        const Orv::PointD origin = control->GetWindowOrigin();
        int count = 0;
        for (int y = 0; y < static_cast<int>(control->GetRect().height); ++y) {
            for (int x = 0; x < static_cast<int>(control->GetRect().width); ++x) {
                const PointL at{static_cast<int32_t>(origin.x) + x,
                                static_cast<int32_t>(origin.y) + y};
                count += IsInk(Probe(at)) ? 1 : 0;
            }
        }
        return count;
    }
};

TEST_F(LabelPixels, LabelTextAndRowStatesAreDrawn)
{
    OpenPainted(u"texts", PointL{400, 300});
    const RCPtr<LLabel> caption = Find<LLabel>("caption");
    const RCPtr<LLabel> bare = Find<LLabel>("bare");
    const RCPtr<LListBoxItem> item1 = Find<LListBoxItem>("rows/item1");
    const RCPtr<LListBoxItem> item2 = Find<LListBoxItem>("rows/item2");
    const RCPtr<LListBoxItem> item3 = Find<LListBoxItem>("rows/item3");
    ASSERT_TRUE(caption && bare && item1 && item2 && item3);
    bare->SetText(u"");
    item1->SetValue(1.0);         // selected: 7
    item2->SetMarked(true);       // marked, highlighted: 4
    item2->SetForcedHover(true);  //
    item3->SetSeparator(true);    // separator: 13
    Paint();
    WritePng("controllib-label-and-rows.png");

    EXPECT_GT(InkPixels(RCPtr<LControl>(caption)), 20) << "\"Caption\" in ink";
    EXPECT_EQ(InkPixels(RCPtr<LControl>(bare)), 0) << "no text, no ink";
    struct Row
    {
        RCPtr<LListBoxItem> row;
        uint32_t look;
    };
    for (const Row& row : {Row{item1, 7}, Row{item2, 4}, Row{item3, 13}}) {
        const PointL centre = CentreOf(RCPtr<LControl>(row.row));
        EXPECT_EQ(Probe(centre), FaceColour(row.look)) << Narrow(row.row->GetName());
        EXPECT_EQ(Probe(PointL{centre.x - 99, centre.y}), FaceColour(row.look))
            << Narrow(row.row->GetName()) << " whole width";
    }
}

}  // namespace
