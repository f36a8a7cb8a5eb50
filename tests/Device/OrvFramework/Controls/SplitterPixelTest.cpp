// The split panes painted by GDI+ on a headless window: the panes' fills meet the splitter's
// look exactly at its edges, before a drag, while it is dragged and after it is released, and
// the look's colour shows the state. The PNGs stay beside the test program.

#include <gtest/gtest.h>

#include <string>

#include "PixelRig.h"
#include "SplitterRig.h"

namespace {

using namespace ControlLibraryTest;

// The fixture's colours (tests/fixtures/skins/splitter-skin.xml and controllib-skin.xml).
constexpr uint32_t kPaneA = 0x204060;
constexpr uint32_t kPaneB = 0x602040;
constexpr uint32_t kBack = 0x202020;
constexpr uint32_t kSplitterLook[] = {0xC03030, 0xC07030, 0xC0B030, 0x30C030,
                                      0x30C0B0, 0x3070C0, 0x707070};

class SplitterPixels : public PixelRig
{
protected:
    void SetUp() override
    {
        PixelRig::SetUp();
        LoadSplitterSkin(*factory);
    }

    // Along a row (vertical splitter) or a column (horizontal one): the last pixel of the pane,
    // the splitter's first and last, and the first of the pane after it.
    void ExpectEdges(bool vertical, int32_t at, int32_t across, uint32_t look,
                     const std::string& when)
    {
        const auto probe = [&](int32_t along) {
            return Probe(vertical ? PointL{along, across} : PointL{across, along});
        };
        EXPECT_EQ(probe(at - 1), kPaneA) << when << ": the pane up to the splitter";
        EXPECT_EQ(probe(at), kSplitterLook[look]) << when << ": the splitter's first pixel";
        EXPECT_EQ(probe(at + 3), kSplitterLook[look]) << when << ": the splitter's last pixel";
        EXPECT_EQ(probe(at + 4), kPaneB) << when << ": the pane after it";
    }
};

TEST_F(SplitterPixels, PanesMeetTheSplitterAtItsEdgesThroughADrag)
{
    OpenPainted(u"splitV", PointL{604, 300});
    Paint();
    ExpectEdges(true, 200, 150, 0, "at rest");
    EXPECT_EQ(Probe(PointL{100, 150}), kPaneA) << "the pane's fill";
    EXPECT_EQ(Probe(PointL{500, 299}), kPaneB) << "the far pane's fill";
    EXPECT_EQ(Probe(PointL{201, 19}), kBack) << "above the splitter";
    EXPECT_EQ(Probe(PointL{201, 20}), kSplitterLook[0]) << "the splitter's top";
    WritePng("controllib-splitter-rest.png");

    Move(PointL{202, 150});
    Paint();
    ExpectEdges(true, 200, 150, 1, "under the pointer");

    // Pressed (the splitter takes the focus), dragged to 120, then once more under the pointer.
    Press(PointL{202, 150});
    Move(PointL{122, 150});
    Move(PointL{123, 150});
    Paint();
    ExpectEdges(true, 121, 150, 5, "dragged, focused");
    EXPECT_EQ(Probe(PointL{200, 150}), kPaneB) << "the far pane followed";
    WritePng("controllib-splitter-dragged.png");

    // Past the pane's natural width: it stops at 50.
    Move(PointL{10, 150});
    Release(PointL{10, 150});
    Move(PointL{400, 150});
    Paint();
    ExpectEdges(true, 50, 150, 3, "released at the natural width, focused");
    WritePng("controllib-splitter-released.png");
}

TEST_F(SplitterPixels, HorizontalSplitterBetweenTopAndBottom)
{
    OpenPainted(u"splitH", PointL{400, 300});
    Paint();
    ExpectEdges(false, 100, 200, 0, "at rest");
    Press(PointL{200, 102});
    Move(PointL{200, 162});
    Move(PointL{200, 163});
    Paint();
    // Never focused: the plain dragged look.
    ExpectEdges(false, 161, 200, 2, "dragged");
    WritePng("controllib-splitter-horizontal.png");
    Release(PointL{200, 163});
}

}  // namespace
