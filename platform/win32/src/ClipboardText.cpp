#include "ClipboardText.h"

#include <cstring>

namespace Win32Internal {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The length of the sequence a lead byte starts and the smallest code point it may carry; 0 for a
// byte that cannot start one.
int SequenceLength(uint8_t lead, uint32_t& smallest)
{
    if (lead < 0x80) {
        smallest = 0;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        smallest = 0x80;
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        smallest = 0x800;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        smallest = 0x10000;
        return 4;
    }
    return 0;
}

}  // namespace

std::u16string Utf8ToUtf16Lossy(const uint8_t* bytes, size_t size)
{
    std::u16string out;
    const void* zero = size != 0 ? std::memchr(bytes, 0, size) : nullptr;
    const size_t end =
        zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : size;
    out.reserve(end);
    size_t at = 0;
    while (at < end) {
        uint32_t smallest = 0;
        const int length = SequenceLength(bytes[at], smallest);
        if (length == 0) {
            out.push_back(kReplacement);
            ++at;
            continue;
        }
        uint32_t code = length == 1 ? bytes[at] : bytes[at] & (0x7Fu >> length);
        int taken = 1;
        while (taken < length && at + static_cast<size_t>(taken) < end &&
               (bytes[at + static_cast<size_t>(taken)] & 0xC0) == 0x80) {
            code = (code << 6) | (bytes[at + static_cast<size_t>(taken)] & 0x3Fu);
            ++taken;
        }
        // A cut sequence, an overlong form, a surrogate or a value past U+10FFFF: one
        // replacement for what was taken, and the next byte starts afresh.
        if (taken < length || code < smallest || (code >= 0xD800 && code <= 0xDFFF) ||
            code > 0x10FFFF) {
            out.push_back(kReplacement);
            at += static_cast<size_t>(taken);
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        at += static_cast<size_t>(length);
    }
    return out;
}

std::u16string Utf16FromBytes(const uint8_t* bytes, size_t size)
{
    std::u16string out;
    const size_t units = size / 2;
    out.reserve(units);
    for (size_t index = 0; index < units; ++index) {
        char16_t unit = 0;
        std::memcpy(&unit, bytes + 2 * index, sizeof unit);
        if (unit == 0) {
            break;
        }
        out.push_back(unit);
    }
    return out;
}

}  // namespace Win32Internal
