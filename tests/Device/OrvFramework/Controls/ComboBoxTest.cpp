// The combo box on its fixture skin (combobox-skin.xml): its parts and the initial row, the
// list's placement below or above within the window's margins and its height, the open/close
// gesture by press and keys, the selected row and its text, rows inserted and replaced, the look
// table, the relays of the text box, the press handed over to the list, and an owner that closes
// the combo box from its selection notification.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "ComboBoxRig.h"
#include "ControlBase/LayoutDescriptor.h"
#include "Notification/Notification.h"
#include "System/KeyCode.h"
#include "win32/Input.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LComboBox;
using Orv::LListBox;

class ComboBox : public ControlLibraryRig
{
protected:
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        LoadComboBoxSkin(*factory);
    }

    void TearDown() override
    {
        combo = nullptr;
        list = nullptr;
        ControlLibraryRig::TearDown();
    }

    // Opens "combos" in a window of that height and takes the combo box of that name.
    void OpenCombo(const char* name, int32_t windowHeight = 300)
    {
        CloseWindow();
        Open(u"combos", PointL{400, windowHeight});
        combo = Find<LComboBox>(name);
        ASSERT_TRUE(combo) << name;
        list = combo->GetListBox();
    }

    void AddRows(const Names& texts)
    {
        for (const std::string& text : texts) {
            ASSERT_GE(combo->AddItem(Orv::WideString(text.c_str())), 0);
        }
    }

    Names Sent() const { return recorder->log.empty() ? Names() : StripTimes(recorder->log); }

    static Names StripTimes(const Names& log)
    {
        Names names;
        for (const std::string& line : log) {
            names.push_back(line.substr(line.find(' ') + 1));
        }
        return names;
    }

    void ListenSelection() { recorder->Listen(RCPtr<LControl>(combo), {u"NID_SELECTION_CHANGE"}); }

    // The window point at the centre of a list row showing that entry.
    PointL RowPoint(int32_t entry) const
    {
        const int32_t row = list->GetRowOfItem(entry);
        return CentreOf(RCPtr<LControl>(list->GetRowControl(row)));
    }

    RCPtr<LComboBox> combo;
    RCPtr<LListBox> list;
};

// --- Parts and creation

TEST_F(ComboBox, PartsAfterCreation)
{
    OpenCombo("combo");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->IsDropDownMode());
    EXPECT_FALSE(list->IsVisible(false));
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    // Unsized in the skin: at least as wide as the combo box, at least one row high.
    EXPECT_EQ(list->GetLayout()->xMinSize.abs, 120);
    EXPECT_EQ(list->GetLayout()->yMinSize.abs, 20);
    EXPECT_EQ(list->GetLayout()->yMaxSize.abs, 0);
    EXPECT_EQ(combo->FindTextBox(), RCPtr<Orv::LTextBox>());
    EXPECT_TRUE(Find<LComboBox>("textCombo")->FindTextBox());
}

// A "listBox" of another class is no list: every operation that needs one refuses.
TEST_F(ComboBox, WithoutListEveryOperationRefuses)
{
    OpenCombo("noList");
    EXPECT_FALSE(combo->GetListBox());
    EXPECT_FALSE(combo->FindListBox());
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(combo->ShowDropDown(true), E_FAIL);
    EXPECT_EQ(combo->SetItemCount(3), E_FAIL);
    EXPECT_EQ(combo->AddItem(u"a"), E_FAIL);
    EXPECT_EQ(combo->InsertItem(0, Tag("a")), E_FAIL);
    EXPECT_EQ(combo->InsertItem(0, RCPtr<Orv::LTaggableObject>()), E_INVALIDARG);
    EXPECT_EQ(combo->SetItem(0, Tag("a")), E_INVALIDARG);
    EXPECT_EQ(combo->SetSelectedIndex(0), -1);
    EXPECT_FALSE(combo->GetItem(0));
    EXPECT_EQ(combo->SetText(u"x"), S_OK);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    // A press opens nothing and breaks nothing.
    Click(CentreOf(RCPtr<LControl>(combo)));
    EXPECT_FALSE(combo->IsDropDownOpen());
}

