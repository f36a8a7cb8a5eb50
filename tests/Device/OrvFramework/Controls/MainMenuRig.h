#pragma once
// The menu bar's rig: the control library's rig with the pop-up menu's fixture skin (for its
// menu, row and page looks) and the menu bar's own (tests/fixtures/skins/mainmenu-skin.xml,
// mainmenu-strings.xml) read after it; combo menus whose SetText a test can make fail, and
// helpers that read a bar's buttons as names, texts and menu items.

#include <string>

#include "ControlBase/MenuDescriptor.h"
#include "ControlLibraryRig.h"
#include "Controls/ComboMenu.h"
#include "Controls/MainMenu.h"
#include "Controls/MenuListBoxItem.h"
#include "Controls/PopupMenu.h"
#include "Controls/TextBox.h"

namespace ControlLibraryTest {

// The class the skin's "Framework.ComboMenu" builds here: SetText of `failingText` fails, to
// make a step of an insertion fail.
class FlakyComboMenu : public Orv::LComboMenu
{
public:
    using LComboMenu::LComboMenu;

    Orv::ORVRESULT SetText(const Orv::WideString& text) override
    {
        if (!failingText.IsEmpty() && text == failingText) {
            return E_FAIL;
        }
        return LComboMenu::SetText(text);
    }

    static inline Orv::WideString failingText;
};

template <class Base>
class MainMenuRigOf : public Base
{
protected:
    using Base::factory;

    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure()) {
            return;
        }
        FlakyComboMenu::failingText = Orv::WideString();
        factory->RegisterControlCreateFunction(u"Framework.PopupMenu",
                                               &Orv::ControlCreateFunction<Orv::LPopupMenu>);
        factory->RegisterControlCreateFunction(u"Framework.MenuItem",
                                               &Orv::ControlCreateFunction<Orv::LMenuListBoxItem>);
        factory->RegisterControlCreateFunction(u"Framework.ComboMenu",
                                               &Orv::ControlCreateFunction<FlakyComboMenu>);
        factory->RegisterControlCreateFunction(u"Framework.MainMenu",
                                               &Orv::ControlCreateFunction<Orv::LMainMenu>);
        factory->RegisterControlCreateFunction(u"Framework.TextBox",
                                               &Orv::ControlCreateFunction<Orv::LTextBox>);
        for (const char* name : {"/popupmenu-skin.xml", "/mainmenu-skin.xml"}) {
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

    void TearDown() override
    {
        FlakyComboMenu::failingText = Orv::WideString();
        Base::TearDown();
    }

    // The page and its bar of that name.
    RCPtr<Orv::LMainMenu> OpenBar(const char16_t* page, const char* bar)
    {
        this->Open(page, PointL{400, 300});
        return this->template Find<Orv::LMainMenu>(bar);
    }

    // "name:text:item,item" per button.
    static Names Buttons(const Orv::LMainMenu& bar)
    {
        Names buttons;
        for (int32_t i = 0; i < bar.GetMenuCount(); ++i) {
            const RCPtr<Orv::LComboMenu> button = bar.GetMenuAt(i);
            std::string entry = Narrow(button->GetName()) + ":" + Narrow(button->GetText()) + ":";
            const RCPtr<Orv::LPopupMenu> popup = button->GetPopupMenu();
            if (popup && popup->GetMenuDescriptor()) {
                const auto& items = popup->GetMenuDescriptor()->GetItems();
                for (uint32_t k = 0; k < items.GetCount(); ++k) {
                    entry += (k > 0 ? "," : "") + Narrow(items.GetAt(k)->label);
                }
            }
            buttons.push_back(entry);
        }
        return buttons;
    }

    // A menu of one item.
    static RCPtr<Orv::LMenuDescriptor> OneItemMenu(const Orv::WideString& label,
                                                   const Orv::WideString& key)
    {
        RCPtr<Orv::LMenuDescriptor> menu(new Orv::LMenuDescriptor());
        menu->AddItem(0, label, key, 1, 0);
        return menu;
    }
};

using MainMenuRig = MainMenuRigOf<ControlLibraryRig>;

}  // namespace ControlLibraryTest
