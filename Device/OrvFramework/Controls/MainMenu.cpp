// The menu bar: fixed and run-time menus, buttons made from the template, insertion with the
// shift of contents, the focus target for edit commands, and re-skins that keep the run-time
// menus.

#include "Controls/MainMenu.h"

#include <utility>
#include <vector>

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/ControlHost.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/MenuDescriptor.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/StringTable.h"
#include "Controls/ComboMenu.h"
#include "Controls/MenuCaptions.h"
#include "Controls/PopupMenu.h"

namespace Orv {

namespace {

// A child with this name only supplies the template for run-time buttons. Initialize closes such a
// button, and AttachChild records the descriptor even when no control is made.
constexpr const char16_t* kTemplateName = u"templateMenu";

// What a button shows, kept to put back when an insertion fails or a re-skin rebuilds it.
struct ButtonContents
{
    RCPtr<LComboMenu> button;
    WideString name;
    WideString text;
    RCPtr<LMenuDescriptor> menu;
};

RCPtr<LMenuDescriptor> MenuOf(const LComboMenu& button)
{
    // A button without a popup has no menu, and a null pointer is returned.
    const RCPtr<LPopupMenu> popup = button.GetPopupMenu();
    return popup ? popup->GetMenuDescriptor() : RCPtr<LMenuDescriptor>();
}

// A null menu cannot be set; the button then keeps the one it has.
ORVRESULT SetMenuOf(LComboMenu& button, const RCPtr<LMenuDescriptor>& menu)
{
    const RCPtr<LPopupMenu> popup = button.GetPopupMenu();
    if (!popup) {
        return E_FAIL;
    }
    // Setting the descriptor the popup already has is skipped and reports S_OK.
    return popup->GetMenuDescriptor().Get() == menu.Get() ? S_OK : popup->SetMenuDescriptor(menu);
}

}  // namespace

LMainMenu::LMainMenu(const RCPtr<LControl>& parent, const WideString& name) : LControl(parent, name)
{
}

LMainMenu::~LMainMenu()
{
    // Clearing the target here removes the back reference this bar added to it.
    SetTarget(RCPtr<LControl>());
}

void LMainMenu::SetTarget(const RCPtr<LControl>& control)
{
    if (control.Get() == target.Get()) {
        return;
    }
    // The new control is referenced before the old one is released, and giving the current target
    // again does nothing.
    if (control) {
        control->AddBackReference();
    }
    // Uncounted before it is let go, so that its release can find it held by back references
    // only and drop them.
    RCPtr<LControl> old = std::move(target);
    target = control;
    if (old) {
        old->RemoveBackReference();
    }
}

ORVRESULT LMainMenu::DropBackReferences()
{
    // The target is released first so that the base class sees no reference held by this bar.
    SetTarget(RCPtr<LControl>());
    return LControl::DropBackReferences();
}

// --- Buttons

int32_t LMainMenu::GetMenuCount() const
{
    int32_t count = 0;
    const ChildControlList& list = GetChildren();
    for (uint32_t index = 0; index < list.GetCount(); ++index) {
        // Only LComboMenu children count as menus; other children are skipped. Positions run over
        // the fixed menus first, in child-list order.
        count += dynamic_cast<LComboMenu*>(&list.InsertionAt(index)) != nullptr ? 1 : 0;
    }
    return count;
}

RCPtr<LComboMenu> LMainMenu::GetMenuAt(int32_t position) const
{
    if (position < 0) {
        return RCPtr<LComboMenu>();
    }
    int32_t seen = 0;
    const ChildControlList& list = GetChildren();
    for (uint32_t index = 0; index < list.GetCount(); ++index) {
        if (auto* button = dynamic_cast<LComboMenu*>(&list.InsertionAt(index))) {
            // The position counts combo menus only, matching GetMenuCount.
            if (seen++ == position) {
                return RCPtr<LComboMenu>(button);
            }
        }
    }
    return RCPtr<LComboMenu>();
}

int32_t LMainMenu::FindMenuIndex(const WideString& name) const
{
    const int32_t count = GetMenuCount();
    // Only run-time menus are searched, and the result is relative to them. With fixedCount 3, a
    // match at position 5 returns 2.
    for (int32_t position = fixedCount; position < count; ++position) {
        if (GetMenuAt(position)->GetName() == name) {
            return position - fixedCount;
        }
    }
    return -1;
}

WideString LMainMenu::FreeName(const WideString& base) const
{
    // Underscores are appended until no child has the name, so "File" becomes "File_", or "File__"
    // if that is taken. InsertMenuBefore uses this to step a name aside while names are swapped.
    WideString name = base + WideString(u"_");
    while (FindChild(name)) {
        name += WideString(u"_");
    }
    return name;
}

void LMainMenu::PrepareButton(LComboMenu& button)
{
    // Buttons never take focus, so focus can stay with the target that edit commands act on.
    button.SetNotFocusable(true);
    const RCPtr<LPopupMenu> popup = button.GetPopupMenu();
    if (!popup) {
        return;
    }
    popup->SetStateSource(GetContextMenuUpdater());
    // The popup is wired to the posting receiver only when the bar already has a root window;
    // AttachIdleHandler repeats this later.
    if (const RCPtr<LRootWindow>& window = GetRootWindowRef()) {
        popup->SetNotificationTarget(window->GetPostingReceiver());
    }
}

ORVRESULT LMainMenu::CreateMenuButton(const WideString& name)
{
    // Duplicate names are refused because the bar looks buttons up by name.
    if (FindChild(name)) {
        return E_INVALIDARG;
    }
    IControlHost* application = GetControlHost();
    const RCPtr<LControlFactory> factory =
        application != nullptr ? application->GetControlFactory() : RCPtr<LControlFactory>();
    if (!templateDescriptor || !templateDescriptor->layout || !factory) {
        return E_FAIL;
    }
    // The template's layout is cloned, so the placement changes below never alter the template
    // itself.
    const RCPtr<LLayoutDescriptor> layout = templateDescriptor->layout->Clone();
    const int32_t count = GetMenuCount();
    // The first run-time button made from a templateMenu keeps the template's own placement, as
    // does a button in an empty bar. Every other button is placed on axis 0 right after the
    // current last menu.
    const bool firstFromTemplateMenu = hasTemplate && count == fixedCount;
    if (!firstFromTemplateMenu && count > 0) {
        // Each run-time button follows the last one.
        AxisPositionSpec position;
        AxisSizeSpec size;
        layout->GetAxisPlacement(0, position, size);
        position.anchor = 0;
        position.reference = kPositionToNamed;
        position.referenceName = GetMenuAt(count - 1)->GetName();
        position.rel = 1.0f;
        position.abs = 0.0;
        layout->SetAxisPlacement(0, position, size);
    }
    const RCPtr<LControlDescriptor> descriptor =
        factory->DeriveDescriptor(templateDescriptor, layout, name);
    // InsertMenuBefore relies on the new button being the last menu once this returns.
    const RCPtr<LControl> made = factory->CreateControl(descriptor, RCPtr<LControl>(this));
    const RCPtr<LComboMenu> button = DynamicRCPtrCast<LComboMenu>(made);
    // If the template yields another class or a control parented elsewhere, nothing of it is left
    // in the bar.
    if (!button || button->GetParent().Get() != this) {
        // A template of another class: nothing of it stays in the bar.
        if (made && made->GetParent().Get() == this) {
            made->Close();
        }
        return E_FAIL;
    }
    PrepareButton(*button);
    return S_OK;
}

int32_t LMainMenu::InsertMenu(int32_t index, const WideString& name, const WideString& caption,
                              const RCPtr<LMenuDescriptor>& menu)
{
    const int32_t runTime = GetMenuCount() - fixedCount;
    // The unsigned compare rejects negative indexes and indexes past the run-time count in one
    // test. An index equal to the count appends.
    if (static_cast<uint32_t>(index) > static_cast<uint32_t>(runTime)) {
        return E_INVALIDARG;
    }
    const WideString before =
        index == runTime ? WideString() : GetMenuAt(fixedCount + index)->GetName();
    return InsertMenuBefore(before, name, caption, menu);
}

int32_t LMainMenu::InsertMenuBefore(const WideString& beforeName, const WideString& name,
                                    const WideString& caption, const RCPtr<LMenuDescriptor>& menu)
{
    // A null menu is refused, since SetMenuOf could not set it.
    if (!menu) {
        return E_INVALIDARG;
    }
    int32_t position = GetMenuCount();
    // An empty beforeName appends after the last menu.
    if (!beforeName.IsEmpty()) {
        const int32_t found = FindMenuIndex(beforeName);
        if (found < 0) {
            return E_INVALIDARG;
        }
        position = found + fixedCount;
    }
    // A failed creation is returned as it is, before any button has been touched.
    const ORVRESULT created = CreateMenuButton(name);
    if (ORV_FAILED(created)) {
        return created;
    }
    const RCPtr<LControl> self = HoldSelf();
    const int32_t last = GetMenuCount() - 1;
    const RCPtr<LComboMenu> added = GetMenuAt(last);

    // What the buttons from the insertion point on show now, to put back on a failure.
    std::vector<ButtonContents> before;
    // The contents of every button from the insertion point on are saved before shifting, so a
    // failure can put them back.
    for (int32_t i = position; i < last; ++i) {
        const RCPtr<LComboMenu> button = GetMenuAt(i);
        before.push_back({button, button->GetName(), button->GetText(), MenuOf(*button)});
    }
    bool failed = false;
    // Contents shift one button toward the end, starting at the new last button. With A, B, C and
    // X inserted before B, the new button takes C's menu, text and name, the old C takes B's, and
    // position 1 then gets X, giving A, X, B, C. Each previous button is renamed to a free name
    // first, because two children may not share a name.
    for (int32_t i = last; i > position && !failed; --i) {
        const RCPtr<LComboMenu> previous = GetMenuAt(i - 1);
        const RCPtr<LComboMenu> current = GetMenuAt(i);
        const WideString previousName = previous->GetName();
        failed = ORV_FAILED(SetMenuOf(*current, MenuOf(*previous))) ||
                 ORV_FAILED(current->SetText(previous->GetText())) ||
                 ORV_FAILED(previous->SetName(FreeName(previousName))) ||
                 ORV_FAILED(current->SetName(previousName));
    }
    const RCPtr<LComboMenu> inserted = GetMenuAt(position);
    failed = failed || ORV_FAILED(inserted->SetText(caption)) ||
             ORV_FAILED(SetMenuOf(*inserted, menu)) || ORV_FAILED(inserted->SetName(name));
    if (!failed) {
        // On success the result is the run-time index of the inserted button.
        return position - fixedCount;
    }
    // The new button goes; the others take back their names (through free ones first, as any
    // may hold another's), texts and menus.
    added->Close();
    for (const ButtonContents& kept : before) {
        kept.button->SetName(FreeName(kept.name));
    }
    for (const ButtonContents& kept : before) {
        kept.button->SetName(kept.name);
        kept.button->SetText(kept.text);
        if (kept.menu) {
            SetMenuOf(*kept.button, kept.menu);
        }
    }
    return E_FAIL;
}

// --- Overrides

void LMainMenu::ReturnFocusFromMenus()
{
    // The local copy keeps the target alive while it takes focus, and focus is given only while
    // the target is still in a root window.
    const RCPtr<LControl> held = target;
    if (held && held->GetRootWindowRef()) {
        held->SetFocus(true);
    }
}

RCPtr<LControl> LMainMenu::GetEditTarget()
{
    // A target that does not support edit commands passes the request to the parent chain.
    if (target && target->SupportsEditCommands()) {
        return target;
    }
    const RCPtr<LControl>& up = GetParent();
    return up ? up->GetEditTarget() : RCPtr<LControl>();
}

void LMainMenu::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    LControl::OnConditionsChanged(conditions);
    if (!conditions) {
        return;
    }
    // The target changes only when focus enters the bar, meaning the contains-focus bit goes from
    // clear to set. It becomes whatever the root window remembers as focused.
    const bool entered = (conditions->oldConditions & kConditionContainsFocus) == 0 &&
                         (conditions->newConditions & kConditionContainsFocus) != 0;
    if (entered) {
        if (const RCPtr<LRootWindow>& window = GetRootWindowRef()) {
            SetTarget(window->GetRememberedFocus());
        }
    }
}

