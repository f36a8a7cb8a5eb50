// The checked list on the fixture skin's "checkedLists" (a checked list "checked", a list with
// icons "icons" whose fourth look holds a red and a blue image, rows without check box in
// "noBoxes", predefined rows in "predefined") and "iconLooks" (lists that differ only in class and
// looks): the checked count, check boxes in value and click mode, icons repeated over the
// entries, rows past the last entry, the checked records moving with removals and sorting, and
// re-skins.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocatedBytes.h"
#include "CheckedListFixture.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/Look.h"
#include "ControlBase/LookDescriptor.h"
#include "Controls/Button.h"
#include "Controls/IndexedDataParam.h"
#include "Notification/Notification.h"
#include "Renderer/Text/MeasurementRendererSource.h"
#include "Utilities/Graphics/Color.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LBitmap;
using Orv::LCheckedListBox;
using Orv::LCheckedListBoxItem;

// Keeps what "NID_ITEM_CHECK_CHANGE" and "NID_ITEM_CHECKBOX_CLICKED" carried, in order, as
// "<id> <index> <value>% data <null|set>", with the list's checked count and whether the entry
// was selected at that moment.
class CheckAnnouncements : public Orv::LNotificationClient
{
public:
    explicit CheckAnnouncements(const RCPtr<LCheckedListBox>& list) : list(list.Get()) {}

    // Registered once counted: a registration holds the client.
    void Start(const RCPtr<LCheckedListBox>& source)
    {
        for (const char16_t* id : {u"NID_ITEM_CHECK_CHANGE", u"NID_ITEM_CHECKBOX_CLICKED"}) {
            EXPECT_NE(Register(RCPtr<Orv::LNotificationDistributor>(source), id, 0), nullptr);
        }
    }

    int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        auto* param = dynamic_cast<Orv::LIndexedDataWithValueParam*>(notification->parameter.Get());
        std::string line = Narrow(Orv::WideString(notification->id));
        if (param == nullptr) {
            line += " without parameter";
        } else {
            line += " " + std::to_string(param->index) + " " +
                    std::to_string(static_cast<int>(param->value * 100)) + "% data " +
                    (param->data ? "set" : "null") + " count " +
                    std::to_string(list->GetCheckedCount()) + " selected " +
                    std::to_string(list->IsItemSelected(param->index));
        }
        log.push_back(line);
        return 0;
    }

    Names log;

private:
    LCheckedListBox* list;  // the test holds it longer than this client
};

class CheckedListBox : public WithCheckedListFixture<ControlLibraryRig>
{
protected:
    void SetUp() override
    {
        WithCheckedListFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Open(u"checkedLists");
        checked = Find<LCheckedListBox>("checked");
        icons = Find<LCheckedListBox>("icons");
        noBoxes = Find<LCheckedListBox>("noBoxes");
        ASSERT_TRUE(checked && icons && noBoxes);
    }

    void TearDown() override
    {
        if (announcements) {
            announcements->UnregisterAll();
            announcements = nullptr;
        }
        checked = icons = noBoxes = nullptr;
        WithCheckedListFixture::TearDown();
    }

    void Listen(const RCPtr<LCheckedListBox>& list)
    {
        announcements = RCPtr<CheckAnnouncements>(new CheckAnnouncements(list));
        announcements->Start(list);
    }

    static RCPtr<Orv::LButton> BoxOfRow(const RCPtr<LCheckedListBox>& list, int32_t row)
    {
        const RCPtr<LCheckedListBoxItem> control = list->GetRowControl(row);
        return control ? Orv::DynamicRCPtrCast<Orv::LButton>(control->GetCheckBox())
                       : RCPtr<Orv::LButton>();
    }

    // The check boxes' values of the rows, top to bottom, as 0 and 1.
    static std::vector<int> BoxValues(const RCPtr<LCheckedListBox>& list)
    {
        std::vector<int> values;
        for (uint32_t row = 0; row < list->GetRowCount(); ++row) {
            values.push_back(BoxOfRow(list, static_cast<int32_t>(row))->GetValuePosition() >= 0.5);
        }
        return values;
    }

