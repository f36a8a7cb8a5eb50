/*
 * Converts NUL-terminated UTF-8 into a wide string in chunks of up to 64 UTF-16 units. Each
 * illegal or truncated sequence becomes one U+FFFD, and conversion resumes one byte later.
 */
#include "UI/Common/LenientUtf8.h"

#include <cstring>
#include <string>

#include "ObjectBase/Utf.h"

namespace Orv {

WideString WideFromUtf8Lenient(const char* text)
{
    if (text == nullptr) {
        return WideString();
    }
    const char* source = text;
    const char* const end = text + std::strlen(text);
    std::u16string out;
    char16_t units[64];
    while (source < end) {
        char16_t* target = units;
        const ConversionResult result =
            ConvertUtf8ToUtf16(&source, end, &target, units + std::size(units), false);
        // Units converted before a failure are kept; any other result, such as a filled chunk,
        // just loops on from where the source stopped.
        out.append(units, static_cast<size_t>(target - units));
        if (result == SourceIllegal || result == SourceExhausted) {
            // One replacement per bad lead byte; the bytes after it are read afresh.
            out.push_back(u'\xFFFD');
            ++source;
        }
    }
    return WideString(out.c_str());
}

}  // namespace Orv
