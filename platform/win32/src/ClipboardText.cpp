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

// One character decoded at `at` (below `end`, not a zero).
struct Decoded
{
    size_t taken = 0;  // bytes
    int units = 0;     // 1 or 2, in `unit`
    char16_t unit[2] = {};
    bool cut = false;  // the sequence ran into `end`: more bytes might have completed it
};

Decoded DecodeOne(const uint8_t* bytes, size_t at, size_t end)
{
    Decoded one;
    uint32_t smallest = 0;
    const int length = SequenceLength(bytes[at], smallest);
    if (length == 0) {
        one.taken = 1;
        one.units = 1;
        one.unit[0] = kReplacement;
        return one;
    }
    uint32_t code = length == 1 ? bytes[at] : bytes[at] & (0x7Fu >> length);
    int taken = 1;
    while (taken < length && at + static_cast<size_t>(taken) < end &&
           (bytes[at + static_cast<size_t>(taken)] & 0xC0) == 0x80) {
        code = (code << 6) | (bytes[at + static_cast<size_t>(taken)] & 0x3Fu);
        ++taken;
    }
    one.taken = static_cast<size_t>(taken);
    one.units = 1;
    one.cut = taken < length && at + one.taken == end;
    // A cut sequence, an overlong form, a surrogate or a value past U+10FFFF: one replacement
    // for what was taken, and the next byte starts afresh.
    if (taken < length || code < smallest || (code >= 0xD800 && code <= 0xDFFF) ||
        code > 0x10FFFF) {
        one.unit[0] = kReplacement;
        return one;
    }
    if (code >= 0x10000) {
        code -= 0x10000;
        one.units = 2;
        one.unit[0] = static_cast<char16_t>(0xD800 + (code >> 10));
        one.unit[1] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
        one.unit[0] = static_cast<char16_t>(code);
    }
    return one;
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
        if (bytes[at] < 0x80) {
            out.push_back(bytes[at++]);
            continue;
        }
        const Decoded one = DecodeOne(bytes, at, end);
        out.append(one.unit, static_cast<size_t>(one.units));
        at += one.taken;
    }
    return out;
}

size_t Utf16LengthOfUtf8::Feed(const uint8_t* bytes, size_t size)
{
    // A zero is never part of a sequence, so the end a zero makes and the end of what has come
    // cut sequences alike.
    while (!ended_ && at_ < size) {
        if (bytes[at_] == 0) {
            ended_ = true;
            break;
        }
        if (bytes[at_] < 0x80) {
            ++units_;
            ++at_;
            continue;
        }
        const Decoded one = DecodeOne(bytes, at_, size);
        if (one.cut) {
            break;
        }
        units_ += static_cast<size_t>(one.units);
        at_ += one.taken;
    }
    return units_;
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
