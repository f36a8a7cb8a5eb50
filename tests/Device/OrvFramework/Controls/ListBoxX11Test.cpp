// The list box in a real X window (Xvfb of the test's own, host window, GDI+ renderer) after
// entries were hidden and shown while it was scrolled to its end: what the X server shows is
// read back and held against the rows the list says it shows, one PNG per case beside the
// program; a real click through XTest on the first row reaches the entry it shows.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gdiplus.h>
#include <windows.h>

#include "Application/ControlCreateFunction.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "Controls/Button.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "ListBoxRig.h"
#include "X11ControlRig.h"
#include "X11Pixels.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using Orv::LControl;
using Orv::LListBox;
using Orv::PointL;
using Orv::RCPtr;

constexpr int kLeft = 40;
constexpr int kTop = 30;
constexpr int kWidth = 400;
constexpr int kHeight = 300;
// The list box fixture's row colours (tests/fixtures/skins/listbox-skin.xml).
constexpr uint32_t kRowNormal = 0xFFFFFF;
constexpr uint32_t kRowSelected = 0x2050D0;
constexpr uint32_t kRowDisabled = 0xB0B0B0;
// Ink: dark in every channel, anti-aliased edges included.
constexpr uint32_t kInkLimit = 0x60;

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06x", value);
    return text;
}

using Steps = std::vector<std::pair<int32_t, bool>>;  // entry, hidden

Steps EntryRun(int32_t first, int32_t last, bool hidden)
{
    Steps steps;
    const int32_t step = first <= last ? 1 : -1;
    for (int32_t index = first;; index += step) {
        steps.emplace_back(index, hidden);
        if (index == last) {
            break;
        }
    }
    return steps;
}

class ListBoxX11 : public X11ControlRig
{
protected:
    static void SetUpTestSuite() { StartServer("1024x768x24"); }
    static void TearDownTestSuite() { StopServer(); }

    void SetUp() override
    {
        X11ControlRig::SetUp();
        factory->RegisterControlCreateFunction(u"Test.Panel",
                                               &Orv::ControlCreateFunction<LControl>);
        factory->RegisterControlCreateFunction(u"Framework.Button",
                                               &Orv::ControlCreateFunction<Orv::LButton>);
        factory->RegisterControlCreateFunction(u"Framework.ListBoxItem",
                                               &Orv::ControlCreateFunction<Orv::LListBoxItem>);
        const std::string library = std::string(ORV_CONTROLS_FIXTURES) + "/controllib-skin.xml";
        ASSERT_EQ(factory->LoadSkins(Orv::WideString(library.c_str())), 0);
        ControlLibraryTest::LoadListBoxSkin(*factory);
    }

    void TearDown() override
    {
        list = nullptr;
        X11ControlRig::TearDown();
    }

    std::vector<uint32_t> Shown() const
    {
        std::vector<uint32_t> pixels = ::X11Pixels::Read(tester, native, 0, 0, width, height);
        EXPECT_FALSE(pixels.empty()) << "the window could not be read";
        pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        return pixels;
    }

    uint32_t At(const std::vector<uint32_t>& pixels, PointL at) const
    {
        return pixels[static_cast<size_t>(at.y) * width + at.x] & 0xFFFFFFu;
    }

    int Ink(const std::vector<uint32_t>& pixels, const Orv::RectL& box) const
    {
        int count = 0;
        for (int y = box.y; y < box.y + box.height; ++y) {
            for (int x = box.x; x < box.x + box.width; ++x) {
                const uint32_t colour = At(pixels, PointL{x, y});
                count += ((colour >> 16) & 0xFF) < kInkLimit &&
                                 ((colour >> 8) & 0xFF) < kInkLimit && (colour & 0xFF) < kInkLimit
                             ? 1
                             : 0;
            }
        }
        return count;
    }

