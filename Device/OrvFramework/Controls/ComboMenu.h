#pragma once
// LComboMenu: a menu button ("Framework.ComboMenu"). A drop-down control whose drop-down part is
// its pop-up menu child "popupMenu", looked up by name each time it is needed. A press opens the
// menu where the skin places it, kept inside the top-level control horizontally, and hands the
// press to the menu, so that dragging onto an item and releasing there chooses it. Choosing an
// item closes the menu (the menu's own closing is switched off: the button closes it). Combo
// menus side by side act as a menu bar: while one is open, the pointer entering a sibling closes
// the open one and opens the sibling's.
//
// Looks: 0 normal, 1 pointer over the button, 2 menu open, 3 disabled.
//
// Without a "popupMenu" child (or with one that is no pop-up menu) Initialize answers E_FAIL and
// the button never opens anything. The command of a chosen item goes from the menu to its command
// target; the combo menu sends nothing of its own. UI thread only.

#include "Controls/DropDownControl.h"
#include "Controls/MenuHosts.h"
#include "Notification/NotificationHandler.h"
#include "Utilities/Graphics/Geometry.h"

namespace Orv {

class LPopupMenu;

class LComboMenu : public LDropDownControl, public IMenuBarButton
{
public:
    static constexpr uint32_t kLookNormal = 0;
    static constexpr uint32_t kLookHover = 1;
    static constexpr uint32_t kLookOpen = 2;
    static constexpr uint32_t kLookDisabled = 3;

    LComboMenu(const RCPtr<LControl>& parent, const WideString& name);
    ~LComboMenu() override;

    // --- Overrides, in the base's slot order
    // The look; the pointer entering the button while a sibling's menu is open moves the open
    // menu here; then the drop-down gesture.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    // E_FAIL when the base fails or there is no pop-up menu child; else the menu's visibility and
    // activations are followed and its own closing is switched off. 0.
    ORVRESULT Initialize() override;
    // Keeps the menu's horizontal place as the skin gives it. 0.
    ORVRESULT OnCreated() override;
    bool IsDropDownOpen() override;
    // E_FAIL without a pop-up menu; else the menu is placed (opening), shown or hidden, and the
    // look follows. 0.
    ORVRESULT ShowDropDown(bool open) override;

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    // A drag out of a sibling's menu came over this button: it takes the pointer capture, which
    // opens its own menu and hands the press on to it.
    void TakeMenuDrag(const PointL& windowPoint) override;

    // The "popupMenu" child; null when absent or of another class.
    RCPtr<LPopupMenu> GetPopupMenu() const;
    // The last combo menu among the parent's children whose menu is open (possibly this one);
    // null when none.
    RCPtr<LComboMenu> FindOpenSiblingMenu() const;
    // Where the skin puts the menu on X, in the button's coordinates.
    double GetRecordedPopupX() const { return popupX; }

private:
    int OnPopupVisibilityChanged(const RCPtr<LNotificationDistributor>& sender,
                                 const RCPtr<LNotification>& notification);
    int OnPopupItemActivated(const RCPtr<LNotificationDistributor>& sender,
                             const RCPtr<LNotification>& notification);
    // Disabled, open, pointer over the button, else normal.
    void UpdateLook();

    RCPtr<LNotificationHandler<LComboMenu>> handler;
    double popupX = 0;  // pixels, the skin's XPositionAbs of the menu
};

}  // namespace Orv
