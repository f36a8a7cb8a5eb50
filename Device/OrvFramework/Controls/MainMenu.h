#pragma once
// LMainMenu: a menu bar ("Framework.MainMenu"), a row of combo menus. Some stand in the skin as
// children (the fixed menus); the others are made at run time from a template button and filled
// from the bar's string table ("MENU_LABEL.<n>" captions, "CONTEXT_MENU" items) or through
// InsertMenu. The template is a child named "templateMenu" (which then leaves the bar, or is
// never created), else the first fixed menu. The bar remembers which control held the focus
// before the user went into its menus: a chosen item gives the focus back to it, and edit
// commands asked of the bar go to it.
//
// Buttons are the bar's combo-menu children in child-list order; the first fixed-count of them
// are the fixed menus. Run-time indices count from the first run-time menu. Without a template
// no button can be made: CreateMenuButton and InsertMenu answer E_FAIL. A re-skin keeps the
// run-time menus (names, texts, menus). UI thread only.

#include <cstdint>

#include "ControlBase/Control.h"
#include "Controls/MenuHosts.h"

namespace Orv {

class LComboMenu;
class LControlDescriptor;
class LMenuDescriptor;

class LMainMenu : public LControl, public IMenuBar
{
public:
    LMainMenu(const RCPtr<LControl>& parent, const WideString& name);
    ~LMainMenu() override;

    // The remembered focus holder goes first: it may be an ancestor, held by this bar through
    // its children.
    ORVRESULT DropBackReferences() override;

    // --- Overrides, in the base's slot order
    // The remembered focus holder when it takes edit commands; else the parent's edit target.
    RCPtr<LControl> GetEditTarget() override;
    // The focus entering the bar: the control that held it before becomes the target.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    // Every button's menu sends its commands to the window's queue; then the base.
    ORVRESULT AttachIdleHandler() override;
    // 1: the bar answers no command state itself.
    ORVRESULT QueryCommandState(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LRefCountedObject>& parameter, NotificationId commandId,
                                MenuItemInfo& state) override;
    // A re-skin: the template is found again and the run-time menus are made again with their
    // names, texts and menus. The base's result.
    ORVRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    // Fixed menus counted, the template taken, run-time menus built from the string table. The
    // base's result.
    ORVRESULT Initialize() override;
    // Without a child: a descriptor named "templateMenu" becomes the template (0). Without a
    // descriptor: nothing (0). Else the base's result; a combo menu's descriptor becomes the
    // template while there is none.
    ORVRESULT AttachChild(const RCPtr<LControl>& child,
                          const RCPtr<LControlDescriptor>& descriptor) override;

    // --- Own operations
    // Inserts before the run-time menu at index (the run-time count appends): its run-time
    // index; E_INVALIDARG past the end; the failures of InsertMenuBefore.
    int32_t InsertMenu(int32_t index, const WideString& name, const WideString& caption,
                       const RCPtr<LMenuDescriptor>& menu);
    // Inserts before the run-time menu of that name (empty: appends): its run-time index;
    // E_INVALIDARG for a before name no run-time menu has, a name in use or a null menu; E_FAIL
    // without a template. A failure leaves every button as it was.
    int32_t InsertMenuBefore(const WideString& beforeName, const WideString& name,
                             const WideString& caption, const RCPtr<LMenuDescriptor>& menu);
    // Appends a button made from the template: 0; E_INVALIDARG when a child has the name; E_FAIL
    // without a template or when the template makes no combo menu.
    ORVRESULT CreateMenuButton(const WideString& name);
    int32_t GetMenuCount() const;
    // Null past the end.
    RCPtr<LComboMenu> GetMenuAt(int32_t index) const;
    // The run-time index of the button of that name; -1 for none or a fixed menu.
    int32_t FindMenuIndex(const WideString& name) const;

    // The focus goes back to the target, when there is one and it is still in a window.
    void ReturnFocusFromMenus() override;

    const RCPtr<LControl>& GetTarget() const { return target; }
    const RCPtr<LControlDescriptor>& GetTemplate() const { return templateDescriptor; }
    int32_t GetFixedCount() const { return fixedCount; }
    bool HasTemplateMenu() const { return hasTemplate; }

private:
    // The button's menu follows the bar's command states and, in a window, posts its commands
    // to the window's queue.
    void PrepareButton(LComboMenu& button);
    // A name no child bears, made from `base` and underscores.
    WideString FreeName(const WideString& base) const;
    void BuildMenusFromStrings();
    // The target's link is counted as a back reference of the target, as a child's link to its
    // parent is: a focus holder that is an ancestor of the bar (its page, say) would otherwise
    // keep the bar's tree, and the tree the bar, after their window let them go.
    void SetTarget(const RCPtr<LControl>& control);

    RCPtr<LControl> target;                        // the focus holder before the bar
    RCPtr<LControlDescriptor> templateDescriptor;  // run-time buttons are made from it
    int32_t fixedCount = 0;                        // combo menus of the skin, not the template
    bool hasTemplate = false;                      // "templateMenu" supplied the template
};

}  // namespace Orv
