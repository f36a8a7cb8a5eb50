// The drop-down gesture on a test-only derived class whose drop-down is a focusable child: a press
// opens, a press while open closes and does not reopen, the press after that opens again; focus
// moving away closes; a close by a program's focus request swallows no later press.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "ControlLibraryRig.h"
#include "Controls/DropDownControl.h"

namespace {

using namespace ControlLibraryTest;

// Opens by showing its "part" child and handing it the focus, as the combo box does with its list.
class TestDropDown : public Orv::LDropDownControl
{
public:
    TestDropDown(const RCPtr<LControl>& parent, const Orv::WideString& name)
        : LDropDownControl(parent, name)
    {
    }

    Orv::ORVRESULT OnCreated() override
    {
        const Orv::ORVRESULT base = LDropDownControl::OnCreated();
        if (const RCPtr<LControl> part = FindChild(u"part")) {
            part->SetVisible(false);
        }
        return base;
    }

    bool IsDropDownOpen() override
    {
        const RCPtr<LControl> part = FindChild(u"part");
        return part && part->IsVisible(false);
    }

    Orv::ORVRESULT ShowDropDown(bool open) override
    {
        calls.push_back(open ? "open" : "close");
        const RCPtr<LControl> part = FindChild(u"part");
        if (!part) {
            return E_FAIL;
        }
        part->SetVisible(open);
        if (open) {
            if (handsOverPress) {
                HandOverPress(*part);
            }
            part->SetFocus(true);
        }
        return S_OK;
    }

    std::vector<std::string> calls;
    bool handsOverPress = false;  // opening hands the press on to the part
};

class DropDownControl : public ControlLibraryRig
{
protected:
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        factory->RegisterControlCreateFunction(u"Test.DropDown",
                                               &Orv::ControlCreateFunction<TestDropDown>);
        const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/dropdown-skin.xml";
        ASSERT_EQ(factory->LoadSkins(Orv::WideString(skin.c_str())), S_OK)
            << Narrow(factory->GetLastErrorText());
        factory->currentSkinIndex = static_cast<int32_t>(factory->GetSkins().GetCount()) - 1;
        Open(u"dropdowns");
        dropper = Find<TestDropDown>("dropper");
        ASSERT_TRUE(dropper);
        part = Find("dropper/part");
        ASSERT_TRUE(part);
        ASSERT_FALSE(dropper->IsDropDownOpen());
    }

    void TearDown() override
    {
        dropper = nullptr;
        part = nullptr;
        ControlLibraryRig::TearDown();
    }

    void ClickDropper() { Click(PointL{20, 20}); }

    RCPtr<TestDropDown> dropper;
    RCPtr<LControl> part;
};

using Calls = std::vector<std::string>;

TEST_F(DropDownControl, PressOpensPressWhileOpenClosesWithoutReopeningThenOpens)
{
    ClickDropper();
    EXPECT_TRUE(dropper->IsDropDownOpen());
    EXPECT_TRUE(part->HasFocus());
    EXPECT_EQ(dropper->calls, (Calls{"open"}));

    // The focus comes back from the part: closed there, and the press edge opens nothing.
    dropper->calls.clear();
    ClickDropper();
    EXPECT_FALSE(dropper->IsDropDownOpen());
    EXPECT_EQ(dropper->calls, (Calls{"close"}));
    EXPECT_TRUE(dropper->IsClosedByFocus());
    EXPECT_FALSE(dropper->IsNextOpenSuppressed());

    dropper->calls.clear();
    ClickDropper();
    EXPECT_TRUE(dropper->IsDropDownOpen());
    EXPECT_EQ(dropper->calls, (Calls{"open"}));
    EXPECT_FALSE(dropper->IsClosedByFocus());
}

TEST_F(DropDownControl, FocusMovingAwayClosesAndThePressBackOpens)
{
    ClickDropper();
    ASSERT_TRUE(dropper->IsDropDownOpen());
    dropper->calls.clear();
    Click(PointL{220, 20});
    EXPECT_TRUE(Find("away")->HasFocus());
    EXPECT_FALSE(dropper->IsDropDownOpen());
    EXPECT_EQ(dropper->calls, (Calls{"close"}));

    // The close came from elsewhere: the press on the control opens at once.
    dropper->calls.clear();
    ClickDropper();
    EXPECT_TRUE(dropper->IsDropDownOpen());
    EXPECT_EQ(dropper->calls, (Calls{"open"}));
}

// A focus request by program that closes the drop-down marks it closed by focus, but only the
// press that made that request swallows its own edge: a later press asks for the focus again,
// finds the drop-down closed and opens it.
TEST_F(DropDownControl, CloseByProgramFocusDoesNotSwallowALaterPress)
{
    ClickDropper();
    ASSERT_TRUE(part->HasFocus());
    dropper->calls.clear();
    EXPECT_GE(dropper->SetFocus(true), 0);
    EXPECT_FALSE(dropper->IsDropDownOpen());
    EXPECT_TRUE(dropper->IsClosedByFocus());
    EXPECT_EQ(dropper->calls, (Calls{"close"}));

    dropper->calls.clear();
    Press(PointL{20, 20});
    EXPECT_TRUE(dropper->IsDropDownOpen());
    EXPECT_FALSE(dropper->IsClosedByFocus());
    EXPECT_FALSE(dropper->IsNextOpenSuppressed());
    Release(PointL{20, 20});
    EXPECT_EQ(dropper->calls, (Calls{"open"}));
}

// The press that opens the drop-down goes on in the part: it takes the capture at the press point
// in its own coordinates, and the release reaches it. An open with nothing pressed hands nothing
// over.
TEST_F(DropDownControl, ThePressThatOpensIsHandedToTheDropDown)
{
    dropper->handsOverPress = true;
    Press(PointL{37, 22});
    ASSERT_TRUE(dropper->IsDropDownOpen());
    EXPECT_EQ(dropper->GetLastPressPoint().x, 27);
    EXPECT_EQ(dropper->GetLastPressPoint().y, 12);
    EXPECT_EQ(window->GetCaptureControl().Get(), part.Get());
    // The part lies 20 pixels below the control's top.
    EXPECT_EQ(part->GetPressPoint().x - part->GetRect().x, 27);
    EXPECT_EQ(part->GetPressPoint().y - part->GetRect().y, -8);
    Release(PointL{37, 40});
    EXPECT_FALSE(window->GetCaptureControl());
    EXPECT_TRUE(dropper->IsDropDownOpen());

    ASSERT_EQ(dropper->ShowDropDown(false), S_OK);
    ASSERT_EQ(dropper->ShowDropDown(true), S_OK);
    EXPECT_TRUE(dropper->IsDropDownOpen());
    EXPECT_FALSE(window->GetCaptureControl());
}

// The close runs in ReleaseFocus when the focus is moved elsewhere by program, with nothing
// pressed.
TEST_F(DropDownControl, FocusMovedElsewhereByProgramCloses)
{
    ClickDropper();
    ASSERT_TRUE(dropper->IsDropDownOpen());
    Find("away")->SetFocus(true);
    EXPECT_FALSE(dropper->IsDropDownOpen());
    EXPECT_FALSE(part->HasFocus());
}

}  // namespace
