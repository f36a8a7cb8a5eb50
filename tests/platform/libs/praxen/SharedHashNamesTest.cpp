// Settings files name their keys and sections as they like: names made to share one value of
// the standard library's string hash cost the twin checks no more than any names do.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "IniReader.h"
#include "NameSet.h"
#include "NamesOfOneHash.h"

namespace {

using Praxen::IniDocument;
using Praxen::NameSet;
using Praxen::ParseIni;

// Bytes a key or section name may hold anywhere (the ends are checked apart).
bool NameBytes(uint64_t block)
{
    for (int i = 0; i < 8; ++i) {
        const auto byte = static_cast<unsigned char>(block >> (8 * i));
        if (byte < 0x21 || byte == 0x7F || byte == '/' || byte == '\\' || byte == '=' ||
            byte == '[' || byte == ']' || byte == '@' || byte == ';' || byte == '#') {
            return false;
        }
    }
    return true;
}

std::vector<std::string> NamesOfOneHash(int segments)
{
    return SharedHash::NamesOfOneHash(segments, NameBytes);
}

constexpr int kSegments = 12;  // 4,096 names

TEST(SharedHashNames, TheNamesMadeShareOneHash)
{
    const std::vector<std::string> names = NamesOfOneHash(kSegments);
    ASSERT_EQ(names.size(), size_t{1} << kSegments);
    const size_t hash = std::hash<std::string_view>{}(names[0]);
    size_t sharing = 0;
    for (const std::string& name : names) {
        sharing += std::hash<std::string_view>{}(name) == hash ? 1 : 0;
    }
    // Otherwise this standard library hashes otherwise, and the tests below prove less.
    EXPECT_EQ(sharing, names.size());
}

// A set that hashed them compared each name with every one before it: 8,386,560 comparisons for
// these 4,096.
TEST(SharedHashNames, ATwinAmongThemIsFoundInAFewComparisonsAName)
{
    const std::vector<std::string> names = NamesOfOneHash(kSegments);
    NameSet set;
    for (const std::string& name : names) {
        ASSERT_TRUE(set.Insert(name));
    }
    for (const size_t twin : {size_t{0}, names.size() / 2, names.size() - 1}) {
        EXPECT_FALSE(set.Insert(names[twin]));
    }
    // A balanced tree of n names is at most 2 log2(n) deep, and one comparison more tells a twin.
    EXPECT_LE(set.Comparisons(), (names.size() + 3) * (2 * kSegments + 1));
}

TEST(SharedHashNames, AFileOfSuchKeysOrSectionsReadsWholeAndItsTwinsAreRefused)
{
    const std::vector<std::string> names = NamesOfOneHash(kSegments);
    for (const bool sections : {false, true}) {
        SCOPED_TRACE(sections ? "sections" : "keys");
        std::string text = sections ? "" : "[s]\n";
        for (const std::string& name : names) {
            text += sections ? "[" + name + "]\n" : name + "=1\n";
        }
        IniDocument document;
        const auto error = ParseIni(text, document);
        ASSERT_FALSE(error.has_value()) << error->reason;
        const std::string twin = sections ? "[" + names[9] + "]\n" : names[9] + "=2\n";
        IniDocument again;
        const auto refused = ParseIni(text + twin, again);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->line, names.size() + (sections ? 1 : 2));
    }
}

}  // namespace