    // The bitmap shown over look 0 of the row's check box; null when none.
    static const LBitmap* RowIcon(const RCPtr<LCheckedListBox>& list, int32_t row)
    {
        const Orv::ConstRCPtr<Orv::LVisualPart>& overlay =
            BoxOfRow(list, row)->GetLooks().GetData()[0]->GetOverlay();
        return overlay ? overlay->GetBitmap().Get() : nullptr;
    }

    void ClickBoxOfRow(const RCPtr<LCheckedListBox>& list, int32_t row)
    {
        Click(CentreOf(RCPtr<LControl>(BoxOfRow(list, row))));
    }

    RCPtr<LCheckedListBox> checked;
    RCPtr<LCheckedListBox> icons;
    RCPtr<LCheckedListBox> noBoxes;
    RCPtr<CheckAnnouncements> announcements;
};

// The fixture's lists: five rows of 20 pixels, made by the list box's Initialize for the size.
TEST_F(CheckedListBox, RowsComeWithTheirCheckBoxes)
{
    for (const RCPtr<LCheckedListBox>& list : {checked, icons}) {
        ASSERT_EQ(list->GetRowCount(), 5u) << Narrow(list->GetName());
        for (int32_t row = 0; row < 5; ++row) {
            ASSERT_TRUE(BoxOfRow(list, row)) << row;
            EXPECT_TRUE(BoxOfRow(list, row)->IsAutoValueSet()) << "value mode from the start";
        }
    }
    EXPECT_EQ(noBoxes->GetRowCount(), 5u);
    EXPECT_FALSE(noBoxes->GetRowControl(0)->GetCheckBox());
}

// Two icons over five entries: 0, 1, 0, 1, 0, in GetItemIcon and on the rows' check boxes; the
// list's icons win over an entry's own, and indices outside the entries have none.
TEST_F(CheckedListBox, IconsRepeatOverTheEntries)
{
    const auto& images = icons->GetIcons();
    ASSERT_EQ(images.GetCount(), 2u);
    const LBitmap* red = images.GetData()[0].Get();
    const LBitmap* blue = images.GetData()[1].Get();
    ASSERT_TRUE(red && blue && red != blue);
    EXPECT_EQ(red->GetWidth(), 8);
    EXPECT_EQ(blue->GetHeight(), 8);

    FillEntries(*icons, {"a", "b", "c", "d", "e"});
    const RCPtr<LBitmap> own = LBitmap::CreateFilledBitmap(8, 8, Orv::ColorT(0, 1, 0, 1));
    icons->GetCheckedEntry(2).icon = Orv::ConstRCPtr<LBitmap>(own);
    icons->RefreshRows(0);
    const LBitmap* expected[] = {red, blue, red, blue, red};
    for (int32_t entry = 0; entry < 5; ++entry) {
        EXPECT_EQ(icons->GetItemIcon(entry).Get(), expected[entry]) << entry;
        EXPECT_EQ(RowIcon(icons, entry), expected[entry]) << "row " << entry;
    }
    EXPECT_FALSE(icons->GetItemIcon(5));
    EXPECT_FALSE(icons->GetItemIcon(-1));

    // Without icons of the list, an entry shows its own.
    FillEntries(*checked, {"a", "b"});
    checked->GetCheckedEntry(1).icon = Orv::ConstRCPtr<LBitmap>(own);
    checked->RefreshRows(0);
    EXPECT_FALSE(checked->GetItemIcon(0));
    EXPECT_EQ(checked->GetItemIcon(1).Get(), own.Get());
    EXPECT_EQ(RowIcon(checked, 0), nullptr);
    EXPECT_EQ(RowIcon(checked, 1), own.Get());
}

