// The list box's entries, selection, keys, clicks, drop-down mode, text search and sorting, on
// the fixture skin's lists ("list": 200 x 100, rows of 20 from a template, a vertical bar).

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "ControlBase/StringTable.h"
#include "Controls/DropDownControl.h"
#include "ListBoxRig.h"
#include "ObjectBase/Holder.h"
#include "ObjectBase/WideChar.h"
#include "win32/Input.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LListBox;

// Keeps the parameters of the notifications it is registered for.
class ParameterRecorder : public Orv::LNotificationClient
{
public:
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        parameters.push_back(notification->parameter);
        return 0;
    }
    std::vector<RCPtr<Orv::LRefCountedObject>> parameters;
};

class ListBox : public ListBoxRig
{
protected:
    void OpenFilled(int32_t count)
    {
        OpenList("list");
        Fill(count);
        recorder->Listen(RCPtr<LControl>(list),
                         {u"NID_SELECTION_CHANGE", u"NID_ITEM_ACTIVATED",
                          u"NID_ITEM_DOUBLE_CLICKED", u"NID_ITEM_RIGHT_CLICK"});
    }

    // The recorded ids without their times.
    Names Sent() const
    {
        Names ids;
        for (const std::string& line : recorder->log) {
            ids.push_back(line.substr(line.find(' ') + 1));
        }
        return ids;
    }

    std::vector<uint32_t> Selected() const
    {
        const Orv::Array<uint32_t>& items = list->GetSelectedItems();
        return std::vector<uint32_t>(items.GetData(), items.GetData() + items.GetCount());
    }
};

// "ITEM.<n>" strings: missing numbers give empty entries; a negative number or one beyond
// 65,535 is skipped (the negative one used to write before the entries, the large one to size
// the list to it).
TEST_F(ListBox, StringTableGivesEntriesByNumber)
{
    OpenList("stringList");
    EXPECT_EQ(Texts(), (Names{"A", "", "C"}));

    struct Case
    {
        const char* what;
        std::vector<std::pair<const char16_t*, const char16_t*>> strings;
        size_t count;
        const char* first;
    };
    const Case cases[] = {
        {"no number reads as 0", {{u"ITEM.x", u"X"}}, 1, "X"},
        {"the largest number", {{u"ITEM.65535", u"L"}}, 65536, ""},
        {"one beyond is skipped", {{u"ITEM.0", u"Z"}, {u"ITEM.65536", u"L"}}, 1, "Z"},
        {"a saturated number is skipped", {{u"ITEM.0", u"Z"}, {u"ITEM.99999999999", u"L"}}, 1, "Z"},
        {"negative is skipped", {{u"ITEM.-1", u"N"}, {u"ITEM.1", u"B"}}, 2, ""},
        {"other ids are not entries", {{u"LABEL", u"L"}, {u"ITEMS", u"S"}}, 0, nullptr},
    };
    for (const Case& c : cases) {
        RCPtr<Orv::LStringTable> table(new Orv::LStringTable());
        for (const auto& [id, text] : c.strings) {
            table->SetString(id, Orv::WideString(text));
        }
        ASSERT_EQ(list->LoadItemsFromStringTable(table), S_OK) << c.what;
        EXPECT_EQ(static_cast<size_t>(list->GetItemCount()), c.count) << c.what;
        if (c.first != nullptr) {
            EXPECT_EQ(Narrow(list->GetItemText(0)), c.first) << c.what;
        }
    }
    // No table: refused, entries unchanged.
    list->SetItemCount(2);
    EXPECT_EQ(list->LoadItemsFromStringTable(RCPtr<Orv::LStringTable>()), E_INVALIDARG);
    EXPECT_EQ(list->GetItemCount(), 2);
}

