// The checked combo box: the second range of looks while an entry is checked, its own check box
// showing the selected entry, and the list's check changes relayed to the owner.

#include "Controls/CheckedComboBox.h"

#include "ControlBase/Look.h"
#include "Controls/Button.h"
#include "Controls/CheckedListBox.h"
#include "Controls/CheckedListBoxItem.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "Utilities/Graphics/Bitmap.h"

namespace Orv {

namespace {

// Looked up by name on every use, so a check box that is added or removed later is still seen.
constexpr const char16_t* kCheckBoxName = u"checkBox";

}  // namespace

LCheckedComboBox::LCheckedComboBox(const RCPtr<LControl>& parent, const WideString& name)
    : LComboBox(parent, name)
{
}

LCheckedComboBox::~LCheckedComboBox()
{
    // The handler was built with a pointer to this combo box; it is released before the rest is
    // torn down.
    handler = nullptr;
}

int LCheckedComboBox::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                     const RCPtr<LNotification>& notification)
{
    const int mine = NotificationForwarder(IsCreated(), sender, notification, handler);
    // The combo box's own handler goes first; when it answers 0, the base combo box handles the
    // notification.
    return mine != 0 ? mine : LComboBox::OnNotification(sender, notification);
}

ORVRESULT LCheckedComboBox::Unregister(const RCPtr<LNotificationDistributor>& source,
                                       const char16_t* idText)
{
    // Null when Initialize failed before the handler was created.
    if (handler) {
        handler->RemoveHandler(source, idText);
    }
    return LComboBox::Unregister(source, idText);
}

RCPtr<LControl> LCheckedComboBox::GetCheckBox() const
{
    return FindChild(kCheckBoxName);
}

ORVRESULT LCheckedComboBox::Initialize()
{
    // Looked up before the base's Initialize. On either failure no handler is created, so check
    // changes are never relayed.
    checkedList = DynamicRCPtrCast<LCheckedListBox>(FindChild(u"listBox"));
    if (ORV_FAILED(LComboBox::Initialize()) || !checkedList) {
        return E_FAIL;
    }
    if (const RCPtr<LControl> box = GetCheckBox()) {
        box->SetUsesParentToolTip(true);
    }
    checkedList->SetDropDownMode(true);
    // A list with icons hands the check box's look to the owner.
    if (checkedList->GetIcons().GetCount() > 0) {
        SetCheckBoxLookFromOwner(true);
    }
    handler = RCPtr<LNotificationHandler<LCheckedComboBox>>(
        new LNotificationHandler<LCheckedComboBox>(this));
    handler->AddHandler(&LCheckedComboBox::OnListItemCheckChange,
                        RCPtr<LNotificationDistributor>(checkedList), u"NID_ITEM_CHECK_CHANGE");
    return S_OK;
}

ORVRESULT LCheckedComboBox::OnCreated()
{
    if (checkedList && GetSelectedIndex() >= 0) {
        // Only for a valid selection; before the base's OnCreated.
        ShowIconOnCheckBox(checkedList->GetItemIcon(GetSelectedIndex()));
    }
    return LComboBox::OnCreated();
}

ORVRESULT LCheckedComboBox::SetItemCount(int32_t count)
{
    // Holds the combo box while the base and the look change run.
    const RCPtr<LControl> self = HoldSelf();
    const ORVRESULT result = LComboBox::SetItemCount(count);
    UpdateLook();
    return result;
}

int32_t LCheckedComboBox::SetSelectedIndex(int32_t index)
{
    const RCPtr<LControl> self = HoldSelf();
    if (const RCPtr<LControl> box = GetCheckBox()) {
        ConstRCPtr<LBitmap> icon;
        // An index outside the entries, such as -1, leaves the box's value as it was and clears
        // its icon.
        if (checkedList && index >= 0 && index < checkedList->GetItemCount()) {
            box->SetValue(checkedList->IsItemChecked(index) ? 1.0 : 0.0);
            icon = checkedList->GetItemIcon(index);
        }
        ShowIconOnCheckBox(icon);
    }
    return LComboBox::SetSelectedIndex(index);
}

void LCheckedComboBox::ShowIconOnCheckBox(const ConstRCPtr<LBitmap>& icon)
{
    if (const RCPtr<LControl> box = GetCheckBox()) {
        ShowIconOnCheckBoxLooks(*box, icon);
    }
}

void LCheckedComboBox::SetCheckBoxLookFromOwner(bool fromOwner)
{
    checkBoxLookFromOwner = fromOwner;
    // A check box that is no button only has the stored flag changed.
    if (auto* button = dynamic_cast<LButton*>(GetCheckBox().Get())) {
        button->externalLook = fromOwner;
    }
}

ORVRESULT LCheckedComboBox::UpdateLook()
{
    uint32_t look = DropDownLook();
    if (checkedList && checkedList->GetCheckedCount() > 0) {
        // Example: a drop-down look of 2 with one entry checked selects 9.
        look += kCheckedLookOffset;
    }
    SelectLook(look);
    return S_OK;
}

int LCheckedComboBox::OnListItemCheckChange(const RCPtr<LNotificationDistributor>&,
                                            const RCPtr<LNotification>& notification)
{
    // The owner may close the combo box while it hears the change.
    const RCPtr<LControl> self = HoldSelf();
    const int32_t checked = checkedList ? checkedList->GetCheckedCount() : 0;
    // Only at these counts can the look range switch.
    if (checked == 0 || checked == 1) {
        UpdateLook();
    }
    // The list's parameter is passed on unchanged; it is null when the notification is missing.
    SendNotification(
        CreateNotification(u"NID_ITEM_CHECK_CHANGE",
                           notification ? notification->parameter : RCPtr<LRefCountedObject>()));
    return 1;
}

}  // namespace Orv