// The initial row from "INITIAL_SELECTED_INDEX", rows "r0".."r3" from the string table; a number
// past 32 bits saturates rather than wrapping onto a row.
TEST_F(ComboBox, InitialSelectedIndex)
{
    struct Row
    {
        const char* combo;
        int32_t stored;
        int32_t selected;
        const char* text;
    };
    const Row rows[] = {
        {"init_absent", 0, 0, "r0"},     {"init_neg", -1, -1, ""},        {"init_two", 2, 2, "r2"},
        {"init_wrap0", INT_MAX, -1, ""}, {"init_wrap1", INT_MIN, -1, ""},
    };
    OpenCombo("combo");
    for (const Row& row : rows) {
        const RCPtr<LComboBox> at = Find<LComboBox>(row.combo);
        ASSERT_TRUE(at) << row.combo;
        EXPECT_EQ(ComboRows(at), (Names{"r0", "r1", "r2", "r3"})) << row.combo;
        EXPECT_EQ(at->GetInitialSelectedIndex(), row.stored) << row.combo;
        EXPECT_EQ(at->GetSelectedIndex(), row.selected) << row.combo;
        EXPECT_EQ(Narrow(at->GetText()), row.text) << row.combo;
        const std::vector<uint32_t> expected =
            row.selected < 0 ? std::vector<uint32_t>{}
                             : std::vector<uint32_t>{static_cast<uint32_t>(row.selected)};
        const Orv::Array<uint32_t>& selected = at->GetListBox()->GetSelectedItems();
        EXPECT_EQ(
            std::vector<uint32_t>(selected.GetData(), selected.GetData() + selected.GetCount()),
            expected)
            << row.combo;
    }
}

// --- Placement

struct Placement
{
    const char* name;
    const char* combo;
    int32_t windowHeight;
    int32_t rows;
    bool below;
    double height;   // the list's height once open
    double maximum;  // the list's YMaxSizeAbs once open
};

// The combo boxes "combo" at y 10 and "low" at y 150 are 20 high; rows are 20 high. Room below is
// windowHeight - (y + 20) - 5, above y - 5.
TEST_F(ComboBox, ListPlacement)
{
    const Placement cases[] = {
        // contentH + 5 below: below, at full height, no maximum.
        {"exact fit below", "low", 235, 3, true, 60, 0},
        // One pixel less with more room above: above, its bottom at the combo box's top.
        {"one short, room above", "low", 234, 3, false, 60, 0},
        // One pixel less with less room above: below, held to whole rows within the room.
        {"one short, no room above", "combo", 94, 3, true, 40, 40},
        // An empty list opens one row high (its minimum).
        {"empty", "combo", 300, 0, true, 20, 0},
        // A window shorter than the combo box and its margins: no room below is 0, not a huge
        // unsigned number; the list goes above.
        {"window ends above the box", "low", 100, 3, false, 60, 0},
        // No room on either side: the list stays above with no negative height or maximum.
        {"window as high as the box", "combo", 20, 3, false, 20, 20},
        // The skin's maximum 50 (40 in whole rows): below as soon as 50 fits there, though the
        // rows would not.
        {"skin maximum fits below", "capped", 230, 5, true, 40, 40},
        {"skin maximum fits above only", "capped", 220, 5, false, 40, 40},
    };
    for (const Placement& row : cases) {
        OpenCombo(row.combo, row.windowHeight);
        for (int32_t index = 0; index < row.rows; ++index) {
            combo->AddItem(Orv::WideString(("row " + std::to_string(index)).c_str()));
        }
        ASSERT_EQ(combo->ShowDropDown(true), S_OK) << row.name;
        EXPECT_TRUE(combo->IsDropDownOpen()) << row.name;
        const Orv::RectD& box = list->GetRect();
        EXPECT_EQ(box.height, row.height) << row.name;
        EXPECT_EQ(list->GetLayout()->yMaxSize.abs, row.maximum) << row.name;
        if (row.below) {
            EXPECT_EQ(box.y, 20) << row.name;  // the top at the combo box's bottom
        } else {
            EXPECT_EQ(box.y + box.height, 0) << row.name;  // the bottom at its top
        }
        EXPECT_EQ(box.width, 120) << row.name;
        EXPECT_TRUE(list->HasFocus()) << row.name;
    }
}

