// The pop-up menu: its rows from the menu description, item states, hot-key texts, size limits,
// placement at the pointer, activation and the status texts. Submenus, keys and the pointer
// capture are in PopupMenuSubmenus.cpp.

#include "Controls/PopupMenu.h"

#include <cmath>
#include <vector>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlHost.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/MenuActivationParam.h"
#include "ControlBase/MenuTree.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/StringTable.h"
#include "Controls/MenuHosts.h"
#include "Controls/MenuHotKeyTexts.h"
#include "Controls/MenuListBoxItem.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "Renderer/Renderer.h"
#include "Renderer/Text/MeasurementRendererSource.h"
#include "System/GlobalHotKeyManager.h"

namespace Orv {

namespace {

// The chrome a row adds around its label: left of the label up to the check box's right edge,
// right of it from the hot-key label's right edge, and this much between label and hot key.
constexpr int32_t kRowChromeGap = 20;

bool HasSubItems(const LMenuItemDescriptor& item)
{
    return item.GetItems().GetCount() > 0;
}

int32_t RoundedWidth(double width)
{
    const double rounded = std::round(width);  // half away from zero
    if (!(rounded > 0)) {
        return 0;
    }
    return rounded >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(rounded);
}

}  // namespace

LPopupMenu::LPopupMenu(const RCPtr<LControl>& parent, const WideString& name)
    : LCheckedListBox(parent, name)
{
}

LPopupMenu::~LPopupMenu()
{
    handler = nullptr;
}

// --- Notifications

int LPopupMenu::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>& notification)
{
    if (IsCreated() && handler) {
        if (const int result = handler->HandleNotification(sender, notification)) {
            return result;
        }
    }
    return LCheckedListBox::OnNotification(sender, notification);
}

ORVRESULT LPopupMenu::Unregister(const RCPtr<LNotificationDistributor>& source,
                                 const char16_t* idText)
{
    if (handler) {
        handler->RemoveHandler(source, idText);
    }
    return LCheckedListBox::Unregister(source, idText);
}

// --- Creation and lifecycle

ORVRESULT LPopupMenu::Initialize()
{
    if (ORV_FAILED(LCheckedListBox::Initialize())) {
        return E_FAIL;
    }
    handler = RCPtr<LNotificationHandler<LPopupMenu>>(new LNotificationHandler<LPopupMenu>(this));
    const RCPtr<LControl> self = HoldSelf();
    ApplySizeLimits();
    // The menu takes the keyboard while it is open, as a scope of its own, but no Tab walk of
    // the controls around it ever lands on it.
    SetNotFocusable(false);
    SetFocusScope(true);
    SetDropDownMode(true);
    // The rows' check boxes show the looks this menu selects for them, never their own.
    SetCheckBoxesLookFromRow(true);
    // Rows the list made before this menu's handler existed report their hover here too.
    for (uint32_t row = 0; row < GetRowCount(); ++row) {
        if (const RCPtr<LListBoxItem> control = GetRowControl(static_cast<int32_t>(row))) {
            handler->AddHandler(&LPopupMenu::OnItemHoverChanged,
                                RCPtr<LNotificationDistributor>(control),
                                u"NID_HOVER_CONDITION_CHANGE");
        }
    }
    return LoadItemsFromStringTable();
}

ORVRESULT LPopupMenu::OnCreated()
{
    LCheckedListBox::OnCreated();
    SetClipToParent(false);
    SetVisible(false);
    ApplySizeLimits();
    return S_OK;
}

ORVRESULT LPopupMenu::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    const RCPtr<LControl> self = HoldSelf();
    const ORVRESULT result = LCheckedListBox::ApplyDescriptor(descriptor);
    if (ORV_SUCCEEDED(result) && menu) {
        DeselectAll();
        RebuildRows();
    }
    return result;
}

ORVRESULT LPopupMenu::RequestFocusOnClick(const RCPtr<LControl>&)
{
    return S_OK;
}

