// The list box painted by GDI+ on a headless window: rows in their looks (normal, selected,
// disabled past the entries) with their texts, after scrolling; and the program's own skin with
// its combo-box lists, which hold their rows and bars while hidden. The PNGs stay beside the test
// program.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ControlBase/ControlDescriptor.h"
#include "ListBoxRig.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LListBox;

// The fixture's row colours (tests/fixtures/skins/listbox-skin.xml).
constexpr uint32_t kRowNormal = 0xFFFFFF;
constexpr uint32_t kRowSelected = 0x2050D0;
constexpr uint32_t kRowDisabled = 0xB0B0B0;
constexpr uint32_t kThumb = 0x40F040;
constexpr uint32_t kListBack = 0x303848;

// Ink: dark in every channel, anti-aliased edges included.
constexpr uint32_t kInkLimit = 0x60;

class ListBoxPixels : public PixelRig
{
protected:
    void SetUp() override
    {
        PixelRig::SetUp();
        LoadListBoxSkin(*factory);
    }

    int InkPixels(int x0, int y0, int x1, int y1) const
    {
        return PixelRig::InkPixels(x0, y0, x1, y1, kInkLimit);
    }
};

TEST_F(ListBoxPixels, RowsShowTheirEntriesInTheirLooks)
{
    OpenPainted(u"lists", PointL{400, 300});
    services.pointer = PointL{-100, -100};
    const RCPtr<LListBox> list = Find<LListBox>("list");
    const RCPtr<LListBox> strings = Find<LListBox>("stringList");
    ASSERT_TRUE(list && strings);
    for (int32_t index = 0; index < 30; ++index) {
        list->InsertItem(index, Tag(("Entry " + std::to_string(index)).c_str()));
    }
    list->SelectRange(3, -1, true);
    list->SetScrollOffset(Orv::PointD{0, 40});
    ASSERT_EQ(list->GetTopItem(), 2);
    Paint();
    WritePng("controllib-listbox.png");

    // "list" at (10, 10), rows 184 wide and 20 high, the bar at x 194..210.
    EXPECT_EQ(Probe(PointL{150, 20}), kRowNormal);    // row 0: entry 2
    EXPECT_EQ(Probe(PointL{150, 40}), kRowSelected);  // row 1: entry 3, selected
    EXPECT_EQ(Probe(PointL{150, 60}), kRowNormal);    // row 2: entry 4
    EXPECT_GT(InkPixels(12, 12, 80, 30), 10);         // "Entry 2"
    EXPECT_GT(InkPixels(12, 32, 80, 50), 10);         // "Entry 3"
    EXPECT_EQ(InkPixels(100, 12, 190, 108), 0);       // nothing beyond the texts
    EXPECT_EQ(Probe(PointL{200, 20}), 0x8090A0u);     // the bar's up arrow
    // The thumb lies in the channel, a little way down (top entry 2 of 25).
    int thumbRows = 0;
    for (int y = 26; y < 94; ++y) {
        thumbRows += Probe(PointL{202, y}) == kThumb ? 1 : 0;
    }
    EXPECT_GT(thumbRows, 4);
    EXPECT_NE(Probe(PointL{202, 27}), kThumb);

    // "stringList" at (220, 10), 60 high: "A", an empty entry, "C"; no row past the entries
    // shows, as the list is exactly three rows tall.
    EXPECT_EQ(Probe(PointL{340, 20}), kRowNormal);
    EXPECT_GT(InkPixels(222, 12, 240, 30), 5);  // "A"
    EXPECT_EQ(InkPixels(222, 32, 300, 50), 0);  // the empty entry
    EXPECT_GT(InkPixels(222, 52, 240, 70), 5);  // "C"

    // Fewer entries than rows: the rows past them are disabled and empty.
    list->SetItemCount(2);
    list->SetScrollOffset(Orv::PointD{0, 0});
    Paint();
    WritePng("controllib-listbox-short.png");
    EXPECT_EQ(Probe(PointL{150, 20}), kRowNormal);
    EXPECT_EQ(Probe(PointL{150, 60}), kRowDisabled);
    EXPECT_EQ(Probe(PointL{150, 100}), kRowDisabled);
    EXPECT_EQ(InkPixels(12, 52, 190, 108), 0);
    EXPECT_NE(Probe(PointL{202, 40}), kThumb);  // no bar without scrolling
    EXPECT_NE(Probe(PointL{202, 40}), kListBack);
}

