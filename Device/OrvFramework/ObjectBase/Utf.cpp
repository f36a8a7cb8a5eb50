/*
 * Converts text between UTF-16 and UTF-8 in strict and lenient modes, and validates single UTF-8
 * sequences. ConvertUtf8ToUtf16 learns a sequence's length from its lead byte and passes the whole
 * sequence to IsLegalUtf8 before decoding it. Both converters work on local copies of the source
 * and target cursors and write them back at every exit, so on each stop the source cursor sits on
 * the first unit of the character that was not converted.
 */
#include "ObjectBase/Utf.h"

namespace Orv {
namespace {

// Written in place of a character that lenient mode cannot carry over.
constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

constexpr bool IsHighSurrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool IsLowSurrogate(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Bytes under 0xC0, including continuation bytes 0x80 to 0xBF, count as one-byte sequences, which
// IsLegalUtf8 then rejects. Leads from 0xF8 up give the five- and six-byte forms, which
// IsLegalUtf8 refuses by their length.
constexpr int TrailingBytes(unsigned char lead)
{
    if (lead < 0xC0) {
        return 0;
    }
    if (lead < 0xE0) {
        return 1;
    }
    if (lead < 0xF0) {
        return 2;
    }
    if (lead < 0xF8) {
        return 3;
    }
    if (lead < 0xFC) {
        return 4;
    }
    return 5;
}

constexpr uint32_t kOffsets[6] = {0x00000000, 0x00003080, 0x000E2080,
                                  0x03C82080, 0xFA082080, 0x82082080};
constexpr unsigned char kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

}  // namespace

bool IsLegalUtf8(const unsigned char* s, int length)
{
    if (length < 1 || length > 4) {
        return false;
    }
    // Trailing bytes from the last one back to the second; the second is checked by lead byte.
    switch (length) {
        case 4:
            if (s[3] < 0x80 || s[3] > 0xBF) {
                return false;
            }
            [[fallthrough]];
        case 3:
            if (s[2] < 0x80 || s[2] > 0xBF) {
                return false;
            }
            [[fallthrough]];
        case 2:
            if (s[1] > 0xBF) {
                return false;
            }
            // The lead byte limits the second byte: after 0xE0 it must be 0xA0 or more (lower is
            // overlong), after 0xED at most 0x9F (higher encodes a surrogate), after 0xF0 at least
            // 0x90 (overlong), and after 0xF4 at most 0x8F (higher passes 10FFFF).
            switch (s[0]) {
                case 0xE0:
                    if (s[1] < 0xA0) {
                        return false;
                    }
                    break;
                case 0xED:
                    // Every trailing byte is 0x80 or more; the lead only narrows the top.
                    if (s[1] < 0x80 || s[1] > 0x9F) {
                        return false;
                    }
                    break;
                case 0xF0:
                    if (s[1] < 0x90) {
                        return false;
                    }
                    break;
                case 0xF4:
                    if (s[1] < 0x80 || s[1] > 0x8F) {
                        return false;
                    }
                    break;
                default:
                    if (s[1] < 0x80) {
                        return false;
                    }
            }
            [[fallthrough]];
        default:
            break;
    }
    // A one-byte call comes straight here, so ASCII passes and a stray continuation byte fails.
    // Leads 0xC0 and 0xC1 only begin overlong two-byte forms, and leads above 0xF4 would go past
    // 10FFFF.
    if (s[0] >= 0x80 && s[0] < 0xC2) {
        return false;
    }
    return s[0] <= 0xF4;
}

ConversionResult ConvertUtf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd,
                                    char** targetStart, char* targetEnd, bool lenient)
{
    ConversionResult result = ConversionOK;
    const char16_t* source = *sourceStart;
    char* target = *targetStart;
    while (source < sourceEnd) {
        // Every stop puts the source back here, so no part of a character that was not written is
        // consumed.
        const char16_t* characterStart = source;
        uint32_t c = *source++;
        if (IsHighSurrogate(c)) {
            if (source >= sourceEnd) {
                source = characterStart;
                result = SourceExhausted;
                break;
            }
            const uint32_t next = *source;
            if (IsLowSurrogate(next)) {
                // Example: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
                c = ((c - 0xD800) << 10) + (next - 0xDC00) + 0x10000;
                ++source;
            } else if (!lenient) {
                source = characterStart;
                result = SourceIllegal;
                break;
            }
        } else if (IsLowSurrogate(c) && !lenient) {
            source = characterStart;
            result = SourceIllegal;
            break;
        }

        const int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // Room is checked before any byte is written, so TargetExhausted never leaves half a
        // character in the target.
        if (targetEnd - target < bytes) {
            source = characterStart;
            result = TargetExhausted;
            break;
        }
        // The bytes are filled from the last one back. Each trailing byte takes the low six bits
        // with a 10 prefix, and the lead gets its length mark. Example: U+00E9 gives last byte
        // 0xA9, then c becomes 3 and the lead is 0xC3.
        target += bytes;
        char* out = target;
        switch (bytes) {
            case 4:
                *--out = static_cast<char>((c | 0x80) & 0xBF);
                c >>= 6;
                [[fallthrough]];
            case 3:
                *--out = static_cast<char>((c | 0x80) & 0xBF);
                c >>= 6;
                [[fallthrough]];
            case 2:
                *--out = static_cast<char>((c | 0x80) & 0xBF);
                c >>= 6;
                [[fallthrough]];
            default:
                *--out = static_cast<char>(c | kFirstByteMark[bytes]);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUtf8ToUtf16(const char** sourceStart, const char* sourceEnd,
                                    char16_t** targetStart, char16_t* targetEnd, bool lenient)
{
    ConversionResult result = ConversionOK;
    const char* source = *sourceStart;
    char16_t* target = *targetStart;
    while (source < sourceEnd) {
        // Runs of ASCII, the usual text, go straight across.
        while (source < sourceEnd && target < targetEnd &&
               static_cast<unsigned char>(*source) < 0x80) {
            *target++ = static_cast<char16_t>(*source++);
        }
        // The ASCII loop also stops when the target is full. A remaining ASCII byte then takes the
        // general path and stops below with TargetExhausted.
        if (source >= sourceEnd) {
            break;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(source);
        const int extra = TrailingBytes(bytes[0]);
        // Fewer than extra + 1 bytes remain. The source cursor stays on the lead byte, so a caller
        // with more input can resume there.
        if (sourceEnd - source <= extra) {
            result = SourceExhausted;
            break;
        }
        if (!IsLegalUtf8(bytes, extra + 1)) {
            result = SourceIllegal;
            break;
        }
        // The accumulated value still holds each byte's marker bits. Subtracting this length's
        // entry from kOffsets leaves the code point.
        uint32_t c = 0;
        for (int i = 0; i <= extra; ++i) {
            c = (c << 6) + bytes[i];
        }
        c -= kOffsets[extra];

        if (target >= targetEnd) {
            result = TargetExhausted;
            break;
        }
        if (c <= 0xFFFF) {
            if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
                if (!lenient) {
                    result = SourceIllegal;
                    break;
                }
                *target++ = static_cast<char16_t>(kReplacement);
            } else {
                *target++ = static_cast<char16_t>(c);
            }
        } else if (c <= kMaxCodePoint) {
            // Both units are checked for room before either is written. Example: F0 9F 98 80
            // decodes to 0x1F600, less 0x10000 is 0xF600, which gives D83D then DE00.
            if (targetEnd - target < 2) {
                result = TargetExhausted;
                break;
            }
            c -= 0x10000;
            *target++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *target++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            if (!lenient) {
                result = SourceIllegal;
                break;
            }
            *target++ = static_cast<char16_t>(kReplacement);
        }
        // The source advances only after the character is written, so every break above leaves the
        // cursor on that character.
        source += extra + 1;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

}  // namespace Orv