void LPopupMenu::ApplySizeLimits()
{
    const RCPtr<LLayoutDescriptor>& layout = GetLayout();
    const RCPtr<LControlDescriptor>& skin = GetDescriptor();
    if (layout && skin && skin->layout) {
        for (int axis = 0; axis < 2; ++axis) {
            AxisSizeLimitSpec skinMinimum;
            AxisSizeLimitSpec skinMaximum;
            skin->layout->GetAxisSizeLimits(axis, skinMinimum, skinMaximum);
            if (skinMinimum.abs != 0 && skinMaximum.abs != 0) {
                continue;
            }
            AxisSizeLimitSpec minimum;
            AxisSizeLimitSpec maximum;
            layout->GetAxisSizeLimits(axis, minimum, maximum);
            if (skinMinimum.abs == 0) {
                minimum.abs = axis == 0 ? std::floor(GetRect().width) : rowHeight;
            }
            SetAxisSizeLimits(axis, minimum, maximum);
        }
    }
    textInset = -1;
}

ORVRESULT LPopupMenu::LoadItemsFromStringTable()
{
    const RCPtr<LStringTable>& table = GetStringTable();
    if (!table) {
        return 1;
    }
    Array<Pair<WideString, WideString>> pairs;
    table->GetAllStrings(pairs);
    return SetMenuDescriptor(BuildMenuTree(pairs));
}

// --- Visibility and focus

ORVRESULT LPopupMenu::SetFocus(bool first)
{
    // Taking the focus never closes anything: it comes back here from rows that the menu makes
    // under itself while it has the focus (a focusable control made under the focus holder takes
    // it, and gives it back when it turns not focusable), and from a submenu that closes. Losing
    // the focus to a control outside the chain closes it (OnConditionsChanged).
    closingSubmenu = false;
    return LCheckedListBox::SetFocus(first);
}

bool LPopupMenu::SetVisible(bool visible)
{
    if (!visible && keepShownAfterActivation) {
        keepShownAfterActivation = false;
        return GetLayout() && GetLayout()->isVisible;
    }
    if (!visible) {
        return LCheckedListBox::SetVisible(false);
    }
    const RCPtr<LControl> self = HoldSelf();
    const bool result = LCheckedListBox::SetVisible(true);
    // Shown without turning visible (no size yet, or a hidden owner): measured all the same, so
    // that it gets its size.
    MeasurePendingRowWidths();
    return result;
}

void LPopupMenu::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    const RCPtr<LControl> self = HoldSelf();
    LCheckedListBox::OnConditionsChanged(conditions);
    if (!conditions) {
        return;
    }
    const ControlConditions before = conditions->oldConditions;
    const ControlConditions after = conditions->newConditions;
    const ControlConditions changed = before ^ after;
    const bool topLevel = ParentMenu() == nullptr;
    if ((changed & kConditionVisible) != 0) {
        if ((after & kConditionVisible) != 0) {
            RefreshItemStates();
            MeasurePendingRowWidths();
        } else if (topLevel) {
            CloseSubmenu();
        }
    }
    if ((changed & (kConditionHasFocus | kConditionContainsFocus)) != 0 && topLevel &&
        (after & (kConditionHasFocus | kConditionContainsFocus)) == 0 && IsVisible(false) &&
        autoClose && !chainClosed) {
        CloseMenuChain();
    }
}

// --- The menu

ORVRESULT LPopupMenu::SetMenuDescriptor(const RCPtr<LMenuDescriptor>& descriptor)
{
    if (!descriptor) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self = HoldSelf();
    CloseSubmenu();
    menu = descriptor->Clone();
    FillHotKeyTexts(menu);
    return RebuildRows();
}

ORVRESULT LPopupMenu::SetNotificationTarget(const RCPtr<LNotificationReceiver>& receiver)
{
    if (!receiver) {
        return E_INVALIDARG;
    }
    if (target) {
        return E_FAIL;
    }
    target = receiver;
    if (menu) {
        const RCPtr<LControl> self = HoldSelf();
        FillHotKeyTexts(menu);
        RebuildRows();
    }
    return S_OK;
}