// The program's skin: its combo boxes' lists (hidden) hold rows from their templates and their
// "vBar" bars.
class ProductListBoxes : public PixelRig
{
protected:
    void SetUp() override
    {
        PixelRig::SetUp();
        factory = RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        application->SetControlFactory(factory);
        RegisterListBoxClasses(*factory);
        factory->RegisterControlCreateFunction(u"Framework.Button",
                                               &Orv::ControlCreateFunction<Orv::LButton>);
        factory->RegisterControlCreateFunction(u"Framework.ListBoxItem",
                                               &Orv::ControlCreateFunction<Orv::LListBoxItem>);
        ASSERT_EQ(factory->LoadSkinsAndStrings(u"::", 0x0409), 0);
        std::set<Orv::WideString> names;
        for (uint32_t index = 0; index < factory->GetSkins().GetCount(); ++index) {
            Collect(*factory->GetSkins().GetData()[index], names);
        }
        for (const Orv::WideString& name : names) {
            RegisterBase(name.GetText());  // the first registration stays
        }
    }

    static void Collect(const Orv::LControlDescriptor& descriptor, std::set<Orv::WideString>& names)
    {
        names.insert(descriptor.className);
        for (uint32_t index = 0; index < descriptor.subControls.GetCount(); ++index) {
            Collect(*descriptor.subControls.GetData()[index], names);
        }
    }

    static void CollectLists(const RCPtr<LControl>& control, std::vector<RCPtr<LListBox>>& lists)
    {
        if (const RCPtr<LListBox> list = Orv::DynamicRCPtrCast<LListBox>(control)) {
            lists.push_back(list);
        }
        for (uint32_t index = 0; index < control->GetChildren().GetCount(); ++index) {
            CollectLists(
                control->GetChildren().GetAt(index, LControl::ChildControlList::kInsertionOrder),
                lists);
        }
    }
};

TEST_F(ProductListBoxes, ComboListsHoldTheirRowsAndBars)
{
    OpenPainted(u"mainControl", PointL{1024, 768});
    std::vector<RCPtr<LListBox>> lists;
    CollectLists(root, lists);
    ASSERT_EQ(lists.size(), 3u);
    for (const RCPtr<LListBox>& list : lists) {
        const std::string owner = Narrow(list->GetParent()->GetName());
        EXPECT_FALSE(list->IsVisible(false)) << owner;
        EXPECT_GT(list->GetRowCount(), 0u) << owner;
        EXPECT_EQ(list->FindChild(u"templateItem"), RCPtr<LControl>()) << owner;
        EXPECT_TRUE(Orv::DynamicRCPtrCast<Orv::LScrollbar>(list->FindChild(u"vBar"))) << owner;
        // The rows' pitch is the height the rows have (their text sets no minimum), so an open
        // list of n rows holds n whole rows.
        EXPECT_EQ(list->GetRowHeight(), 16) << owner;
        EXPECT_EQ(list->GetRowControl(0)->GetRect().height, 16.0) << owner;
        // The rows stay through a re-skin of the whole window.
        const uint32_t rows = list->GetRowCount();
        list->SetItemCount(3);
        EXPECT_EQ(Narrow(list->GetRowControl(0)->GetText()), "") << owner;
        EXPECT_TRUE(list->GetRowControl(0)->IsEnabled(false)) << owner;
        EXPECT_EQ(list->GetRowCount(), rows) << owner;
    }
    ASSERT_EQ(factory->ApplySkinToControl(root), S_OK);
    for (const RCPtr<LListBox>& list : lists) {
        EXPECT_GT(list->GetRowCount(), 0u);
        EXPECT_EQ(list->GetItemCount(), 3);
        EXPECT_TRUE(Orv::DynamicRCPtrCast<Orv::LScrollbar>(list->FindChild(u"vBar")));
    }
    Paint();
    WritePng("controllib-listbox-product.png");
}

}  // namespace