// A maximum set for a short window goes again when all rows fit.
TEST_F(ComboBox, MaximumGoesWhenRowsFit)
{
    OpenCombo("combo", 94);
    AddRows({"a", "b", "c"});
    combo->ShowDropDown(true);
    ASSERT_EQ(list->GetLayout()->yMaxSize.abs, 40);
    combo->ShowDropDown(false);
    services.client = PointL{400, 300};
    window->OnClientSizeChanged(PointL{400, 300});
    combo->ShowDropDown(true);
    EXPECT_EQ(list->GetLayout()->yMaxSize.abs, 0);
    EXPECT_EQ(list->GetRect().height, 60);
}

// Opening announces itself first, then makes the row showing the text current (the first of
// equal rows; row 0 when none shows it), without a selection notification.
TEST_F(ComboBox, OpeningAnnouncesAndMakesTheTextRowCurrent)
{
    OpenCombo("combo");
    AddRows({"b", "a", "c", "a"});
    recorder->Listen(RCPtr<LControl>(combo), {u"NID_DROPDOWN_OPENING", u"NID_SELECTION_CHANGE"});
    combo->LControl::SetText(u"a");
    combo->ShowDropDown(true);
    EXPECT_EQ(Sent(), (Names{"combo:NID_DROPDOWN_OPENING"}));
    EXPECT_EQ(list->GetCaret(), 1);
    EXPECT_TRUE(list->IsItemSelected(1));
    EXPECT_EQ(list->GetSelectedCount(), 1);
    combo->ShowDropDown(false);
    combo->LControl::SetText(u"none");
    combo->ShowDropDown(true);
    EXPECT_TRUE(list->IsItemSelected(0));
    EXPECT_EQ(list->GetSelectedCount(), 1);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
}

// --- The gesture and the keys

TEST_F(ComboBox, PressOpensPressWhileOpenClosesThenOpens)
{
    OpenCombo("combo");
    AddRows({"a", "b", "c"});
    const PointL at = CentreOf(RCPtr<LControl>(combo));
    Click(at);
    EXPECT_TRUE(combo->IsDropDownOpen());
    EXPECT_TRUE(list->HasFocus());
    Click(at);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_FALSE(list->IsVisible(false));
    Click(at);
    EXPECT_TRUE(combo->IsDropDownOpen());
    // Focus moving elsewhere closes it.
    Click(CentreOf(Find("away")));
    EXPECT_FALSE(combo->IsDropDownOpen());
}

TEST_F(ComboBox, Keys)
{
    struct Row
    {
        const char* name;
        bool openBefore;
        uint32_t key;
        Orv::KeyModifierFlags modifiers;
        bool openAfter;
    };
    const Row rows[] = {
        {"Down opens", false, VK_DOWN, 0, true},
        {"Return opens", false, VK_RETURN, 0, true},
        {"Shift+Down does not", false, VK_DOWN, Orv::KeyModifier::kShift, false},
        {"Ctrl+Return does not", false, VK_RETURN, Orv::KeyModifier::kCtrl, false},
        {"Escape in the list closes", true, VK_ESCAPE, 0, false},
    };
    for (const Row& row : rows) {
        OpenCombo("combo");
        AddRows({"a", "b", "c"});
        combo->SetFocus(true);
        if (row.openBefore) {
            combo->ShowDropDown(true);
            ASSERT_TRUE(list->HasFocus()) << row.name;
        }
        Key(row.key, true, row.modifiers);
        EXPECT_EQ(combo->IsDropDownOpen(), row.openAfter) << row.name;
    }
}

