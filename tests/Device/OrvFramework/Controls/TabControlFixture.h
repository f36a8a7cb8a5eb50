#pragma once
// The tab control's fixture on top of a control-library rig: its skin (tests/fixtures/skins/
// tabcontrol-skin.xml, read after the library's and made the current skin) and a tab control
// that records what its Initialize answered, every OnTabSelected call and every
// "NID_TAB_SELECTED" it sends, from before its own Initialize on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlLibraryRig.h"
#include "Controls/TabControl.h"
#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"

namespace ControlLibraryTest {

// Writes "<page name>" or "null" for each "NID_TAB_SELECTED" of the control it listens to.
class TabSelectionRecorder : public Orv::LNotificationClient
{
public:
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>&,
                       const RCPtr<Orv::LNotification>& notification) override
    {
        auto* page = dynamic_cast<LControl*>(notification->parameter.Get());
        pages.push_back(page != nullptr ? Narrow(page->GetName()) : std::string("null"));
        return 0;
    }

    Names pages;
};

// One OnTabSelected call: the index, the name stored by then and whether the tab's page was
// visible by then.
struct HookCall
{
    int32_t index;
    std::string storedName;
    bool pageVisible;

    bool operator==(const HookCall&) const = default;
};

class RecordingTabControl : public Orv::LTabControl
{
public:
    RecordingTabControl(const RCPtr<LControl>& parent, const Orv::WideString& name)
        : LTabControl(parent, name)
    {
    }

    ~RecordingTabControl() override
    {
        if (selections) {
            selections->UnregisterAll();
        }
    }

    // The listener joins once the children exist, so that Initialize's selection is heard.
    Orv::ORVRESULT CreateChildren(const RCPtr<Orv::LControlDescriptor>& descriptor) override
    {
        const Orv::ORVRESULT created = LTabControl::CreateChildren(descriptor);
        if (!selections) {
            selections = RCPtr<TabSelectionRecorder>(new TabSelectionRecorder());
            selections->Register(RCPtr<Orv::LNotificationDistributor>(this), u"NID_TAB_SELECTED",
                                 0);
        }
        return created;
    }

    Orv::ORVRESULT Initialize() override
    {
        initializeResult = LTabControl::Initialize();
        return initializeResult;
    }

    void OnTabSelected(int32_t tabIndex) override
    {
        const RCPtr<LControl>& page =
            tabIndex < 0 ? RCPtr<LControl>() : GetPage(static_cast<uint32_t>(tabIndex));
        hookCalls.push_back(
            HookCall{tabIndex, Narrow(GetSelectedTabName()), page && page->IsVisible(false)});
        LTabControl::OnTabSelected(tabIndex);
    }

    Orv::ORVRESULT initializeResult = S_FALSE;
    std::vector<HookCall> hookCalls;
    RCPtr<TabSelectionRecorder> selections;
};

// Registers the recording tab control and reads the tab control's skin after those already
// read, making it current.
inline void LoadTabControlSkin(Orv::LControlFactory& factory)
{
    factory.RegisterControlCreateFunction(u"Test.RecordingTabControl",
                                          &Orv::ControlCreateFunction<RecordingTabControl>);
    const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/tabcontrol-skin.xml";
    ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), 0)
        << Narrow(factory.GetLastErrorText());
    factory.currentSkinIndex = static_cast<int32_t>(factory.GetSkins().GetCount()) - 1;
}

// Reads the tab control's skin into the rig's factory and registers its test class.
template <class Rig>
class WithTabControlFixture : public Rig
{
protected:
    void SetUp() override
    {
        Rig::SetUp();
        if (this->HasFatalFailure()) {
            return;
        }
        LoadTabControlSkin(*this->factory);
        if (this->HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(this->factory->GetSkins().GetCount(), 2u);
    }

    // The top-level control of that name and its tab control "tabs".
    RCPtr<RecordingTabControl> OpenTabs(const char16_t* name)
    {
        this->Open(name);
        return this->template Find<RecordingTabControl>("tabs");
    }
};

}  // namespace ControlLibraryTest