    // What each row shows on the screen: the entry's text when the row is in its normal look
    // with ink in it, "*" added in the selected look, "-" for a disabled row without ink.
    std::vector<std::string> ShownRows(const std::vector<uint32_t>& pixels) const
    {
        std::vector<std::string> rows;
        for (int32_t row = 0; row < 5; ++row) {
            const RCPtr<LControl> control(list->GetRowControl(row));
            const Orv::RectL box = BoxOf(control);
            // Right of any text, inside the row: the look's own colour.
            const uint32_t face =
                At(pixels, PointL{box.x + box.width - 10, box.y + box.height / 2});
            const int ink = Ink(pixels, Orv::RectL{box.x + 2, box.y + 2, 60, box.height - 4});
            const std::string text = ControlTest::Narrow(control->GetText());
            if (face == kRowDisabled && ink == 0) {
                rows.push_back("-");
            } else if (face == kRowNormal && ink > 10) {
                rows.push_back(text);
            } else if (face == kRowSelected) {
                rows.push_back(text + "*");
            } else {
                rows.push_back("? " + Hex(face) + " ink " + std::to_string(ink));
            }
        }
        return rows;
    }

    RCPtr<LListBox> list;
};

// The orders of the list box tests, on the screen: the tail hidden upwards or downwards leaves
// the last page full (e45 to e49); every entry hidden, then one shown, shows it on the first row
// and a real click selects it.
TEST_F(ListBoxX11, RowsAfterHidingShowWhatTheListSays)
{
    struct Case
    {
        const char* png;
        Steps steps;
        std::vector<std::string> rows;
    };
    Steps allThenOne = EntryRun(0, 99, true);
    allThenOne.emplace_back(60, false);
    const Case cases[] = {
        {"controllib-x11-list-tail-hidden-ascending.png",
         EntryRun(50, 99, true),
         {"e45", "e46", "e47", "e48", "e49"}},
        {"controllib-x11-list-tail-hidden-descending.png",
         EntryRun(99, 50, true),
         {"e45", "e46", "e47", "e48", "e49"}},
        {"controllib-x11-list-all-hidden-one-shown.png", allThenOne, {"e60", "-", "-", "-", "-"}},
    };
    OpenHost(u"lists", kLeft, kTop, kWidth, kHeight);
    list = Orv::DynamicRCPtrCast<LListBox>(root->FindChild(u"list"));
    ASSERT_TRUE(list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        list->RemoveAllItems();
        for (int32_t index = 0; index < 100; ++index) {
            ASSERT_EQ(list->InsertItem(
                          index, ControlLibraryTest::Tag(("e" + std::to_string(index)).c_str())),
                      index);
        }
        ASSERT_EQ(list->ScrollToItem(99), S_OK);
        for (const auto& [entry, hidden] : c.steps) {
            ASSERT_EQ(list->SetItemHidden(entry, hidden), S_OK) << entry;
        }
        Settle();
        const std::vector<uint32_t> pixels = Shown();
        EXPECT_TRUE(::X11Pixels::WritePng(pixels, width, height, c.png));
        EXPECT_EQ(ShownRows(pixels), c.rows);

        // A real click on the first row selects the entry it shows, in the selected look.
        const RCPtr<LControl> first(list->GetRowControl(0));
        const PointL at = CentreOf(first);
        MoveTo(at);
        LeftButton(true);
        LeftButton(false);
        const int32_t expected = std::stoi(c.rows[0].substr(1));
        EXPECT_TRUE(PumpUntil([&] { return list->GetCaret() == expected; }))
            << "caret " << list->GetCaret();
        MoveTo(PointL{kWidth - 5, kHeight - 5});
        Settle();
        const std::vector<uint32_t> clicked = Shown();
        std::vector<std::string> rows = c.rows;
        rows[0] += "*";
        EXPECT_EQ(ShownRows(clicked), rows);
    }
    const std::vector<uint32_t> last = Shown();
    EXPECT_TRUE(::X11Pixels::WritePng(last, width, height,
                                      "controllib-x11-list-all-hidden-one-shown-clicked.png"));
}

}  // namespace