// The hook itself: Escape hides an open list, other keys are not taken.
TEST_F(ComboBox, KeyHookWords)
{
    OpenCombo("combo");
    AddRows({"a"});
    const auto hook = [&](uint32_t word) {
        Orv::KeyCode code;
        code.code = word;
        return combo->OnKeyHook(RCPtr<Orv::LKeyParam>(new Orv::LKeyParam(code, 1)));
    };
    EXPECT_EQ(hook(0x201B0000), 1);  // Escape while closed
    EXPECT_EQ(hook(0x20280000), 0);  // Down opens
    EXPECT_TRUE(combo->IsDropDownOpen());
    EXPECT_EQ(hook(0x20280000), 1);  // Down while open is the list's
    EXPECT_EQ(hook(0x201B0000), 0);
    EXPECT_FALSE(combo->IsDropDownOpen());
}

// --- Selection and text

TEST_F(ComboBox, SetSelectedIndex)
{
    OpenCombo("combo");
    AddRows({"a", "b", "c"});
    ListenSelection();
    EXPECT_EQ(combo->SetSelectedIndex(1), 1);
    EXPECT_EQ(Narrow(combo->GetText()), "b");
    EXPECT_EQ(Sent(), (Names{"combo:NID_SELECTION_CHANGE"}));
    // The same row again: nothing sent, but the text is copied back.
    combo->LControl::SetText(u"zzz");
    EXPECT_EQ(combo->SetSelectedIndex(1), 1);
    EXPECT_EQ(Narrow(combo->GetText()), "b");
    EXPECT_EQ(Sent().size(), 1u);
    // A clear sends nothing and keeps the text.
    EXPECT_EQ(combo->SetSelectedIndex(-1), -1);
    EXPECT_EQ(Narrow(combo->GetText()), "b");
    EXPECT_EQ(list->GetSelectedCount(), 0);
    EXPECT_EQ(Sent().size(), 1u);
    // A row the list does not have: nothing selected, nothing sent.
    EXPECT_EQ(combo->SetSelectedIndex(7), -1);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(ComboBox, SetItemCountBelowTheSelectionClearsIt)
{
    OpenCombo("combo");
    AddRows({"a", "b", "c", "d"});
    ASSERT_EQ(combo->SetSelectedIndex(3), 3);
    ListenSelection();
    EXPECT_GE(combo->SetItemCount(2), 0);
    EXPECT_EQ(combo->GetItemCount(), 2);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_TRUE(Sent().empty());
    // Open, a count change places the list again.
    combo->ShowDropDown(true);
    ASSERT_EQ(list->GetRect().height, 40);
    combo->SetItemCount(4);
    EXPECT_TRUE(combo->IsDropDownOpen());
    EXPECT_EQ(list->GetRect().height, 80);
}

TEST_F(ComboBox, SetTextSelectsTheLastRowEqualIgnoringCase)
{
    OpenCombo("combo");
    AddRows({"ABC", "x", "Abc"});
    ListenSelection();
    EXPECT_EQ(combo->SetText(u"abc"), S_OK);
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(Narrow(combo->GetText()), "Abc");
    EXPECT_EQ(Sent(), (Names{"combo:NID_SELECTION_CHANGE"}));
    EXPECT_EQ(combo->SetText(u"Abc"), 1);
    EXPECT_EQ(combo->SetText(u"none"), S_OK);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_EQ(Narrow(combo->GetText()), "none");
}

TEST_F(ComboBox, InsertAndReplaceRows)
{
    OpenCombo("combo");
    AddRows({"a", "b", "c"});
    ASSERT_EQ(combo->SetSelectedIndex(1), 1);
    // Inserted before the selection: it stays on its row.
    EXPECT_EQ(combo->InsertItem(0, Tag("z")), 0);
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(ComboRows(combo), (Names{"z", "a", "b", "c"}));
    EXPECT_EQ(combo->InsertItem(9, Tag("far")), E_INVALIDARG);
    EXPECT_EQ(combo->InsertItem(1, RCPtr<Orv::LTaggableObject>()), E_INVALIDARG);
    // The selected row's new text shows.
    EXPECT_GE(combo->SetItemText(2, u"B"), 0);
    EXPECT_EQ(Narrow(combo->GetText()), "B");
    EXPECT_EQ(combo->SetItem(4, Tag("x")), E_INVALIDARG);
    EXPECT_EQ(combo->SetItem(0, RCPtr<Orv::LTaggableObject>()), E_INVALIDARG);
    // With nothing selected, a row bearing the combo box's text is selected as it comes.
    combo->SetSelectedIndex(-1);
    combo->LControl::SetText(u"q");
    ListenSelection();
    EXPECT_EQ(combo->InsertItem(4, Tag("q")), 4);
    EXPECT_EQ(combo->GetSelectedIndex(), 4);
    EXPECT_EQ(Sent(), (Names{"combo:NID_SELECTION_CHANGE"}));
    EXPECT_FALSE(combo->GetItem(5));
}

// --- Choosing in the list

TEST_F(ComboBox, ClickOnARowSelectsItAndCloses)
{
    OpenCombo("combo");
    AddRows({"a", "b", "c"});
    ListenSelection();
    Click(CentreOf(RCPtr<LControl>(combo)));
    ASSERT_TRUE(combo->IsDropDownOpen());
    const PointL row = RowPoint(2);
    Click(row);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(Narrow(combo->GetText()), "c");
    EXPECT_EQ(Sent(), (Names{"combo:NID_SELECTION_CHANGE"}));
}

// The press that opens the list is handed over: a drag into the list and a release over a row
// choose that row without a second press.
TEST_F(ComboBox, PressDragReleaseChoosesARow)
{
    OpenCombo("combo");
    AddRows({"a", "b", "c"});
    ListenSelection();
    const PointL at = CentreOf(RCPtr<LControl>(combo));
    Press(at);
    ASSERT_TRUE(combo->IsDropDownOpen());
    EXPECT_EQ(window->GetCaptureControl().Get(), static_cast<LControl*>(list.Get()));
    EXPECT_EQ(combo->GetLastPressPoint().x, at.x - 10);
    EXPECT_EQ(combo->GetLastPressPoint().y, at.y - 10);
    const PointL row = RowPoint(1);
    Move(PointL{row.x, row.y - 8});
    Move(row);
    Release(row);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(Sent(), (Names{"combo:NID_SELECTION_CHANGE"}));
}

// --- Looks

TEST_F(ComboBox, LookTable)
{
    struct Row
    {
        const char* name;
        std::function<void()> set;
        int32_t look;
    };
    const PointL outside{390, 290};
    const Row rows[] = {
        {"closed", [&]() { Move(outside); }, 0},
        {"focused",
         [&]() {
             Move(outside);
             combo->SetFocus(true);
         },
         1},
        {"hovered",
         [&]() {
             Move(PointL{20, 15});
         },
         2},
        {"hovered and focused",
         [&]() {
             combo->SetFocus(true);
             Move(PointL{20, 15});
         },
         3},
        {"open",
         [&]() {
             Move(outside);
             combo->ShowDropDown(true);
         },
         4},
        {"open and hovered",
         [&]() {
             combo->ShowDropDown(true);
             Move(PointL{20, 15});
         },
         5},
        {"disabled",
         [&]() {
             Move(PointL{20, 15});
             combo->SetEnabled(false);
         },
         6},
    };
    for (const Row& row : rows) {
        OpenCombo("combo");
        AddRows({"a", "b"});
        Find("away")->SetFocus(true);  // the window gives the combo box the focus first
        row.set();
        EXPECT_EQ(combo->FirstVisibleLookIndex(), row.look) << row.name;
    }
}

TEST_F(ComboBox, ToolTipIsTheClippedText)
{
    OpenCombo("combo");
    combo->LControl::SetText(u"short");
    EXPECT_EQ(Narrow(combo->GetToolTipText()), "");
    const Orv::WideString longText(u"a text far too long for the ninety-seven pixels of the box");
    combo->LControl::SetText(longText);
    EXPECT_EQ(combo->GetToolTipText(), longText);
}

// --- The text box

// What the combo box relays, with the validated text each notification carries.
class RelayLog : public Orv::LNotificationClient
{
public:
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        std::string entry = Narrow(Orv::WideString(notification->id));
        if (auto* params =
                dynamic_cast<Orv::LTextValidationParams*>(notification->parameter.Get())) {
            entry += " " + Narrow(params->text);
        }
        log.push_back(entry);
        return 0;
    }
    Names log;
};

