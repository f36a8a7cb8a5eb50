#pragma once
// The list box's rig: the control library's rig with the list box fixture skin and strings read
// after the library's (tests/fixtures/skins/listbox-skin.xml, listbox-strings.xml), the list and
// scroll-bar classes registered, and helpers that read a list's entries and rows as texts.

#include <string>
#include <vector>

#include "ControlLibraryRig.h"
#include "Controls/ListBox.h"
#include "Controls/Panel.h"
#include "Controls/Scrollbar.h"
#include "ObjectBase/WrapperStringable.h"

namespace ControlLibraryTest {

// The list box's classes and the scroll bar's, which its skins name.
inline void RegisterListBoxClasses(Orv::LControlFactory& factory)
{
    factory.RegisterControlCreateFunction(u"Framework.ListBox",
                                          &Orv::ControlCreateFunction<Orv::LListBox>);
    factory.RegisterControlCreateFunction(u"Framework.listboxNoScroll",
                                          &Orv::ControlCreateFunction<Orv::LListBox>);
    factory.RegisterControlCreateFunction(u"Framework.ScrollBar",
                                          &Orv::ControlCreateFunction<Orv::LScrollbar>);
    factory.RegisterControlCreateFunction(u"Framework.ScrollChannel",
                                          &Orv::ControlCreateFunction<Orv::LPanel>);
}

// Reads the list box skin and strings into a factory that holds the library's, makes the skin
// the current one and registers the classes it names.
inline void LoadListBoxSkin(Orv::LControlFactory& factory)
{
    RegisterListBoxClasses(factory);
    const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/listbox-skin.xml";
    ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), 0)
        << Narrow(factory.GetLastErrorText());
    ASSERT_GE(factory.GetSkins().GetCount(), 2u);
    factory.currentSkinIndex = static_cast<int32_t>(factory.GetSkins().GetCount()) - 1;
    const std::string strings = std::string(ORV_CONTROLS_FIXTURES) + "/listbox-strings.xml";
    ASSERT_EQ(factory.LoadStringTables(Orv::WideString(strings.c_str()),
                                       Orv::WideString((strings + "-none").c_str()), 0x0009),
              0);
}

inline RCPtr<Orv::LTaggableObject> Tag(const char* text)
{
    return Orv::MakeStringTag(Orv::WideString(text));
}

class ListBoxRig : public ControlLibraryRig
{
protected:
    void SetUp() override
    {
        ControlLibraryRig::SetUp();
        LoadListBoxSkin(*factory);
    }

    void TearDown() override
    {
        list = nullptr;
        ControlLibraryRig::TearDown();
    }

    // Opens "lists" and takes the list of that name.
    void OpenList(const char* name)
    {
        Open(u"lists");
        list = Find<Orv::LListBox>(name);
        ASSERT_TRUE(list) << name;
    }

    // The entries' texts, in order.
    Names Texts() const
    {
        Names texts;
        for (int32_t index = 0; index < list->GetItemCount(); ++index) {
            texts.push_back(Narrow(list->GetItemText(index)));
        }
        return texts;
    }

    // Fills the list with entries "e0", "e1" ...
    void Fill(int32_t count)
    {
        for (int32_t index = 0; index < count; ++index) {
            ASSERT_EQ(list->InsertItem(index, Tag(("e" + std::to_string(index)).c_str())), index);
        }
    }

    // What each row shows: its text, "-" for a disabled row, "*" after a selected one.
    Names RowTexts() const
    {
        Names texts;
        for (uint32_t row = 0; row < list->GetRowCount(); ++row) {
            const RCPtr<Orv::LListBoxItem> control = list->GetRowControl(static_cast<int32_t>(row));
            if (!control) {
                texts.push_back("?");
                continue;
            }
            std::string text = control->IsEnabled(false) ? Narrow(control->GetText()) : "-";
            if (control->GetValuePosition() >= 0.5) {
                text += "*";
            }
            texts.push_back(text);
        }
        return texts;
    }

    // The window point at the centre of row r of the list.
    PointL RowPoint(int32_t row) const
    {
        const RCPtr<Orv::LListBoxItem> control = list->GetRowControl(row);
        return CentreOf(RCPtr<LControl>(control));
    }

    RCPtr<Orv::LListBox> list;
};

}  // namespace ControlLibraryTest