// Keys move the current entry one selectable entry at a time; only the exact words of Up and
// Down (with or without Shift) move it.
TEST_F(ListBox, KeysMoveTheCurrentEntry)
{
    struct Case
    {
        const char* what;
        int32_t start;  // entry selected before the key, -1 none
        uint32_t key;
        Orv::KeyModifierFlags modifiers;
        int32_t caret;
        bool selectionSent;
        bool activated;
    };
    const Case cases[] = {
        {"Down without caret selects 0", -1, VK_DOWN, 0, 0, true, false},
        {"Down moves on", 3, VK_DOWN, 0, 4, true, false},
        {"Shift+Down as Down", 3, VK_DOWN, Orv::KeyModifier::kShift, 4, true, false},
        {"Ctrl+Down is not Down", 3, VK_DOWN, Orv::KeyModifier::kCtrl, 3, false, false},
        {"Down on the last does nothing", 9, VK_DOWN, 0, 9, false, false},
        {"Up moves back", 3, VK_UP, 0, 2, true, false},
        {"Up on 0 does nothing", 0, VK_UP, 0, 0, false, false},
        {"Up without caret does nothing", -1, VK_UP, 0, -1, false, false},
        {"Enter activates the caret", 4, VK_RETURN, 0, 4, false, true},
        {"Enter without caret does nothing", -1, VK_RETURN, 0, -1, false, false},
    };
    OpenFilled(10);
    list->LControl::SetFocus(true);
    ASSERT_TRUE(list->HasFocus());
    for (const Case& c : cases) {
        list->DeselectAll();
        if (c.start >= 0) {
            list->SelectRange(c.start, -1, true);
        }
        recorder->log.clear();
        Key(c.key, true, c.modifiers);
        EXPECT_EQ(list->GetCaret(), c.caret) << c.what;
        const Names sent = Sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "list:NID_SELECTION_CHANGE"),
                  c.selectionSent ? 1 : 0)
            << c.what;
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "list:NID_ITEM_ACTIVATED"),
                  c.activated ? 1 : 0)
            << c.what;
        if (c.caret >= 0) {
            EXPECT_EQ(Selected(), std::vector<uint32_t>{static_cast<uint32_t>(c.caret)}) << c.what;
        }
    }
}

// Page Down goes to the vertical bar: the view moves a page, the selection stays.
TEST_F(ListBox, PageDownScrollsWithoutSelecting)
{
    OpenFilled(30);
    list->SelectRange(1, -1, true);
    list->LControl::SetFocus(true);
    recorder->log.clear();
    Key(VK_NEXT);
    EXPECT_EQ(list->GetTopItem(), 5);
    EXPECT_EQ(list->GetCaret(), 1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(RowTexts().front(), "e5");
}

// A click selects the entry under it; clicking it again changes nothing and says nothing; a
// double-click press tells after the selection; a right press tells the entry, selection kept.
TEST_F(ListBox, ClicksOnRows)
{
    OpenFilled(10);
    Click(RowPoint(2));
    EXPECT_EQ(Selected(), std::vector<uint32_t>{2});
    EXPECT_EQ(Sent(), (Names{"list:NID_SELECTION_CHANGE"}));
    recorder->log.clear();
    Click(RowPoint(2));
    EXPECT_TRUE(Sent().empty());

    Pump(1000);  // no double-click with the earlier clicks
    Click(RowPoint(3));
    DoubleClickPress(RowPoint(3));
    Release(RowPoint(3));
    EXPECT_EQ(Sent(), (Names{"list:NID_SELECTION_CHANGE", "list:NID_ITEM_DOUBLE_CLICKED"}));

    RCPtr<ParameterRecorder> right(new ParameterRecorder());
    ASSERT_NE(
        right->Register(RCPtr<Orv::LNotificationDistributor>(list), u"NID_ITEM_RIGHT_CLICK", 0),
        nullptr);
    Pump(1000);
    Click(RowPoint(4), 4);
    ASSERT_EQ(right->parameters.size(), 1u);
    auto* holder = dynamic_cast<Orv::LHolder<int>*>(right->parameters[0].Get());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->Get(), 4);
    EXPECT_EQ(Selected(), std::vector<uint32_t>{3});
    right->UnregisterAll();
}

