// The combo box painted by GDI+ on a headless window: the fixture's combo box with its list open
// below it (rows in their looks, the selected row marked, texts inked) and closed again; and the
// program's own skin, whose buffer-size combo box opens by a press, draws its list below itself
// and takes a row by a drag and release. The PNGs stay beside the test program.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ComboBoxRig.h"
#include "ControlBase/ControlDescriptor.h"
#include "PixelRig.h"

namespace {

using namespace ControlLibraryTest;
using Orv::LComboBox;
using Orv::LListBox;

// The fixture's colours (combobox-skin.xml, listbox-skin.xml).
constexpr uint32_t kComboOpen = 0x90B0F0;
constexpr uint32_t kComboFocused = 0xC0E0C0;  // closed, holding the focus
constexpr uint32_t kRowNormal = 0xFFFFFF;
constexpr uint32_t kRowSelected = 0x2050D0;
constexpr uint32_t kPage = 0x202020;
constexpr uint32_t kInkLimit = 0x60;

class ComboBoxPixels : public PixelRig
{
protected:
    void SetUp() override
    {
        PixelRig::SetUp();
        LoadComboBoxSkin(*factory);
    }
};

TEST_F(ComboBoxPixels, OpenListIsDrawnBelowTheBox)
{
    OpenPainted(u"combos", PointL{400, 300});
    services.pointer = PointL{-100, -100};
    Find("away")->SetFocus(true);
    const RCPtr<LComboBox> combo = Find<LComboBox>("combo");
    ASSERT_TRUE(combo);
    for (const char16_t* text : {u"One", u"Two", u"Three"}) {
        combo->AddItem(text);
    }
    ASSERT_EQ(combo->SetSelectedIndex(1), 1);
    ASSERT_EQ(combo->ShowDropDown(true), S_OK);
    Paint();
    WritePng("controllib-combobox-open.png");

    // The box at (10, 10) 120 x 20 in its open look, "Two" inked between 7 and 16 pixels in.
    EXPECT_EQ(Probe(PointL{12, 12}), kComboOpen);
    EXPECT_EQ(Probe(PointL{127, 27}), kComboOpen);
    EXPECT_GT(InkPixels(17, 12, 114, 28, kInkLimit), 10);
    EXPECT_EQ(InkPixels(10, 10, 16, 30, kInkLimit), 0);
    // The list right below: three 20-pixel rows from y 30, as wide as the box; the selected row
    // (the box's text) marked; each row's text inked; nothing past the last row.
    EXPECT_EQ(Probe(PointL{120, 31}), kRowNormal);
    EXPECT_EQ(Probe(PointL{120, 51}), kRowSelected);
    EXPECT_EQ(Probe(PointL{120, 88}), kRowNormal);
    EXPECT_EQ(Probe(PointL{128, 70}), kRowNormal);
    EXPECT_GT(InkPixels(12, 32, 60, 48, kInkLimit), 10);  // "One"
    EXPECT_GT(InkPixels(12, 72, 60, 88, kInkLimit), 10);  // "Three"
    EXPECT_EQ(Probe(PointL{120, 92}), kPage);
    EXPECT_EQ(Probe(PointL{132, 50}), kPage);

    ASSERT_EQ(combo->ShowDropDown(false), S_OK);
    Paint();
    WritePng("controllib-combobox-closed.png");
    // The focus came back from the list to the box.
    EXPECT_EQ(Probe(PointL{12, 12}), kComboFocused);
    EXPECT_EQ(Probe(PointL{120, 51}), kPage);
    EXPECT_EQ(Probe(PointL{120, 31}), kPage);
}

// The program's skin with its classes built as plain controls, but for the combo box and the list
// classes.
class ProductComboBoxes : public PixelRig
{
protected:
    void SetUp() override
    {
        PixelRig::SetUp();
        factory = RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        application->SetControlFactory(factory);
        RegisterListBoxClasses(*factory);
        RegisterComboBoxClasses(*factory);
        factory->RegisterControlCreateFunction(u"Framework.Button",
                                               &Orv::ControlCreateFunction<Orv::LButton>);
        factory->RegisterControlCreateFunction(u"Framework.ListBoxItem",
                                               &Orv::ControlCreateFunction<Orv::LListBoxItem>);
        factory->RegisterControlCreateFunction(u"Framework.Label",
                                               &Orv::ControlCreateFunction<Orv::LLabel>);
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

    static RCPtr<LControl> FindDeep(const RCPtr<LControl>& control, const Orv::WideString& name)
    {
        if (control->GetName() == name) {
            return control;
        }
        for (uint32_t index = 0; index < control->GetChildren().GetCount(); ++index) {
            if (RCPtr<LControl> found =
                    FindDeep(control->GetChildren().GetAt(
                                 index, LControl::ChildControlList::kInsertionOrder),
                             name)) {
                return found;
            }
        }
        return RCPtr<LControl>();
    }

    void TearDown() override
    {
        list = nullptr;
        combo = nullptr;
        PixelRig::TearDown();
    }

    // The program's main control painted, the pointer away from it, and its buffer-size combo
    // box holding the rows "64", "128", "256" and "512".
    void OpenBufferSizeComboBox()
    {
        OpenPainted(u"mainControl", PointL{480, 400});
        services.pointer = PointL{-100, -100};
        combo =
            Orv::DynamicRCPtrCast<LComboBox>(FindDeep(root, Orv::WideString(u"comboBoxBuffer")));
        ASSERT_TRUE(combo);
        list = combo->GetListBox();
        ASSERT_TRUE(list);
        for (const char16_t* text : {u"64", u"128", u"256", u"512"}) {
            combo->AddItem(text);
        }
    }

    // Window pixels of a rectangle, row by row.
    std::vector<uint32_t> Pixels(const Orv::RectL& box) const
    {
        std::vector<uint32_t> pixels;
        for (int32_t y = box.y; y < box.y + box.height; ++y) {
            for (int32_t x = box.x; x < box.x + box.width; ++x) {
                pixels.push_back(Probe(PointL{x, y}));
            }
        }
        return pixels;
    }

    RCPtr<LComboBox> combo;
    RCPtr<LListBox> list;
};

// A press on "comboBoxBuffer" opens its list below it (drawn there by GDI+); a drag into the list
// and a release over row 2 select that row with one "NID_SELECTION_CHANGE" and close the list.
TEST_F(ProductComboBoxes, PressDragReleaseOnTheBufferSizeComboBox)
{
    ASSERT_NO_FATAL_FAILURE(OpenBufferSizeComboBox());
    ASSERT_EQ(combo->SetSelectedIndex(0), 0);
    recorder->Listen(RCPtr<LControl>(combo), {u"NID_SELECTION_CHANGE"});

    const Orv::PointD origin = combo->GetWindowOrigin();
    const Orv::RectD& box = combo->GetRect();
    // Where the list will show: below the box, as wide, four 16-pixel rows.
    const Orv::RectL below{static_cast<int32_t>(origin.x),
                           static_cast<int32_t>(origin.y + box.height),
                           static_cast<int32_t>(box.width), 4 * list->GetRowHeight()};
    Paint();
    const std::vector<uint32_t> closed = Pixels(below);

    const PointL press{static_cast<int32_t>(origin.x + box.width / 2),
                       static_cast<int32_t>(origin.y + box.height / 2)};
    Press(press);
    ASSERT_TRUE(combo->IsDropDownOpen());
    EXPECT_EQ(list->GetWindowOrigin().y, origin.y + box.height);
    EXPECT_EQ(list->GetWindowOrigin().x, origin.x);
    EXPECT_EQ(list->GetRect().height, 4 * list->GetRowHeight());
    EXPECT_EQ(window->GetCaptureControl().Get(), static_cast<LControl*>(list.Get()));
    Paint();
    WritePng("controllib-combobox-product-open.png");
    // The list is drawn over what lay below the box: most of its pixels changed, and each row
    // shows its text in colours other than its own background.
    const std::vector<uint32_t> open = Pixels(below);
    size_t changed = 0;
    for (size_t index = 0; index < open.size(); ++index) {
        changed += open[index] != closed[index] ? 1 : 0;
    }
    EXPECT_GT(changed, open.size() * 3 / 4);
    for (int32_t row = 0; row < 4; ++row) {
        std::set<uint32_t> colours;
        const int32_t top = below.y + row * list->GetRowHeight();
        for (int32_t y = top + 2; y < top + list->GetRowHeight() - 2; ++y) {
            for (int32_t x = below.x + 2; x < below.x + 40; ++x) {
                colours.insert(Probe(PointL{x, y}));
            }
        }
        EXPECT_GT(colours.size(), 2u) << "row " << row;
    }

    const RCPtr<LControl> rowTwo = RCPtr<LControl>(list->GetRowControl(list->GetRowOfItem(2)));
    ASSERT_TRUE(rowTwo);
    const PointL target = CentreOf(rowTwo);
    Move(PointL{target.x, press.y + 6});
    Move(PointL{target.x, target.y - 10});
    Move(target);
    Release(target);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(Narrow(combo->GetText()), "256");
    EXPECT_EQ(recorder->TimesOf("comboBoxBuffer:NID_SELECTION_CHANGE").size(), 1u);
    EXPECT_EQ(recorder->log.size(), 1u);
    Paint();
    WritePng("controllib-combobox-product-chosen.png");
    EXPECT_EQ(Pixels(below), closed);
}

}  // namespace

// The pick a user makes with two clicks: a click (press and release) on the box opens the list
// and leaves it open, a click on a row (press and release without a drag) takes that row with one
// "NID_SELECTION_CHANGE" and closes the list. The list lies outside the box, so the press on a
// row reaches a control drawn outside its parent's rectangle.
TEST_F(ProductComboBoxes, AClickOnTheBoxThenAClickOnARowPicksIt)
{
    ASSERT_NO_FATAL_FAILURE(OpenBufferSizeComboBox());
    const PointL onBox = CentreOf(RCPtr<LControl>(combo));
    const struct
    {
        int32_t row;
        const char* text;
    } cases[] = {{2, "256"}, {3, "512"}, {0, "64"}};
    int32_t selected = 1;
    combo->SetSelectedIndex(selected);
    ASSERT_EQ(combo->GetSelectedIndex(), selected);
    recorder->Listen(RCPtr<LControl>(combo), {u"NID_SELECTION_CHANGE"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        recorder->log.clear();
        Move(onBox);
        Press(onBox);
        Release(onBox);
        ASSERT_TRUE(combo->IsDropDownOpen()) << "the opening click's release closed the list";
        Paint();
        const RCPtr<LControl> row = RCPtr<LControl>(list->GetRowControl(list->GetRowOfItem(c.row)));
        ASSERT_TRUE(row);
        const PointL target = CentreOf(row);
        Move(target);
        Press(target);
        Release(target);
        EXPECT_FALSE(combo->IsDropDownOpen());
        EXPECT_EQ(combo->GetSelectedIndex(), c.row);
        EXPECT_EQ(Narrow(combo->GetText()), c.text);
        EXPECT_EQ(recorder->TimesOf("comboBoxBuffer:NID_SELECTION_CHANGE").size(),
                  c.row == selected ? 0u : 1u);
        selected = c.row;
    }
    Paint();
    WritePng("controllib-combobox-product-clicked.png");
}

// The pointer moving over the open list of "comboBoxBuffer" lights the row under it. The
// program's unselected rows draw nothing but their text, so the pointer passes through them to
// the list, which makes the row under it current; off the list the last row lit stays lit. Moving
// changes nothing the box shows and sends no "NID_SELECTION_CHANGE".
TEST_F(ProductComboBoxes, TheRowUnderThePointerIsLit)
{
    constexpr uint32_t kRowLit = 0x3A7BC8;    // "Row.Selected"
    constexpr uint32_t kListBack = 0x33373E;  // "Menu.Background", behind a transparent row
    ASSERT_NO_FATAL_FAILURE(OpenBufferSizeComboBox());
    ASSERT_EQ(combo->SetSelectedIndex(0), 0);
    recorder->Listen(RCPtr<LControl>(combo), {u"NID_SELECTION_CHANGE"});
    const PointL onBox = CentreOf(RCPtr<LControl>(combo));
    Move(onBox);
    Click(onBox);
    ASSERT_TRUE(combo->IsDropDownOpen());

    // Where each row draws nothing but its background: three quarters across, clear of its text.
    const auto clearSpotOf = [this](int32_t row) {
        const RCPtr<LControl> control = RCPtr<LControl>(list->GetRowControl(row));
        const Orv::PointD at = control->GetWindowOrigin();
        return PointL{static_cast<int32_t>(at.x + control->GetRect().width * 3 / 4),
                      static_cast<int32_t>(at.y + control->GetRect().height / 2)};
    };
    const struct
    {
        const char* label;
        int32_t row;  // the row the pointer moves to, -1 off the list
        int32_t lit;
    } steps[] = {{"row 2", 2, 2},
                 {"row 3", 3, 3},
                 {"row 0", 0, 0},
                 {"row 1", 1, 1},
                 {"off the list", -1, 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        Move(step.row >= 0 ? CentreOf(RCPtr<LControl>(list->GetRowControl(step.row)))
                           : PointL{2, 398});
        Paint();
        if (step.row == 2) {
            WritePng("controllib-combobox-product-hover.png");
        }
        for (int32_t row = 0; row < 4; ++row) {
            EXPECT_EQ(Probe(clearSpotOf(row)), row == step.lit ? kRowLit : kListBack)
                << "row " << row;
        }
        EXPECT_TRUE(combo->IsDropDownOpen());
    }
    EXPECT_EQ(combo->GetSelectedIndex(), 0);
    EXPECT_EQ(Narrow(combo->GetText()), "64");
    EXPECT_TRUE(recorder->log.empty());
}
