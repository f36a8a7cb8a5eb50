#pragma once
// The pop-up menu's rig: the control library's rig with the menu fixture skin and strings read
// after the library's (tests/fixtures/skins/popupmenu-skin.xml, popupmenu-strings.xml), an owner
// control that takes its context menu from its strings, answers the menu's state questions from a
// table and writes the commands it receives into a log, and a menu class that counts what it
// measures and keeps what its Initialize answered.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/MenuActivationParam.h"
#include "ControlBase/MenuDescriptor.h"
#include "ControlLibraryRig.h"
#include "Controls/MenuListBoxItem.h"
#include "Controls/PopupMenu.h"

namespace ControlLibraryTest {

using Orv::LMenuDescriptor;
using Orv::LPopupMenu;
using Orv::MenuItemInfo;

// The pop-up class the skin's "Framework.PopupMenu" builds in these tests.
class ProbeMenu : public LPopupMenu
{
public:
    using LPopupMenu::LPopupMenu;

    Orv::ORVRESULT Initialize() override
    {
        initializeResult = LPopupMenu::Initialize();
        itemsAfterInitialize = GetItemCount();
        return initializeResult;
    }
    int32_t MeasureRowWidth(int32_t index) override
    {
        ++measured;
        return LPopupMenu::MeasureRowWidth(index);
    }
    using LPopupMenu::FillHotKeyTexts;

    Orv::ORVRESULT initializeResult = -12345;
    int32_t itemsAfterInitialize = -1;
    int32_t measured = 0;
};

// A control whose context menu comes from its "CONTEXT_MENU" strings.
class MenuOwner : public LControl
{
public:
    MenuOwner(const RCPtr<LControl>& parent, const Orv::WideString& name) : LControl(parent, name)
    {
    }

    Orv::ORVRESULT Initialize() override
    {
        const Orv::ORVRESULT result = LControl::Initialize();
        Orv::RCPtrArray<LMenuDescriptor> menus;
        BuildMenuFromStrings(menus);
        if (menus.GetCount() > 0) {
            SetContextMenu(menus.GetData()[0]);
        }
        return result;
    }

    // Commands come straight to the owner, without sender.
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>& sender,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        if (sender || !notification) {
            return LControl::OnNotification(sender, notification);
        }
        std::string entry = "command " + Narrow(Orv::WideString(notification->id));
        if (auto* param = dynamic_cast<Orv::LMenuActivationParam*>(notification->parameter.Get())) {
            entry += " row " + std::to_string(param->index);
            commandMenus.push_back(param->menu);
        }
        if (log != nullptr) {
            log->push_back(entry);
        }
        if (onCommand) {
            onCommand();
        }
        return 1;
    }

    Orv::ORVRESULT QueryCommandState(const RCPtr<Orv::LNotificationDistributor>&,
                                     const RCPtr<Orv::LRefCountedObject>&,
                                     Orv::NotificationId commandId, MenuItemInfo& state) override
    {
        ++queries;
        const auto found = answers.find(Narrow(Orv::WideString(commandId)));
        if (found == answers.end()) {
            return 1;
        }
        found->second(state);
        return 0;
    }

    std::vector<std::string>* log = nullptr;
    std::vector<RCPtr<LMenuDescriptor>> commandMenus;
    std::function<void()> onCommand;
    std::map<std::string, std::function<void(MenuItemInfo&)>> answers;
    int32_t queries = 0;
};

// Writes what the menus send into the same log as the owner's commands.
class SequenceRecorder : public Orv::LNotificationClient
{
public:
    explicit SequenceRecorder(std::vector<std::string>& log) : log(log) {}
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>& sender,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        std::string from = "?";
        if (auto* control = dynamic_cast<LControl*>(sender.Get())) {
            from = Narrow(control->GetName());
        }
        log.push_back(from + ":" + Narrow(Orv::WideString(notification->id)));
        return 0;
    }
    std::vector<std::string>& log;
};

// While set, the skin's pop-up class builds a plain control under the submenu's name, as a
// factory that cannot make the submenu would.
inline bool refuseSubmenus = false;

