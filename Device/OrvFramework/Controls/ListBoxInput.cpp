// The list box's input: presses on rows, row conditions, keys, and the drop-down mode's moves
// and release; its looks.

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "ControlBase/ControlDescriptor.h"
#include "Controls/DropDownControl.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/Scrollbar.h"
#include "Notification/Notification.h"
#include "ObjectBase/Holder.h"
#include "System/KeyCode.h"
#include "win32/Input.h"

namespace Orv {

namespace {

constexpr int32_t kLeftButton = 1;
constexpr int32_t kRightButton = 4;
// Up and down compare the whole key word: the key-down bit, the key, Shift or nothing else.
constexpr uint32_t kKeyUp = 0x20260000;
constexpr uint32_t kKeyShiftUp = 0x22260000;
constexpr uint32_t kKeyDown = 0x20280000;
constexpr uint32_t kKeyShiftDown = 0x22280000;

KeyCode PressOf(int virtualKey)
{
    return KeyCode(static_cast<uint32_t>(virtualKey), true, false, 0);
}

// The owners whose drop-down list hides on a release outside it: the drop-down controls (combo
// boxes, combo menu, combo slider), whatever skin class made them.
bool IsDropDownOwner(const LControl& owner)
{
    return dynamic_cast<const LDropDownControl*>(&owner) != nullptr;
}

}  // namespace

// --- Input

void LListBox::HandleItemClick(const RCPtr<LListBoxItem>& row,
                               const RCPtr<LMouseButtonParam>& press)
{
    const int32_t entry = GetItemIndexOfRowControl(RCPtr<LControl>(row));
    if (entry >= 0) {
        SelectRange(entry, entry, true);
    }
    if (press->doubleClick != 0) {
        SendNotification(CreateNotification(u"NID_ITEM_DOUBLE_CLICKED"));
    }
}

void LListBox::HandleItemRightClick(const RCPtr<LListBoxItem>& row,
                                    const RCPtr<LMouseButtonParam>& press)
{
    const int32_t entry = GetItemIndexOfRowControl(RCPtr<LControl>(row));
    if (entry >= 0 && press->doubleClick == 0) {
        SendNotification(CreateNotification(u"NID_ITEM_RIGHT_CLICK",
                                            RCPtr<LRefCountedObject>(new LHolder<int>(entry))));
    }
}

int LListBox::OnRowMouseDown(const RCPtr<LNotificationDistributor>& sender,
                             const RCPtr<LNotification>& notification)
{
    const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(sender.Get()));
    auto* press = dynamic_cast<LMouseButtonParam*>(notification->parameter.Get());
    if (!row || press == nullptr || dropDownMode) {
        return 0;
    }
    if (press->button != kLeftButton && press->button != kRightButton) {
        return 0;
    }
    const RCPtr<LControl> self = HoldSelf();
    const PointD origin = row->GetPositionInParent();
    const RCPtr<LMouseButtonParam> moved(new LMouseButtonParam(
        press->button, static_cast<int32_t>(RoundToLong(origin.x + press->x)),
        static_cast<int32_t>(RoundToLong(origin.y + press->y)), press->modifiers,
        press->doubleClick, press->buttonsDown, press->pointerIndex));
    if (press->button == kLeftButton) {
        HandleItemClick(row, moved);
    } else {
        HandleItemRightClick(row, moved);
    }
    return 0;
}

namespace {

RCPtr<LItemConditionsParam> ItemConditionsOf(LListBox& list, const RCPtr<LListBoxItem>& row)
{
    RCPtr<LItemConditionsParam> param(new LItemConditionsParam());
    if (const RCPtr<LConditionsParam>& conditions = row->GetConditionsParam()) {
        param->oldConditions = conditions->oldConditions;
        param->newConditions = conditions->newConditions;
        param->point = conditions->point;
    }
    param->itemIndex = list.GetItemIndexOfRowControl(RCPtr<LControl>(row));
    param->firstVisibleLook = row->FirstVisibleLookIndex();
    param->rowHover = (row->ComputeConditions() & kConditionHover) != 0;
    return param;
}

}  // namespace

int LListBox::OnRowLeftDragChange(const RCPtr<LNotificationDistributor>& sender,
                                  const RCPtr<LNotification>&)
{
    const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(sender.Get()));
    if (!row || !row->IsEnabled(true)) {
        return 0;
    }
    const RCPtr<LControl> self = HoldSelf();
    SendNotification(CreateNotification(u"NID_ITEM_LEFT_DRAG_CONDITION_CHANGE",
                                        RCPtr<LRefCountedObject>(ItemConditionsOf(*this, row))));
    return 0;
}

int LListBox::OnRowHoverChange(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>&)
{
    const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(sender.Get()));
    if (!row || !row->IsEnabled(true)) {
        return 0;
    }
    const RCPtr<LControl> self = HoldSelf();
    const RCPtr<LConditionsParam>& conditions = row->GetConditionsParam();
    if (dropDownMode && conditions && (conditions->newConditions & kConditionHoverOrForced) != 0 &&
        (conditions->oldConditions & kConditionHoverOrForced) == 0) {
        const int32_t entry = GetItemIndexOfRowControl(RCPtr<LControl>(row));
        if (entry >= 0) {
            SelectRange(entry, -1, true);
        }
    }
    SendNotification(CreateNotification(u"NID_ITEM_HOVER_CONDITION_CHANGE",
                                        RCPtr<LRefCountedObject>(ItemConditionsOf(*this, row))));
    return 0;
}

