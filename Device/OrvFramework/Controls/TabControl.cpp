// The tab control: tab buttons in one holder select pages in another by position.

#include "Controls/TabControl.h"

#include "Controls/Button.h"
#include "Notification/Notification.h"
#include "Notification/NotificationIdTexts.h"
#include "ObjectBase/Exception.h"

namespace Orv {

namespace {

// What the page and tab accessors answer for "none".
const RCPtr<LControl>& NoControl()
{
    // One shared empty pointer that lives for the whole program, so every accessor can return a
    // reference for "none" that stays valid after the call returns.
    static const RCPtr<LControl> none;
    return none;
}

}  // namespace

LTabControl::LTabControl(const RCPtr<LControl>& parent, const WideString& name)
    : LPanel(parent, name)
{
}

LTabControl::~LTabControl()
{
    selectedTabName = WideString();
    pageHolder = nullptr;
    buttonHolder = nullptr;
    handler = nullptr;
}

ORVRESULT LTabControl::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    // The base applies the skin first, and a new skin may bring new holders. Only then is the
    // stored name selected again. The base's result is returned, and SelectTab's result is
    // ignored.
    const ORVRESULT result = LPanel::ApplyDescriptor(descriptor);
    if (IsCreated()) {
        SelectTab(selectedTabName);
    }
    return result;
}

ORVRESULT LTabControl::Initialize()
{
    if (ORV_FAILED(LPanel::Initialize())) {
        return E_FAIL;
    }
    // Both holders are looked up by child name. Either may come back empty, and the accessors
    // treat that as "no tabs" or "no pages".
    buttonHolder = FindChild(u"buttonHolder");
    pageHolder = FindChild(u"pageHolder");
    // This fails when there is no button holder, the holder has no children, or its first tab in
    // tab order is not a button. So by the loop below, buttonHolder is known to be set.
    const ORVRESULT selected = SelectTabByIndex(0);
    if (ORV_FAILED(selected)) {
        return selected;
    }
    // The handler is created only after a selection succeeded, so an early return leaves no click
    // wiring and OnNotification skips the handler.
    handler = RCPtr<LNotificationHandler<LTabControl>>(new LNotificationHandler<LTabControl>(this));
    const uint32_t count = buttonHolder->GetChildren().GetCount();
    for (uint32_t index = 0; index < count; ++index) {
        const RCPtr<LControl>& tab =
            buttonHolder->GetChildren().GetAt(index, ChildControlList::kInsertionOrder);
        // Non-button children still count as tabs and can be selected by name, but they get no
        // click handler.
        if (dynamic_cast<LButton*>(tab.Get()) != nullptr) {
            ORV_THROW_IF_FAILED(handler->AddHandler(&LTabControl::OnTabClicked,
                                                    RCPtr<LNotificationDistributor>(tab),
                                                    NID_LEFT_CLICK, 0));
        }
    }
    return selected;
}

int LTabControl::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification)
{
    // Before creation, every notification answers 0 and none reaches the handler or the panel.
    if (!IsCreated()) {
        return 0;
    }
    // The tab handler gets the first chance. Any nonzero answer, such as OnTabClicked's 1, ends
    // the dispatch before the panel sees it.
    if (handler) {
        const int result = handler->HandleNotification(sender, notification);
        if (result != 0) {
            return result;
        }
    }
    return LPanel::OnNotification(sender, notification);
}

ORVRESULT LTabControl::Unregister(const RCPtr<LNotificationDistributor>& source,
                                  const char16_t* idText)
{
    // The source is removed from this control's own handler table before the panel drops its
    // registration.
    if (handler) {
        handler->RemoveHandler(source, idText);
    }
    return LPanel::Unregister(source, idText);
}

uint32_t LTabControl::GetTabCount() const
{
    return buttonHolder ? buttonHolder->GetChildren().GetCount() : 0;
}

