// The list row under a plain parent (the fixture skin's "texts/rows", three rows of 200 x 20 with
// the 14 button looks): its look table over selection, marking, enabling, separators, forced
// highlight and the pointer; separators without text; the repaint of a look change; and the
// press handed to the parent in drop-down mode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlBase/InputPayloads.h"
#include "ControlLibraryRig.h"
#include "RecordingRenderer.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LListBoxItem;

class ListBoxItem : public ControlLibraryRig
{
protected:
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        Open(u"texts");
        rows = Find("rows");
        item1 = Find<LListBoxItem>("rows/item1");
        item2 = Find<LListBoxItem>("rows/item2");
        item3 = Find<LListBoxItem>("rows/item3");
        ASSERT_TRUE(rows && item1 && item2 && item3);
    }

    void TearDown() override
    {
        rows = nullptr;
        item1 = item2 = item3 = nullptr;
        ControlLibraryRig::TearDown();
    }

    static int32_t Look(const RCPtr<LListBoxItem>& row) { return row->FirstVisibleLookIndex(); }

    RCPtr<LControl> rows;
    RCPtr<LListBoxItem> item1;
    RCPtr<LListBoxItem> item2;
    RCPtr<LListBoxItem> item3;
};

// Without the pointer: each row of the table sets the row's state from a clean one; the look
// follows every setter by itself. A disabled parent reaches the row at its next update.
TEST_F(ListBoxItem, LookTableWithoutThePointer)
{
    struct Row
    {
        const char* what;
        bool selected;
        bool marked;
        bool enabled;
        bool parentEnabled;
        bool separator;
        bool forcedHover;
        int32_t look;
    };
    const Row table[] = {
        {"normal", false, false, true, true, false, false, 0},
        {"marked", false, true, true, true, false, false, 3},
        {"selected", true, false, true, true, false, false, 7},
        {"selected, marked", true, true, true, true, false, false, 10},
        {"forced", false, false, true, true, false, true, 1},
        {"forced, marked", false, true, true, true, false, true, 4},
        {"forced, selected", true, false, true, true, false, true, 8},
        {"forced, selected, marked", true, true, true, true, false, true, 11},
        {"disabled", false, false, false, true, false, false, 6},
        {"disabled, marked", false, true, false, true, false, true, 6},
        {"disabled, selected", true, false, false, true, false, false, 13},
        {"disabled, selected, marked", true, true, false, true, false, true, 13},
        {"parent disabled, marked", false, true, true, false, false, false, 6},
        {"parent disabled, selected", true, false, true, false, false, false, 13},
        {"separator", false, false, true, true, true, false, 13},
        {"separator, selected, marked, forced", true, true, true, true, true, true, 13},
        {"separator, disabled", false, false, false, true, true, false, 13},
    };
    for (const Row& row : table) {
        item2->SetSeparator(false);
        item2->SetMarked(false);
        item2->SetValue(0.0);
        item2->SetEnabled(true);
        rows->SetEnabled(true);
        item2->SetForcedHover(false);
        ASSERT_EQ(Look(item2), 0) << row.what;

        item2->SetValue(row.selected ? 1.0 : 0.0);
        item2->SetMarked(row.marked);
        item2->SetEnabled(row.enabled);
        item2->SetForcedHover(row.forcedHover);
        item2->SetSeparator(row.separator);
        rows->SetEnabled(row.parentEnabled);
        EXPECT_EQ(static_cast<int32_t>(item2->ComputeLookIndex()), row.look) << row.what;
        if (!row.parentEnabled) {
            item2->UpdateLook();
        }
        EXPECT_EQ(Look(item2), row.look) << row.what;
    }
}

// With the pointer, for each selected and marked variant: hover, a press that has not moved yet
// (captured, no drag: normal), a drag over the row (pressed), dragged off (hover, not normal),
// back on, released over it, and away.
TEST_F(ListBoxItem, LookTableUnderThePointer)
{
    const PointL centre = CentreOf(RCPtr<LControl>(item1));
    const PointL outside{350, 250};
    struct Step
    {
        const char* what;
        void (*act)(ListBoxItem&, PointL centre, PointL outside);
        int32_t look;  // unselected and unmarked
    };
    const Step steps[] = {
        {"outside", [](ListBoxItem& t, PointL, PointL out) { t.Move(out); }, 0},
        {"hover", [](ListBoxItem& t, PointL in, PointL) { t.Move(in); }, 1},
        {"pressed, not moved", [](ListBoxItem& t, PointL in, PointL) { t.Press(in); }, 0},
        {"dragging over it",
         [](ListBoxItem& t, PointL in, PointL) {
             t.Move({in.x + 4, in.y});
         },
         2},
        {"dragged off", [](ListBoxItem& t, PointL, PointL out) { t.Move(out); }, 1},
        {"dragged back", [](ListBoxItem& t, PointL in, PointL) { t.Move(in); }, 2},
        {"released over it", [](ListBoxItem& t, PointL in, PointL) { t.Release(in); }, 1},
        {"away", [](ListBoxItem& t, PointL, PointL out) { t.Move(out); }, 0},
    };
    for (const bool selected : {false, true}) {
        for (const bool marked : {false, true}) {
            item1->SetValue(selected ? 1.0 : 0.0);
            item1->SetMarked(marked);
            const int32_t offset = (selected ? 7 : 0) + (marked ? 3 : 0);
            for (const Step& step : steps) {
                step.act(*this, centre, outside);
                EXPECT_EQ(Look(item1), step.look + offset)
                    << step.what << " selected " << selected << " marked " << marked;
            }
        }
    }
}