// SetItemChecked changes the count only when the flag changes, and never for an index outside
// the entries; the rows' check boxes follow, without announcing anything.
TEST_F(CheckedListBox, SetItemCheckedCountsFlagChangesOnly)
{
    FillEntries(*checked, {"a", "b", "c", "d"});
    Listen(checked);
    struct Step
    {
        int32_t index;
        bool check;
        int32_t count;
        std::vector<int> boxes;  // the five rows; the fifth has no entry
    };
    const Step steps[] = {
        {1, true, 1, {0, 1, 0, 0, 0}},  {1, true, 1, {0, 1, 0, 0, 0}},
        {3, true, 2, {0, 1, 0, 1, 0}},  {1, false, 1, {0, 0, 0, 1, 0}},
        {1, false, 1, {0, 0, 0, 1, 0}}, {4, true, 1, {0, 0, 0, 1, 0}},
        {-1, true, 1, {0, 0, 0, 1, 0}}, {0, false, 1, {0, 0, 0, 1, 0}},
    };
    for (const Step& step : steps) {
        checked->SetItemChecked(step.index, step.check);
        EXPECT_EQ(checked->GetCheckedCount(), step.count)
            << "SetItemChecked(" << step.index << ", " << step.check << ")";
        EXPECT_EQ(BoxValues(checked), step.boxes) << step.index;
    }
    EXPECT_TRUE(checked->IsItemChecked(3));
    EXPECT_FALSE(checked->IsItemChecked(4));
    EXPECT_FALSE(checked->IsItemChecked(-1));
    EXPECT_TRUE(announcements->log.empty());
}

// Value mode: refreshing rows writes the entries' flags into the check boxes without any
// "NID_ITEM_CHECK_CHANGE" (scrolling re-binds the rows), and the check boxes are still heard
// afterwards.
TEST_F(CheckedListBox, ValueModeRefreshIsSilent)
{
    FillEntries(*checked, {"a", "b", "c", "d", "e", "f", "g", "h"});
    checked->SetItemChecked(2, true);
    checked->SetItemChecked(6, true);
    Listen(checked);
    EXPECT_EQ(BoxValues(checked), (std::vector<int>{0, 0, 1, 0, 0}));
    checked->RefreshRows(0);
    ASSERT_EQ(checked->ScrollToItem(7), S_OK);
    ASSERT_EQ(checked->GetTopItem(), 3);
    EXPECT_EQ(BoxValues(checked), (std::vector<int>{0, 0, 0, 1, 0})) << "entries 3 to 7";
    ASSERT_EQ(checked->ScrollToItem(0), S_OK);
    EXPECT_EQ(BoxValues(checked), (std::vector<int>{0, 0, 1, 0, 0}));
    EXPECT_TRUE(announcements->log.empty());
    EXPECT_EQ(checked->GetCheckedCount(), 2);

    // The registration came back after each silenced write: a click is heard.
    ClickBoxOfRow(checked, 2);
    EXPECT_EQ(announcements->log,
              (Names{"NID_ITEM_CHECK_CHANGE 2 0% data null count 1 selected 1"}));
}

// A click on a row's check box in value mode: the box toggles, the entry's flag and the count
// follow, the entry is selected alone, and the owner hears the entry and the box's value. This
// holds for the rows the list box made during its own Initialize, before the checked list's
// handler existed.
TEST_F(CheckedListBox, ValueModeClickChecksSelectsAndAnnounces)
{
    FillEntries(*checked, {"a", "b", "c"});
    checked->SelectRange(0, 0, true);
    Listen(checked);
    ClickBoxOfRow(checked, 1);
    ClickBoxOfRow(checked, 2);
    ClickBoxOfRow(checked, 1);
    EXPECT_EQ(announcements->log, (Names{
                                      "NID_ITEM_CHECK_CHANGE 1 100% data null count 1 selected 1",
                                      "NID_ITEM_CHECK_CHANGE 2 100% data null count 2 selected 1",
                                      "NID_ITEM_CHECK_CHANGE 1 0% data null count 1 selected 1",
                                  }));
    EXPECT_FALSE(checked->IsItemChecked(1));
    EXPECT_TRUE(checked->IsItemChecked(2));
    EXPECT_EQ(checked->GetSelectedCount(), 1);
    EXPECT_TRUE(checked->IsItemSelected(1));
    // A check box of a row past the last entry is hidden: a click there reaches nothing.
    ClickBoxOfRow(checked, 4);
    EXPECT_EQ(announcements->log.size(), 3u);
}

