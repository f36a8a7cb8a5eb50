/*
 * Packs keyboard input and key bindings into KeyCode's 32-bit code. The constructors fold the
 * any-side modifier flags into bits 24-28 through ModifierBits, and the left and right flags into
 * sideMask through GetSideMask. Parse turns a configuration text into a binding, and Matches
 * compares a live key with it, so both must set the same bits: parsed virtual keys carry the down
 * bit, and parsed characters keep only Alt. ToString reads only code, never sideMask.
 */
#include "System/KeyCode.h"

#include "ObjectBase/WideChar.h"
#include "System/VirtualKeyNames.h"

namespace Orv {

namespace {

// Maps each any-side flag to its bit in code and ignores the side flags, which go to sideMask.
// Example: kCtrl|kLeftCtrl|kAlt (0x43) gives kCtrlBit|kAltBit, 0x05000000.
uint32_t ModifierBits(KeyModifierFlags modifiers)
{
    uint32_t bits = 0;
    if (modifiers & KeyModifier::kCtrl) {
        bits |= KeyCode::kCtrlBit;
    }
    if (modifiers & KeyModifier::kShift) {
        bits |= KeyCode::kShiftBit;
    }
    if (modifiers & KeyModifier::kAlt) {
        bits |= KeyCode::kAltBit;
    }
    if (modifiers & KeyModifier::kCmd) {
        bits |= KeyCode::kCmdBit;
    }
    if (modifiers & KeyModifier::kFifth) {
        bits |= KeyCode::kFifthBit;
    }
    return bits;
}

bool IsCharacterCode(uint32_t code)
{
    // A character code has neither a virtual-key byte nor the no-key bit, so the default KeyCode
    // (kNoKeyBit) is not a character.
    return (code & (KeyCode::kVirtualKeyMask | KeyCode::kNoKeyBit)) == 0;
}

}  // namespace

KeyCode::KeyCode(char16_t character, KeyModifierFlags modifiers)
    : code(character | ModifierBits(modifiers)), sideMask(GetSideMask(modifiers))
{
}

// Only the low 8 bits of virtualKey fit into bits 16-23: 0x1F4 becomes 0xF4.
KeyCode::KeyCode(uint32_t virtualKey, bool down, bool wasDown, KeyModifierFlags modifiers)
    : code(((virtualKey & 0xFF) << kVirtualKeyShift) | (down ? kKeyDownBit : 0) |
           ModifierBits(modifiers)),
      sideMask(GetSideMask(modifiers)),
      wasDown(wasDown)
{
}

uint32_t KeyCode::GetSideMask(KeyModifierFlags modifiers)
{
    struct Side
    {
        KeyModifierFlags any;
        KeyModifierFlags side;
    };
    static constexpr Side kSides[] = {
        {KeyModifier::kShift, KeyModifier::kLeftShift},
        {KeyModifier::kShift, KeyModifier::kRightShift},
        {KeyModifier::kCtrl, KeyModifier::kLeftCtrl},
        {KeyModifier::kCtrl, KeyModifier::kRightCtrl},
        {KeyModifier::kAlt, KeyModifier::kLeftAlt},
        {KeyModifier::kAlt, KeyModifier::kRightAlt},
        {KeyModifier::kCmd, KeyModifier::kLeftCmd},
        {KeyModifier::kCmd, KeyModifier::kRightCmd},
    };
    uint32_t mask = 0;
    // Bit i of the mask is set when entry i's any-side flag and its side flag are both present.
    // For example, kShift|kRightShift sets bit 1 and gives mask 0x2. A side flag without its
    // any-side flag sets nothing.
    for (uint32_t bit = 0; bit < std::size(kSides); ++bit) {
        if ((modifiers & kSides[bit].any) && (modifiers & kSides[bit].side)) {
            mask |= 1u << bit;
        }
    }
    return mask;
}

bool KeyCode::Matches(const KeyCode& other) const
{
    if (IsCharacterCode(code) && IsCharacterCode(other.code)) {
        // For two characters, Ctrl and Shift are masked out, while Alt, Cmd and the fifth bit must
        // still agree. So 'A'|kShiftBit matches a plain 'A'.
        return ((code ^ other.code) & ~(kCtrlBit | kShiftBit)) == 0;
    }
    return code == other.code;
}

bool KeyCode::IsKeyDown() const
{
    return (code & kVirtualKeyMask) != 0 && (code & kNoKeyBit) == 0 && (code & kKeyDownBit) != 0;
}

WideString KeyCode::ToString() const
{
    WideString text;
    if (code & kCtrlBit) {
        text += u"Ctrl+";
    }
    if (code & kAltBit) {
        text += u"Alt+";
    }
    if (code & kShiftBit) {
        text += u"Shift+";
    }
    if (code & kCmdBit) {
        text += u"Cmd+";
    }
    if (code & kNoKeyBit) {
        return text;
    }
    const uint32_t virtualKey = (code & kVirtualKeyMask) >> kVirtualKeyShift;
    if (virtualKey != 0) {
        return text + GetVirtualKeyDisplayName(virtualKey);
    }
    const char16_t character = static_cast<char16_t>(code & kCharacterMask);
    // Adding 64 turns codes 1-26 into 'A'-'Z': 19 gives 'S'.
    if (character >= 1 && character <= 26) {
        // The control characters that Ctrl with a letter types.
        text += u"Ctrl+";
        text.AppendChar(static_cast<char16_t>(character + 64));
    } else if (character >= 33 && character <= 126) {
        text.AppendChar(character);
    }
    return text;
}

KeyCode KeyCode::Parse(const WideString& text)
{
    KeyCode key;
    // Starts as a down key with no virtual key and character 0. Empty text, or a "[" without "]",
    // returns this value, not the no-key default.
    key.code = kKeyDownBit;
    if (text.IsEmpty()) {
        return key;
    }
    const WideString upper = text.ToUpper();
    KeyModifierFlags modifiers = 0;
    // Each word is searched anywhere in the upper-cased text, so "shift" inside a longer word
    // still sets Shift.
    if (upper.Find(u"CTRL") >= 0) {
        modifiers |= KeyModifier::kCtrl;
    }
    if (upper.Find(u"ALT") >= 0) {
        modifiers |= KeyModifier::kAlt;
    }
    if (upper.Find(u"SHIFT") >= 0) {
        modifiers |= KeyModifier::kShift;
    }
    if (upper.Find(u"COMMAND") >= 0) {
        modifiers |= KeyModifier::kCmd;
    }
    // Parsed characters keep only Alt: Ctrl, Shift and Cmd are dropped, and Matches ignores Ctrl
    // and Shift for characters anyway.
    const KeyModifierFlags altOnly = modifiers & KeyModifier::kAlt;

    const int32_t vkeyAt = upper.Find(u"VKEY_");
    if (vkeyAt >= 0) {
        // The name runs from "VKEY_" to the end of the text. An unknown name gives virtual key 0,
        // which leaves a down code with only modifier bits.
        const uint32_t virtualKey = LookupVirtualKeyByName(upper.Mid(vkeyAt));
        key.code = kKeyDownBit | (virtualKey << kVirtualKeyShift) | ModifierBits(modifiers);
        return key;
    }
    const int32_t open = upper.Find(u"[");
    if (open >= 0) {
        const int32_t close = upper.Find(u"]");
        if (close < 0) {
            return key;
        }
        // A "]" before the "[" leaves no digits: the character 0.
        const WideString digits =
            close > open ? upper.Mid(open + 1, close - open - 1) : WideString();
        // _wtoi reads decimal digits, and the result is cut to 16 bits: "[65]" gives 'A'.
        return KeyCode(static_cast<char16_t>(_wtoi(digits.GetText())), altOnly);
    }
    // Takes the last character of the original text, not the upper-cased one: "Ctrl+a" gives 'a'
    // with no modifiers.
    return KeyCode(text.GetText()[text.GetLength() - 1], altOnly);
}

}  // namespace Orv