// Removing the selected entry leaves no selection and tells; removing one above it moves the
// anchor and caret with it.
TEST_F(ListBox, RemovalRepairsAnchorAndCaret)
{
    OpenFilled(10);
    list->SelectRange(4, -1, true);
    recorder->log.clear();
    EXPECT_EQ(list->RemoveItem(4), 9);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(list->GetAnchor(), -1);
    EXPECT_EQ(list->GetCaret(), -1);
    EXPECT_EQ(Sent(), (Names{"list:NID_SELECTION_CHANGE"}));

    list->SelectRange(5, -1, true);  // "e6"
    EXPECT_EQ(list->RemoveItem(1), 8);
    EXPECT_EQ(list->GetAnchor(), 4);
    EXPECT_EQ(list->GetCaret(), 4);
    EXPECT_EQ(Narrow(list->GetItemText(4)), "e6");
    EXPECT_EQ(Selected(), std::vector<uint32_t>{4});

    // Removing below leaves both.
    EXPECT_EQ(list->RemoveItem(7), 7);
    EXPECT_EQ(list->GetCaret(), 4);
}

// DeselectItem keeps anchor and caret on selected entries.
TEST_F(ListBox, DeselectRepairsAnchorAndCaret)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> exclusive;  // SelectRange(first, last, true)
        std::vector<std::pair<int32_t, int32_t>> added;      // SelectRange(first, last, false)
        std::vector<int32_t> deselect;
        int32_t anchor;
        int32_t caret;
    };
    const Case cases[] = {
        {"the only one", {{5, 5}}, {}, {5}, -1, -1},
        {"caret falls back below", {{2, 3}}, {}, {3}, 2, 2},
        {"anchor moves up", {}, {{2, 4}}, {2}, 3, 4},
        {"caret moves below, anchor stays", {}, {{2, 4}}, {4}, 2, 3},
        {"caret and anchor move up together", {{6, 6}}, {{5, 5}}, {5}, 6, 6},
        {"lone caret goes to the highest", {{1, 1}}, {{5, 5}}, {5}, 1, 1},
        {"lone caret goes to the anchor", {{8, 8}}, {{2, 6}}, {5, 6}, 2, 2},
        {"neither: unchanged", {}, {{2, 6}}, {4}, 2, 6},
        {"not selected: nothing", {{2, 2}}, {}, {7}, 2, 2},
    };
    OpenFilled(10);
    for (const Case& c : cases) {
        list->DeselectAll();
        for (const auto& [first, last] : c.exclusive) {
            list->SelectRange(first, last, true);
        }
        for (const auto& [first, last] : c.added) {
            list->SelectRange(first, last, false);
        }
        for (int32_t index : c.deselect) {
            list->DeselectItem(index);
        }
        EXPECT_EQ(list->GetAnchor(), c.anchor) << c.what;
        EXPECT_EQ(list->GetCaret(), c.caret) << c.what;
        EXPECT_EQ(list->GetSelectedCount(), static_cast<int32_t>(Selected().size())) << c.what;
    }
}

// The non-exclusive walk selects every entry between first and last, in either direction,
// and leaves the rest.
TEST_F(ListBox, SelectRangeWalksBothWays)
{
    OpenFilled(10);
    list->SelectRange(8, -1, true);
    EXPECT_EQ(list->SelectRange(5, 2, false), 5);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{2, 3, 4, 5, 8}));
    EXPECT_EQ(list->GetAnchor(), 5);
    EXPECT_EQ(list->GetCaret(), 2);
    EXPECT_EQ(list->SelectRange(3, 6, true), 3);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{3, 4, 5, 6}));
}