TEST_F(ComboBox, TextBoxRelaysAndValidation)
{
    OpenCombo("textCombo");
    AddRows({"One", "Two"});
    const RCPtr<Orv::LTextBox> text = combo->FindTextBox();
    ASSERT_TRUE(text);
    RCPtr<RelayLog> relays(new RelayLog());
    for (const char16_t* id : {u"NID_TEXTBOX_VALIDATING", u"NID_TEXTBOX_VALIDATED",
                               u"NID_TEXTBOX_TEXT_CHANGE", u"NID_SELECTION_CHANGE"}) {
        ASSERT_NE(relays->Register(RCPtr<Orv::LNotificationDistributor>(combo), id, 0), nullptr);
    }
    // The selected row's text goes into the text box too.
    combo->SetSelectedIndex(0);
    EXPECT_EQ(Narrow(text->GetText()), "One");
    relays->log.clear();

    text->SetText(u"two");
    EXPECT_EQ(relays->log, (Names{"NID_TEXTBOX_TEXT_CHANGE"}));
    relays->log.clear();
    text->LControl::SetFocus(true);
    Key(VK_RETURN);
    // Validation picks the row ignoring case and shows its own text; both notifications relayed.
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(Narrow(combo->GetText()), "Two");
    EXPECT_EQ(Narrow(text->GetText()), "Two");
    ASSERT_GE(relays->log.size(), 3u);
    EXPECT_EQ(relays->log.front(), "NID_TEXTBOX_VALIDATING two");
    EXPECT_NE(std::find(relays->log.begin(), relays->log.end(), "NID_SELECTION_CHANGE"),
              relays->log.end());
    EXPECT_EQ(relays->log.back(), "NID_TEXTBOX_VALIDATED two");

    // A validated notification without its parameters changes nothing but is relayed.
    relays->log.clear();
    text->SendNotification(Orv::CreateNotification(u"NID_TEXTBOX_VALIDATED"));
    EXPECT_EQ(relays->log, (Names{"NID_TEXTBOX_VALIDATED"}));
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    relays->UnregisterAll();
}

