#pragma once
// LCheckedListBoxItem: the row control of a checked list ("Framework.CheckedListBoxItem"). Beside
// the list row's text and looks it holds a check box, its button child "checkBox", which shows
// the entry's checked flag and, over its looks, the entry's icon. The list writes both whenever it
// binds another entry to the row. The row shows its hover look while the pointer is on its check
// box, and the check box never takes the focus and shows the row's tool tip.
//
// A row without a "checkBox" child is a plain list row: the check-box operations do nothing.
//
// Lifetime: a row lives as a child of its list (Controls/ListBoxItem.h). UI thread only.

#include <cstdint>

#include "Controls/ListBoxItem.h"
#include "Notification/NotificationHandler.h"
#include "Utilities/Graphics/Bitmap.h"

namespace Orv {

// Shows the icon centred over the client part of every look of a check box (a null icon takes it
// away): one part serves every look, and a look that shows this icon already is left as it is.
// Rows and the checked combo box show their entries' icons this way.
void ShowIconOnCheckBoxLooks(LControl& box, const ConstRCPtr<LBitmap>& icon);

class LCheckedListBoxItem : public LListBoxItem
{
public:
    LCheckedListBoxItem(const RCPtr<LControl>& parent, const WideString& name);
    ~LCheckedListBoxItem() override;

    // The row's result of the control's Initialize, whatever the check-box steps find.
    ORVRESULT Initialize() override;

    // --- The row's own slot, after the list row's
    // Gives that look the weight 1, every other look 0 too when exclusive. Whether the look
    // exists.
    virtual bool SelectRowLook(uint32_t lookIndex, bool exclusive);

    // The "checkBox" child; null when the row has none.
    RCPtr<LControl> GetCheckBox() const;
    // The check box's value becomes 1 or 0.
    void SetChecked(bool checked);
    void SetCheckBoxVisible(bool visible);
    // The image drawn centred over every look of the check box; null takes it away.
    void SetIcon(const ConstRCPtr<LBitmap>& icon);
    // Once the row is created: the check box's answer to selecting that look (exclusive) or to
    // weighting it 1 beside the others. 1 before, or without a check box.
    ORVRESULT SelectCheckBoxLook(uint32_t lookIndex, bool exclusive);

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

private:
    int OnCheckBoxHoverChange(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification);

    RCPtr<LNotificationHandler<LCheckedListBoxItem>> handler;
};

}  // namespace Orv
