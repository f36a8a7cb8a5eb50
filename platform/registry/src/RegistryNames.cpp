/*
 * Converts names between UTF-8 and UTF-16 and folds a name unit by unit with FoldChar. Utf8ToUtf16
 * takes the whole input or none of it: on any malformed sequence it returns false and leaves the
 * output empty. Utf16ToUtf8 never fails and writes an unpaired surrogate as U+FFFD.
 */
#include "Registry/RegistryTypes.h"

#include <cstring>

namespace Platform::Registry {

// The result always has as many units as name, since each unit is replaced in place by FoldChar's
// result.
std::u16string FoldName(std::u16string_view name)
{
    std::u16string folded(name);
    for (char16_t& c : folded) {
        c = FoldChar(c);
    }
    return folded;
}

bool Utf8ToUtf16(std::string_view in, std::u16string* out)
{
    // No more units than bytes: made once and cut to size, not grown a unit at a time (a
    // registry file of tens of megabytes comes through here).
    out->resize(in.size());
    char16_t* units = out->data();
    size_t n = 0;
    size_t i = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    while (i < in.size()) {
        // Runs of ASCII, most of any file, eight bytes at a time.
        while (i + 8 <= in.size()) {
            uint64_t eight;
            std::memcpy(&eight, bytes + i, sizeof eight);
            // Any byte with its high bit set fails this test, so the fast path stops at the first
            // non-ASCII byte. The memcpy reads the eight bytes with no alignment required.
            if ((eight & 0x8080808080808080ull) != 0) {
                break;
            }
            for (size_t k = 0; k < 8; ++k) {
                units[n + k] = bytes[i + k];
            }
            n += 8;
            i += 8;
        }
        if (i == in.size()) {
            break;
        }
        // Reached once fewer than eight bytes remain, or at the first non-ASCII byte; fewer than
        // eight trailing ASCII bytes are taken one at a time.
        const unsigned char lead = bytes[i];
        uint32_t cp;
        size_t extra;
        if (lead < 0x80) {
            cp = lead;
            extra = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            extra = 3;
        } else {
            out->clear();
            return false;
        }
        // Written as a subtraction so it cannot overflow; i is always below in.size() here. For
        // example, an E2 lead as the last byte asks for 2 extra bytes with 0 left.
        if (extra > in.size() - i - 1) {
            out->clear();
            return false;  // the sequence runs past the end
        }
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                out->clear();
                return false;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // This rejects overlong forms (C0 80 gives 0, below 0x80), surrogates, and code points
        // past 0x10FFFF (F4 90 80 80 gives 0x110000).
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out->clear();
            return false;
        }
        // For example, U+1F600 less 0x10000 is 0xF600, which gives the units D83D and DE00.
        if (cp >= 0x10000) {
            // Four bytes give two units: never more units than bytes.
            cp -= 0x10000;
            units[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            units[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            units[n++] = static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    out->resize(n);
    return true;
}

std::string Utf16ToUtf8(std::u16string_view in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace Platform::Registry