// The count follows the entry's flag, not every value change of its check box: values on the
// same side of one half leave it, and it never goes below 0.
TEST_F(CheckedListBox, CheckBoxValueChangeWithoutFlagChangeKeepsTheCount)
{
    FillEntries(*checked, {"a", "b"});
    Listen(checked);
    struct Step
    {
        int32_t row;
        double value;
        bool flag;
        int32_t count;
    };
    const Step steps[] = {
        {0, 0.3, false, 0},  // 0 -> 0.3: announced, still unchecked
        {0, 0.2, false, 0},  //
        {0, 0.9, true, 1},   // checked
        {0, 0.6, true, 1},   // still checked
        {1, 0.7, true, 2},   //
        {1, 0.8, true, 2},   // the row's rewrite set 1.0: still checked
        {0, 0.0, false, 1},  //
        {0, 0.4, false, 1},  //
    };
    for (const Step& step : steps) {
        BoxOfRow(checked, step.row)->SetValue(step.value);
        EXPECT_EQ(checked->IsItemChecked(step.row), step.flag) << step.row << " " << step.value;
        EXPECT_EQ(checked->GetCheckedCount(), step.count) << step.row << " " << step.value;
    }
    EXPECT_EQ(announcements->log.size(), std::size(steps)) << "every value change is announced";
}

// Click mode: the check boxes no longer toggle themselves; a click announces
// "NID_ITEM_CHECKBOX_CLICKED" with the box's unchanged value and keeps flag and count. Back in
// value mode the clicks toggle and announce check changes only.
TEST_F(CheckedListBox, ClickModeAnnouncesClicksAndKeepsTheCount)
{
    FillEntries(*checked, {"a", "b", "c"});
    checked->SetItemChecked(0, true);
    Listen(checked);
    checked->SetCheckBoxSendsValue(false);
    EXPECT_FALSE(checked->GetCheckBoxSendsValue());
    for (int32_t row = 0; row < 5; ++row) {
        EXPECT_FALSE(BoxOfRow(checked, row)->IsAutoValueSet()) << row;
    }
    ClickBoxOfRow(checked, 1);
    ClickBoxOfRow(checked, 0);
    EXPECT_EQ(announcements->log,
              (Names{
                  "NID_ITEM_CHECKBOX_CLICKED 1 0% data null count 1 selected 1",
                  "NID_ITEM_CHECKBOX_CLICKED 0 100% data null count 1 selected 1",
              }));
    EXPECT_EQ(BoxValues(checked), (std::vector<int>{1, 0, 0, 0, 0}));
    EXPECT_EQ(checked->GetCheckedCount(), 1);
    // The owner decides in click mode; writing the flag rewrites the row silently.
    checked->SetItemChecked(1, true);
    EXPECT_EQ(checked->GetCheckedCount(), 2);
    EXPECT_EQ(announcements->log.size(), 2u);

    checked->SetCheckBoxSendsValue(true);
    announcements->log.clear();
    ClickBoxOfRow(checked, 2);
    EXPECT_EQ(announcements->log,
              (Names{"NID_ITEM_CHECK_CHANGE 2 100% data null count 3 selected 1"}));
    EXPECT_TRUE(BoxOfRow(checked, 2)->IsAutoValueSet());
}

// Rows past the last entry show no check box and no icon; an entry arriving gives its row both,
// and its removal takes them again.
TEST_F(CheckedListBox, RowsPastTheEndHaveNoCheckBoxOrIcon)
{
    FillEntries(*icons, {"a", "b"});
    icons->SetItemChecked(1, true);
    struct Expected
    {
        bool box;
        bool icon;
        int value;
    };
    auto rowsAre = [&](const std::vector<Expected>& expected, const char* when) {
        for (int32_t row = 0; row < 5; ++row) {
            const RCPtr<Orv::LButton> box = BoxOfRow(icons, row);
            EXPECT_EQ(box->IsVisible(false), expected[row].box) << when << " row " << row;
            EXPECT_EQ(RowIcon(icons, row) != nullptr, expected[row].icon) << when << " row " << row;
            EXPECT_EQ(box->GetValuePosition() >= 0.5, expected[row].value == 1)
                << when << " row " << row;
            EXPECT_EQ(icons->GetRowControl(row)->IsEnabled(false), expected[row].box)
                << when << " row " << row;
        }
    };
    rowsAre(
        {{true, true, 0}, {true, true, 1}, {false, false, 0}, {false, false, 0}, {false, false, 0}},
        "two entries");
    icons->InsertItem(2, Orv::MakeStringTag(u"c"));
    rowsAre(
        {{true, true, 0}, {true, true, 1}, {true, true, 0}, {false, false, 0}, {false, false, 0}},
        "three entries");
    icons->RemoveItem(1);
    rowsAre(
        {{true, true, 0}, {true, true, 0}, {false, false, 0}, {false, false, 0}, {false, false, 0}},
        "the checked one removed");
}