RCPtr<LMenuItemDescriptor> LPopupMenu::GetItem(int32_t index) const
{
    if (!menu || index < 0 || static_cast<uint32_t>(index) >= menu->GetItems().GetCount()) {
        return RCPtr<LMenuItemDescriptor>();
    }
    return menu->GetItems().GetData()[index];
}

LPopupMenu* LPopupMenu::ParentMenu() const
{
    return dynamic_cast<LPopupMenu*>(GetParent().Get());
}

LPopupMenu* LPopupMenu::TopMenu()
{
    LPopupMenu* top = this;
    while (LPopupMenu* up = top->ParentMenu()) {
        top = up;
    }
    return top;
}

RCPtr<LMenuListBoxItem> LPopupMenu::MenuRow(int32_t row)
{
    return RCPtr<LMenuListBoxItem>(dynamic_cast<LMenuListBoxItem*>(GetRowControl(row).Get()));
}

RCPtr<LNotificationReceiver> LPopupMenu::GetCommandTarget() const
{
    if (target) {
        return target;
    }
    for (LControl* at = GetParent().Get(); at != nullptr; at = at->GetParent().Get()) {
        if (dynamic_cast<LPopupMenu*>(at) == nullptr) {
            return RCPtr<LNotificationReceiver>(at);
        }
    }
    return RCPtr<LNotificationReceiver>();
}

ORVRESULT LPopupMenu::FillHotKeyTexts(const RCPtr<LMenuDescriptor>& descriptor)
{
    const RCPtr<LNotificationReceiver> commandTarget = GetCommandTarget();
    if (!descriptor || !commandTarget) {
        return E_FAIL;
    }
    IControlHost* application = GetControlHost();
    const HotKeyTable* global = application != nullptr && application->GetHotKeyManager()
                                    ? &application->GetHotKeyManager()->GetHotKeys()
                                    : nullptr;
    MenuHotKeySources sources;
    if (!target) {
        // A context menu: the owner's own keys first, then its window's, then the application's.
        LControl* owner = dynamic_cast<LControl*>(commandTarget.Get());
        const RCPtr<LRootWindow> window = owner != nullptr ? owner->GetRootWindowRef() : nullptr;
        sources.tables[0] = owner != nullptr ? &owner->GetLocalHotKeys() : nullptr;
        sources.tables[1] =
            window && window->GetHotKeys() ? &window->GetHotKeys()->GetHotKeys() : nullptr;
        sources.tables[2] = global;
    } else {
        const RCPtr<LRootWindow> window = GetRootWindowRef();
        if (!window) {
            return E_FAIL;
        }
        if (target.Get() == window->GetPostingReceiver().Get()) {
            sources.tables[0] =
                window->GetHotKeys() ? &window->GetHotKeys()->GetHotKeys() : nullptr;
            sources.tables[1] = global;
        } else {
            sources.tables[0] = global;
        }
    }
    FillMenuHotKeyTexts(*descriptor, sources);
    return S_OK;
}

// --- Rows

void LPopupMenu::MeasureRowChrome(LMenuListBoxItem& row)
{
    // A part the skin leaves out takes no room.
    double left = 0;
    if (const RCPtr<LControl> box = row.GetCheckBox()) {
        left = box->GetRect().x + box->GetRect().width;
    }
    double right = 0;
    if (const RCPtr<LControl> label = row.GetHotKeyLabel()) {
        right = row.GetRect().width - (label->GetRect().x + label->GetRect().width);
    }
    textInset = static_cast<int32_t>(left) + static_cast<int32_t>(right) + kRowChromeGap;
}

void LPopupMenu::MeasureSeparatorHeight(LMenuListBoxItem& row)
{
    const bool wasSeparator = row.IsSeparator();
    row.SetSeparator(true);
    row.UpdateLayout();
    separatorHeight = static_cast<int32_t>(row.GetRect().height);
    row.SetSeparator(wasSeparator);
    row.UpdateLayout();
}

