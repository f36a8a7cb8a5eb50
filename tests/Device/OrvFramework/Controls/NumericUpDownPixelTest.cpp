// The numeric up-down painted by GDI+ on a headless window: the text box with the number in ink,
// the two buttons in their looks (pressed while held), the skin's backdrop around them. The PNGs
// stay beside the test program.

#include <gtest/gtest.h>

#include <string>

#include "Controls/Button.h"
#include "NumericUpDownRig.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;

// The fixture skin's colours (tests/fixtures/skins/updown-skin.xml).
constexpr uint32_t kBackdrop = 0x303030;
constexpr uint32_t kPanel = 0x506070;
constexpr uint32_t kBox = 0xC0C0C0;
constexpr uint32_t kBoxFocused = 0xE0E0C0;
constexpr uint32_t kUp = 0x2080E0;
constexpr uint32_t kUpPressed = 0x0040A0;
constexpr uint32_t kDown = 0xE08020;

class NumericUpDownPixels : public NumericUpDownRigOf<PixelRig>
{
protected:
    PointL At(const RCPtr<LControl>& control, int32_t x, int32_t y) const
    {
        const Orv::PointD origin = control->GetWindowOrigin();
        return PointL{static_cast<int32_t>(origin.x) + x, static_cast<int32_t>(origin.y) + y};
    }
    // Ink in the text box's text area (its look insets the text 4 pixels).
    int InkInBox() const
    {
        const RCPtr<LControl> box(upDown->GetTextBox());
        const PointL from = At(box, 4, 2);
        return InkPixels(from.x, from.y, from.x + 52, from.y + 20, 0x50);
    }
};

TEST_F(NumericUpDownPixels, NumberAndButtonsAreDrawnInTheirLooks)
{
    OpenPainted(u"updowns", PointL{300, 160});
    upDown = Find<Orv::LNumericUpDown>("upDown");
    ASSERT_TRUE(upDown);
    ASSERT_EQ(upDown->SetValueRange(0, 100, 0), S_OK);
    upDown->SetValue(upDown->PositionFromValue(42));
    const RCPtr<LControl> box(upDown->GetTextBox());
    const RCPtr<LControl> up(upDown->GetButtonUp());
    const RCPtr<LControl> down(upDown->GetButtonDown());
    // The window gives its first focusable control the focus: the up-down's text box.
    EXPECT_TRUE(upDown->GetTextBox()->HasFocus());
    ASSERT_GE(Find("other")->SetFocus(true), 0);
    Paint();
    WritePng("controllib-numericupdown-42.png");
    struct Spot
    {
        PointL at;
        uint32_t colour;
        const char* what;
    };
    for (const Spot& spot :
         {Spot{At(box, 1, 1), kBox, "text box, unfocused"}, Spot{At(up, 9, 6), kUp, "buttonUp"},
          Spot{At(down, 9, 6), kDown, "buttonDown"},
          Spot{At(up, -1, 6), kPanel, "the up-down's panel between box and buttons"},
          Spot{PointL{5, 5}, kBackdrop, "backdrop"}}) {
        EXPECT_EQ(Probe(spot.at), spot.colour) << spot.what;
    }
    const int inkAt42 = InkInBox();
    EXPECT_GT(inkAt42, 10) << "\"42\" in ink";

    // Focused again at 7, and buttonUp held: its pressed look, and one step at the press.
    ASSERT_GE(upDown->GetTextBox()->SetFocus(true), 0);
    upDown->SetText(u"7");
    const PointL held = At(up, 9, 6);
    Move(held);
    Press(held);
    Paint();
    WritePng("controllib-numericupdown-held.png");
    EXPECT_EQ(Probe(At(box, 1, 1)), kBoxFocused) << "focused text box";
    EXPECT_EQ(Probe(held), kUpPressed) << "buttonUp held";
    EXPECT_EQ(Probe(At(down, 9, 6)), kDown) << "buttonDown untouched";
    EXPECT_EQ(Narrow(upDown->GetTextBox()->GetText()), "8") << "the press stepped once";
    const int inkAt8 = InkInBox();
    EXPECT_GT(inkAt8, 5) << "\"8\" in ink";
    EXPECT_LT(inkAt8, inkAt42) << "one digit draws less ink than two";
    Release(held);
}

}  // namespace
