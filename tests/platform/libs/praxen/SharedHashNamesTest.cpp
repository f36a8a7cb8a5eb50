// Settings files name their keys and sections as they like: names made to share one value of
// the standard library's string hash cost the twin checks no more than any names do.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "IniReader.h"
#include "NameSet.h"

namespace {

using Praxen::IniDocument;
using Praxen::NameSet;
using Praxen::ParseIni;

// The 64-bit string hash of the standard library the build uses takes a name eight bytes at a
// time, each block b mixed as f(b) = m * shiftmix(m * b) into the running value h = m * (h ^ f(b)).
// f is a bijection, and two blocks whose f differ in the top bit only leave h differing in its top
// bit, which a second such pair takes back out: every name made of such pairs of blocks, either
// one of each pair taken, has one hash, whatever the seed.
constexpr uint64_t kMul = 0xc6a4a7935bd1e995ull;

uint64_t ShiftMix(uint64_t v)
{
    return v ^ (v >> 47);  // its own inverse: the shift is more than half the width
}

uint64_t Inverse(uint64_t odd)
{
    uint64_t inverse = odd;
    for (int i = 0; i < 6; ++i) {
        inverse *= 2 - odd * inverse;
    }
    return inverse;
}

uint64_t Mix(uint64_t block)
{
    return ShiftMix(block * kMul) * kMul;
}

uint64_t Unmix(uint64_t mixed)
{
    const uint64_t m = Inverse(kMul);
    return ShiftMix(mixed * m) * m;
}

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

std::string Bytes(uint64_t block)
{
    std::string text(8, '\0');
    std::memcpy(text.data(), &block, 8);  // little-endian, as the hash loads it
    return text;
}

// 2^segments names of 16 * segments bytes, all of one hash.
std::vector<std::string> NamesOfOneHash(int segments)
{
    std::mt19937_64 random(7);
    std::vector<std::string> names{""};
    for (int s = 0; s < segments; ++s) {
        std::string pair[2];
        for (;;) {
            const uint64_t first = random();
            const uint64_t second = random();
            const uint64_t otherFirst = Unmix(Mix(first) ^ (uint64_t{1} << 63));
            const uint64_t otherSecond = Unmix(Mix(second) ^ (uint64_t{1} << 63));
            if (NameBytes(first) && NameBytes(second) && NameBytes(otherFirst) &&
                NameBytes(otherSecond)) {
                pair[0] = Bytes(first) + Bytes(second);
                pair[1] = Bytes(otherFirst) + Bytes(otherSecond);
                break;
            }
        }
        std::vector<std::string> longer;
        longer.reserve(names.size() * 2);
        for (const std::string& name : names) {
            longer.push_back(name + pair[0]);
            longer.push_back(name + pair[1]);
        }
        names.swap(longer);
    }
    return names;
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