ORVRESULT LPopupMenu::RebuildRows()
{
    if (!menu) {
        return S_OK;
    }
    const RCPtr<LControl> self = HoldSelf();
    const int32_t count = static_cast<int32_t>(menu->GetItems().GetCount());
    SetItemCount(count);
    // Without a row (a menu not created yet) nothing can be measured, but the records are still
    // written: relabelling an item of such a menu left every entry without its item.
    const RCPtr<LMenuListBoxItem> measuring = MenuRow(static_cast<int32_t>(GetRowCount()) - 1);
    if (measuring) {
        if (textInset < 0) {
            MeasureRowChrome(*measuring);
        }
        MeasureSeparatorHeight(*measuring);
    }
    separatorCount = 0;
    // The records are written as they stand, and the rows that show them rewritten once after
    // the pass (RefreshRows below), not once per entry.
    for (int32_t index = 0; index < count; ++index) {
        const RCPtr<LMenuItemDescriptor> item = GetItem(index);
        if (!item) {
            continue;
        }
        CheckedListBoxEntry& entry = GetCheckedEntry(index);
        entry.tag = RCPtr<LTaggableObject>(item);
        entry.selectionValue = 0.0;
        entry.marked = HasSubItems(*item);
        entry.separator = item->separator != 0;
        entry.checked = item->checked != 0;
        if (item->separator != 0) {
            ++separatorCount;
        }
    }
    RecountChecked();
    if (!measuring) {
        return 1;
    }
    // A hidden menu's widths wait until it is shown: its owner may relabel the items then, and
    // each measurement is a text layout per row. The next idle pass measures them all the same
    // when nobody showed the menu by then, so that a menu bar or a combo menu that places the
    // menu before showing it finds its width.
    rowWidthsPending = true;
    if (IsShownFlagSet()) {
        MeasurePendingRowWidths();
    } else if (!measureOnIdle) {
        measureOnIdle = true;
        RequestIdle();
    }
    UpdateClientExtent();
    SetContentHeight(GetContentHeight());
    FillRows();
    RefreshRows(0);
    return S_OK;
}

bool LPopupMenu::IsShownFlagSet() const
{
    return GetLayout() && GetLayout()->isVisible;
}

void LPopupMenu::MeasurePendingRowWidths()
{
    if (measureOnIdle) {
        measureOnIdle = false;
        ReleaseIdle();
    }
    if (!rowWidthsPending || !menu) {
        return;
    }
    rowWidthsPending = false;
    const RCPtr<LControl> self = HoldSelf();
    int32_t widest = 0;
    const int32_t count = static_cast<int32_t>(menu->GetItems().GetCount());
    for (int32_t index = 0; index < count; ++index) {
        widest = std::max(widest, MeasureRowWidth(index));
    }
    widestItemWidth = widest;
    SetClientWidth(self, GetScrollBarArea().x + widest);
    UpdateClientExtent();
}