// Arguments outside the entries are refused before anything moves.
TEST_F(ListBox, ArgumentsOutsideTheEntriesAreRefused)
{
    OpenFilled(5);
    list->SelectRange(1, -1, true);
    struct Case
    {
        const char* what;
        Orv::ORVRESULT result;
        Orv::ORVRESULT expected;
    };
    const Case cases[] = {
        {"SelectRange negative first", list->SelectRange(-1, 2, false), E_INVALIDARG},
        {"SelectRange first at count", list->SelectRange(5, -1, true), E_INVALIDARG},
        {"SelectRange last beyond", list->SelectRange(2, 7, false), E_INVALIDARG},
        {"SelectRange last beyond, exclusive", list->SelectRange(0, 9, true), E_INVALIDARG},
        {"InsertItem beyond count", list->InsertItem(6, Tag("x")), E_INVALIDARG},
        {"InsertItem negative", list->InsertItem(-1, Tag("x")), E_INVALIDARG},
        {"RemoveItem at count", list->RemoveItem(5), E_INVALIDARG},
        {"RemoveItem negative", list->RemoveItem(-1), E_INVALIDARG},
        {"SetItemHidden beyond", list->SetItemHidden(5, true), E_INVALIDARG},
        {"SortRange negative first", list->SortRange(-1, 2), E_INVALIDARG},
        {"SortRange negative count", list->SortRange(0, -1), E_INVALIDARG},
        {"SortRange past the end", list->SortRange(3, 3), E_INVALIDARG},
        {"SortRange sum overflows", list->SortRange(INT32_MAX, 2), E_INVALIDARG},
        {"SortRange empty", list->SortRange(5, 0), 1},
        {"ScrollToItem beyond", list->ScrollToItem(5), E_INVALIDARG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
    EXPECT_EQ(Texts(), (Names{"e0", "e1", "e2", "e3", "e4"}));
    EXPECT_EQ(Selected(), std::vector<uint32_t>{1});
    EXPECT_EQ(list->GetCaret(), 1);
    // Inserting at the count appends; the caret stays on its entry when one goes in above.
    EXPECT_EQ(list->InsertItem(5, Tag("end")), 5);
    EXPECT_EQ(list->InsertItem(0, Tag("top")), 0);
    EXPECT_EQ(list->GetCaret(), 2);
    EXPECT_EQ(Narrow(list->GetItemText(list->GetCaret())), "e1");
}

// Sorting is case-blind, with "_" before the letters whatever the machine's locale; the
// selected entry stays selected as the caret at its new place, scrolled into view.
TEST_F(ListBox, SortFollowsTheSelection)
{
    OpenList("list");
    for (const char* text : {"b", "A", "c"}) {
        list->InsertItem(list->GetItemCount(), Tag(text));
    }
    list->SelectRange(0, -1, true);
    EXPECT_TRUE(list->Sort());
    EXPECT_EQ(Texts(), (Names{"A", "b", "c"}));
    EXPECT_EQ(list->GetCaret(), 1);
    EXPECT_EQ(Selected(), std::vector<uint32_t>{1});
    EXPECT_EQ(RowTexts()[1], "b*");

    list->RemoveAllItems();
    list->InsertItem(0, Tag("zz"));
    for (int32_t index = 1; index < 30; ++index) {
        list->InsertItem(index, Tag(("m" + std::to_string(100 + index)).c_str()));
    }
    list->InsertItem(30, Tag("_under"));
    list->SelectRange(0, -1, true);
    EXPECT_EQ(list->GetTopItem(), 0);
    EXPECT_EQ(list->SortRange(0, 31), S_OK);
    EXPECT_EQ(Narrow(list->GetItemText(0)), "_under");
    EXPECT_EQ(Narrow(list->GetItemText(30)), "zz");
    EXPECT_EQ(list->GetCaret(), 30);
    EXPECT_GE(list->GetRowOfItem(30), 0);
    EXPECT_EQ(RowTexts().back(), "zz*");
}

// A list that keeps more per entry sees the entries move only through SwapItems, in the same
// swaps as applying the sorted permutation with a search of the later records.
class SwapRecordingList : public LListBox
{
public:
    SwapRecordingList() : LListBox(RCPtr<LControl>(), u"swaps") {}
    Orv::ORVRESULT SwapItems(int32_t first, int32_t second) override
    {
        swaps.emplace_back(first, second);
        return LListBox::SwapItems(first, second);
    }
    std::vector<std::pair<int32_t, int32_t>> swaps;
};

TEST_F(ListBox, SortRangeMakesTheSameSwapsAsTheSearch)
{
    RCPtr<SwapRecordingList> swapping(new SwapRecordingList());
    std::vector<std::string> texts;
    uint32_t seed = 12345;
    for (int index = 0; index < 200; ++index) {
        seed = seed * 1103515245u + 12345u;
        texts.push_back("t" + std::to_string(seed % 100000) + "_" + std::to_string(index));
    }
    swapping->InsertItem(0, Tag("head"));
    for (size_t index = 0; index < texts.size(); ++index) {
        swapping->InsertItem(static_cast<int32_t>(index) + 1, Tag(texts[index].c_str()));
    }
    const int32_t first = 1;
    const int32_t count = static_cast<int32_t>(texts.size());
    // The reference: sources in sorted order, applied with the search of the later records.
    std::vector<int32_t> sources(texts.size());
    for (int32_t k = 0; k < count; ++k) {
        sources[static_cast<size_t>(k)] = first + k;
    }
    std::sort(sources.begin(), sources.end(), [&](int32_t a, int32_t b) {
        return Orv::_wcsicmp(Orv::WideString(texts[static_cast<size_t>(a - first)].c_str()),
                             Orv::WideString(texts[static_cast<size_t>(b - first)].c_str())) < 0;
    });
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = first + k;
        const int32_t f = sources[static_cast<size_t>(k)];
        expected.emplace_back(i, f);
        for (int32_t later = k + 1; later < count; ++later) {
            if (sources[static_cast<size_t>(later)] == i) {
                sources[static_cast<size_t>(later)] = f;
                break;
            }
        }
    }
    swapping->swaps.clear();
    ASSERT_EQ(swapping->SortRange(first, count), S_OK);
    EXPECT_EQ(swapping->swaps, expected);
    EXPECT_EQ(Narrow(swapping->GetItemText(0)), "head");
    for (int32_t index = first + 1; index < first + count; ++index) {
        EXPECT_LE(Orv::_wcsicmp(swapping->GetItemText(index - 1), swapping->GetItemText(index)), 0);
    }
}

// Text search: the last equal entry; selection by text from after an index, wrapping round.
TEST_F(ListBox, TextSearch)
{
    OpenList("list");
    for (const char* text : {"x", "Y", "x", "y"}) {
        list->InsertItem(list->GetItemCount(), Tag(text));
    }
    struct Find
    {
        const char* text;
        bool caseSensitive;
        int32_t found;
    };
    for (const Find& c : {Find{"x", true, 2}, Find{"X", false, 2}, Find{"X", true, -1},
                          Find{"Y", true, 1}, Find{"y", false, 3}, Find{"z", false, -1}}) {
        EXPECT_EQ(list->FindItemByText(Orv::WideString(c.text), c.caseSensitive), c.found)
            << c.text;
    }
    struct Select
    {
        const char* text;
        int32_t after;
        bool caseSensitive;
        int32_t selected;
    };
    for (const Select& c :
         {Select{"x", 2, true, 0}, Select{"x", 0, true, 2}, Select{"X", -1, false, 0},
          Select{"y", 1, false, 3}, Select{"y", 3, false, 1}, Select{"x", 99, true, 0},
          Select{"x", -7, true, 0}, Select{"q", 0, false, -1}}) {
        EXPECT_EQ(list->SelectItemByText(Orv::WideString(c.text), c.after, c.caseSensitive),
                  c.selected)
            << c.text << " after " << c.after;
        if (c.selected >= 0) {
            EXPECT_EQ(list->GetCaret(), c.selected);
            EXPECT_EQ(Selected(), std::vector<uint32_t>{static_cast<uint32_t>(c.selected)});
        }
    }
}

// Drop-down mode: the row under the pointer becomes current without "NID_SELECTION_CHANGE"; a
// press on one row released over another activates the later one and hides the list.
TEST_F(ListBox, DropDownHoverAndReleaseActivation)
{
    OpenFilled(10);
    list->SetDropDownMode(true);
    for (uint32_t row = 0; row < list->GetRowCount(); ++row) {
        EXPECT_TRUE(list->GetRowControl(static_cast<int32_t>(row))->IsDropDownMode());
    }
    Move(RowPoint(1));
    EXPECT_EQ(Selected(), std::vector<uint32_t>{1});
    Move(RowPoint(3));
    EXPECT_EQ(Selected(), std::vector<uint32_t>{3});
    EXPECT_TRUE(Sent().empty());

    Press(RowPoint(3));
    EXPECT_EQ(window->GetCaptureControl().Get(), static_cast<LControl*>(list.Get()));
    Move(RowPoint(2));
    EXPECT_EQ(Selected(), std::vector<uint32_t>{2});
    Release(RowPoint(2));
    EXPECT_FALSE(list->IsVisible(false));
    EXPECT_EQ(Sent(), (Names{"list:NID_ITEM_ACTIVATED"}));
    EXPECT_EQ(list->GetCaret(), 2);
}

// Rows transparent where they draw nothing (the fixture's "clearList": only an 8-pixel stripe at
// the left of an unselected row is drawn) let the pointer through to the list. In drop-down mode
// the row under the pointer still becomes current, on its transparent part as on its stripe,
// without "NID_SELECTION_CHANGE"; off the rows the current row stays. A list that is no drop-down
// selects nothing by moves.
TEST_F(ListBox, DropDownHoverReachesRowsTransparentUnderThePointer)
{
    enum class Spot
    {
        kRowCentre,  // the transparent middle of the row
        kRowStripe,  // the drawn stripe at the row's left
        kBelowRows,  // the list's own area under its last entry
        kOffList,    // the page beside the list
    };
    struct Step
    {
        const char* label;
        Spot spot;
        int32_t row;
        bool reachesList;  // the pointer's hit test lands on the list, not the row
        int32_t current;   // the entry current afterwards in drop-down mode, -1 none
    };
    const Step steps[] = {
        {"row 0", Spot::kRowCentre, 0, true, 0},
        {"row 1", Spot::kRowCentre, 1, true, 1},
        {"row 2", Spot::kRowCentre, 2, true, 2},
        {"row 3", Spot::kRowCentre, 3, true, 3},
        {"off the list", Spot::kOffList, 0, false, 3},
        {"below the entries", Spot::kBelowRows, 4, true, 3},
        {"row 1's stripe", Spot::kRowStripe, 1, false, 1},
        {"row 1's middle", Spot::kRowCentre, 1, false, 1},  // row 1 is current, so opaque
        {"row 2 from row 1", Spot::kRowCentre, 2, true, 2},
    };
    for (const bool dropDown : {true, false}) {
        Open(u"clearLists");
        list = Find<LListBox>("clearList");
        ASSERT_TRUE(list);
        Fill(4);
        ASSERT_EQ(list->GetRowCount(), 5u);
        list->SetDropDownMode(dropDown);
        recorder->Listen(RCPtr<LControl>(list), {u"NID_SELECTION_CHANGE", u"NID_ITEM_ACTIVATED"});
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.label) + (dropDown ? " (drop-down)" : " (plain)"));
            const RCPtr<Orv::LListBoxItem> row = list->GetRowControl(step.row);
            ASSERT_TRUE(row);
            const Orv::PointD origin = row->GetWindowOrigin();
            PointL at = CentreOf(RCPtr<LControl>(row));
            if (step.spot == Spot::kRowStripe) {
                at.x = static_cast<int32_t>(origin.x) + 3;
            } else if (step.spot == Spot::kOffList) {
                at = PointL{300, 200};
            }
            if (dropDown) {
                RCPtr<LControl> found;
                PointL local{0, 0};
                window->HitTest(found, at, local, true);
                EXPECT_EQ(found.Get() == static_cast<LControl*>(list.Get()), step.reachesList);
            }
            Move(at);
            const int32_t current = dropDown ? step.current : -1;
            EXPECT_EQ(Selected(), current < 0
                                      ? std::vector<uint32_t>{}
                                      : std::vector<uint32_t>{static_cast<uint32_t>(current)});
            // The current row shows a selected look, every other row an unselected one.
            for (int32_t shown = 0; shown < 4; ++shown) {
                const int32_t look = list->GetRowControl(shown)->FirstVisibleLookIndex();
                EXPECT_EQ(look >= static_cast<int32_t>(Orv::LListBoxItem::kSelectedOffset),
                          shown == current)
                    << "row " << shown << " look " << look;
            }
        }
        EXPECT_TRUE(Sent().empty());
        recorder->UnregisterAll();
        list = nullptr;
        CloseWindow();
    }
}