TEST_F(ComboBox, TextBoxTakingTheFocusClosesTheList)
{
    OpenCombo("textCombo");
    AddRows({"One", "Two"});
    combo->ShowDropDown(true);
    ASSERT_TRUE(combo->IsDropDownOpen());
    combo->FindTextBox()->LControl::SetFocus(true);
    EXPECT_FALSE(combo->IsDropDownOpen());
}

// --- Lifetime

// The owner closes the combo box and lets it go while it announces a new selection: the combo
// box stays alive until its own call returns.
TEST_F(ComboBox, OwnerClosingItInsideTheSelectionNotification)
{
    class Closer : public Orv::LNotificationClient
    {
    public:
        int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                           const RCPtr<Orv::LNotification>&) override
        {
            ++count;
            UnregisterAll();
            target->Close();
            return 0;
        }
        LComboBox* target = nullptr;
        int count = 0;
    };
    struct Row
    {
        const char* how;
        std::function<void(LComboBox&)> act;
    };
    const Row rows[] = {
        {"SetSelectedIndex", [](LComboBox& c) { c.SetSelectedIndex(1); }},
        {"SetText", [](LComboBox& c) { c.SetText(u"b"); }},
        {"InsertItem",
         [](LComboBox& c) {
             c.LControl::SetText(u"n");
             c.InsertItem(0, Orv::MakeStringTag(Orv::WideString(u"n")));
         }},
    };
    for (const Row& row : rows) {
        // A combo box that never held the focus: the window remembers the one that did.
        OpenCombo("textCombo");
        AddRows({"a", "b"});
        LComboBox* raw = combo.Get();
        RCPtr<Closer> owner(new Closer());
        owner->target = raw;
        ASSERT_NE(owner->Register(RCPtr<Orv::LNotificationDistributor>(combo),
                                  u"NID_SELECTION_CHANGE", 0),
                  nullptr);
        combo = nullptr;
        list = nullptr;
        const int before = LControl::GetLiveCount();
        row.act(*raw);
        EXPECT_EQ(owner->count, 1) << row.how;
        EXPECT_LT(LControl::GetLiveCount(), before) << row.how;
    }
}

}  // namespace

