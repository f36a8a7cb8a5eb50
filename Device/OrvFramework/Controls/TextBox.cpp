// The text box's text, caret, selection, keys, pointer, looks and blinking caret. The edit
// commands and validation are in TextBoxEdit.cpp, the geometry in TextBoxGeometry.cpp.

#include "Controls/TextBox.h"

#include <algorithm>
#include <cmath>

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/Look.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/StringTable.h"
#include "Controls/TextCharClasses.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "Renderer/Renderer.h"
#include "Renderer/Text/FontText.h"
#include "System/FrameworkServices.h"
#include "System/KeyCode.h"
#include "win32/Input.h"

namespace Orv {

namespace {

constexpr double kBlinkShown = 0.5;   // seconds the caret stays shown
constexpr double kBlinkHidden = 0.3;  // seconds it stays hidden
constexpr double kClockSlack = 1e-6;  // seconds
constexpr uint32_t kLookLabel = 9;
constexpr uint32_t kLookEmptyWithLabel = 2;
constexpr uint32_t kLookDisabled = 6;
constexpr uint32_t kLookHighlight = 10;

// True only when the bit goes from clear to set. For example, old 0b01, new 0b11 and bit 0b10 give
// true, while old 0b11 gives false.
bool Became(ControlConditions oldBits, ControlConditions newBits, ControlConditions bit)
{
    return (oldBits & bit) == 0 && (newBits & bit) != 0;
}

bool Cleared(ControlConditions oldBits, ControlConditions newBits, ControlConditions bit)
{
    return (oldBits & bit) != 0 && (newBits & bit) == 0;
}

}  // namespace

LTextBox::LTextBox(const RCPtr<LControl>& parent, const WideString& name)
    : LScrollView(parent, name)
{
}

LTextBox::~LTextBox()
{
    handler = nullptr;
}

int32_t LTextBox::Length() const
{
    return GetText().GetLength();
}

// An index that falls between a high and a low surrogate moves back onto the high one. In "a"
// followed by a pair at 1–2, index 2 becomes 1, while 0, 1 and 3 stay as they are.
int32_t LTextBox::SnapToBoundary(int32_t index) const
{
    const WideString& text = GetText();
    if (index > 0 && index < Length() && IsHighSurrogate(text[index - 1]) &&
        IsLowSurrogate(text[index])) {
        return index - 1;
    }
    return index;
}

int32_t LTextBox::PreviousBoundary(int32_t index) const
{
    if (index <= 0) {
        return 0;
    }
    return SnapToBoundary(index - 1);
}

// Steps over a whole pair when one starts at the index. With a pair at 1–2, index 1 gives 3 and
// index 0 gives 1. At or past the end, the length is returned.
int32_t LTextBox::NextBoundary(int32_t index) const
{
    const int32_t length = Length();
    if (index >= length) {
        return length;
    }
    const WideString& text = GetText();
    if (index + 1 < length && IsHighSurrogate(text[index]) && IsLowSurrogate(text[index + 1])) {
        return index + 2;
    }
    return index + 1;
}

bool LTextBox::IsHot() const
{
    // ComputeConditions is called through a const_cast so that this const query can use it. Hover
    // (or forced hover) and a left drag both count as hot.
    return (const_cast<LTextBox*>(this)->ComputeConditions() &
            (kConditionHoverOrForced | kConditionLeftDrag)) != 0;
}

void LTextBox::InvalidateAll()
{
    const RectD& box = GetRect();
    // Invalidates the whole box in its own coordinates, clipped to the parent when the layout asks
    // for that.
    InvalidateRect(RectD{0, 0, box.width, box.height}, GetLayout() && GetLayout()->clipToParent);
}

void LTextBox::SendTextChange()
{
    SendNotification(
        CreateNotification(u"NID_TEXTBOX_TEXT_CHANGE", RCPtr<LRefCountedObject>(this)));
}

// --- Text

ORVRESULT LTextBox::SetText(const WideString& text)
{
    return ReplaceText(text, true);
}

ORVRESULT LTextBox::ReplaceText(const WideString& newText, bool caretToStart)
{
    // Keeps this box alive while notifications and look updates run, since a listener may drop the
    // last outside reference.
    const RCPtr<LTextBox> self(this);
    // When ChangeText reports false, nothing below runs: the extent, caret, label and looks stay
    // as they were, no change notification is sent, and 1 is returned.
    if (!ChangeText(newText, true)) {
        return 1;
    }
    if (const RCPtr<LLook>& look = GetLook(-1); look && look->GetTextBlock()) {
        const LFontText::Size size = look->GetTextBlock()->GetTextSize();
        constexpr double kLimit = 4503599627370496.0;  // 2^52
        SetClientExtent(std::clamp(static_cast<double>(size.width), -kLimit, kLimit),
                        std::clamp(static_cast<double>(size.height), -kLimit, kLimit));
    }
    // The caret may lie past the new end; a caret that stays put keeps its place when it can.
    selectionStart = selectionLength = 0;
    // Setting caret to 0 before the forced SetCaret(0) still refreshes the caret geometry, shows
    // the caret and restarts its blink.
    if (caretToStart || caret > Length()) {
        caret = 0;
        SetCaret(0, true);
    } else {
        caret = SnapToBoundary(caret);
        anchor = caret;
    }
    // The label look is given the label text again after each text change.
    if (!label.IsEmpty()) {
        if (const RCPtr<LLook>& look = GetLook(kLookLabel)) {
            look->SetText(label);
        }
    }
    UpdateLooks();
    SendTextChange();
    return 0;
}

void LTextBox::InsertCharacter(char16_t character)
{
    // The selected text is cut out and the character inserted in one replacement, so listeners see
    // a single text change.
    if (selectionLength > 0) {
        const int32_t start = selectionStart;
        WideString text = GetText().Left(start) + GetText().Mid(start + selectionLength);
        caret = start;
        selectionStart = selectionLength = 0;
        anchor = caret;
        WideString withCharacter = text.Left(caret) + WideString(character) + text.Mid(caret);
        const int32_t at = caret;
        if (ReplaceText(withCharacter, false) == 0) {
            // Same caret rule as below: the caret lands after the inserted unit, or after a whole
            // pair when the inserted unit now begins one.
            SetCaret(std::min(NextBoundary(at) == at + 2 ? at + 2 : at + 1, Length()), true);
        }
        return;
    }
    const int32_t at = caret;
    const WideString text = GetText().Left(at) + WideString(character) + GetText().Mid(at);
    if (ReplaceText(text, false) == 0) {
        // A low unit typed after its high unit joins it; the caret goes behind the whole pair.
        SetCaret(NextBoundary(at) == at + 2 ? at + 2 : std::min(at + 1, Length()), true);
    }
}

void LTextBox::DeleteRange(int32_t start, int32_t count)
{
    const int32_t length = Length();
    // Empty, negative or out-of-range requests change nothing. For example, with a length of 5,
    // DeleteRange(3, 3) is ignored rather than shortened.
    if (start < 0 || count <= 0 || start >= length || count > length - start) {
        return;
    }
    // Never half a pair: the range grows to whole characters at both ends.
    const int32_t first = SnapToBoundary(start);
    int32_t end = start + count;
    // With a pair at 1–2, DeleteRange(0, 2) has end 2. That snaps to 1, so end grows to 3 and the
    // whole pair goes.
    if (SnapToBoundary(end) != end) {
        ++end;
    }
    const WideString text = GetText().Left(first) + GetText().Mid(end);
    if (ReplaceText(text, false) == 0) {
        SetCaret(first, true);
    }
}

void LTextBox::DeleteSelection()
{
    if (selectionLength > 0) {
        DeleteRange(selectionStart, selectionLength);
    }
}

ORVRESULT LTextBox::ReplaceSelection(const WideString& replacement)
{
    if (selectionLength <= 0) {
        return E_FAIL;
    }
    const int32_t start = selectionStart;
    const WideString text =
        GetText().Left(start) + replacement + GetText().Mid(start + selectionLength);
    const ORVRESULT result = ReplaceText(text, false);
    // The caret goes behind the replacement, capped at the new length. This happens even when
    // ReplaceText reported 1, and the selection is then cleared.
    SetCaret(std::min(start + replacement.GetLength(), Length()), false);
    ClearSelection();
    return result;
}

// --- Caret and selection

ORVRESULT LTextBox::SetCaret(int32_t index, bool force)
{
    // A caret before 0 or past the end is refused, and nothing changes.
    if (index < 0 || index > Length()) {
        return E_INVALIDARG;
    }
    index = SnapToBoundary(index);
    // An unchanged caret that is not forced returns 1 without redrawing. A forced one still
    // refreshes its geometry and blink, and also returns 1.
    if (index == caret && !force) {
        if (selectionLength == 0) {
            anchor = caret;
        }
        return 1;
    }
    const bool same = index == caret;
    caret = index;
    // With no selection the anchor follows the caret, so a later Shift move extends from here.
    if (selectionLength == 0) {
        anchor = caret;
    }
    UpdateCaretGeometry();
    caretShown = true;
    nextBlink = FrameworkTimeSeconds() + kBlinkShown;
    InvalidateAll();
    return same ? 1 : 0;
}

void LTextBox::SelectRange(int32_t first, int32_t last)
{
    const int32_t oldStart = selectionStart;
    const int32_t oldLength = selectionLength;
    const int32_t length = Length();
    // -1 clears. (0, -1) selects everything. Otherwise both ends are inclusive, must lie inside
    // the text, and may come in either order. In "abcde", (3, 1) gives start 1 and length 3.
    if (first == -1) {
        selectionStart = selectionLength = anchor = 0;
    } else if (first < 0) {
        return;
    } else if (first == 0 && last == -1) {
        selectionStart = 0;
        selectionLength = length;
        anchor = 0;
    } else {
        if (first >= length || last < 0 || last >= length) {
            return;
        }
        const int32_t low = SnapToBoundary(std::min(first, last));
        const int32_t high = NextBoundary(SnapToBoundary(std::max(first, last)));
        selectionStart = low;
        selectionLength = high - low;
        anchor = low;
    }
    // Looks are redrawn only when the range actually moved.
    if (oldStart != selectionStart || oldLength != selectionLength) {
        UpdateLooks();
    }
}

void LTextBox::SetSelection(int32_t start, int32_t length, int32_t newAnchor)
{
    const int32_t textLength = Length();
    start = SnapToBoundary(std::clamp(start, 0, textLength));
    int32_t end = start;
    if (length > 0) {
        // The sum is computed in 64 bits, so a huge length cannot overflow. It is cut at the
        // text's end and then grown over a split pair.
        end = std::min<int64_t>(static_cast<int64_t>(start) + length, textLength);
        if (SnapToBoundary(end) != end) {
            ++end;
        }
    }
    selectionStart = start;
    selectionLength = end - start;
    anchor = SnapToBoundary(std::clamp(newAnchor, 0, textLength));
    UpdateLooks();
}

void LTextBox::ExtendSelectionTo(int32_t index)
{
    index = SnapToBoundary(std::clamp(index, 0, Length()));
    // The selection spans from the anchor to the new index in either direction. Anchor 5 with
    // index 2 gives start 2 and length 3.
    selectionStart = std::min(anchor, index);
    selectionLength = std::abs(anchor - index);
    if (selectionLength == 0) {
        selectionStart = index;
    }
    SetCaret(index, false);
    UpdateLooks();
}

void LTextBox::ClearSelection()
{
    const bool had = selectionLength > 0;
    selectionStart = selectionLength = anchor = 0;
    if (had) {
        UpdateLooks();
    }
}

// Skips spaces, then a word, then the spaces after it, landing on the next word's start. In "ab
// cd", caret 0 goes to 4.
int32_t LTextBox::NextWordPosition() const
{
    const WideString& text = GetText();
    const int32_t length = Length();
    int32_t at = caret;
    while (at < length && IsTextSpace(text[at])) {
        ++at;
    }
    while (at < length && !IsTextSpace(text[at])) {
        ++at;
    }
    while (at < length && IsTextSpace(text[at])) {
        ++at;
    }
    return at;
}

int32_t LTextBox::PreviousWordPosition() const
{
    if (caret <= 0) {
        return 0;
    }
    const WideString& text = GetText();
    // Steps back over spaces, then to the start of the word before the caret. In "ab cd", caret 5
    // gives 3.
    int32_t at = caret - 1;
    while (at > 0 && IsTextSpace(text[at])) {
        --at;
    }
    while (at > 0 && !IsTextSpace(text[at - 1])) {
        --at;
    }
    return at;
}

// --- Keys

ORVRESULT LTextBox::OnShiftArrow(bool right)
{
    if (right ? caret >= Length() : caret <= 0) {
        return S_OK;
    }
    // A fresh Shift move takes the caret as its anchor. A running selection keeps its anchor, so
    // moving back across it shrinks the selection.
    if (selectionLength == 0) {
        anchor = caret;
    }
    const int32_t to = right ? NextBoundary(caret) : PreviousBoundary(caret);
    selectionStart = std::min(anchor, to);
    selectionLength = std::abs(anchor - to);
    SetCaret(to, false);
    UpdateLooks();
    return S_OK;
}

ORVRESULT LTextBox::OnCharacter(char16_t character)
{
    // Unprintable characters and tab answer 1 and are not inserted.
    if (!IsTextPrintable(character) || character == u'\t') {
        return 1;
    }
    if (!filter.IsEmpty()) {
        bool inFilter = false;
        for (int32_t i = 0; i < filter.GetLength(); ++i) {
            inFilter = inFilter || filter[i] == character;
        }
        // The filter lists characters that are either the only ones allowed or the ones refused,
        // depending on filterAllows. A refused character is swallowed with S_OK.
        if (inFilter != filterAllows) {
            return S_OK;
        }
    }
    InsertCharacter(character);
    return S_OK;
}

ORVRESULT LTextBox::OnVirtualKey(uint32_t virtualKey, uint32_t modifiers)
{
    constexpr uint32_t kNone = 0;
    constexpr uint32_t kShift = KeyCode::kShiftBit;
    constexpr uint32_t kCtrl = KeyCode::kCtrlBit;
    constexpr uint32_t kCtrlShift = KeyCode::kCtrlBit | KeyCode::kShiftBit;
    const int32_t length = Length();
    const uint32_t key = virtualKey;

    if ((key == VK_LEFT || key == VK_RIGHT) && modifiers == kNone) {
        ClearSelection();
        SetCaret(key == VK_LEFT ? PreviousBoundary(caret) : NextBoundary(caret), false);
        return S_OK;
    }
    if ((key == VK_LEFT || key == VK_RIGHT) && modifiers == kShift) {
        return OnShiftArrow(key == VK_RIGHT);
    }
    if ((key == VK_LEFT || key == VK_RIGHT) && modifiers == kCtrl) {
        ClearSelection();
        SetCaret(key == VK_LEFT ? PreviousWordPosition() : NextWordPosition(), false);
        return S_OK;
    }
    if ((key == VK_LEFT || key == VK_RIGHT) && modifiers == kCtrlShift) {
        if (selectionLength == 0) {
            anchor = caret;
        }
        ExtendSelectionTo(key == VK_LEFT ? PreviousWordPosition() : NextWordPosition());
        return S_OK;
    }
    if ((key == VK_HOME || key == VK_END) && modifiers == kNone) {
        ClearSelection();
        SetCaret(key == VK_HOME ? 0 : length, false);
        return S_OK;
    }
    if (key == VK_HOME && modifiers == kShift) {
        if (caret > 0) {
            if (selectionLength == 0) {
                anchor = caret;
            }
            // Selects from the text start up to the anchor, then moves the caret to the start. The
            // anchor stays, so Shift+End afterwards selects from the anchor to the end.
            SetSelection(0, anchor, anchor);
            SetCaret(0, false);
        }
        return S_OK;
    }
    if (key == VK_END && modifiers == kShift) {
        if (caret < length) {
            if (selectionLength == 0) {
                anchor = caret;
            }
            SetSelection(anchor, length - anchor, anchor);
            SetCaret(length, false);
        }
        return S_OK;
    }
    // Backspace and Shift+Delete delete the selection, or else the whole character before the
    // caret.
    if ((key == VK_BACK && modifiers == kNone) || (key == VK_DELETE && modifiers == kShift)) {
        if (selectionLength > 0) {
            DeleteSelection();
        } else if (caret > 0) {
            const int32_t from = PreviousBoundary(caret);
            DeleteRange(from, caret - from);
        }
        return S_OK;
    }
    if (key == VK_DELETE && (modifiers == kNone || modifiers == kCtrl)) {
        if (selectionLength > 0) {
            DeleteSelection();
        } else if (caret < length) {
            // Ctrl+Delete deletes from the caret to the end, and plain Delete deletes one whole
            // character.
            DeleteRange(caret, modifiers == kCtrl ? length - caret : NextBoundary(caret) - caret);
        }
        return S_OK;
    }
    if (key == VK_RETURN && modifiers == kNone) {
        // Answers 1 when the text validates, and S_OK otherwise.
        return Validate()->valid ? 1 : S_OK;
    }
    if ((key == VK_UP || key == VK_DOWN) && (modifiers == kNone || modifiers == kShift ||
                                             modifiers == kCtrl || modifiers == kCtrlShift)) {
        // Up and Down answer 1, the same as keys the box does not act on.
        return 1;
    }
    // Letters, digits and space are taken with S_OK unless Ctrl, Alt or Cmd is held. Their text
    // arrives as a character, through the virtual-key-0 branch of OnKeyHook.
    const bool typing = key == VK_SPACE || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z');
    if (typing) {
        const uint32_t commands = KeyCode::kCtrlBit | KeyCode::kAltBit | KeyCode::kCmdBit;
        return (modifiers & commands) != 0 ? 1 : S_OK;
    }
    return 1;
}

ORVRESULT LTextBox::OnKeyHook(const RCPtr<LKeyParam>& keyParam)
{
    if (!keyParam) {
        return 1;
    }
    const RCPtr<LTextBox> self(this);
    const KeyCode& key = keyParam->key;
    // Codes that carry no key answer 1 at once.
    if ((key.code & KeyCode::kNoKeyBit) != 0) {
        return 1;
    }
    const uint32_t virtualKey = (key.code & KeyCode::kVirtualKeyMask) >> KeyCode::kVirtualKeyShift;
    // A code without a virtual key is a typed character. Key releases of virtual keys are taken
    // with S_OK and do nothing.
    if (virtualKey == 0) {
        return OnCharacter(static_cast<char16_t>(key.code & KeyCode::kCharacterMask));
    }
    if ((key.code & KeyCode::kKeyDownBit) == 0) {
        return S_OK;
    }
    const uint32_t modifiers =
        key.code & (KeyCode::kCtrlBit | KeyCode::kShiftBit | KeyCode::kAltBit | KeyCode::kCmdBit |
                    KeyCode::kFifthBit);
    return OnVirtualKey(virtualKey, modifiers);
}

// --- Pointer

void LTextBox::OnLeftButtonDown(const RCPtr<LMouseButtonParam>& button)
{
    LScrollView::OnLeftButtonDown(button);
    if (!button) {
        return;
    }
    const int32_t index =
        CharIndexFromPoint(PointD{static_cast<double>(button->x), static_cast<double>(button->y)});
    // Shift+click extends from the existing anchor. A plain click drops the selection and sets
    // both caret and anchor at the click.
    if ((button->modifiers & KeyModifier::kShift) != 0) {
        ExtendSelectionTo(index);
        return;
    }
    ClearSelection();
    SetCaret(index, false);
    anchor = caret;
}

void LTextBox::OnMouseMoveHook(const RCPtr<LPointWithModifiersParam>& point)
{
    LScrollView::OnMouseMoveHook(point);
    // Only a left drag moves the selection. The point is clamped into the text area, so dragging
    // past an edge selects up to that edge.
    if (!point || (ComputeConditions() & kConditionLeftDrag) == 0) {
        return;
    }
    ExtendSelectionTo(CharIndexFromPoint(
        ClampIntoTextRect(PointD{static_cast<double>(point->x), static_cast<double>(point->y)})));
}

PointD LTextBox::ClampIntoTextRect(const PointD& local) const
{
    const RectD text = TextRect();
    return PointD{std::clamp(local.x, text.x, text.x + std::max(0.0, text.width)),
                  std::clamp(local.y, text.y, text.y + std::max(0.0, text.height))};
}

PointD LTextBox::PointerInTextRect()
{
    // Where the platform has the pointer now: a scroll can run (an idle motion) before the
    // pointer's latest move reaches the box.
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    // Without a root window the text area's top-left corner is used.
    if (!window) {
        return ClampIntoTextRect(PointD{0, 0});
    }
    const PointL cursor = window->GetCursorPosition();
    const PointD origin = GetWindowOrigin();
    return ClampIntoTextRect(PointD{cursor.x - origin.x, cursor.y - origin.y});
}

void LTextBox::OnLeftClickHook(const RCPtr<LMouseButtonParam>& button)
{
    LScrollView::OnLeftClickHook(button);
    if (!button || (button->doubleClick == 0 && (button->modifiers & KeyModifier::kCtrl) == 0)) {
        return;
    }
    // The word at the caret: from a caret on a word's first character that is the word itself,
    // not the one before it.
    const WideString& text = GetText();
    const int32_t at = caret;
    // This test keeps a caret on a word's first character on that word. In "ab cd", caret 3
    // selects "cd", and so does caret 4, through PreviousWordPosition.
    const bool onWordStart =
        at < Length() && !IsTextSpace(text[at]) && (at == 0 || IsTextSpace(text[at - 1]));
    ClearSelection();
    const int32_t start = onWordStart ? at : PreviousWordPosition();
    SetCaret(start, false);
    int32_t end = NextWordPosition();
    // Trailing spaces taken by NextWordPosition are trimmed, so only the word is selected.
    while (end > start && IsTextSpace(text[end - 1])) {
        --end;
    }
    anchor = start;
    ExtendSelectionTo(end);
}

// --- Focus, hover, looks and the caret's blink

void LTextBox::OnConditionsChanged(const RCPtr<LConditionsParam>& conditions)
{
    LScrollView::OnConditionsChanged(conditions);
    if (!conditions) {
        return;
    }
    const RCPtr<LTextBox> self(this);
    const ControlConditions was = conditions->oldConditions;
    const ControlConditions now = conditions->newConditions;
    // Gaining focus turns text input on, shows the caret and asks for idle calls once.
    // idleRequested keeps RequestIdle and ReleaseIdle paired.
    if (Became(was, now, kConditionHasFocus)) {
        if (const RCPtr<LRootWindow>& window = GetRootWindowRef()) {
            window->SetTextInputActive(true, RCPtr<LControl>(this), nullptr);
        }
        UpdateLooks();
        // The caret shows at once: the user sees where typing goes before the first blink.
        caretShown = true;
        nextBlink = FrameworkTimeSeconds() + kBlinkShown;
        InvalidateAll();
        if (!idleRequested && RequestIdle() >= 0) {
            idleRequested = true;
        }
    } else if (Cleared(was, now, kConditionHasFocus)) {
        if (const RCPtr<LRootWindow>& window = GetRootWindowRef()) {
            window->SetTextInputActive(false, RCPtr<LControl>(this), nullptr);
        }
        if (idleRequested) {
            idleRequested = false;
            ReleaseIdle();
        }
        caretShown = false;
        // Losing focus hides the caret and scrolls back to the text's start.
        SetScrollOffset(PointD{0, 0});
        UpdateLooks();
        InvalidateAll();
    }
    if (Became(was, now, kConditionHover)) {
        SetCursor(LoadAppCursor(u"UI_CURSOR_IBEAM"));
    }
    // The end of a drag stops both kinetic motions, 0 and 1, and redraws looks and caret.
    const bool dragEnded = Cleared(was, now, kConditionLeftDrag);
    if (dragEnded) {
        StopKineticMotion(0);
        StopKineticMotion(1);
    }
    const ControlConditions looked = kConditionHoverOrForced | kConditionEnabled;
    if (dragEnded || ((was ^ now) & looked) != 0) {
        UpdateLooks();
    }
    // Another look may place its text elsewhere: the caret stands where the current one does.
    if (dragEnded || ((was ^ now) & (looked | kConditionHasFocus)) != 0) {
        UpdateCaretGeometry();
    }
}

void LTextBox::UpdateLooks()
{
    const RCPtrArray<LLook>& looks = GetLooks();
    const auto exists = [&looks](uint32_t index) {
        return index < looks.GetCount() && looks.GetData()[index];
    };
    // A disabled box clears its regions and shows only the disabled look.
    if (!IsEnabled(true)) {
        ClearLookRegions();
        SelectLook(kLookDisabled);
        return;
    }
    const bool focused = HasFocus();
    // An unfocused empty box with a label gives the label look a one-line region as wide as the
    // label, and the empty-with-label look fills the rest. If the label look or its text block is
    // missing, nothing is changed.
    if (!focused && GetText().IsEmpty() && !label.IsEmpty()) {
        if (!exists(kLookLabel) || !looks.GetData()[kLookLabel]->GetTextBlock()) {
            return;
        }
        const RectD text = TextRect();
        const double width = MeasureWidth(label);
        RectRegion region;
        region.AddRectRounded(RectD{text.x, text.y, width, static_cast<double>(FontLineHeight())});
        SetLookRegion(static_cast<int32_t>(kLookLabel), region);
        if (exists(kLookEmptyWithLabel)) {
            SetLookRegionToComplement(static_cast<int32_t>(kLookEmptyWithLabel),
                                      static_cast<int32_t>(kLookLabel));
        }
        SelectLook(kLookEmptyWithLabel);
        SetLookWeight(kLookLabel, 1.0f, false);
        return;
    }
    const bool hot = IsHot();
    // The base look comes from focus and hot: unfocused 0 or 1, focused 3 or 4. The highlight is
    // 10, or 11 when hot.
    const uint32_t base = focused ? (hot ? 4 : 3) : (hot ? 1 : 0);
    const uint32_t highlight = kLookHighlight + (hot ? 1 : 0);
    if (focused && selectionLength > 0 && exists(highlight)) {
        const RectT<float> range = GetRangeRect(selectionStart, selectionStart + selectionLength);
        const PointD& offset = GetScrollOffset();
        const RectD text = TextRect();
        // The selection rectangle is shifted by the scroll offset and cut to the text area. An
        // empty cut leaves the highlight region empty.
        const double left = std::max<double>(range.x - offset.x, text.x);
        const double top = std::max<double>(range.y - offset.y, text.y);
        const double right =
            std::min<double>(range.x + range.width - offset.x, text.x + text.width);
        const double bottom =
            std::min<double>(range.y + range.height - offset.y, text.y + text.height);
        RectRegion region;
        if (right > left && bottom > top) {
            region.AddRectRounded(RectD{left, top, right - left, bottom - top});
        }
        ClearLookRegions();
        SetLookRegion(static_cast<int32_t>(highlight), region);
        if (exists(base)) {
            SetLookRegionToComplement(static_cast<int32_t>(base), static_cast<int32_t>(highlight));
        }
        SelectLook(base);
        SetLookWeight(highlight, 1.0f, false);
        return;
    }
    ClearLookRegions();
    SelectLook(base);
}

void LTextBox::OnTick()
{
    LScrollView::OnTick();
    const double now = FrameworkTimeSeconds();
    // The application's seconds are summed from millisecond steps, so a blink due on a tick can
    // miss it by a rounding; a microsecond of slack is far below the clock's millisecond.
    if (now + kClockSlack < nextBlink) {
        return;
    }
    // The caret alternates between shown and hidden. Toggled to shown at t = 1.0, it hides at 1.5
    // and shows again at 1.8.
    caretShown = !caretShown;
    nextBlink = now + (caretShown ? kBlinkShown : kBlinkHidden);
    InvalidateAll();
}

uint32_t LTextBox::GetCaretColor()
{
    const PointD& offset = GetScrollOffset();
    // The colour is sampled at the caret's vertical middle, in scrolled coordinates.
    const PointL at{static_cast<int32_t>(std::floor(caretX - offset.x)),
                    static_cast<int32_t>(std::floor(caretY + caretHeight / 2 - offset.y))};
    const uint32_t under = GetLookColorAt(at, FirstVisibleLookIndex());
    // Averages the red, green and blue of the sampled colour. Under 0xFF202020 the average is 32,
    // below 129, so the caret is drawn white; over a light background it is black.
    const uint32_t average = (((under >> 16) & 0xFF) + ((under >> 8) & 0xFF) + (under & 0xFF)) / 3;
    return average < 129 ? 0xFFFFFFFFu : 0xFF000000u;
}

void LTextBox::DrawContentHook(LRenderer& renderer)
{
    LScrollView::DrawContentHook(renderer);
    if (!HasFocus() || !caretShown) {
        return;
    }
    const PointD& offset = GetScrollOffset();
    const float x = caretX - static_cast<float>(offset.x);
    const float y = caretY - static_cast<float>(offset.y);
    renderer.DrawLine(PointT<float>{x, y}, PointT<float>{x, y + caretHeight},
                      ColorT::FromPackedARGB(GetCaretColor()), caretWidth);
}

// --- Skin

ORVRESULT LTextBox::Initialize()
{
    // A negative base result stops here. Any other base result is returned after setup.
    const ORVRESULT base = LScrollView::Initialize();
    if (base < 0) {
        return base;
    }
    handler = RCPtr<LNotificationHandler<LTextBox>>(new LNotificationHandler<LTextBox>(this));
    // The text is the content: it scrolls with the client offset as the caret and highlight do.
    SetLabelFollowsScroll(true);
    UpdateCaretGeometry();
    UpdateLooks();
    return base;
}

ORVRESULT LTextBox::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    // The text is kept across the skin change. It is put back, with the caret at the start, only
    // when the new string table holds "LABEL", and that label is then stored.
    const WideString kept = GetText();
    const ORVRESULT result = LScrollView::ApplyDescriptor(descriptor);
    const RCPtr<LStringTable>& strings = GetStringTable();
    WideString labelText;
    if (strings && strings->GetString(u"LABEL", labelText)) {
        ReplaceText(kept, true);
        label = labelText;
        if (!label.IsEmpty()) {
            if (const RCPtr<LLook>& look = GetLook(kLookLabel)) {
                look->SetText(label);
            }
            UpdateLooks();
        }
    }
    return result;
}

