/*
 * Converts wchar_t text, taken as code points, to UTF-16, and from there to UTF-8 through the
 * framework's string types.
 */
#include "Utilities/Debug/WideText.h"

#include "ObjectBase/StringT.h"

namespace Orv {

std::u16string WideTextToUtf16(std::wstring_view text)
{
    constexpr char16_t kReplacement = 0xFFFD;
    std::u16string out;
    out.reserve(text.size());
    for (const wchar_t character : text) {
        const auto codePoint = static_cast<uint32_t>(character);
        // Surrogate values are not code points on their own, so each becomes U+FFFD.
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            out += kReplacement;
        } else if (codePoint < 0x10000) {
            out += static_cast<char16_t>(codePoint);
        } else if (codePoint <= 0x10FFFF) {
            // Values above U+FFFF become a surrogate pair. For U+1F600 the offset is 0xF600, so
            // high = 0xD800+0x3D = 0xD83D and low = 0xDC00+0x200 = 0xDE00.
            const uint32_t offset = codePoint - 0x10000;
            out += static_cast<char16_t>(0xD800 + (offset >> 10));
            out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            out += kReplacement;
        }
    }
    return out;
}

std::string WideTextToUtf8(std::wstring_view text)
{
    const std::u16string utf16 = WideTextToUtf16(text);
    const NarrowString narrow{WideString(utf16.c_str())};
    return narrow.GetText();
}

}  // namespace Orv