// A drop-down control that opens nothing: the owner of a list under test.
class OwnerDropDown : public Orv::LDropDownControl
{
public:
    OwnerDropDown(const RCPtr<LControl>& parent, const Orv::WideString& name)
        : LDropDownControl(parent, name)
    {
    }
    bool IsDropDownOpen() override { return false; }
    Orv::ORVRESULT ShowDropDown(bool) override { return S_OK; }
};

// Released outside the list: the drop-down of a drop-down control hides without activation,
// whatever skin class made the owner, unless the release lands on the owner (the click that
// opened it); the list of another owner stays, even one made under a combo box's class name. The
// owner of the test covers the page: (380, 280) lies on it, (-20, -20) outside everything.
TEST_F(ListBox, DropDownReleaseOutside)
{
    factory->RegisterControlCreateFunction(u"Test.DropDownOwner",
                                           &Orv::ControlCreateFunction<OwnerDropDown>);
    factory->RegisterControlCreateFunction(u"Framework.ComboBox",
                                           &Orv::ControlCreateFunction<LControl>);
    struct Case
    {
        const char16_t* ownerClass;  // null: the list stays under the plain panel
        PointL release;
        bool hides;
    };
    const Case cases[] = {{nullptr, PointL{380, 280}, false},
                          {nullptr, PointL{-20, -20}, false},
                          {u"Test.DropDownOwner", PointL{-20, -20}, true},
                          {u"Test.DropDownOwner", PointL{380, 280}, false},
                          {u"Framework.ComboBox", PointL{-20, -20}, false}};
    for (const Case& row : cases) {
        const std::string label = (row.ownerClass ? Narrow(row.ownerClass) : "panel") + " at " +
                                  std::to_string(row.release.x);
        OpenFilled(10);
        if (row.ownerClass) {
            // The list again, under an owner of that class.
            const RCPtr<Orv::LControlDescriptor> lists = root->GetDescriptor();
            RCPtr<Orv::LControlDescriptor> owner(
                new Orv::LControlDescriptor(row.ownerClass, u"combo", nullptr));
            owner->SetSkin(lists->skin);
            owner->SetLayout(lists->layout);
            owner->AddSubControl(list->GetDescriptor());
            const RCPtr<LControl> combo = factory->CreateControl(owner, root);
            ASSERT_TRUE(combo) << label;
            list = Orv::DynamicRCPtrCast<LListBox>(combo->FindChild(u"list"));
            ASSERT_TRUE(list) << label;
            Fill(10);
            recorder->UnregisterAll();
            recorder->Listen(RCPtr<LControl>(list), {u"NID_ITEM_ACTIVATED"});
        }
        list->SetDropDownMode(true);
        Press(RowPoint(1));
        Release(row.release);
        EXPECT_EQ(list->IsVisible(false), !row.hides) << label;
        EXPECT_TRUE(Sent().empty()) << label;
        recorder->UnregisterAll();
        CloseWindow();
    }
}