int32_t LPopupMenu::MeasureRowWidth(int32_t index)
{
    const RCPtr<LMenuItemDescriptor> item = GetItem(index);
    const RCPtr<LMenuListBoxItem> row = MenuRow(static_cast<int32_t>(GetRowCount()) - 1);
    if (!item || !row) {
        return 0;
    }
    const RCPtr<LMeasurementRenderer> renderer = GetMeasurementRenderer();
    double width = 0;
    if (renderer) {
        if (!item->label.IsEmpty() && row->GetFont()) {
            width += renderer->MeasureText(item->label, row->GetFont()).width;
        }
        const RCPtr<LControl> label = row->GetHotKeyLabel();
        if (!item->furtherText.IsEmpty() && label && label->GetFont()) {
            width += renderer->MeasureText(item->furtherText, label->GetFont()).width;
        }
    }
    const int64_t total =
        static_cast<int64_t>(RoundedWidth(width)) + std::max<int32_t>(textInset, 0);
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

ORVRESULT LPopupMenu::CreateItemControl()
{
    const ORVRESULT result = LCheckedListBox::CreateItemControl();
    if (ORV_SUCCEEDED(result) && handler) {
        if (const RCPtr<LListBoxItem> row =
                GetRowControl(static_cast<int32_t>(GetRowCount()) - 1)) {
            handler->AddHandler(&LPopupMenu::OnItemHoverChanged,
                                RCPtr<LNotificationDistributor>(row),
                                u"NID_HOVER_CONDITION_CHANGE");
        }
    }
    return result;
}

ORVRESULT LPopupMenu::UpdateItemControl(int32_t index, int32_t& row)
{
    const ORVRESULT result = LCheckedListBox::UpdateItemControl(index, row);
    if (row < 0) {
        return result;
    }
    const RCPtr<LMenuListBoxItem> control = MenuRow(row);
    if (!control) {
        return result;
    }
    const RCPtr<LControl> self = HoldSelf();
    if (const RCPtr<LMenuItemDescriptor> item = GetItem(index)) {
        control->SetHotKeyText(item->furtherText);
        control->SetSeparator(item->separator != 0);
        // A separator row is no target of the pointer either: the list's hover selection passes
        // over disabled rows only.
        control->SetEnabled(item->enabled != 0 && item->separator == 0);
        uint32_t look = LMenuListBoxItem::kCheckLookNone;
        if (IsItemChecked(index)) {
            look = (control->ComputeConditions() & kConditionHoverOrForced) != 0
                       ? LMenuListBoxItem::kCheckLookCheckedHover
                       : LMenuListBoxItem::kCheckLookChecked;
        }
        SelectCheckLook(*control, look);
    } else {
        control->SetHotKeyText(WideString());
        control->SetEnabled(false);
        control->SelectRowLook(0, true);
        SelectCheckLook(*control, LMenuListBoxItem::kCheckLookNone);
    }
    control->FollowRowLook();
    return result;
}

void LPopupMenu::SelectCheckLook(LMenuListBoxItem& row, uint32_t look)
{
    // A check box with fewer looks than the menu uses shows its first one.
    const RCPtr<LControl> box = row.GetCheckBox();
    if (box && look >= box->GetLooks().GetCount()) {
        look = LMenuListBoxItem::kCheckLookNone;
    }
    row.SelectCheckBoxLook(look, true);
}

int32_t LPopupMenu::GetContentHeight()
{
    const int64_t count = GetItemCount();
    const int64_t height = static_cast<int64_t>(separatorCount) * separatorHeight +
                           (count - separatorCount) * static_cast<int64_t>(rowHeight);
    if (height < 0) {
        return 0;
    }
    return height > INT32_MAX ? INT32_MAX : static_cast<int32_t>(height);
}

bool LPopupMenu::IsItemSelectable(int32_t index)
{
    const RCPtr<LMenuItemDescriptor> item = GetItem(index);
    return item && item->enabled != 0 && item->separator == 0;
}

ORVRESULT LPopupMenu::SwapItems(int32_t, int32_t)
{
    return E_NOTIMPL;
}

// --- Item states

ORVRESULT LPopupMenu::ApplyItemState(int32_t row, const MenuItemInfo& state, bool& labelChanged)
{
    labelChanged = false;
    const RCPtr<LMenuItemDescriptor> item = GetItem(row);
    if (!item) {
        return E_INVALIDARG;
    }
    if (state.enabled == item->enabled && state.checked == item->checked &&
        state.label == item->label) {
        return 1;
    }
    if (item->separator == 0) {
        item->enabled = state.enabled;
        if (!HasSubItems(*item)) {
            item->checked = state.checked;
            SetItemChecked(row, item->checked != 0);
        }
    }
    if (state.label != item->label) {
        item->label = state.label;
        labelChanged = true;
    }
    return S_OK;
}

ORVRESULT LPopupMenu::SetItemState(int32_t row, const MenuItemInfo& state)
{
    const RCPtr<LControl> self = HoldSelf();
    bool labelChanged = false;
    const ORVRESULT result = ApplyItemState(row, state, labelChanged);
    if (result != S_OK) {
        return result;
    }
    if (labelChanged) {
        RebuildRows();
    }
    int32_t shown = -1;
    UpdateItemControl(row, shown);
    return S_OK;
}

RCPtr<LMenuItemUpdater> LPopupMenu::FetchStateSource()
{
    if (!stateSource) {
        if (auto* control = dynamic_cast<LControl*>(GetCommandTarget().Get())) {
            stateSource = control->GetContextMenuUpdater();
        }
    }
    return stateSource;
}

void LPopupMenu::RefreshItemStates()
{
    const RCPtr<LMenuItemUpdater> source = FetchStateSource();
    if (!source || !menu) {
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    const RCPtr<LMenuDescriptor> shown = menu;
    DeselectAll();
    bool rebuild = false;
    // Rows whose state changed: rewritten at the end, unless a new label rebuilds them all.
    std::vector<int32_t> changed;
    for (int32_t row = static_cast<int32_t>(shown->GetItems().GetCount()) - 1; row >= 0; --row) {
        const RCPtr<LMenuItemDescriptor> item = GetItem(row);
        if (!item || HasSubItems(*item) || item->separator != 0) {
            continue;
        }
        MenuItemInfo state;
        shown->GetItemInfo(static_cast<uint32_t>(row), state);
        if (const RCPtr<LControl> control = source->GetControl()) {
            const RCPtr<LRefCountedObject> parameter(new LMenuActivationParam(shown, row));
            control->QueryCommandState(RCPtr<LNotificationDistributor>(this), parameter,
                                       InternNotificationId(item->key), state);
        }
        // The state source may have replaced the menu: the rows follow the one shown now.
        if (menu != shown) {
            return;
        }
        bool labelChanged = false;
        if (ApplyItemState(row, state, labelChanged) == S_OK) {
            rebuild = rebuild || labelChanged;
            changed.push_back(row);
        }
    }
    if (rebuild) {
        RebuildRows();
        return;
    }
    for (const int32_t row : changed) {
        int32_t shownRow = -1;
        UpdateItemControl(row, shownRow);
    }
}

// --- Opening at the pointer

ORVRESULT LPopupMenu::Open()
{
    const RCPtr<LControl> self = HoldSelf();
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (!window || !GetLayout()) {
        return E_FAIL;
    }
    // Shown first: the owner's answers at the showing relabel the items, and the menu is placed
    // at the size they give it.
    SetVisible(true);
    if (!GetLayout()) {
        return E_FAIL;
    }
    const PointL pointer = window->GetCursorPosition();
    const PointL windowSize = window->GetWindowSize();
    const double wanted[2] = {static_cast<double>(pointer.x), static_cast<double>(pointer.y)};
    const double limit[2] = {static_cast<double>(windowSize.x), static_cast<double>(windowSize.y)};
    const double size[2] = {GetRect().width, GetRect().height};
    double base[2] = {0, 0};
    if (const RCPtr<LControl> owner = GetParent()) {
        const PointD inRoot = owner->GetPositionInRoot();
        RectD visible;
        owner->GetVisibleClientRect(visible);
        const RectD client = owner->GetClientRect(-1);
        base[0] = inRoot.x - visible.x + client.x;
        base[1] = inRoot.y - visible.y + client.y;
    }
    for (int axis = 0; axis < 2; ++axis) {
        double at = wanted[axis];
        if (at + size[axis] > limit[axis]) {
            at = limit[axis] - size[axis];
        }
        if (at < 0) {
            at = 0;
        }
        AxisPositionSpec position;
        AxisSizeSpec extent;
        GetLayout()->GetAxisPlacement(axis, position, extent);
        position.reference = kPositionToClient;
        position.referenceName = WideString();
        position.rel = 0;
        position.anchor = 0;
        position.abs = at - base[axis];
        SetAxisLayout(axis, position, extent);
    }
    if (!HasFocus()) {
        SetFocus(true);
    }
    return S_OK;
}

// --- Activation

ORVRESULT LPopupMenu::ExecuteItem(const RCPtr<LMenuItemDescriptor>& item)
{
    // The command's handler may close this menu or its owner: both stay until the end.
    const RCPtr<LControl> self = HoldSelf();
    const RCPtr<LMenuDescriptor> shown = menu;
    // A menu of a menu bar gives the focus back to where it was before the bar took it, so that
    // the command finds the control it was meant for.
    ReturnFocusToMenuBar();
    if (autoClose && !chainClosed) {
        SetVisible(false);
    }
    const RCPtr<LNotificationReceiver> commandTarget = GetCommandTarget();
    if (commandTarget && item) {
        const int32_t index = caret < GetItemCount() ? caret : -1;
        SendNotification(CreateNotification(u"NID_ITEM_ACTIVATED"));
        // The owner of the chain listens to its top menu only: a choice in a submenu is announced
        // there too, so that an owner who closes the menu itself (closing off) closes the chain.
        if (const RCPtr<LPopupMenu> top(TopMenu()); top.Get() != this) {
            top->SendNotification(CreateNotification(u"NID_ITEM_ACTIVATED"));
        }
        if (!item->key.IsEmpty()) {
            const RCPtr<LRefCountedObject> parameter(new LMenuActivationParam(shown, index));
            if (const RCPtr<LNotification> command = CreateNotification(item->key, parameter)) {
                commandTarget->OnNotification(RCPtr<LNotificationDistributor>(), command);
            }
        }
    }
    if (autoClose && !chainClosed) {
        CloseMenuChain();
    }
    return S_OK;
}

void LPopupMenu::ReturnFocusToMenuBar()
{
    for (RCPtr<LControl> up = GetParent(); up; up = up->GetParent()) {
        if (auto* bar = dynamic_cast<IMenuBar*>(up.Get())) {
            bar->ReturnFocusFromMenus();
            return;
        }
    }
}

void LPopupMenu::OnItemActivated()
{
    const RCPtr<LControl> self = HoldSelf();
    keepShownAfterActivation = false;
    const RCPtr<LMenuItemDescriptor> item = GetItem(caret);
    if (!item) {
        return;
    }
    if (HasSubItems(*item)) {
        // The list hides itself after this hook; a menu whose submenu opens stays.
        keepShownAfterActivation = true;
        if (submenuItem.Get() != item.Get() && ORV_SUCCEEDED(OpenSubmenu(caret)) && submenu) {
            const RCPtr<LPopupMenu> opened = submenu;
            opened->SelectRange(0, -1, true);
            opened->SetFocus(true);
        }
        return;
    }
    ExecuteItem(item);
}

// --- Status texts

int LPopupMenu::OnItemHoverChanged(const RCPtr<LNotificationDistributor>& sender,
                                   const RCPtr<LNotification>&)
{
    auto* row = dynamic_cast<LListBoxItem*>(sender.Get());
    IControlHost* application = GetControlHost();
    if (row == nullptr || application == nullptr) {
        return 0;
    }
    const RCPtr<LConditionsParam>& conditions = row->GetConditionsParam();
    if (!conditions) {
        return 0;
    }
    const bool before = (conditions->oldConditions & kConditionHoverOrForced) != 0;
    const bool after = (conditions->newConditions & kConditionHoverOrForced) != 0;
    if (before == after) {
        return 0;
    }
    if (after) {
        const RCPtr<LMenuItemDescriptor> item =
            GetItem(GetItemIndexOfRowControl(RCPtr<LControl>(row)));
        if (item && !item->statusText.IsEmpty()) {
            application->SetStatusText(item->statusText, false);
        }
    } else {
        application->ResetStatusText(false);
    }
    return 0;
}

}  // namespace Orv