ORVRESULT LMainMenu::AttachIdleHandler()
{
    if (const RCPtr<LRootWindow>& window = GetRootWindowRef()) {
        // Every button's popup, fixed or run-time, is pointed at the posting receiver.
        for (int32_t position = GetMenuCount(); position-- > 0;) {
            if (const RCPtr<LPopupMenu> popup = GetMenuAt(position)->GetPopupMenu()) {
                popup->SetNotificationTarget(window->GetPostingReceiver());
            }
        }
    }
    return LControl::AttachIdleHandler();
}

ORVRESULT LMainMenu::QueryCommandState(const RCPtr<LNotificationDistributor>&,
                                       const RCPtr<LRefCountedObject>&, NotificationId,
                                       MenuItemInfo&)
{
    // The method answers 1 for every command and leaves the item info untouched.
    return 1;
}

ORVRESULT LMainMenu::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    const RCPtr<LControl> self = HoldSelf();
    // The template is cleared here because AttachChild records it again while the base class
    // applies the new descriptor.
    templateDescriptor = nullptr;
    std::vector<ButtonContents> runTime;
    // The run-time buttons' names, texts and menus are saved before the base class rebuilds the
    // children.
    for (int32_t position = fixedCount; position < GetMenuCount(); ++position) {
        const RCPtr<LComboMenu> button = GetMenuAt(position);
        runTime.push_back({button, button->GetName(), button->GetText(), MenuOf(*button)});
    }
    const ORVRESULT result = LControl::ApplyDescriptor(descriptor);
    for (const ButtonContents& saved : runTime) {
        // Buttons are recreated by name first, then given their saved menus and texts by position.
        // The restore loop stops at the first position without a button.
        CreateMenuButton(saved.name);
    }
    for (size_t i = 0; i < runTime.size(); ++i) {
        const RCPtr<LComboMenu> button = GetMenuAt(fixedCount + static_cast<int32_t>(i));
        if (!button) {
            break;
        }
        if (runTime[i].menu) {
            SetMenuOf(*button, runTime[i].menu);
        }
        button->SetText(runTime[i].text);
    }
    return result;
}

