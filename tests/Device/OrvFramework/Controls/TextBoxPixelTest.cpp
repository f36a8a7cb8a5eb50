// The text box painted by GDI+ on a headless window: the focused face, the selection highlight,
// the caret white on the dark face and black on the light one and gone while blinked off, and
// the label of an empty box. The PNGs stay beside the test program.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PixelRig.h"
#include "TextBoxRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LTextBox;

// The fixture skin's colours (tests/fixtures/skins/textbox-skin.xml).
constexpr uint32_t kBack = 0x404040;
constexpr uint32_t kFocused = 0x102040;
constexpr uint32_t kFocusedLight = 0xF0F0E0;
constexpr uint32_t kHighlight = 0xF08000;
constexpr uint32_t kEmptyWithLabel = 0xB0C0C8;

uint32_t Brightness(uint32_t colour)
{
    return (((colour >> 16) & 0xFF) + ((colour >> 8) & 0xFF) + (colour & 0xFF)) / 3;
}

class TextBoxPixels : public PixelRig
{
protected:
    void SetUp() override
    {
        PixelRig::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        LoadTextBoxFixture(*factory);
    }

    RCPtr<LTextBox> Focused(const char* name, const Orv::WideString& text)
    {
        const RCPtr<LTextBox> box = Find<LTextBox>(name);
        EXPECT_TRUE(box);
        if (box) {
            EXPECT_GE(box->SetFocus(true), 0);
            box->SetText(text);
        }
        return box;
    }

    // The window pixels the caret's 1-pixel line covers (it may straddle two columns): the one
    // farthest in brightness from the face.
    uint32_t CaretPixel(const RCPtr<LTextBox>& box, uint32_t face)
    {
        const Orv::PointD origin = box->GetWindowOrigin();
        const int x = static_cast<int>(origin.x + box->GetCaretX());
        const int y = static_cast<int>(origin.y + box->GetCaretY() + box->GetCaretHeight() / 2);
        uint32_t farthest = face;
        for (int column = x - 1; column <= x + 1; ++column) {
            const uint32_t pixel = Probe(PointL{column, y});
            const int distance =
                std::abs(static_cast<int>(Brightness(pixel)) - static_cast<int>(Brightness(face)));
            const int best = std::abs(static_cast<int>(Brightness(farthest)) -
                                      static_cast<int>(Brightness(face)));
            if (distance > best) {
                farthest = pixel;
            }
        }
        return farthest;
    }
};

TEST_F(TextBoxPixels, FaceSelectionCaretAndLabelAreDrawn)
{
    OpenPainted(u"texts", PointL{400, 200});
    const RCPtr<LTextBox> box = Focused("box", u"Hello world");
    ASSERT_TRUE(box);
    box->SetSelection(6, 5, 6);
    Paint();
    WritePng("controllib-textbox-selection.png");

    EXPECT_EQ(Probe(PointL{5, 5}), kBack) << "around the boxes";
    EXPECT_EQ(Probe(PointL{10, 10}), kFocused) << "focused face's corner";
    EXPECT_EQ(Probe(PointL{205, 30}), kFocused) << "focused face past the text";
    const Orv::RectT<float> selected = box->GetRangeRect(6, 11);
    const Orv::PointD origin = box->GetWindowOrigin();
    EXPECT_EQ(Probe(PointL{static_cast<int32_t>(origin.x + selected.x + 1),
                           static_cast<int32_t>(origin.y + selected.y + 1)}),
              kHighlight)
        << "the selection's highlight";
    EXPECT_EQ(Probe(PointL{static_cast<int32_t>(origin.x + selected.x - 3),
                           static_cast<int32_t>(origin.y + selected.y + 1)}),
              kFocused)
        << "left of the selection";

    // The label of the empty, unfocused box: its face and grey ink.
    EXPECT_EQ(Probe(PointL{205, 70}), kEmptyWithLabel) << "empty face past the label";
    int labelInk = 0;
    for (int y = 52; y < 72; ++y) {
        for (int x = 14; x < 60; ++x) {
            labelInk += Brightness(Probe(PointL{x, y})) < 0x90 ? 1 : 0;
        }
    }
    EXPECT_GT(labelInk, 10) << "\"Search\" drawn";

    // No selection: the caret is white on the dark face, and gone when blinked off.
    box->ClearSelection();
    box->SetCaret(5, true);
    Paint();
    WritePng("controllib-textbox-caret.png");
    EXPECT_EQ(Probe(PointL{static_cast<int32_t>(origin.x + selected.x + 1),
                           static_cast<int32_t>(origin.y + selected.y + 1)}),
              kFocused)
        << "the highlight gone with the selection";
    EXPECT_GT(Brightness(CaretPixel(box, kFocused)), 0x80u) << "white caret";
    PumpFor(520, 20);
    ASSERT_FALSE(box->IsCaretShown());
    Paint();
    EXPECT_EQ(CaretPixel(box, kFocused), kFocused) << "caret blinked off";
}

TEST_F(TextBoxPixels, TheCaretIsBlackOnALightFace)
{
    OpenPainted(u"texts", PointL{400, 200});
    const RCPtr<LTextBox> box = Focused("light", u"abc");
    ASSERT_TRUE(box);
    box->SetCaret(3, true);
    Paint();
    WritePng("controllib-textbox-light.png");
    EXPECT_EQ(Probe(PointL{205, 110}), kFocusedLight);
    EXPECT_LT(Brightness(CaretPixel(box, kFocusedLight)), 0x70u) << "black caret";
}

// The text scrolls with the client offset: scrolled by 40 pixels, every column of the box's text
// shows what the unscrolled box showed 40 columns further right. Drawn at the unscrolled place,
// the columns would match themselves instead.
TEST_F(TextBoxPixels, TheTextIsDrawnMovedByTheScrollOffset)
{
    OpenPainted(u"texts", PointL{400, 200});
    const RCPtr<LTextBox> box =
        Focused("box", u"a text much longer than the two hundred pixels of the box holds");
    ASSERT_TRUE(box);
    box->SetCaret(0, true);
    ASSERT_GT(box->GetClientExtent().x, 260.0);
    Paint();
    WritePng("controllib-textbox-unscrolled.png");
    constexpr int kShift = 40;
    const int top = 12;
    const int bottom = 32;
    // Window columns 20 .. 160 scrolled against 60 .. 200 unscrolled: inside the text rectangle.
    std::vector<uint32_t> before;
    for (int y = top; y < bottom; ++y) {
        for (int x = 20 + kShift; x < 160 + kShift; ++x) {
            before.push_back(Probe(PointL{x, y}));
        }
    }
    ASSERT_EQ(box->SetScrollOffset(Orv::PointD{kShift, 0}).x, kShift);
    Paint();
    WritePng("controllib-textbox-scrolled.png");
    int ink = 0;
    int differing = 0;
    size_t at = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 20; x < 160; ++x, ++at) {
            const uint32_t pixel = Probe(PointL{x, y});
            ink += pixel != kFocused ? 1 : 0;
            differing += pixel != before[at] ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 50) << "text drawn in the compared band";
    EXPECT_EQ(differing, 0) << "columns not moved by the scroll offset";
}

}  // namespace
