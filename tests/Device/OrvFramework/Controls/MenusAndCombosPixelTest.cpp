// The menu bar with its File menu open, a numeric up-down, a checked combo box open with one entry
// checked and a combo slider open, in one window painted by GDI+ and built by the framework's own
// control creators. The PNG stays beside the test program.

#include <gtest/gtest.h>

#include <string>

#include "Application/ControlCreators.h"
#include "CheckedListFixture.h"
#include "Controls/CheckedComboBox.h"
#include "Controls/ComboMenu.h"
#include "Controls/ComboSlider.h"
#include "Controls/MainMenu.h"
#include "Controls/NumericUpDown.h"
#include "Controls/PopupMenu.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;

// The fixture skins' colours.
constexpr uint32_t kButtonOpen = 0x3048B0;        // library button look 2: the open menu's button
constexpr uint32_t kButtonNormal = 0x1040C0;      // look 0: the closed "Edit"
constexpr uint32_t kMenuRow = 0xFFFFFF;           // pop-up menu row, look 0
constexpr uint32_t kCheckedComboOpen = 0xC06C68;  // look 11: open with an entry checked
constexpr uint32_t kBoxChecked = 0x10A010;
constexpr uint32_t kBoxUnchecked = 0xC8C8C8;
constexpr uint32_t kComboSliderOpen = 0x5050A0;  // look 4
constexpr uint32_t kSliderPanel = 0x303030;
constexpr uint32_t kUpDownBox = 0xC0C0C0;
constexpr uint32_t kUpDownUp = 0x2080E0;
constexpr uint32_t kUpDownDown = 0xE08020;
constexpr uint32_t kPage = 0x202020;

class MenusAndCombosPixels : public WithCheckedListFixture<PixelRig>
{
protected:
    void SetUp() override
    {
        WithCheckedListFixture<PixelRig>::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        for (const Orv::ControlCreatorRow& row : Orv::GetFrameworkControlCreators()) {
            factory->RegisterControlCreateFunction(row.className, row.create);
        }
        for (const char* name : {"/popupmenu-skin.xml", "/slider-skin.xml", "/updown-skin.xml",
                                 "/menuscombos-skin.xml"}) {
            const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + name;
            ASSERT_EQ(factory->LoadSkins(Orv::WideString(skin.c_str())), 0)
                << Narrow(factory->GetLastErrorText());
        }
        factory->currentSkinIndex = static_cast<int32_t>(factory->GetSkins().GetCount()) - 1;
        const std::string strings = std::string(ORV_CONTROLS_FIXTURES) + "/mainmenu-strings.xml";
        ASSERT_EQ(factory->LoadStringTables(Orv::WideString(strings.c_str()),
                                            Orv::WideString((strings + "-none").c_str()), 0x0009),
                  0);
    }
};

TEST_F(MenusAndCombosPixels, EveryControlIsDrawnInItsLookWithItsOpenPart)
{
    OpenPainted(u"panel", PointL{400, 300});
    const RCPtr<Orv::LMainMenu> bar = Find<Orv::LMainMenu>("bar");
    const RCPtr<Orv::LCheckedComboBox> checked = Find<Orv::LCheckedComboBox>("checkedCombo");
    const RCPtr<Orv::LComboSlider> volume = Find<Orv::LComboSlider>("volume");
    const RCPtr<Orv::LNumericUpDown> upDown = Find<Orv::LNumericUpDown>("upDown");
    ASSERT_TRUE(bar && checked && volume && upDown);
    ASSERT_EQ(bar->GetMenuCount(), 2);
    const RCPtr<Orv::LComboMenu> file = bar->GetMenuAt(0);
    ASSERT_TRUE(file);

    // The checked combo box: three entries, the first checked, opened.
    FillEntries(*checked->GetCheckedList(), {"Alpha", "Beta", "Gamma"});
    Orv::LCheckedListBox& list = *checked->GetCheckedList();
    list.GetRowControl(list.GetRowOfItem(0))->GetCheckBox()->SetValue(1.0);
    ASSERT_EQ(checked->ShowDropDown(true), S_OK);
    // The File menu takes the focus, which closes the list; shown again in its place, so that
    // every drop-down is open in one picture.
    ASSERT_EQ(file->ShowDropDown(true), S_OK);
    list.SetVisible(true);
    // The combo slider does not hold the focus: its panel opens without taking it.
    ASSERT_EQ(volume->ShowDropDown(true), S_OK);
    ASSERT_TRUE(file->IsDropDownOpen());
    ASSERT_TRUE(checked->IsDropDownOpen());
    ASSERT_TRUE(volume->IsDropDownOpen());
    Move(PointL{390, 290});
    Paint();
    WritePng("controllib-menus-and-combos.png");

    struct Spot
    {
        const char* what;
        PointL at;
        uint32_t colour;
    };
    const int32_t editX = static_cast<int32_t>(bar->GetMenuAt(1)->GetWindowOrigin().x);
    const Spot spots[] = {
        {"File, open", {12, 2}, kButtonOpen},
        {"Edit, closed", {editX + 2, 2}, kButtonNormal},
        {"File's menu, first row", {26, 22}, kMenuRow},
        {"checked combo box, open and checked", {258, 42}, kCheckedComboOpen},
        {"check mark of Alpha", {116, 64}, kBoxChecked},
        {"no check mark on Beta", {116, 84}, kBoxUnchecked},
        {"combo slider, open", {302, 162}, kComboSliderOpen},
        {"its panel, ending at the right edge", {398, 198}, kSliderPanel},
        {"its panel's left end", {202, 182}, kSliderPanel},
        {"up-down text box", {12, 222}, kUpDownBox},
        {"up-down buttonUp", {78, 202}, kUpDownUp},
        {"up-down buttonDown", {78, 222}, kUpDownDown},
        {"page", {380, 280}, kPage},
    };
    for (const Spot& spot : spots) {
        EXPECT_EQ(Probe(spot.at), spot.colour) << spot.what;
    }
}

}  // namespace