// The row conditions reach the owner with the entry, the row's first look and its hover flag;
// the list's own look follows focus and enabling.
TEST_F(ListBox, RowConditionsAndLooks)
{
    OpenFilled(10);
    list->SetScrollOffset(Orv::PointD{0, 40});
    ASSERT_EQ(list->GetTopItem(), 2);
    RCPtr<ParameterRecorder> hover(new ParameterRecorder());
    ASSERT_NE(hover->Register(RCPtr<Orv::LNotificationDistributor>(list),
                              u"NID_ITEM_HOVER_CONDITION_CHANGE", 0),
              nullptr);
    Move(RowPoint(1));
    ASSERT_EQ(hover->parameters.size(), 1u);
    auto* item = dynamic_cast<Orv::LItemConditionsParam*>(hover->parameters[0].Get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->itemIndex, 3);
    EXPECT_TRUE(item->rowHover);
    EXPECT_EQ(item->firstVisibleLook, 1);
    EXPECT_NE(item->newConditions & Orv::kConditionHoverOrForced, 0u);
    hover->UnregisterAll();

    list->LControl::SetFocus(true);
    ASSERT_TRUE(list->HasFocus());
    EXPECT_EQ(list->FirstVisibleLookIndex(), 2);
    Find("stringList")->LControl::SetFocus(true);
    ASSERT_FALSE(list->HasFocus());
    EXPECT_EQ(list->FirstVisibleLookIndex(), 0);
    list->SetEnabled(false);
    EXPECT_EQ(list->FirstVisibleLookIndex(), 1);
    list->SetEnabled(true);
    EXPECT_EQ(list->FirstVisibleLookIndex(), 0);
}