namespace {

// A list box that counts its row rewrites.
class RowCountingList : public LListBox
{
public:
    using LListBox::LListBox;

    Orv::ORVRESULT UpdateItemControl(int32_t index, int32_t& row) override
    {
        ++rowUpdates;
        return LListBox::UpdateItemControl(index, row);
    }

    int64_t rowUpdates = 0;
};

// The combo box at many rows, its list counting the rows it rewrites.
class ComboBoxScale : public ControlLibraryRig
{
protected:
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        // The first registration of a class stands: this one comes before the skin's.
        factory->RegisterControlCreateFunction(u"Framework.ListBox",
                                               &Orv::ControlCreateFunction<RowCountingList>);
        LoadComboBoxSkin(*factory);
        BeforeOpen();
        Open(u"combos", PointL{400, 300});
        combo = Find<LComboBox>("combo");
        ASSERT_TRUE(combo);
        list = RCPtr<RowCountingList>(dynamic_cast<RowCountingList*>(combo->GetListBox().Get()));
        ASSERT_TRUE(list);
    }

    // What a fixture loads before the panel is made.
    virtual void BeforeOpen() {}

    void TearDown() override
    {
        combo = nullptr;
        list = nullptr;
        ControlLibraryRig::TearDown();
    }

    // Rows the open list shows, a part row counted.
    uint32_t RowsShownOpen() const
    {
        const double height = list->GetClientRect(-1).height;
        return static_cast<uint32_t>(std::ceil(height / list->GetRowHeight()));
    }

    RCPtr<LComboBox> combo;
    RCPtr<RowCountingList> list;
};

// A closed list filled with many rows keeps no more row controls than it shows open, and its
// insertions rewrite no more rows at the end than at the start.
TEST_F(ComboBoxScale, ClosedListKeepsOnlyTheRowsItCanShow)
{
    std::vector<int64_t> insertionCosts;
    for (int32_t index = 0; index < 600; ++index) {
        list->rowUpdates = 0;
        ASSERT_GE(combo->AddItem(Orv::WideString::Format(u"row %d", index)), 0);
        insertionCosts.push_back(list->rowUpdates);
    }
    const uint32_t closedRows = list->GetRowCount();
    EXPECT_FALSE(combo->IsDropDownOpen());
    ASSERT_EQ(combo->ShowDropDown(true), S_OK);
    ASSERT_TRUE(combo->IsDropDownOpen());
    const uint32_t shown = RowsShownOpen();
    EXPECT_GT(shown, 1u);
    EXPECT_LE(closedRows, shown);
    EXPECT_LE(list->GetRowCount(), shown);
    EXPECT_LE(insertionCosts.back(), insertionCosts[50]);
}

