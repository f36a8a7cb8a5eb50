#pragma once
// LCheckedListBox: a list box whose every entry carries a checked flag and may carry an icon
// ("Framework.CheckedListBox", "Framework.ListBoxWithIcons"). Its rows (LCheckedListBoxItem)
// each hold a check box; binding an entry to a row brings the check box in line with the entry.
// Clicking a check box changes the entry's flag, selects the entry alone and tells the owner
// ("NID_ITEM_CHECK_CHANGE" in value mode, "NID_ITEM_CHECKBOX_CLICKED" in click mode). The list
// keeps the number of checked entries.
//
// A list of exactly this class whose skin gives it a fourth look takes the images of that look
// as its icons (entry i shows icon i mod count) and lets the rows choose their check boxes'
// looks; derived lists (popup menu, tree view) keep their looks to themselves.
//
// The entries live in the list's own array of checked records, reached by the list box through
// the entry slots, so every list-box operation works on them unchanged. UI thread only.

#include <cstdint>
#include <vector>

#include "Controls/CheckedListBoxItem.h"
#include "Controls/ListBox.h"
#include "ObjectBase/Array.h"
#include "Utilities/Graphics/Bitmap.h"

namespace Orv {

class LButton;

// A list-box entry with its checked flag and its own icon.
struct CheckedListBoxEntry : ListBoxEntry
{
    bool checked = false;
    ConstRCPtr<LBitmap> icon;  // null: none (the list's icons take precedence when it has some)
};

class LCheckedListBox : public LListBox
{
public:
    LCheckedListBox(const RCPtr<LControl>& parent, const WideString& name);
    ~LCheckedListBox() override;

    // --- Overrides, in slot order
    ORVRESULT Initialize() override;
    int32_t GetItemCount() const override;
    // The list box's answer; the checked count is taken again afterwards.
    ORVRESULT SetItemCount(int32_t count) override;
    ORVRESULT CreateItemControl() override;
    ORVRESULT UpdateItemControl(int32_t index, int32_t& row) override;
    // Exchanges the two records whole. 0; E_INVALIDARG outside the entries.
    ORVRESULT SwapItems(int32_t first, int32_t second) override;
    // The list box's, and the room a row gives before its text: the check box and the look's
    // text margins, which a row without text does not show.
    ORVRESULT ApplyTemplateItem(const RCPtr<LControl>& templateRow) override;
    // The text's width plus the row's room around it, the check box included.
    int32_t MeasureItemWidth(int32_t index) override;
    ListBoxEntry& GetEntry(int32_t index) override;
    ORVRESULT InsertEntry(int32_t index) override;
    ORVRESULT RemoveEntry(int32_t index) override;

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    // --- The checked list's own slots, after the list box's
    // True (value mode): check boxes toggle themselves and the list follows their values; false
    // (click mode): they do not, and the list hears their clicks. Reaches every row.
    virtual void SetCheckBoxSendsValue(bool sendsValue);
    virtual void RecountChecked();
    // The record; the caller has checked the index.
    virtual CheckedListBoxEntry& GetCheckedEntry(int32_t index);

    // --- Checked flags and icons
    // Ignored outside the entries or when unchanged; otherwise the count follows and the row is
    // rewritten.
    void SetItemChecked(int32_t index, bool checked);
    bool IsItemChecked(int32_t index);
    int32_t GetCheckedCount() const { return checkedCount; }
    // icons[index mod count] when the list has icons, else the entry's own; null outside the
    // entries.
    ConstRCPtr<LBitmap> GetItemIcon(int32_t index);
    const Array<ConstRCPtr<LBitmap>>& GetIcons() const { return icons; }
    // The row control of that row; null beyond the rows or for a row of another class.
    RCPtr<LCheckedListBoxItem> GetRowControl(int32_t row);
    // Whether the rows choose their check boxes' looks (the buttons then never choose their
    // own). Reaches every row.
    void SetCheckBoxesLookFromRow(bool fromRow);
    bool GetCheckBoxesLookFromRow() const { return checkBoxesLookFromRow; }
    bool GetCheckBoxSendsValue() const { return checkBoxSendsValue; }

protected:
    const RCPtr<LNotificationHandler<LCheckedListBox>>& GetCheckedListHandler() const
    {
        return handler;
    }

private:
    // The check box's settings and this list's registration with it, for the current modes.
    void PrepareRow(const RCPtr<LCheckedListBoxItem>& row);
    // The entry's flag follows the check box's value; the count follows the flag.
    void TakeCheckedFromValue(int32_t index, double value);
    // Both check-box callbacks: the entry of the sending check box takes its flag (and with it
    // the count) from the box's value, is selected alone, and the owner is told.
    int OnCheckBox(const RCPtr<LNotificationDistributor>& sender, const char16_t* announced);
    int OnCheckBoxValueChange(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification);
    int OnCheckBoxClicked(const RCPtr<LNotificationDistributor>& sender,
                          const RCPtr<LNotification>& notification);
    // The check box's value set without the list hearing it as a change.
    void SetRowChecked(const RCPtr<LCheckedListBoxItem>& row, bool checked);
    // The images of the fourth look, in order: client part, then the non-client parts.
    void TakeIconsFromLook(uint32_t lookIndex);

    RCPtr<LNotificationHandler<LCheckedListBox>> handler;
    std::vector<CheckedListBoxEntry> checkedEntries;
    bool checkBoxesLookFromRow = false;
    bool checkBoxSendsValue = true;
    int32_t checkedCount = 0;
    // Pixels a row takes around its text, the check box counted; -1 until a template is applied.
    int32_t rowTextInset = -1;
    // One per image of the look, which the skin sets: the storage grows geometrically.
    Array<ConstRCPtr<LBitmap>> icons;
};

}  // namespace Orv