// The entry flags reach the row showing the entry: marked looks, separators without text,
// SetEntry's fields; forced hover and a chosen look only for an entry with a row.
TEST_F(ListBox, EntryFlagsReachTheRows)
{
    OpenFilled(10);
    using Item = Orv::LListBoxItem;
    EXPECT_EQ(list->SetItemMarked(1, true), 1);
    EXPECT_EQ(list->SetItemMarked(10, true), 0);
    EXPECT_TRUE(list->IsItemMarked(1));
    EXPECT_FALSE(list->IsItemMarked(10));
    EXPECT_TRUE(list->GetRowControl(1)->IsMarked());
    EXPECT_EQ(list->GetRowControl(1)->FirstVisibleLookIndex(),
              static_cast<int32_t>(Item::kLookNormal + Item::kMarkedOffset));
    EXPECT_EQ(list->SetItemSeparator(2, true), 1);
    EXPECT_EQ(Narrow(list->GetRowControl(2)->GetText()), "");
    EXPECT_EQ(list->GetRowControl(2)->FirstVisibleLookIndex(),
              static_cast<int32_t>(Item::kLookSeparator));
    EXPECT_EQ(Narrow(list->GetItemText(2)), "e2");  // the entry keeps its text

    recorder->log.clear();
    EXPECT_EQ(list->SetEntry(3, Tag("set"), 1.0, true, false), S_OK);
    EXPECT_EQ(RowTexts()[3], "set*");
    EXPECT_TRUE(list->GetRowControl(3)->IsMarked());
    EXPECT_EQ(list->GetSelectedCount(), 0);  // SetEntry leaves the bookkeeping alone
    EXPECT_TRUE(Sent().empty());

    // Scrolled so that entry 0 has no row.
    list->SetScrollOffset(Orv::PointD{0, 20});
    EXPECT_EQ(list->SetRowForcedHover(0, true), 1);
    EXPECT_EQ(list->SetRowForcedHover(4, true), S_OK);
    EXPECT_TRUE(list->GetRowControl(3)->IsForcedHover());
    EXPECT_EQ(list->SelectRowLook(0, 2), 1);
    EXPECT_EQ(list->SelectRowLook(5, 99), 1);
    EXPECT_EQ(list->SelectRowLook(5, 2), S_OK);
    EXPECT_EQ(list->GetRowControl(4)->FirstVisibleLookIndex(), 2);
}

