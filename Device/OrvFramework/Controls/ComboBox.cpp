// The combo box: its parts, the selected row and its text, keys, looks, and the relays of the
// text box's notifications.

#include "Controls/ComboBox.h"

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/StringTable.h"
#include "Controls/ListBox.h"
#include "Controls/TextBox.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/WideChar.h"
#include "ObjectBase/WrapperStringable.h"

namespace Orv {

namespace {

// Whole key words: the key-down bit and the key, no modifier.
constexpr uint32_t kKeyDownArrow = 0x20280000;
// Compared with the whole key code in OnKeyHook, so these keys held together with a modifier do
// not match.
constexpr uint32_t kKeyReturn = 0x200D0000;
constexpr uint32_t kKeyEscape = 0x201B0000;

// True only on the edge where the bit goes from clear to set; a bit that stays set gives false.
bool Rose(const LConditionsParam& conditions, ControlConditions bit)
{
    return (conditions.newConditions & bit) != 0 && (conditions.oldConditions & bit) == 0;
}

}  // namespace

LComboBox::LComboBox(const RCPtr<LControl>& parent, const WideString& name)
    : LDropDownControl(parent, name)
{
}

LComboBox::~LComboBox()
{
    // The cached list is released before the handler that listens to it.
    list = nullptr;
    handler = nullptr;
}

// --- Parts

RCPtr<LListBox> LComboBox::FindListBox() const
{
    // Null when there is no such child or when it is not a list box.
    return DynamicRCPtrCast<LListBox>(FindChild(u"listBox"));
}

RCPtr<LTextBox> LComboBox::FindTextBox() const
{
    return DynamicRCPtrCast<LTextBox>(FindChild(u"textBox"));
}

void LComboBox::HideList()
{
    // A local reference keeps the list alive while its visibility changes.
    if (const RCPtr<LListBox> held = list) {
        held->SetVisible(false);
    }
}

// --- Creation

ORVRESULT LComboBox::ReadCreateParams()
{
    const ORVRESULT base = LDropDownControl::ReadCreateParams();
    // Reset on every read, so without the parameter the first row is selected; a non-numeric value
    // also reads as 0.
    initialSelectedIndex = 0;
    const RCPtr<LControlDescriptor>& descriptor = GetDescriptor();
    WideString value;
    if (descriptor && descriptor->createParams &&
        descriptor->createParams->GetString(u"INITIAL_SELECTED_INDEX", value)) {
        // Saturates past the 32-bit range, so a huge number selects nothing rather than wrapping
        // onto a row.
        initialSelectedIndex = _wtoi(value.GetText());
    }
    return base;
}

ORVRESULT LComboBox::Initialize()
{
    // Any failure of the base becomes E_FAIL, and so does a missing list box; the combo box cannot
    // work without one.
    if (ORV_FAILED(LDropDownControl::Initialize())) {
        return E_FAIL;
    }
    list = FindListBox();
    if (!list) {
        return E_FAIL;
    }
    handler = RCPtr<LNotificationHandler<LComboBox>>(new LNotificationHandler<LComboBox>(this));
    if (handler) {
        const RCPtr<LNotificationDistributor> listSource(list);
        handler->AddHandler(&LComboBox::OnListVisibilityChanged, listSource,
                            u"NID_VISIBLITY_CONDITION_CHANGE");
        handler->AddHandler(&LComboBox::OnListItemActivated, listSource, u"NID_ITEM_ACTIVATED");
        // The text box is optional: without it, only the list's notifications are heard.
        if (const RCPtr<LTextBox> textBox = FindTextBox()) {
            const RCPtr<LNotificationDistributor> textSource(textBox);
            handler->AddHandler(&LComboBox::OnTextBoxValidating, textSource,
                                u"NID_TEXTBOX_VALIDATING");
            handler->AddHandler(&LComboBox::OnTextBoxValidated, textSource,
                                u"NID_TEXTBOX_VALIDATED");
            handler->AddHandler(&LComboBox::OnTextBoxTextChange, textSource,
                                u"NID_TEXTBOX_TEXT_CHANGE");
            handler->AddHandler(&LComboBox::OnTextBoxFocusChanged, textSource,
                                u"NID_HAS_FOCUS_CONDITION_CHANGE");
        }
    }
    list->SetDropDownMode(true);
    list->SetVisible(false);
    // The height is limited before the string table's entries are loaded, so the list is sized for
    // them.
    if (const RCPtr<LStringTable>& table = GetStringTable()) {
        LimitListHeight();
        list->LoadItemsFromStringTable(table);
    }
    // LControl::SetText is called directly, bypassing this class's SetText, which would search the
    // list again; selectedIndex is set without sending NID_SELECTION_CHANGE. A negative or
    // out-of-range index leaves nothing selected.
    if (initialSelectedIndex >= 0 && initialSelectedIndex < list->GetItemCount() &&
        list->SelectRange(initialSelectedIndex, -1, true) >= 0) {
        LControl::SetText(RowText(initialSelectedIndex));
        selectedIndex = initialSelectedIndex;
    }
    return S_OK;
}

ORVRESULT LComboBox::OnCreated()
{
    const ORVRESULT base = LDropDownControl::OnCreated();
    HideList();
    SizeDropDownList();
    return base;
}

void LComboBox::SizeDropDownList()
{
    const RCPtr<LListBox> held = list;
    // Nothing is sized without a list, a skin layout and a live layout.
    if (!held || !held->GetDescriptor() || !held->GetDescriptor()->layout || !held->GetLayout()) {
        return;
    }
    const RCPtr<LLayoutDescriptor> skin = held->GetDescriptor()->layout;
    AxisSizeLimitSpec minimum;
    AxisSizeLimitSpec maximum;
    // The skin's limits win: only a limit the skin leaves at 0 is filled in here. The minimum
    // width becomes the combo box's own width cut to a whole number, for example 120.7 becomes
    // 120.
    if (skin->xMinSize.abs == 0 || skin->xMaxSize.abs == 0) {
        held->GetLayout()->GetAxisSizeLimits(0, minimum, maximum);
        if (skin->xMinSize.abs == 0) {
            minimum.abs = static_cast<double>(static_cast<int64_t>(GetRect().width));
        }
        held->SetAxisSizeLimits(0, minimum, maximum);
    }
    if (skin->yMinSize.abs == 0 || skin->yMaxSize.abs == 0) {
        held->GetLayout()->GetAxisSizeLimits(1, minimum, maximum);
        // The minimum height becomes one row, with no relative part.
        if (skin->yMinSize.abs == 0) {
            minimum.rel = 0;
            minimum.abs = held->GetRowHeight();
        }
        held->SetAxisSizeLimits(1, minimum, maximum);
    }
    // With a maximum height, the height is snapped to whole rows.
    if (held->GetLayout()->yMaxSize.abs > 0) {
        held->SnapHeightToRows();
    }
}

// --- Text and selection

WideString LComboBox::RowText(int32_t index)
{
    if (!list) {
        return WideString();
    }
    // GetEntryOrEmpty covers an index outside the entries; an entry without a tag gives empty
    // text.
    const RCPtr<LTaggableObject>& tag = list->GetEntryOrEmpty(index).tag;
    return tag ? tag->ToString() : WideString();
}

ORVRESULT LComboBox::SetText(const WideString& newText)
{
    const RCPtr<LControl> self = HoldSelf();
    // When ChangeText reports false, the selection is left as it was and the answer is 1.
    if (!ChangeText(newText, true)) {
        return 1;
    }
    // Exact, case-sensitive match; no match gives -1, which clears the selection.
    const int32_t match = list ? list->FindItemByText(newText, kCaseSensitiveSearch) : -1;
    SetSelectedIndex(match);
    return S_OK;
}

int32_t LComboBox::SetSelectedIndex(int32_t index)
{
    // The owner's handler of the change may close the combo box or drop its last holder.
    const RCPtr<LControl> self = HoldSelf();
    const RCPtr<LListBox> held = list;
    if (!held) {
        selectedIndex = -1;
        return -1;
    }
    if (index < 0) {
        selectedIndex = -1;
        held->DeselectAll();
        return -1;
    }
    // The list's answer becomes the new index. changed compares it with the old index, so
    // selecting row 2 while row 2 is selected rewrites the text but sends no notification.
    const ORVRESULT selected = held->SelectRange(index, index, true);
    const bool changed = selected != selectedIndex;
    selectedIndex = selected < 0 ? -1 : selected;
    // A failed selection leaves -1 and returns without a notification.
    if (selected < 0) {
        return -1;
    }
    const WideString rowText = RowText(selectedIndex);
    // Both the control's text and the text box's are written before the owner is told, so a
    // handler sees the new text.
    ChangeText(rowText, true);
    if (const RCPtr<LTextBox> textBox = FindTextBox()) {
        textBox->SetText(rowText);
    }
    if (changed) {
        SendNotification(CreateNotification(u"NID_SELECTION_CHANGE"));
    }
    return selectedIndex;
}

// --- Rows

int32_t LComboBox::GetItemCount() const
{
    return list ? list->GetItemCount() : 0;
}

ORVRESULT LComboBox::SetItemCount(int32_t count)
{
    const RCPtr<LControl> self = HoldSelf();
    const RCPtr<LListBox> held = list;
    if (!held) {
        return E_FAIL;
    }
    LimitListHeight();
    const ORVRESULT result = held->SetItemCount(count);
    // A shrink past the selection clears it: with row 5 selected and a new count of 5, row 5 no
    // longer exists.
    if (selectedIndex >= count) {
        SetSelectedIndex(-1);
    }
    // While the drop-down is open, it is shown again with the new row count in place.
    if (IsDropDownOpen()) {
        ShowDropDown(true);
    }
    return result;
}

int32_t LComboBox::AddItem(const WideString& itemText)
{
    return InsertItem(GetItemCount(), MakeStringTag(itemText));
}

int32_t LComboBox::InsertItem(int32_t index, const RCPtr<LTaggableObject>& item)
{
    if (!item) {
        // An error code comes back in the index's place, so any negative answer is a failure.
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self = HoldSelf();
    const RCPtr<LListBox> held = list;
    if (!held) {
        return E_FAIL;
    }
    LimitListHeight();
    const ORVRESULT inserted = held->InsertItem(index, item);
    if (inserted < 0) {
        return inserted;
    }
    // An insert at or before the selected row moves the selection with its row: row 3 selected,
    // insert at 1, and row 4 is selected, with no notification. A combo box with no selection
    // instead selects the new row when its text equals the current text.
    if (index <= selectedIndex) {
        ++selectedIndex;
    } else if (selectedIndex < 0 && GetText() == item->ToString()) {
        SetSelectedIndex(index);
    }
    // The requested index is returned, not the list's answer.
    return index;
}

ORVRESULT LComboBox::SetItem(int32_t index, const RCPtr<LTaggableObject>& item)
{
    const RCPtr<LControl> self = HoldSelf();
    const RCPtr<LListBox> held = list;
    if (!held || index < 0 || index >= held->GetItemCount() || !item) {
        return E_INVALIDARG;
    }
    const ORVRESULT result = held->SetItemText(index, item);
    if (index == selectedIndex) {
        // This goes through this class's SetText, so the selection follows whichever row
        // FindItemByText returns for the new text.
        SetText(item->ToString());
    }
    return result;
}

ORVRESULT LComboBox::SetItemText(int32_t index, const WideString& itemText)
{
    return SetItem(index, MakeStringTag(itemText));
}

const RCPtr<LTaggableObject>& LComboBox::GetItem(int32_t index)
{
    // A static empty pointer keeps the returned reference valid when there is no list.
    static const RCPtr<LTaggableObject> kNone;
    return list ? list->GetEntryOrEmpty(index).tag : kNone;
}

// --- Input and looks

void LComboBox::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    const RCPtr<LControl> self = HoldSelf();
    LDropDownControl::OnConditionsChanged(conditions);
    UpdateLook();
}

ORVRESULT LComboBox::OnKeyHook(const RCPtr<LKeyParam>& key)
{
    if (!key) {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    const uint32_t word = key->key.code;
    // While closed, down arrow or return opens the drop-down; while open, only escape acts and
    // hides the list. Keys it acts on give S_OK, and every other key gives 1.
    if (!IsDropDownOpen()) {
        if (word == kKeyDownArrow || word == kKeyReturn) {
            ShowDropDown(true);
            return S_OK;
        }
        return 1;
    }
    if (word == kKeyEscape) {
        HideList();
        return S_OK;
    }
    return 1;
}

void LComboBox::RouteUnhandledKey(const RCPtr<LKeyParam>& key)
{
    if (key && key->key.code == kKeyEscape) {
        const RCPtr<LControl> self = HoldSelf();
        HideList();
    }
}

ORVRESULT LComboBox::UpdateLook()
{
    const uint32_t look = DropDownLook();
    SelectLook(look);
    return S_OK;
}

const WideString& LComboBox::GetToolTipText() const
{
    return GetClippedTextToolTip();
}

// --- Notifications

int LComboBox::OnListVisibilityChanged(const RCPtr<LNotificationDistributor>& /*sender*/,
                                       const RCPtr<LNotification>& /*notification*/)
{
    UpdateLook();
    return 0;
}

int LComboBox::OnListItemActivated(const RCPtr<LNotificationDistributor>& /*sender*/,
                                   const RCPtr<LNotification>& /*notification*/)
{
    const RCPtr<LListBox> held = list;
    if (!held) {
        return 1;
    }
    const int32_t caret = held->GetCaret();
    // A caret at or past the row count becomes -1 and clears the selection; a negative caret
    // clears it too.
    SetSelectedIndex(caret < held->GetItemCount() ? caret : -1);
    return 1;
}

int LComboBox::OnTextBoxValidating(const RCPtr<LNotificationDistributor>& /*sender*/,
                                   const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> self = HoldSelf();
    SendNotification(CreateNotification(u"NID_TEXTBOX_VALIDATING", notification->parameter));
    return 0;
}

int LComboBox::OnTextBoxValidated(const RCPtr<LNotificationDistributor>& /*sender*/,
                                  const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> self = HoldSelf();
    // Only a validation parameter selects the case-sensitively matching row; no match deselects.
    // The notification is passed on in every case.
    if (auto* params = dynamic_cast<LTextValidationParams*>(notification->parameter.Get())) {
        const RCPtr<LListBox> held = list;
        const int32_t match =
            held ? held->SelectItemByText(params->text, -1, kCaseSensitiveSearch) : -1;
        SetSelectedIndex(match);
    }
    SendNotification(CreateNotification(u"NID_TEXTBOX_VALIDATED", notification->parameter));
    return 0;
}

int LComboBox::OnTextBoxTextChange(const RCPtr<LNotificationDistributor>& /*sender*/,
                                   const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> self = HoldSelf();
    SendNotification(CreateNotification(u"NID_TEXTBOX_TEXT_CHANGE", notification->parameter));
    return 0;
}

int LComboBox::OnTextBoxFocusChanged(const RCPtr<LNotificationDistributor>& /*sender*/,
                                     const RCPtr<LNotification>& notification)
{
    if (auto* conditions = dynamic_cast<LConditionsParam*>(notification->parameter.Get());
        conditions && Rose(*conditions, kConditionHasFocus)) {
        HideList();
    }
    return 0;
}

int LComboBox::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification)
{
    // Notifications are offered to this level's handler, then the drop-down's, then the control's.
    return NotificationForwarder(IsCreated(), sender, notification, handler, GetDropDownHandler(),
                                 GetNotificationHandler());
}

ORVRESULT LComboBox::Unregister(const RCPtr<LNotificationDistributor>& source,
                                const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, handler, GetDropDownHandler(),
                               GetNotificationHandler());
}

}  // namespace Orv
