#pragma once
// The combo menu's rig: the control library's rig with the pop-up menu's fixture skin (for its
// menu, row and page looks) and the combo menu's own (tests/fixtures/skins/combomenu-skin.xml,
// combomenu-strings.xml) read after it, a combo menu class that keeps what its Initialize
// answered, and a command log the menus deliver their items' commands to.

#include <map>
#include <string>
#include <vector>

#include "ControlBase/MenuActivationParam.h"
#include "ControlLibraryRig.h"
#include "Controls/ComboMenu.h"
#include "Controls/MenuListBoxItem.h"
#include "Controls/PopupMenu.h"

namespace ControlLibraryTest {

using Orv::LComboMenu;
using Orv::LPopupMenu;

// The class the skin's "Framework.ComboMenu" builds in these tests.
class ProbeComboMenu : public LComboMenu
{
public:
    using LComboMenu::LComboMenu;

    Orv::ORVRESULT Initialize() override
    {
        initializeResult = LComboMenu::Initialize();
        return initializeResult;
    }

    // As the state source of its own menu: gives the items of `relabel` their new labels.
    Orv::ORVRESULT QueryCommandState(const RCPtr<Orv::LNotificationDistributor>&,
                                     const RCPtr<Orv::LRefCountedObject>&,
                                     Orv::NotificationId commandId,
                                     Orv::MenuItemInfo& state) override
    {
        const auto found = relabel.find(Narrow(Orv::WideString(commandId)));
        if (found == relabel.end()) {
            return 1;
        }
        state.label = found->second;
        return 0;
    }

    Orv::ORVRESULT initializeResult = -12345;
    std::map<std::string, Orv::WideString> relabel;
};

// Writes "<key> row <n>" for every command a menu hands it.
class CommandLog : public Orv::LNotificationClient
{
public:
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        std::string entry = Narrow(Orv::WideString(notification->id));
        if (auto* param = dynamic_cast<Orv::LMenuActivationParam*>(notification->parameter.Get())) {
            entry += " row " + std::to_string(param->index);
        }
        log.push_back(entry);
        return 1;
    }

    Names log;
};

template <class Base>
class ComboMenuRigOf : public Base
{
protected:
    using Base::factory;
    using Base::root;

    void SetUp() override
    {
        Base::SetUp();
        factory->RegisterControlCreateFunction(u"Framework.PopupMenu",
                                               &Orv::ControlCreateFunction<LPopupMenu>);
        factory->RegisterControlCreateFunction(u"Framework.MenuItem",
                                               &Orv::ControlCreateFunction<Orv::LMenuListBoxItem>);
        factory->RegisterControlCreateFunction(u"Framework.ComboMenu",
                                               &Orv::ControlCreateFunction<ProbeComboMenu>);
        for (const char* name : {"/popupmenu-skin.xml", "/combomenu-skin.xml"}) {
            const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + name;
            ASSERT_EQ(factory->LoadSkins(Orv::WideString(skin.c_str())), 0)
                << Narrow(factory->GetLastErrorText());
        }
        factory->currentSkinIndex = static_cast<int32_t>(factory->GetSkins().GetCount()) - 1;
        const std::string strings = std::string(ORV_CONTROLS_FIXTURES) + "/combomenu-strings.xml";
        ASSERT_EQ(factory->LoadStringTables(Orv::WideString(strings.c_str()),
                                            Orv::WideString((strings + "-none").c_str()), 0x0009),
                  0);
        commands = RCPtr<CommandLog>(new CommandLog());
    }

    void TearDown() override
    {
        commands = nullptr;
        Base::TearDown();
    }

    // The combo menu of that name under the top-level control, its menu sending its commands to
    // the log.
    RCPtr<ProbeComboMenu> Combo(const std::string& name)
    {
        const RCPtr<ProbeComboMenu> combo = Base::template Find<ProbeComboMenu>(name);
        if (combo && combo->GetPopupMenu() && !commandsTo[combo.Get()]) {
            combo->GetPopupMenu()->SetNotificationTarget(
                RCPtr<Orv::LNotificationReceiver>(commands));
            commandsTo[combo.Get()] = true;
        }
        return combo;
    }

    static int32_t Look(const RCPtr<LControl>& control) { return control->FirstVisibleLookIndex(); }

    // Where a menu row's centre lies in the window.
    static PointL RowCentre(LPopupMenu& menu, int32_t index)
    {
        return Base::CentreOf(RCPtr<LControl>(menu.GetRowControl(menu.GetRowOfItem(index))));
    }

    RCPtr<CommandLog> commands;
    std::map<const void*, bool> commandsTo;
};

using ComboMenuRig = ComboMenuRigOf<ControlLibraryRig>;

}  // namespace ControlLibraryTest
