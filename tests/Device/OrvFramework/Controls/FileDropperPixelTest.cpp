// The file dropper painted by GDI+ on a headless window (filedropper-skin.xml): tokens in their
// place, the skin's invisible one too; a dragged token drawn above the drop target beside its
// tray, edge for edge under the pointer; and nothing of it after the drop. The PNGs stay beside
// the test program.

#include <gtest/gtest.h>

#include <string>

#include "FileDropperRig.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LFileDropper;

// The fixture skin's fills.
constexpr uint32_t kTray = 0x305030;
constexpr uint32_t kBin = 0x503030;
constexpr uint32_t kSlot = 0x705070;
constexpr uint32_t kToken = 0xF0C020;

class FileDropperPixels : public FileDropperRigOn<PixelRig>
{
protected:
    // A token's fill on its corner pixels, and the given colour just outside each edge.
    void ExpectTokenAt(PointL topLeft, uint32_t around, const std::string& what)
    {
        const PointL bottomRight{topLeft.x + 39, topLeft.y + 29};  // 40 x 30
        EXPECT_EQ(Probe(topLeft), kToken) << what;
        EXPECT_EQ(Probe(bottomRight), kToken) << what;
        EXPECT_EQ(Probe(PointL{topLeft.x + 20, topLeft.y + 15}), kToken) << what;
        EXPECT_EQ(Probe(PointL{topLeft.x - 1, topLeft.y}), around) << what << " left";
        EXPECT_EQ(Probe(PointL{topLeft.x, topLeft.y - 1}), around) << what << " top";
        EXPECT_EQ(Probe(PointL{bottomRight.x + 1, bottomRight.y}), around) << what << " right";
        EXPECT_EQ(Probe(PointL{bottomRight.x, bottomRight.y + 1}), around) << what << " bottom";
    }
};

TEST_F(FileDropperPixels, DraggedTokenIsDrawnAboveTheTargetThenGone)
{
    OpenPainted(u"dropping", PointL{400, 300});
    const RCPtr<LFileDropper> token = Find<LFileDropper>("tray/token");
    ASSERT_TRUE(token);
    Paint();
    WritePng("controllib-filedropper-placed.png");
    ExpectTokenAt(PointL{20, 20}, kTray, "token in place");
    ExpectTokenAt(PointL{20, 100}, kTray, "the skin's invisible ghost, shown");
    EXPECT_EQ(Probe(PointL{300, 70}), kSlot);

    // Pressed at (40, 35), the token's centre, and dragged onto the bin's edge with the slot.
    Press(PointL{40, 35});
    Move(PointL{41, 35});
    Move(PointL{250, 120});  // top-left (230, 105): over the bin and the slot's bottom edge
    Paint();
    WritePng("controllib-filedropper-dragged.png");
    EXPECT_EQ(Probe(PointL{40, 35}), kTray) << "left its place";
    EXPECT_EQ(Probe(PointL{230, 105}), kToken) << "over the slot";
    EXPECT_EQ(Probe(PointL{229, 105}), kSlot);
    EXPECT_EQ(Probe(PointL{230, 104}), kSlot);
    EXPECT_EQ(Probe(PointL{269, 134}), kToken) << "over the bin";
    EXPECT_EQ(Probe(PointL{270, 134}), kBin);
    EXPECT_EQ(Probe(PointL{269, 135}), kBin);

    // Across the tray's edge: drawn on both sides, not clipped by the tray.
    Move(PointL{200, 200});
    Paint();
    // Top-left (180, 185): the left half lies over the tray, the right half over the bin.
    EXPECT_EQ(Probe(PointL{180, 185}), kToken);
    EXPECT_EQ(Probe(PointL{179, 185}), kTray);
    EXPECT_EQ(Probe(PointL{199, 200}), kToken) << "inside the tray";
    EXPECT_EQ(Probe(PointL{200, 200}), kToken) << "over the bin";
    EXPECT_EQ(Probe(PointL{219, 214}), kToken);
    EXPECT_EQ(Probe(PointL{220, 214}), kBin);
    EXPECT_EQ(Probe(PointL{219, 215}), kBin);

    Release(PointL{200, 200});
    Pump();
    Paint();
    WritePng("controllib-filedropper-dropped.png");
    EXPECT_EQ(Probe(PointL{199, 200}), kTray);
    EXPECT_EQ(Probe(PointL{200, 200}), kBin);
    EXPECT_EQ(Probe(PointL{40, 35}), kTray);
    ExpectTokenAt(PointL{20, 100}, kTray, "the ghost stays");
}

}  // namespace