// Every removal takes a checked entry's count with it; a shorter count, all entries removed
// and sorting keep count and flags with their entries.
TEST_F(CheckedListBox, CountAndFlagsFollowRemovalAndSorting)
{
    FillEntries(*checked, {"b", "A", "c", "d"});
    checked->SetItemChecked(0, true);  // b
    checked->SetItemChecked(3, true);  // d
    ASSERT_EQ(checked->GetCheckedCount(), 2);

    ASSERT_TRUE(checked->Sort());
    const char* order[] = {"A", "b", "c", "d"};
    const bool flags[] = {false, true, false, true};
    for (int32_t entry = 0; entry < 4; ++entry) {
        EXPECT_EQ(Narrow(checked->GetItemText(entry)), order[entry]);
        EXPECT_EQ(checked->IsItemChecked(entry), flags[entry]) << order[entry];
    }
    EXPECT_EQ(BoxValues(checked), (std::vector<int>{0, 1, 0, 1, 0}));

    struct Removal
    {
        const char* what;
        void (*act)(LCheckedListBox&);
        int32_t count;
        int32_t entries;
    };
    const Removal removals[] = {
        {"RemoveItem of a checked entry", [](LCheckedListBox& l) { l.RemoveItem(1); }, 1, 3},
        {"RemoveItem of an unchecked entry", [](LCheckedListBox& l) { l.RemoveItem(0); }, 1, 2},
        {"SetItemCount longer", [](LCheckedListBox& l) { l.SetItemCount(6); }, 1, 6},
        {"SetItemCount shorter past the checked one", [](LCheckedListBox& l) { l.SetItemCount(1); },
         0, 1},
    };
    for (const Removal& removal : removals) {
        removal.act(*checked);
        EXPECT_EQ(checked->GetItemCount(), removal.entries) << removal.what;
        EXPECT_EQ(checked->GetCheckedCount(), removal.count) << removal.what;
    }
    checked->SetItemChecked(0, true);
    ASSERT_EQ(checked->GetCheckedCount(), 1);
    EXPECT_EQ(checked->RemoveAllItems(), S_OK);
    EXPECT_EQ(checked->GetCheckedCount(), 0) << "RemoveAllItems";
}

// Rows without check box: the entries keep their flags and count; nothing else happens.
TEST_F(CheckedListBox, RowsWithoutCheckBoxKeepTheEntriesFlags)
{
    FillEntries(*noBoxes, {"a", "b", "c"});
    noBoxes->SetItemChecked(1, true);
    noBoxes->SetCheckBoxSendsValue(false);
    noBoxes->SetCheckBoxesLookFromRow(true);
    noBoxes->RefreshRows(0);
    EXPECT_EQ(noBoxes->GetCheckedCount(), 1);
    EXPECT_TRUE(noBoxes->IsItemChecked(1));
    EXPECT_EQ(Narrow(noBoxes->GetRowControl(1)->GetText()), "b");
}