ORVRESULT LMainMenu::AttachChild(const RCPtr<LControl>& child,
                                 const RCPtr<LControlDescriptor>& descriptor)
{
    if (!child) {
        // A descriptor without a control is kept only when it is the template. Either way the base
        // attach is skipped and S_OK is returned.
        if (descriptor && descriptor->name == kTemplateName) {
            templateDescriptor = descriptor;
        }
        return S_OK;
    }
    if (!descriptor) {
        return S_OK;
    }
    const ORVRESULT result = LControl::AttachChild(child, descriptor);
    // The first combo-menu child attached becomes the template when none has been recorded.
    if (!templateDescriptor && dynamic_cast<LComboMenu*>(child.Get()) != nullptr) {
        templateDescriptor = descriptor;
    }
    return result;
}

ORVRESULT LMainMenu::Initialize()
{
    const ORVRESULT result = LControl::Initialize();
    SetNotFocusable(true);
    const RCPtr<LControl> self = HoldSelf();
    // The walk runs from the last position down, so closing the template button cannot move
    // positions still to be visited. Each other button is prepared and counted as fixed.
    for (int32_t position = GetMenuCount(); position-- > 0;) {
        const RCPtr<LComboMenu> button = GetMenuAt(position);
        if (button->GetName() == kTemplateName) {
            templateDescriptor = button->GetDescriptor();
            button->Close();
            hasTemplate = true;
            continue;
        }
        PrepareButton(*button);
        ++fixedCount;
        // Without a recorded template, the descriptor of the first fixed button met on this walk
        // is used.
        if (!templateDescriptor) {
            templateDescriptor = button->GetDescriptor();
        }
    }
    // A "templateMenu" the skin never creates still gives its descriptor.
    if (!hasTemplate && GetDescriptor()) {
        const Array<RCPtr<LControlDescriptor>>& subControls = GetDescriptor()->subControls;
        // The search continues after a match, so the last subcontrol named templateMenu wins.
        for (uint32_t index = 0; index < subControls.GetCount(); ++index) {
            const RCPtr<LControlDescriptor>& sub = subControls.GetData()[index];
            if (sub && sub->name == kTemplateName) {
                templateDescriptor = sub;
                hasTemplate = true;
            }
        }
    }
    // Menus from strings are built only after fixedCount is known, because InsertMenu indexes
    // relative to it.
    BuildMenusFromStrings();
    return result;
}

void LMainMenu::BuildMenusFromStrings()
{
    const RCPtr<LStringTable>& table = GetStringTable();
    if (!table) {
        return;
    }
    const std::vector<WideString> captions = CollectMenuCaptions(*table);
    RCPtrArray<LMenuDescriptor> menus;
    // Nothing is inserted unless each caption has its own menu.
    if (ORV_FAILED(BuildMenuFromStrings(menus)) || captions.empty() ||
        captions.size() != menus.GetCount()) {
        return;
    }
    for (size_t i = 0; i < captions.size(); ++i) {
        // Each caption serves as both the name and the text, and inserting at i keeps the strings'
        // order after the fixed menus. A failed insertion is ignored.
        InsertMenu(static_cast<int32_t>(i), captions[i], captions[i],
                   menus.GetAt(static_cast<uint32_t>(i)));
    }
}

}  // namespace Orv
