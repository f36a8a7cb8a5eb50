// The text box's edit commands through the application's clipboard, the command states menus
// ask for, the edit context menu, the tool tip and validation.

#include "ControlBase/ControlHost.h"
#include "ControlBase/MenuDescriptor.h"
#include "ControlBase/StringTable.h"
#include "Controls/TextBox.h"
#include "Controls/TextCharClasses.h"
#include "Notification/Notification.h"
#include "ObjectBase/WrapperStringable.h"
#include "System/ClipBoard.h"

namespace Orv {

namespace {

using TextPayload = LWrapperStringable<WideString>;

// Answers an empty pointer when there is no control host; every caller here treats that the same
// as a host without a clipboard.
RCPtr<LClipboard> Clipboard()
{
    IControlHost* application = GetControlHost();
    return application ? application->GetClipboard() : RCPtr<LClipboard>();
}

// The clipboard's text; false when it holds none.
bool ClipboardText(WideString& text)
{
    const RCPtr<LClipboard> clipboard = Clipboard();
    const RCPtr<LRefCountedObject> data = clipboard ? clipboard->GetData() : nullptr;
    // Only an LWrapperStringable<WideString> counts as text; any other clipboard data, or none,
    // makes paste unavailable.
    const auto* payload = dynamic_cast<const TextPayload*>(data.Get());
    if (!payload) {
        return false;
    }
    text = payload->GetValue();
    return true;
}

// A one-line box takes no line breaks or other control characters from a paste.
WideString OneLine(const WideString& text)
{
    // Keeps every unit that IsTextControl rejects nothing for, so "a\r\nb" becomes "ab" and tabs
    // vanish as well.
    WideString kept;
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        if (!IsTextControl(text[i])) {
            kept.AppendChar(text[i]);
        }
    }
    return kept;
}

// Compares the id as text against the four request ids the edit menu uses, and answers -1 for any
// other command.
int32_t EditCodeOf(NotificationId id)
{
    const WideString text(id);
    if (text == u"NID_EDIT_COPY_REQ") {
        return kEditCopy;
    }
    if (text == u"NID_EDIT_CUT_REQ") {
        return kEditCut;
    }
    if (text == u"NID_EDIT_DELETE_REQ") {
        return kEditDelete;
    }
    if (text == u"NID_EDIT_PASTE_REQ") {
        return kEditPaste;
    }
    return -1;
}

}  // namespace

bool LTextBox::SupportsEditCommands() const
{
    return true;
}

bool LTextBox::CanPerformEdit(int32_t editCode)
{
    // Codes from kEditDelete through kEditCopy need a non-empty selection; paste is offered only
    // if the clipboard holds text right now.
    if (editCode >= kEditDelete && editCode <= kEditCopy) {
        return selectionLength > 0;
    }
    if (editCode == kEditPaste) {
        WideString text;
        return ClipboardText(text);
    }
    return false;
}

ORVRESULT LTextBox::PerformEdit(int32_t editCode)
{
    // Holds a reference across the edit, since deleting or replacing text sends notifications
    // whose listeners run before this returns.
    const RCPtr<LTextBox> self(this);
    switch (editCode) {
        case kEditCopy:
        case kEditCut: {
            const RCPtr<LClipboard> clipboard = Clipboard();
            // The clipboard is written before a cut deletes anything, so without a clipboard the
            // text stays untouched.
            if (selectionLength <= 0 || !clipboard) {
                return E_FAIL;
            }
            clipboard->SetData(TextPayload::Create(GetText().Mid(selectionStart, selectionLength)));
            if (editCode == kEditCut) {
                DeleteSelection();
            }
            return S_OK;
        }
        case kEditDelete:
            if (selectionLength <= 0) {
                return E_FAIL;
            }
            DeleteSelection();
            return S_OK;
        case kEditPaste:
            return Paste();
        default:
            return E_FAIL;
    }
}