PointD LTextBox::SetScrollOffset(const PointD& offset)
{
    // Guards against re-entry: ExtendSelectionTo and UpdateLooks below may set the offset again,
    // and such a nested call just returns the current offset.
    if (inScroll) {
        return GetScrollOffset();
    }
    inScroll = true;
    const PointD result = LScrollView::SetScrollOffset(offset);
    if (IsKineticMotionActive(0)) {
        // Horizontal kinetic motion stops at either end. The far end is the extent minus the
        // visible width plus 3, never below 0.
        const double largest = std::max(0.0, GetClientExtent().x - GetClientRect(-1).width + 3);
        if (result.x <= 0 || result.x >= largest) {
            StopKineticMotion(0);
        }
    }
    // During a drag the selection follows the pointer's current place, so scrolling under a still
    // pointer keeps selecting.
    if ((ComputeConditions() & kConditionLeftDrag) != 0) {
        ExtendSelectionTo(CharIndexFromPoint(PointerInTextRect()));
    } else {
        UpdateLooks();
    }
    inScroll = false;
    return result;
}

int LTextBox::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                             const RCPtr<LNotification>& notification)
{
    // The dispatch is handed to the forwarder together with the creation state and the text box's,
    // scroll view's and base's handlers.
    return NotificationForwarder(IsCreated(), sender, notification, handler, GetScrollViewHandler(),
                                 GetNotificationHandler());
}

ORVRESULT LTextBox::Unregister(const RCPtr<LNotificationDistributor>& source,
                               const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, handler, GetScrollViewHandler(),
                               GetNotificationHandler());
}

}  // namespace Orv
