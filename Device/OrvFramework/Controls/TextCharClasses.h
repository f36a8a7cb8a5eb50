#pragma once
// Character classes of typed text, from our own tables of UTF-16 code units: the C library's
// locale classes reject every letter outside ASCII, so a text box could not take "é" or "ß".
// Surrogate units count as printable (a typed character outside the first plane arrives as its
// two units, one after the other).

namespace Orv {

// Unicode's White_Space property.
bool IsTextSpace(char16_t unit);
// Not a control character (C0, DEL, C1), not a line or paragraph separator, not a noncharacter.
bool IsTextPrintable(char16_t unit);
// Line breaks and every other control character: what a one-line text never holds.
bool IsTextControl(char16_t unit);

inline bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace Orv
