#pragma once
// LComboBox: the framework's combo box ("Framework.ComboBox", "Framework.ComboTextBox"). A
// label-like control that shows the text of the selected row, a list box child "listBox" that
// drops down below or above it, and an optional text box child "textBox" for typed entry. A row
// is an entry of the list; the row count is the list's. The combo box keeps the selected row
// index, mirrors the selected row's text into itself and into the text box, and tells its owner
// of selection changes with "NID_SELECTION_CHANGE".
//
// The list is placed when it opens: below when the rows (or the skin's maximum height) fit
// between the combo box and the window's bottom less a 5-pixel margin, else on the roomier side;
// its height is held to the room on that side. An open by a press hands the press over to the
// list, so that dragging into the list and releasing over a row selects that row.
//
// Every notification is sent synchronously from the combo box's own distributor: an owner's
// handler runs inside SetSelectedIndex or ShowDropDown and may close the combo box there; the
// combo box holds itself across every send. UI thread only.

#include <cstdint>

#include "Controls/DropDownControl.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/TaggableObject.h"
#include "Utilities/Graphics/Geometry.h"

namespace Orv {

class LListBox;
class LTextBox;

class LComboBox : public LDropDownControl
{
public:
    // The gap kept between the open list and the window's top or bottom edge, pixels.
    static constexpr int32_t kWindowMargin = 5;

    LComboBox(const RCPtr<LControl>& parent, const WideString& name);
    ~LComboBox() override;

    // --- Overrides, in the base's slot order
    // Changes the text; when it changed, selects the last row whose text equals it ignoring
    // case (none: -1). 0 changed, 1 already equal.
    ORVRESULT SetText(const WideString& text) override;
    // The press point is kept on the left-pressed edge, then the gesture, then the look.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    // Closed: Down and Return open (0). Open: Escape hides the list (0). Anything else 1.
    ORVRESULT OnKeyHook(const RCPtr<LKeyParam>& key) override;
    // Escape from a child hides the list; no key goes further up.
    void RouteUnhandledKey(const RCPtr<LKeyParam>& key) override;
    // E_FAIL without "listBox"; registers with the list and the text box, loads the rows from
    // the string table and selects the initial row without notification. 0.
    ORVRESULT Initialize() override;
    // "INITIAL_SELECTED_INDEX" (default 0; saturated to 32 bits, a negative selects nothing).
    ORVRESULT ReadCreateParams() override;
    // Hides the list and sizes it (SizeDropDownList).
    ORVRESULT OnCreated() override;
    // Its own text while clipped, else the "TOOLTIP" text.
    const WideString& GetToolTipText() const override;

    // --- The drop-down's slots
    // The list exists, its layout shows it, and it has a size on both axes.
    bool IsDropDownOpen() override;
    // E_FAIL without list. Opening places the list, shows it, hands a press over and gives it
    // the focus; closing hides it. 0.
    ORVRESULT ShowDropDown(bool open) override;

    // --- The combo box's own slots, after the drop-down's
    // E_FAIL without list; otherwise the list's answer. A selection past the new count clears;
    // an open list is placed again.
    virtual ORVRESULT SetItemCount(int32_t count);
    // Selects that row (index < 0 clears, without notification, keeping the text) and copies its
    // text into the combo box and the text box; "NID_SELECTION_CHANGE" when the selected row
    // changed. The selected index after the call (-1 for none or a failure).
    virtual int32_t SetSelectedIndex(int32_t index);
    // Look 6 disabled; open 4 (5 hovered); closed 0, 1 focused, 2 hovered, 3 both. 0.
    virtual ORVRESULT UpdateLook();

    // --- Rows
    // Appends a row of that text; InsertItem's answer.
    int32_t AddItem(const WideString& text);
    // E_INVALIDARG for a null item, E_FAIL without list, the list's refusal for an index past
    // the rows; otherwise the index. The selection stays on its row; with nothing selected, a
    // row whose text equals the combo box's is selected.
    int32_t InsertItem(int32_t index, const RCPtr<LTaggableObject>& item);
    // E_INVALIDARG without list, for an index past the rows or a null item; the list's answer.
    // The selected row's new text shows in the combo box.
    ORVRESULT SetItem(int32_t index, const RCPtr<LTaggableObject>& item);
    ORVRESULT SetItemText(int32_t index, const WideString& text);
    // The row's item; the null reference past the rows or without list.
    const RCPtr<LTaggableObject>& GetItem(int32_t index);
    int32_t GetItemCount() const;

    // The named child of the right class; null when absent or of another class.
    RCPtr<LListBox> FindListBox() const;
    RCPtr<LTextBox> FindTextBox() const;
    // After creation: an unsized list becomes at least as wide as the combo box and at least one
    // row high; a list with a maximum height is held to whole rows.
    void SizeDropDownList();

    int32_t GetSelectedIndex() const { return selectedIndex; }
    int32_t GetInitialSelectedIndex() const { return initialSelectedIndex; }
    const RCPtr<LListBox>& GetListBox() const { return list; }

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

private:
    int OnListVisibilityChanged(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification);
    int OnListItemActivated(const RCPtr<LNotificationDistributor>& sender,
                            const RCPtr<LNotification>& notification);
    int OnTextBoxValidating(const RCPtr<LNotificationDistributor>& sender,
                            const RCPtr<LNotification>& notification);
    int OnTextBoxValidated(const RCPtr<LNotificationDistributor>& sender,
                           const RCPtr<LNotification>& notification);
    int OnTextBoxTextChange(const RCPtr<LNotificationDistributor>& sender,
                            const RCPtr<LNotification>& notification);
    int OnTextBoxFocusChanged(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification);

    // Hides the list when there is one.
    void HideList();
    // Places the open list above or below and sizes it to its rows and the room there.
    void PlaceList();
    // The window's room above and below the combo box, less the margins; never negative.
    void MeasureRoomForList(int64_t& spaceAbove, int64_t& spaceBelow);
    // The list grows with its entries only as tall as it can open to, so that it makes no more
    // row controls than it can show open.
    void LimitListHeight();
    // Selects the first row showing the combo box's text exactly (row 0 when none) and
    // scrolls it into view.
    void MakeTextRowCurrent();
    // The row's text: its item's ToString, empty without item.
    WideString RowText(int32_t index);

    RCPtr<LNotificationHandler<LComboBox>> handler;
    RCPtr<LListBox> list;
    int32_t selectedIndex = -1;
    int32_t initialSelectedIndex = 0;
    // The row searches of SetText and of validation ignore case; validated text that matches no
    // row is never added as one.
    static constexpr bool kCaseSensitiveSearch = false;
};

}  // namespace Orv
