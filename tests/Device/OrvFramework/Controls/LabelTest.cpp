// The label, and what list rows share with it, on the fixture skin's "texts": labels between two
// buttons and rows under a plain parent. The tool tip is the control's own text only while its look
// clips it, and neither a click nor Tab ever gives a label or a row the focus, whatever their
// TabStop or "NOT_FOCUSABLE" says, also after the skin is applied again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlLibraryRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LLabel;
using Orv::LListBoxItem;

constexpr uint32_t kTab = 0x09;
constexpr const char16_t* kLongText = u"A text far too long for sixty pixels";

class Label : public ControlLibraryRig
{
protected:
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        Open(u"texts");
    }

    std::string FocusName() const
    {
        const RCPtr<LControl>& focus = window->GetFocusControl();
        return focus ? Narrow(focus->GetName()) : "(none)";
    }

    // The names the focus visits over that many presses of Tab.
    Names TabWalk(int presses)
    {
        Names visited;
        for (int press = 0; press < presses; ++press) {
            Key(kTab);
            visited.push_back(FocusName());
        }
        return visited;
    }
};

TEST_F(Label, ShowsItsLabelStringAndIsBuiltAsLabelAndRows)
{
    const RCPtr<LLabel> caption = Find<LLabel>("caption");
    ASSERT_TRUE(caption);
    EXPECT_EQ(Narrow(caption->GetText()), "Caption");
    EXPECT_TRUE(Find<LLabel>("bare"));
    for (const char* row : {"rows/item1", "rows/item2", "rows/item3", "rows/tipRow"}) {
        EXPECT_TRUE(Find<LListBoxItem>(row)) << row;
    }
}

// Labels and rows: the "TOOLTIP" string (or nothing) while the text fits, the whole text while
// the look clips it, and the string again once a short text is back.
TEST_F(Label, ToolTipIsTheWholeTextOnlyWhileClipped)
{
    struct Row
    {
        const char* path;
        const char16_t* text;
        const char* tip;
    };
    const Row rows[] = {
        {"caption", u"Hi", "Caption tip"},
        {"caption", kLongText, "A text far too long for sixty pixels"},
        {"caption", u"Hi", "Caption tip"},
        {"bare", u"Hi", ""},  // no "TOOLTIP" string: no tip
        {"bare", kLongText, "A text far too long for sixty pixels"},
        {"rows/tipRow", u"Hi", "Row tip"},
        {"rows/tipRow", kLongText, "A text far too long for sixty pixels"},
    };
    for (const Row& row : rows) {
        const RCPtr<LControl> control = Find(row.path);
        ASSERT_TRUE(control) << row.path;
        control->SetText(row.text);
        EXPECT_EQ(Narrow(control->GetToolTipText()), row.tip)
            << row.path << " " << Narrow(Orv::WideString(row.text));
    }
}

// Through the window: hovering a clipped label opens the skin's tip with the whole text; a label
// whose text fits and that has no "TOOLTIP" string opens none.
TEST_F(Label, HoverOpensTheTipWithTheWholeClippedText)
{
    const RCPtr<LLabel> caption = Find<LLabel>("caption");
    const RCPtr<LLabel> bare = Find<LLabel>("bare");
    caption->SetText(kLongText);
    bare->SetText(u"Hi");
    Move(CentreOf(RCPtr<LControl>(bare)));
    EXPECT_FALSE(bare->FindChild(u"toolTip"));
    Move(CentreOf(RCPtr<LControl>(caption)));
    const RCPtr<Orv::LToolTip> tip =
        Orv::DynamicRCPtrCast<Orv::LToolTip>(caption->FindChild(u"toolTip"));
    ASSERT_TRUE(tip);
    EXPECT_EQ(Narrow(tip->GetText()), "A text far too long for sixty pixels");
    Move(PointL{390, 290});
    PumpFor(100);
}

// "caption" and "item1" say NOT_FOCUSABLE false and every label and row has a TabStop: still a
// click leaves them without the focus and Tab passes them by, before and after the skin is
// applied again.
TEST_F(Label, ClickAndTabNeverFocusLabelsOrRows)
{
    const char* const neverFocused[] = {"caption",    "bare",       "rows/item1",
                                        "rows/item2", "rows/item3", "rows/tipRow"};
    for (const bool reapplied : {false, true}) {
        if (reapplied) {
            for (const char* path : neverFocused) {
                const RCPtr<LControl> control = Find(path);
                ASSERT_EQ(control->ApplyDescriptor(control->GetDescriptor()), S_OK) << path;
            }
        }
        for (const char* path : neverFocused) {
            const RCPtr<LControl> control = Find(path);
            ASSERT_TRUE(control) << path;
            EXPECT_TRUE(control->IsNotFocusable()) << path;
            Click(CentreOf(Find("before")));
            ASSERT_EQ(FocusName(), "before");
            Click(CentreOf(control));
            EXPECT_FALSE(control->HasFocus()) << path << " reapplied " << reapplied;
            EXPECT_NE(window->GetFocusControl(), control) << path << " reapplied " << reapplied;
        }
        Click(CentreOf(Find("before")));
        // The rows' parent takes the focus itself: none of its children can.
        EXPECT_EQ(TabWalk(3), (Names{"after", "rows", "before"})) << "reapplied " << reapplied;
    }
}

}  // namespace
