#pragma once
// LTabControl: pages switched by tab buttons ("Framework.TabControl"). The child "buttonHolder"
// holds the tabs, the child "pageHolder" the pages, both in skin order: tab i shows page i and
// hides the others. A tab is known by its button's name; the control keeps the selected name and
// announces every selection with "NID_TAB_SELECTED", whose parameter is the page now shown (null
// when the name matches no tab or the tab has no page). Only tabs that are buttons react to
// clicks. A skin applied again selects the same tab by name, so the new skin shows the same page.
// UI thread only.

#include "Controls/Panel.h"
#include "Notification/NotificationHandler.h"

namespace Orv {

class LTabControl : public LPanel
{
public:
    LTabControl(const RCPtr<LControl>& parent, const WideString& name);
    ~LTabControl() override;

    // --- Overrides, in the base's slot order
    // The scroll view's application; a skin applied to a created control selects the stored
    // tab again.
    ORVRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    // E_FAIL when the panel fails; else the holders are found and the first tab in tab order
    // selected. When that selection fails, its result, and no tab reacts to clicks; otherwise
    // every button tab is wired. 0.
    ORVRESULT Initialize() override;

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    // --- The tab control's own slots, after the panel's
    // The button holder's child count; 0 without button holder.
    virtual uint32_t GetTabCount() const;
    // The insertion position of the tab of that name; -1 when none or without button holder.
    virtual int32_t GetTabIndex(const WideString& tabName) const;
    virtual int32_t GetSelectedTabIndex() const;
    // The page of the selected tab; null when no tab is selected or it has no page.
    virtual const RCPtr<LControl>& GetSelectedPage() const;
    virtual const WideString& GetSelectedTabName() const;
    // The page of the tab of that name; null when the name matches no tab or there is no page.
    virtual const RCPtr<LControl>& GetPageByName(const WideString& tabName) const;
    // The page at that index; null without page holder, at or past the tab count, or past the
    // pages there are.
    virtual const RCPtr<LControl>& GetPage(uint32_t index) const;
    virtual const RCPtr<LControl>& GetTabButtonByName(const WideString& tabName) const;
    // The tab at that insertion index; null without button holder or at or past the tab count.
    virtual const RCPtr<LControl>& GetTabButton(uint32_t index) const;
    // Hides every other page, stores the name (even one that matches no tab), calls
    // OnTabSelected, shows the tab's page and sends "NID_TAB_SELECTED". 0; E_FAIL without either
    // holder.
    virtual ORVRESULT SelectTab(const WideString& tabName);
    // The tab at that index of the button holder's tab order, by name. E_FAIL without button
    // holder, past the tabs or for a tab that is not a button; else SelectTab's result.
    virtual ORVRESULT SelectTabByIndex(uint32_t index);
    // Called by SelectTab once the name is stored, before the page is shown; nothing here.
    virtual void OnTabSelected(int32_t tabIndex);

    const RCPtr<LControl>& GetButtonHolder() const { return buttonHolder; }
    const RCPtr<LControl>& GetPageHolder() const { return pageHolder; }

private:
    // "NID_LEFT_CLICK" of a button tab: selects that tab. 1.
    int OnTabClicked(const RCPtr<LNotificationDistributor>& sender,
                     const RCPtr<LNotification>& notification);

    RCPtr<LNotificationHandler<LTabControl>> handler;
    RCPtr<LControl> buttonHolder;
    RCPtr<LControl> pageHolder;
    WideString selectedTabName;
};

}  // namespace Orv