// Opening on a text that half the rows show makes the first of them current, selecting and
// scrolling once rather than once per matching row.
TEST_F(ComboBoxScale, OpeningOnATextManyRowsShowSelectsOnce)
{
    for (int32_t index = 0; index < 400; ++index) {
        const Orv::WideString text =
            index % 2 == 1 ? Orv::WideString(u"same") : Orv::WideString::Format(u"other %d", index);
        ASSERT_GE(combo->AddItem(text), 0);
    }
    combo->SetText(Orv::WideString(u"same"));
    list->rowUpdates = 0;
    ASSERT_EQ(combo->ShowDropDown(true), S_OK);
    EXPECT_EQ(list->GetCaret(), 1);
    EXPECT_EQ(list->GetSelectedCount(), 1);
    EXPECT_TRUE(list->IsItemSelected(1));
    EXPECT_LE(list->rowUpdates, 100);
}

// Rows that come from the combo box's string table, before the window is laid out, are bounded
// as rows added later are: the closed list makes no more row controls than it shows open.
class ComboBoxStringRows : public ComboBoxScale
{
protected:
    void BeforeOpen() override
    {
        strings = std::filesystem::temp_directory_path() /
                  ("orv-combo-rows-" + std::to_string(::getpid()) + ".xml");
        {
            std::ofstream out(strings);
            out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Document>\n"
                   "<Application Name=\"Quorvel\">\n<StringTable ID=\"Test.Panel|combo\">\n";
            for (int32_t index = 0; index < kRows; ++index) {
                out << "<String ID=\"ITEM." << index << "\"><Locale LCID=\"0x0009\">row " << index
                    << "</Locale></String>\n";
            }
            out << "</StringTable>\n</Application>\n</Document>\n";
        }
        ASSERT_EQ(factory->LoadStringTables(Orv::WideString(strings.string().c_str()),
                                            Orv::WideString((strings.string() + "-none").c_str()),
                                            0x0009),
                  0);
    }

    void TearDown() override
    {
        ComboBoxScale::TearDown();
        std::filesystem::remove(strings);
    }

    static constexpr int32_t kRows = 600;
    std::filesystem::path strings;
};

TEST_F(ComboBoxStringRows, ClosedListFilledFromItsStringTableKeepsOnlyTheRowsAWindowCanShow)
{
    ASSERT_EQ(combo->GetItemCount(), kRows);
    // Before its window is laid out the room beside the box is unknown; no window, and so no
    // open list, is taller than the work area.
    Orv::LFrameworkApp* application = Orv::GetFrameworkApp();
    ASSERT_NE(application, nullptr);
    const int64_t workAreaRows = application->GetWorkArea().height / list->GetRowHeight() + 1;
    ASSERT_LT(workAreaRows, kRows);
    const uint32_t closedRows = list->GetRowCount();
    EXPECT_LE(closedRows, workAreaRows);
    // Rows put straight into the list, past the combo box, make no more row controls.
    for (int32_t index = 0; index < 100; ++index) {
        ASSERT_GE(list->InsertItem(list->GetItemCount(),
                                   Orv::MakeStringTag(Orv::WideString::Format(u"more %d", index))),
                  0);
    }
    EXPECT_LE(list->GetRowCount(), closedRows);
    // Nor does opening it, nor a row added through the combo box: the row controls a list made
    // stay for its tallest area, whatever the entries.
    ASSERT_GE(combo->AddItem(Orv::WideString(u"last")), 0);
    ASSERT_EQ(combo->ShowDropDown(true), S_OK);
    EXPECT_GT(RowsShownOpen(), 1u);
    EXPECT_LE(list->GetRowCount(), closedRows);
}

}  // namespace