// Scrolling under a resting pointer: the row under it shows the hover look for the entry that
// now sits there, and the hover notification names that entry.
TEST_F(ListBox, HoverFollowsTheEntryUnderThePointerWhenScrolling)
{
    OpenFilled(30);
    list->SelectRange(3, -1, true);
    Move(RowPoint(2));
    using Item = Orv::LListBoxItem;
    EXPECT_EQ(list->GetRowControl(2)->FirstVisibleLookIndex(),
              static_cast<int32_t>(Item::kLookHover));
    RCPtr<ParameterRecorder> hover(new ParameterRecorder());
    ASSERT_NE(hover->Register(RCPtr<Orv::LNotificationDistributor>(list),
                              u"NID_ITEM_HOVER_CONDITION_CHANGE", 0),
              nullptr);
    Wheel(RowPoint(2), 0);
    ASSERT_EQ(list->GetTopItem(), 1);
    // Row 2 now shows entry 3, the selected one, hovered.
    EXPECT_EQ(list->GetRowControl(2)->FirstVisibleLookIndex(),
              static_cast<int32_t>(Item::kLookHover + Item::kSelectedOffset));
    ASSERT_FALSE(hover->parameters.empty());
    auto* last = dynamic_cast<Orv::LItemConditionsParam*>(hover->parameters.back().Get());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->itemIndex, 3);
    hover->UnregisterAll();
}

}  // namespace