// A separator shows look 13 and no text, whatever the pointer and the selection; a row that is a
// separator already and is given another entry's text (as the list writes text before the flag)
// drops it too. Clearing the flag gives the ordinary looks back.
TEST_F(ListBoxItem, SeparatorShowsNoTextInAnyState)
{
    item2->SetText(u"Entry");
    item2->SetValue(1.0);
    EXPECT_TRUE(item2->SetSeparator(true));
    EXPECT_TRUE(item2->IsSeparator());
    EXPECT_EQ(Narrow(item2->GetText()), "");
    EXPECT_EQ(Look(item2), 13);
    Move(CentreOf(RCPtr<LControl>(item2)));
    EXPECT_EQ(Look(item2), 13);

    item2->SetText(u"Next entry");
    EXPECT_TRUE(item2->SetSeparator(true));
    EXPECT_EQ(Narrow(item2->GetText()), "");
    EXPECT_EQ(Look(item2), 13);

    EXPECT_FALSE(item2->SetSeparator(false));
    EXPECT_EQ(Look(item2), 8) << "selected and hovered";
    item2->SetText(u"Entry");
    EXPECT_FALSE(item2->SetSeparator(false));
    EXPECT_EQ(Narrow(item2->GetText()), "Entry") << "an ordinary row keeps its text";
}

// Marking is a change only when the flag changes; a change repaints the whole row.
TEST_F(ListBoxItem, MarkingRepaintsTheRowOnlyWhenItChanges)
{
    CloseWindow();
    Open(u"texts", PointL{400, 300}, RCPtr<Orv::LRenderer>(new RendererTest::RecordingRenderer()));
    const RCPtr<LListBoxItem> row = Find<LListBoxItem>("rows/item3");
    Orv::RectRegion drained;
    window->TakeDirtyRegion(drained);

    EXPECT_EQ(row->SetMarked(true), S_OK);
    EXPECT_EQ(Look(row), 3);
    Orv::RectRegion dirty;
    window->TakeDirtyRegion(dirty);
    const Orv::PointD origin = row->GetWindowOrigin();
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(dirty.GetBounds(left, top, right, bottom));
    EXPECT_LE(left, origin.x);
    EXPECT_LE(top, origin.y);
    EXPECT_GE(right, origin.x + 200);
    EXPECT_GE(bottom, origin.y + 20);

    EXPECT_EQ(row->SetMarked(true), 1);
    Orv::RectRegion unchanged;
    window->TakeDirtyRegion(unchanged);
    EXPECT_FALSE(unchanged.GetBounds(left, top, right, bottom));
    EXPECT_EQ(row->SetMarked(false), S_OK);
    EXPECT_EQ(Look(row), 0);
}

// In drop-down mode the parent, not the row, holds the capture from the press on, at the press
// point in its own coordinates: a move shorter than its drag threshold is no drag, a longer one
// is, and the release over another row goes to the parent. Without the mode the row captures.
TEST_F(ListBoxItem, DropDownModeHandsThePressToTheParent)
{
    ASSERT_EQ(rows->SetDragThreshold(5), S_OK);
    EXPECT_EQ(item2->SetDropDownMode(true), S_OK);
    EXPECT_EQ(item2->SetDropDownMode(true), 1);
    EXPECT_TRUE(item2->IsDropDownMode());
    recorder->Listen(rows, {u"NID_MOUSE_UP"});
    for (const RCPtr<LListBoxItem>& row : {item1, item2, item3}) {
        recorder->Listen(RCPtr<LControl>(row), {u"NID_MOUSE_DOWN", u"NID_MOUSE_UP"});
    }

    const PointL press = CentreOf(RCPtr<LControl>(item2));
    Press(press);
    EXPECT_EQ(window->GetCaptureControl(), rows);
    EXPECT_EQ(item2->ComputeConditions() & Orv::kConditionCapture, 0u);
    EXPECT_NE(rows->ComputeConditions() & Orv::kConditionLeftPressed, 0u);
    Move({press.x, press.y + 3});
    EXPECT_EQ(rows->ComputeConditions() & Orv::kConditionLeftDrag, 0u)
        << "the press point is the row's point moved into the parent";
    Move({press.x, press.y + 6});
    EXPECT_NE(rows->ComputeConditions() & Orv::kConditionLeftDrag, 0u);
    Release(CentreOf(RCPtr<LControl>(item3)));
    EXPECT_FALSE(window->GetCaptureControl());
    EXPECT_EQ(recorder->log, (Names{"0 item2:NID_MOUSE_DOWN", "0 rows:NID_MOUSE_UP"}));

    recorder->log.clear();
    Click(CentreOf(RCPtr<LControl>(item1)));
    EXPECT_EQ(recorder->log, (Names{"0 item1:NID_MOUSE_DOWN", "0 item1:NID_MOUSE_UP"}))
        << "a row outside drop-down mode keeps its own capture";
}

}  // namespace
