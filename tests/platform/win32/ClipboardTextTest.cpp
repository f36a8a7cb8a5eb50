// The length of another program's UTF-8 text as it arrives in pieces: never more than the whole
// text converts to, never behind what the pieces so far convert to but for one sequence still
// open at their end, whatever pieces the text came in.

#include <gtest/gtest.h>

#include <string>

#include "ClipboardText.h"

namespace {

using Win32Internal::Utf16LengthOfUtf8;
using Win32Internal::Utf8ToUtf16Lossy;

size_t LossyLength(const std::string& text, size_t size)
{
    return Utf8ToUtf16Lossy(reinterpret_cast<const uint8_t*>(text.data()), size).size();
}

TEST(ClipboardText, LengthOfPiecesAgreesWithTheConversionAtEverySplit)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"ascii", "plain text"},
        {"two, three and four bytes", "\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xB5!"},
        {"lone continuation and bad leads",
         "a\x80\xBF\xC0\xC1\xF5\xFF"
         "b"},
        {"overlong, surrogate, past U+10FFFF", "\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80"},
        {"cut at the end", "ok\xF0\x9F\x8E"},
        {"cut by another lead", "\xE2\x82\xE2\x82\xAC"},
        {"zero ends it", std::string("ab\0cd", 5)},
        {"zero inside a sequence", std::string("\xE2\x82\0\xAC", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
        const size_t whole = LossyLength(c.text, c.text.size());
        // A byte at a time, and in two pieces at every split.
        Utf16LengthOfUtf8 byByte;
        size_t last = 0;
        for (size_t size = 0; size <= c.text.size(); ++size) {
            const size_t units = byByte.Feed(bytes, size);
            const size_t prefix = LossyLength(c.text, size);
            EXPECT_GE(units, last) << size;
            EXPECT_LE(units, whole) << size;
            EXPECT_TRUE(units == prefix || units + 1 == prefix) << size;
            last = units;
        }
        for (size_t split = 0; split <= c.text.size(); ++split) {
            Utf16LengthOfUtf8 twoPieces;
            twoPieces.Feed(bytes, split);
            EXPECT_EQ(twoPieces.Feed(bytes, c.text.size()), last) << split;
        }
    }
}

}  // namespace