ORVRESULT LTextBox::Paste()
{
    WideString pasted;
    if (!ClipboardText(pasted)) {
        return E_FAIL;
    }
    pasted = OneLine(pasted);
    // With a selection, the pasted text replaces it; a paste left empty by OneLine fails and
    // leaves the selection as it was.
    if (selectionLength > 0) {
        return pasted.IsEmpty() ? E_FAIL : ReplaceSelection(pasted);
    }
    if (pasted.IsEmpty()) {
        return E_FAIL;
    }
    // Inserts at the caret, then forces the caret past the insertion: text "abcd", caret 2, paste
    // "XY" gives "abXYcd" with caret 4.
    const int32_t at = caret;
    const WideString text = GetText().Left(at) + pasted + GetText().Mid(at);
    if (ReplaceText(text, false) != 0) {
        return E_FAIL;
    }
    SetCaret(at + pasted.GetLength(), true);
    return S_OK;
}

ORVRESULT LTextBox::SetFocus(bool first)
{
    // Runs validation only while the box holds the focus; its verdict is not used here, so it
    // never blocks the focus change.
    if (HasFocus()) {
        Validate();
    }
    return LScrollView::SetFocus(first);
}

ORVRESULT LTextBox::AttachIdleHandler()
{
    BuildEditMenu();
    return LScrollView::AttachIdleHandler();
}

void LTextBox::BuildEditMenu()
{
    // The edit texts are the framework's own; an application table may carry them instead.
    IControlHost* application = GetControlHost();
    // Prefers the framework table and falls back to the application's; with neither, no menu is
    // built and the context menu stays as it was.
    RCPtr<LStringTable> strings;
    if (application) {
        strings = application->GetFrameworkStringTable();
        if (!strings) {
            strings = application->GetApplicationStringTable();
        }
    }
    if (!strings) {
        return;
    }
    struct Item
    {
        const char16_t* label;
        const char16_t* key;
    };
    static constexpr Item kItems[] = {
        {u"EDIT_CUT", u"NID_EDIT_CUT_REQ"},
        {u"EDIT_COPY", u"NID_EDIT_COPY_REQ"},
        {u"EDIT_PASTE", u"NID_EDIT_PASTE_REQ"},
        {u"EDIT_DELETE", u"NID_EDIT_DELETE_REQ"},
    };
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    uint32_t index = 0;
    for (const Item& item : kItems) {
        WideString text;
        strings->GetString(item.label, text);
        // Items are indexed 0 to 3 in table order, each sending its request id when chosen.
        menu->AddItem(index++, text, item.key, 1, 0);
    }
    SetContextMenu(menu);
}

ORVRESULT LTextBox::QueryCommandState(const RCPtr<LNotificationDistributor>&,
                                      const RCPtr<LRefCountedObject>&, NotificationId commandId,
                                      MenuItemInfo& state)
{
    const int32_t code = commandId ? EditCodeOf(commandId) : -1;
    // Commands other than the four edit requests answer 1 and leave the state untouched.
    if (code < 0) {
        return 1;
    }
    const RCPtr<LClipboard> clipboard = Clipboard();
    // Enablement is asked of the clipboard with the edit code, not worked out from this box's
    // selection.
    state.enabled = clipboard && clipboard->CanPerformEdit(code) ? 1 : 0;
    return S_OK;
}

const WideString& LTextBox::GetToolTipText() const
{
    // The full text becomes the tip only when it is clipped; it is kept in the mutable member so a
    // reference can be returned.
    if (const_cast<LTextBox*>(this)->IsTextClipped()) {
        toolTip = GetText();
        return toolTip;
    }
    return LScrollView::GetToolTipText();
}

ORVRESULT LTextBox::CanReleaseFocus()
{
    return Validate()->valid ? 1 : 0;
}

RCPtr<LTextValidationParams> LTextBox::Validate()
{
    const RCPtr<LTextBox> self(this);
    const RCPtr<LTextValidationParams> params(new LTextValidationParams());
    params->text = GetText();
    params->originalText = GetText();
    // Listeners share one params object: one may clear valid or rewrite text, e.g. trim " 42 " to
    // "42".
    SendNotification(CreateNotification(u"NID_TEXTBOX_VALIDATING", params));
    // A rewritten text is applied only when the result is still valid, and VALIDATED then carries
    // the applied text.
    if (params->valid && !(params->text == GetText())) {
        ReplaceText(params->text, false);
    }
    if (params->valid) {
        SendNotification(CreateNotification(u"NID_TEXTBOX_VALIDATED", params));
    }
    return params;
}

}  // namespace Orv