void LListBox::OnMouseMoveHook(const RCPtr<LPointWithModifiersParam>& point)
{
    LScrollView::OnMouseMoveHook(point);
    if (!point) {
        return;
    }
    const ControlConditions bits = ComputeConditions();
    const bool captured = (bits & kConditionCapture) != 0;
    if (captured ? (bits & kConditionLeftDrag) == 0 : !dropDownMode) {
        return;
    }
    const int32_t entry =
        HitTestItem(PointD{static_cast<double>(point->x), static_cast<double>(point->y)});
    if (!captured) {
        // A free move reaches the list itself only where nothing of a row is drawn: a row whose
        // look is transparent there passes the pointer through, so it never hovers and its own
        // hover never makes it current. The row under the pointer becomes current here instead,
        // as an opaque row would have made itself; off the rows the current one stays, as it
        // does when the pointer leaves an opaque row.
        if (entry >= 0 && IsItemSelectable(entry)) {
            SelectRange(entry, -1, true);
        }
        return;
    }
    if (entry < 0) {
        DeselectAll();
    } else if (IsItemSelectable(entry)) {
        SelectRange(entry, -1, true);
    }
}

void LListBox::OnLeftButtonUp(const RCPtr<LMouseButtonParam>& button)
{
    LScrollView::OnLeftButtonUp(button);
    if (!button) {
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    const PointD point{static_cast<double>(button->x), static_cast<double>(button->y)};
    const int32_t entry = HitTestItem(point);
    const RCPtr<LControl> owner = GetParent();
    if (entry >= 0 && owner) {
        // The owner takes the current row. A drag over the rows made the one under the release
        // current, but a click on a row (press and release without a drag) or a row whose looks
        // are transparent there (the hit test passes it to the list, so it never hovers) did not:
        // the entry released over becomes current first.
        if (dropDownMode && IsItemSelectable(entry)) {
            SelectRange(entry, -1, true);
        }
        ActivateItem(entry);
        return;
    }
    if (owner && IsDropDownOwner(*owner)) {
        const RectD& box = GetRect();
        const bool inside =
            point.x >= 0 && point.y >= 0 && point.x < box.width && point.y < box.height;
        // The release of the click that opened the list lands on its owner: the list stays open
        // for the next click rather than closing as soon as it opened.
        const PointD origin = GetWindowOrigin();
        const PointD ownerOrigin = owner->GetWindowOrigin();
        const double ownerX = point.x + origin.x - ownerOrigin.x;
        const double ownerY = point.y + origin.y - ownerOrigin.y;
        const RectD& ownerBox = owner->GetRect();
        const bool overOwner =
            ownerX >= 0 && ownerY >= 0 && ownerX < ownerBox.width && ownerY < ownerBox.height;
        if (!inside && !overOwner) {
            SetVisible(false);
        }
    }
}

ORVRESULT LListBox::OnKeyHook(const RCPtr<LKeyParam>& key)
{
    if (!key) {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    const uint32_t word = key->key.code;
    // Up and Down walk the shown entries only: a hidden entry has no row to show its selection.
    if (word == kKeyUp || word == kKeyShiftUp) {
        for (int32_t index = caret > 0 ? PreviousShownItem(caret) : -1; index >= 0;
             index = PreviousShownItem(index)) {
            if (IsItemSelectable(index)) {
                SelectRange(index, -1, true);
                break;
            }
        }
        return S_OK;
    }
    if (word == kKeyDown || word == kKeyShiftDown) {
        for (int32_t index = NextShownItem(caret); index >= 0; index = NextShownItem(index)) {
            if (IsItemSelectable(index)) {
                SelectRange(index, -1, true);
                break;
            }
        }
        return S_OK;
    }
    const KeyCode& pressed = key->key;
    const bool horizontal = pressed.Matches(PressOf(VK_LEFT)) || pressed.Matches(PressOf(VK_RIGHT));
    const bool vertical = pressed.Matches(PressOf(VK_PRIOR)) || pressed.Matches(PressOf(VK_NEXT));
    const bool both = pressed.Matches(PressOf(VK_HOME)) || pressed.Matches(PressOf(VK_END));
    if (horizontal || both) {
        if (const RCPtr<LScrollbar> bar = GetBar(false)) {
            bar->OnKey(key);
        }
    }
    if (vertical || both) {
        if (const RCPtr<LScrollbar> bar = GetBar(true)) {
            bar->OnKey(key);
        }
    }
    if (horizontal || vertical || both) {
        return S_OK;
    }
    if (pressed.Matches(PressOf(VK_RETURN))) {
        if (caret >= 0) {
            ActivateItem(caret);
        }
        return S_OK;
    }
    return 1;
}

void LListBox::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    LScrollView::OnConditionsChanged(conditions);
    if (!conditions) {
        return;
    }
    const ControlConditions changed = conditions->oldConditions ^ conditions->newConditions;
    if ((changed & (kConditionEnabled | kConditionHasFocus)) == 0) {
        return;
    }
    uint32_t look = 0;
    if (!IsEnabled(true)) {
        look = 1;
    } else if (HasFocus()) {
        look = 2;
    }
    if (look >= GetLooks().GetCount()) {
        look = 0;
    }
    SelectLook(look);
}

}  // namespace Orv