inline RCPtr<LControl>& CreateProbeMenu(RCPtr<LControl>& made, const RCPtr<LControl>& parent,
                                        const RCPtr<Orv::LControlDescriptor>& descriptor)
{
    if (refuseSubmenus && descriptor && descriptor->name == u"submenu") {
        return Orv::ControlCreateFunction<LControl>(made, parent, descriptor);
    }
    return Orv::ControlCreateFunction<ProbeMenu>(made, parent, descriptor);
}

// Over the headless rig, or over its pixel mode.
template <class Base>
class PopupMenuRigOf : public Base
{
protected:
    using Base::application;
    using Base::factory;
    using Base::root;
    using Base::services;
    using Base::window;

    void SetUp() override
    {
        Base::SetUp();
        factory->RegisterControlCreateFunction(u"Test.Owner",
                                               &Orv::ControlCreateFunction<MenuOwner>);
        refuseSubmenus = false;
        factory->RegisterControlCreateFunction(u"Framework.PopupMenu", &CreateProbeMenu);
        factory->RegisterControlCreateFunction(u"Framework.MenuItem",
                                               &Orv::ControlCreateFunction<Orv::LMenuListBoxItem>);
        const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/popupmenu-skin.xml";
        ASSERT_EQ(factory->LoadSkins(Orv::WideString(skin.c_str())), 0)
            << Narrow(factory->GetLastErrorText());
        ASSERT_GE(factory->GetSkins().GetCount(), 2u);
        factory->currentSkinIndex = static_cast<int32_t>(factory->GetSkins().GetCount()) - 1;
        const std::string strings = std::string(ORV_CONTROLS_FIXTURES) + "/popupmenu-strings.xml";
        ASSERT_EQ(factory->LoadStringTables(Orv::WideString(strings.c_str()),
                                            Orv::WideString((strings + "-none").c_str()), 0x0009),
                  0);
    }

    void TearDown() override
    {
        refuseSubmenus = false;
        owner = nullptr;
        Base::TearDown();
    }

    // Opens "menus" in a window of that size and takes the owner.
    void OpenMenus(PointL client = PointL{400, 300},
                   const RCPtr<Orv::LRenderer>& renderer = RCPtr<Orv::LRenderer>())
    {
        Base::Open(u"menus", client, renderer);
        // Menus open at the pointer: inside the owner unless a test moves it.
        services.pointer = PointL{110, 60};
        owner = Base::template Find<MenuOwner>("owner");
        ASSERT_TRUE(owner);
        owner->log = &log;
    }

    // The owner's open context menu, null when none.
    RCPtr<ProbeMenu> Menu() const
    {
        return Orv::DynamicRCPtrCast<ProbeMenu>(owner->FindChild(u"contextMenu"));
    }

    // A right click at that point of the window opens the owner's context menu there.
    RCPtr<ProbeMenu> RightClickOwner(PointL at)
    {
        Base::Click(at, 4);
        return Menu();
    }

    // The texts of a menu's rows that show an entry, in order.
    static Names RowTexts(LPopupMenu& menu)
    {
        Names texts;
        for (int32_t index = 0; index < menu.GetItemCount(); ++index) {
            texts.push_back(Narrow(menu.GetItemText(index)));
        }
        return texts;
    }

    // The entry's row control.
    static RCPtr<Orv::LMenuListBoxItem> RowOf(LPopupMenu& menu, int32_t index)
    {
        return Orv::DynamicRCPtrCast<Orv::LMenuListBoxItem>(
            RCPtr<LControl>(menu.GetRowControl(menu.GetRowOfItem(index))));
    }

    // Where a row's centre lies in the window.
    static PointL RowCentre(LPopupMenu& menu, int32_t index)
    {
        return Base::CentreOf(RCPtr<LControl>(RowOf(menu, index)));
    }

    RCPtr<MenuOwner> owner;
    std::vector<std::string> log;
};

using PopupMenuRig = PopupMenuRigOf<ControlLibraryRig>;

}  // namespace ControlLibraryTest
