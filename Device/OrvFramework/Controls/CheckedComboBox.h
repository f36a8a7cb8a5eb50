#pragma once
// LCheckedComboBox: a combo box whose drop-down list is a checked list box
// ("Framework.CheckedComboBox", "Framework.ComboBoxWithIcons"). The user checks entries in the
// drop-down; the combo box relays each check change to its owner ("NID_ITEM_CHECK_CHANGE", the
// list's parameter unchanged) and shows a second range of looks, 7 further on, while at least
// one entry is checked. An optional "checkBox" child of the combo box itself shows the selected
// entry's checked state and icon next to its text.
//
// Looks: the combo box's 0-6 with nothing checked; 7 closed, 8 focused, 9 hovered, 10 hovered
// and focused, 11 open, 12 open and hovered, 13 disabled with an entry checked.
//
// A "listBox" that is no checked list box makes Initialize answer E_FAIL. The owner hears the
// relayed change synchronously and may close the combo box there. UI thread only.

#include "Controls/ComboBox.h"
#include "Notification/NotificationHandler.h"

namespace Orv {

class LBitmap;
class LCheckedListBox;

class LCheckedComboBox : public LComboBox
{
public:
    // How far the looks shown while an entry is checked lie from the combo box's own.
    static constexpr uint32_t kCheckedLookOffset = 7;

    LCheckedComboBox(const RCPtr<LControl>& parent, const WideString& name);
    ~LCheckedComboBox() override;

    // --- Overrides, in the base's slot order
    // E_FAIL when the combo box's fails or "listBox" is no checked list box; else the list's
    // check changes are followed and relayed. 0.
    ORVRESULT Initialize() override;
    // The selected entry's icon on the check box, then the combo box's.
    ORVRESULT OnCreated() override;
    // The combo box's, then the look (the count of checked entries may have changed).
    ORVRESULT SetItemCount(int32_t count) override;
    // The check box shows the entry's checked state and icon (no icon and its value kept for an
    // index outside the entries), then the combo box's.
    int32_t SetSelectedIndex(int32_t index) override;
    // The combo box's look, 7 further on while an entry is checked. 0.
    ORVRESULT UpdateLook() override;

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    // The combo box's own check box takes the look its owner selects (its button's external
    // look flag).
    void SetCheckBoxLookFromOwner(bool fromOwner);
    bool GetCheckBoxLookFromOwner() const { return checkBoxLookFromOwner; }
    const RCPtr<LCheckedListBox>& GetCheckedList() const { return checkedList; }
    // The "checkBox" child; null without one.
    RCPtr<LControl> GetCheckBox() const;

private:
    int OnListItemCheckChange(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification);
    // The icon (or none) over every look of the check box, from the last look to the first.
    void ShowIconOnCheckBox(const ConstRCPtr<LBitmap>& icon);

    RCPtr<LNotificationHandler<LCheckedComboBox>> handler;
    RCPtr<LCheckedListBox> checkedList;
    bool checkBoxLookFromOwner = false;
};

}  // namespace Orv