int32_t LTabControl::GetTabIndex(const WideString& tabName) const
{
    if (!buttonHolder) {
        return -1;
    }
    const ChildControlList& tabs = buttonHolder->GetChildren();
    // The search runs from the last tab back to the first, so with duplicate names the highest
    // position wins. For tabs "a", "b", "a", the name "a" gives 2.
    for (uint32_t index = tabs.GetCount(); index-- > 0;) {
        if (tabs.InsertionAt(index).GetName() == tabName) {
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}

int32_t LTabControl::GetSelectedTabIndex() const
{
    return GetTabIndex(selectedTabName);
}

const RCPtr<LControl>& LTabControl::GetSelectedPage() const
{
    const int32_t index = GetSelectedTabIndex();
    // The stored name is mapped back to a position on each call, so a name that matches no tab
    // yields the empty pointer.
    return index < 0 ? NoControl() : GetPage(static_cast<uint32_t>(index));
}

const WideString& LTabControl::GetSelectedTabName() const
{
    return selectedTabName;
}

const RCPtr<LControl>& LTabControl::GetPageByName(const WideString& tabName) const
{
    const int32_t index = GetTabIndex(tabName);
    return index < 0 ? NoControl() : GetPage(static_cast<uint32_t>(index));
}

const RCPtr<LControl>& LTabControl::GetPage(uint32_t index) const
{
    // A skin may hold fewer pages than tabs: such a tab has no page rather than a range error.
    if (!pageHolder || index >= GetTabCount() || index >= pageHolder->GetChildren().GetCount()) {
        return NoControl();
    }
    return pageHolder->GetChildren().GetAt(index, ChildControlList::kInsertionOrder);
}

const RCPtr<LControl>& LTabControl::GetTabButtonByName(const WideString& tabName) const
{
    const int32_t index = GetTabIndex(tabName);
    return index < 0 ? NoControl() : GetTabButton(static_cast<uint32_t>(index));
}

const RCPtr<LControl>& LTabControl::GetTabButton(uint32_t index) const
{
    if (!buttonHolder || index >= GetTabCount()) {
        return NoControl();
    }
    return buttonHolder->GetChildren().GetAt(index, ChildControlList::kInsertionOrder);
}

ORVRESULT LTabControl::SelectTab(const WideString& tabName)
{
    if (!buttonHolder || !pageHolder) {
        return E_FAIL;
    }
    // A listener or a page's visibility change may let the control's last holder go.
    const RCPtr<LControl> self = HoldSelf();
    // The name may be the stored one itself, which is replaced below.
    const WideString name = tabName;
    // An unknown name gives -1. No index matches it, so the loop hides every page and none is
    // shown afterwards.
    const int32_t selected = GetTabIndex(name);
    for (uint32_t index = GetTabCount(); index-- > 0;) {
        if (static_cast<int32_t>(index) == selected) {
            continue;
        }
        // Held: hiding may run code that changes the holder's children.
        if (const RCPtr<LControl> page = GetPage(index)) {
            page->SetVisible(false);
        }
    }
    // The name is stored before OnTabSelected runs, so an override that asks for the selected name
    // or index already sees the new tab.
    selectedTabName = name;
    OnTabSelected(selected);
    RCPtr<LControl> shown;
    if (selected >= 0) {
        shown = GetPage(static_cast<uint32_t>(selected));
    }
    if (shown) {
        shown->SetVisible(true);
    }
    // Sent even when no page is shown, with a null parameter in that case.
    SendNotification(CreateNotification(NID_TAB_SELECTED, RCPtr<LRefCountedObject>(shown)));
    return S_OK;
}

ORVRESULT LTabControl::SelectTabByIndex(uint32_t index)
{
    // The index counts the holder's tab order. SelectTab then turns the name back into an
    // insertion position, and that position picks the page.
    if (!buttonHolder || index >= buttonHolder->GetChildren().GetCount()) {
        return E_FAIL;
    }
    const RCPtr<LControl> tab =
        buttonHolder->GetChildren().GetAt(index, ChildControlList::kTabOrder);
    if (dynamic_cast<LButton*>(tab.Get()) == nullptr) {
        return E_FAIL;
    }
    return SelectTab(tab->GetName());
}

void LTabControl::OnTabSelected(int32_t) {}

int LTabControl::OnTabClicked(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>&)
{
    // The clicked control's name selects its tab. The answer is 1 whether or not the sender was a
    // control.
    if (auto* tab = dynamic_cast<LControl*>(sender.Get())) {
        SelectTab(tab->GetName());
    }
    return 1;
}

}  // namespace Orv