// The rows' check boxes leave their looks to the rows exactly while the list says so, for the
// rows made before the setting and after it.
TEST_F(CheckedListBox, CheckBoxesLookFromRowReachesEveryRow)
{
    for (int32_t row = 0; row < 5; ++row) {
        EXPECT_TRUE(BoxOfRow(icons, row)->externalLook) << "a list with icons, row " << row;
        EXPECT_FALSE(BoxOfRow(checked, row)->externalLook) << "a plain checked list, row " << row;
    }
    checked->SetCheckBoxesLookFromRow(true);
    icons->SetCheckBoxesLookFromRow(false);
    for (int32_t row = 0; row < 5; ++row) {
        EXPECT_TRUE(BoxOfRow(checked, row)->externalLook) << row;
        EXPECT_FALSE(BoxOfRow(icons, row)->externalLook) << row;
    }
    // A taller list makes more rows; they take the setting.
    Orv::AxisPositionSpec position;
    Orv::AxisSizeSpec size;
    checked->GetLayout()->GetAxisPlacement(1, position, size);
    size.abs = 140;
    checked->SetAxisLayout(1, position, size);
    ASSERT_GT(checked->GetRowCount(), 5u);
    EXPECT_TRUE(BoxOfRow(checked, static_cast<int32_t>(checked->GetRowCount()) - 1)->externalLook);
}

// Which lists take icons from their fourth look: only lists of exactly the checked list's class
// whose fourth look exists, whichever of its two names the skin uses.
TEST_F(CheckedListBox, IconsComeOnlyFromAFourthLookOfTheClassItself)
{
    CloseWindow();
    Open(u"iconLooks");
    struct Row
    {
        const char* list;
        uint32_t icons;
        bool lookFromRow;
    };
    const Row table[] = {
        {"threeLooks", 0, false},  // "Framework.ListBoxWithIcons", images in look 2
        {"gapLooks", 0, false},    // five looks, slot 3 empty
        {"checkedFour", 2, true},  // "Framework.CheckedListBox" with four looks
        {"fourLooks", 2, true},    // "Framework.ListBoxWithIcons" with four looks
        {"derived", 0, false},     // a derived class (popup menu, tree view) with four looks
    };
    for (const Row& row : table) {
        const RCPtr<LCheckedListBox> list = Find<LCheckedListBox>(row.list);
        ASSERT_TRUE(list) << row.list;
        EXPECT_EQ(list->GetIcons().GetCount(), row.icons) << row.list;
        EXPECT_EQ(list->GetCheckBoxesLookFromRow(), row.lookFromRow) << row.list;
        FillEntries(*list, {"a"});
        EXPECT_EQ(list->GetItemIcon(0) != nullptr, row.icons > 0) << row.list;
    }
}

// A skin sets how many images the icon look has: each joins the list's icons without the icons
// moving to a block one element larger every time.
TEST_F(CheckedListBox, ManyIconsJoinInLinearWork)
{
    ASSERT_TRUE(AllocatedBytes::Available()) << AllocatedBytes::kNeeds;
    const RCPtr<Orv::LLookDescriptor> two = icons->GetLooks().GetData()[3]->GetDescriptor();
    ASSERT_TRUE(two && two->clientPart && two->nonClientParts.GetCount() == 1);
    const LBitmap* blue = icons->GetIcons().GetData()[1].Get();
    AllocatedBytes::ExpectLinearGrowth([&two, blue](uint32_t count) {
        // The client part's image, then count - 1 images of the non-client part.
        const RCPtr<Orv::LLookDescriptor> many(new Orv::LLookDescriptor(u"manyIcons"));
        many->clientPart = two->clientPart;
        for (uint32_t index = 1; index < count; ++index) {
            many->nonClientParts.AddItem(two->nonClientParts.GetAt(0));
        }
        const RCPtr<LCheckedListBox> made(new LCheckedListBox(nullptr, u"manyIcons"));
        for (int look = 0; look < 3; ++look) {
            made->AddLook(RCPtr<Orv::LLook>());
        }
        const RCPtr<Orv::LLook> look = Orv::LLook::Create(many, false);
        look->SetSize({180, 60});  // the parts are made by the first layout
        made->AddLook(look);
        const uint64_t bytes = AllocatedBytes::During([&] { made->Initialize(); });
        EXPECT_EQ(made->GetIcons().GetCount(), count);
        EXPECT_EQ(made->GetIcons().GetData()[count - 1].Get(), blue);
        return bytes;
    });
}

// A re-skin of the lists' panel keeps the entries, their flags, the count and the selection; the
// rows made again for the new skin show the flags and are heard once per click.
TEST_F(CheckedListBox, ReskinKeepsFlagsAndRowsStayHeard)
{
    FillEntries(*checked, {"a", "b", "c", "d"});
    checked->SetItemChecked(1, true);
    checked->SetItemChecked(3, true);
    checked->SelectRange(2, 2, true);
    FillEntries(*icons, {"a", "b"});
    ASSERT_EQ(factory->ApplySkinToControl(root), S_OK);
    ASSERT_EQ(Find<LCheckedListBox>("checked"), checked) << "the same list";

    EXPECT_EQ(checked->GetItemCount(), 4);
    EXPECT_EQ(checked->GetCheckedCount(), 2);
    EXPECT_TRUE(checked->IsItemSelected(2));
    ASSERT_EQ(checked->GetRowCount(), 5u);
    EXPECT_EQ(BoxValues(checked), (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(Narrow(checked->GetRowControl(3)->GetText()), "d");
    EXPECT_EQ(icons->GetIcons().GetCount(), 2u);
    EXPECT_EQ(RowIcon(icons, 1), icons->GetIcons().GetData()[1].Get());
    EXPECT_EQ(RowIcon(icons, 2), nullptr);

    Listen(checked);
    ClickBoxOfRow(checked, 0);
    EXPECT_EQ(announcements->log,
              (Names{"NID_ITEM_CHECK_CHANGE 0 100% data null count 3 selected 1"}));
    checked->RefreshRows(0);
    EXPECT_EQ(announcements->log.size(), 1u) << "refreshes stay silent after the re-skin";
}

// A list of predefined "item<n>" rows: the list box adopts them in its Initialize, before the
// checked list's handler exists; their check boxes are heard all the same, also after a re-skin.
TEST_F(CheckedListBox, PredefinedRowsAreHeard)
{
    const RCPtr<LCheckedListBox> predefined = Find<LCheckedListBox>("predefined");
    ASSERT_TRUE(predefined);
    ASSERT_EQ(predefined->GetItemCount(), 3);
    ASSERT_EQ(predefined->GetRowCount(), 3u);
    EXPECT_EQ(Narrow(predefined->GetItemText(2)), "Three");
    Listen(predefined);
    ClickBoxOfRow(predefined, 2);
    EXPECT_EQ(announcements->log,
              (Names{"NID_ITEM_CHECK_CHANGE 2 100% data null count 1 selected 1"}));
    ASSERT_EQ(factory->ApplySkinToControl(root), S_OK);
    EXPECT_EQ(BoxValues(predefined), (std::vector<int>{0, 0, 1}));
    ClickBoxOfRow(predefined, 0);
    EXPECT_EQ(announcements->log.size(), 2u);
    EXPECT_EQ(predefined->GetCheckedCount(), 2);
}

// Predefined rows are as wide as the widest entry: its text and the check box before it, so that
// no text is cut ("One", "Two", "Three" whole).
TEST_F(CheckedListBox, PredefinedRowsHoldTheCheckBoxAndTheWholeText)
{
    const RCPtr<LCheckedListBox> predefined = Find<LCheckedListBox>("predefined");
    ASSERT_TRUE(predefined);
    ASSERT_EQ(predefined->GetRowCount(), 3u);
    const RCPtr<Orv::LMeasurementRenderer> renderer = Orv::GetMeasurementRenderer();
    ASSERT_TRUE(renderer);
    for (int32_t row = 0; row < 3; ++row) {
        const RCPtr<Orv::LCheckedListBoxItem> control = predefined->GetRowControl(row);
        ASSERT_TRUE(control && control->GetCheckBox() && control->GetFont()) << row;
        const Orv::RectD& box = control->GetCheckBox()->GetRect();
        const double text =
            renderer->MeasureText(predefined->GetItemText(row), control->GetFont()).width;
        EXPECT_GE(control->GetRect().width, box.x + box.width + text)
            << Narrow(predefined->GetItemText(row));
    }
}

}  // namespace
