// The run-time library's wide helpers, for UTF-16 and without the process locale.
#include <gtest/gtest.h>

#include <cmath>

#include "ObjectBase/WideChar.h"

namespace {

TEST(WideChar, CaseMappingOfSingleCodeUnits)
{
    struct Row
    {
        char16_t lower;
        char16_t upper;
    };
    // Pairs that map both ways, across the tables' kinds of rows (runs, alternating pairs).
    const Row pairs[] = {{u'a', u'A'},           {u'z', u'Z'},           {u'\u00E9', u'\u00C9'},
                         {u'\u0101', u'\u0100'}, {u'\u017E', u'\u017D'}, {u'\u03C3', u'\u03A3'},
                         {u'\u0444', u'\u0424'}, {u'\u0561', u'\u0531'}, {u'\uFF41', u'\uFF21'}};
    for (const Row& row : pairs) {
        // Each pair is checked in both directions, so for these letters lower-casing must undo
        // upper-casing; the failing code unit is streamed as a number so a mismatch names the
        // character.
        EXPECT_EQ(Orv::towupper(row.lower), row.upper) << static_cast<int>(row.lower);
        EXPECT_EQ(Orv::towlower(row.upper), row.lower) << static_cast<int>(row.upper);
    }
    // Unchanged: digits, no simple mapping (sharp s), surrogates, unassigned, CJK.
    for (char16_t c : {u'1', u'\u00DF', u'\xD83D', u'\xDE00', u'\u4E2D', u'\uFFFF', u'\0'}) {
        // Each of these must come back unchanged from both mappings; the functions see one code
        // unit at a time, so the surrogate halves 0xD83D and 0xDE00 are judged alone and never as
        // a pair.
        EXPECT_EQ(Orv::towupper(c), c) << static_cast<int>(c);
        EXPECT_EQ(Orv::towlower(c), c) << static_cast<int>(c);
    }
    // The capital of U+00FF is U+0178, outside Latin-1, so this mapping cannot be a fixed offset
    // within one block as it is for a..z.
    EXPECT_EQ(Orv::towupper(u'\u00FF'), u'\u0178') << "a mapping far away";
    // U+0130 lower-cases in full Unicode to two code points, i and a combining dot, so a mapping
    // that returns one code unit must leave it as it is.
    EXPECT_EQ(Orv::towlower(u'\u0130'), u'\u0130') << "dotted capital I has no one-unit mapping";
    // An upper-case letter stays upper case, so towupper is not a case toggle.
    EXPECT_EQ(Orv::towupper(u'\u0100'), u'\u0100') << "upper case stays";
}

TEST(WideChar, CaseBlindCompareFoldsToLowerCase)
{
    EXPECT_EQ(Orv::_wcsicmp(u"Hello", u"hELLO"), 0);
    EXPECT_EQ(Orv::_wcsicmp(u"\u00C4rger", u"\u00E4RGER"), 0);
    // After folding, 'c' (0x63) is below 'd' (0x64), so the result is negative.
    EXPECT_LT(Orv::_wcsicmp(u"abc", u"ABD"), 0);
    // The first three units are equal; the terminator 0 of "ABC" then meets 'd', so the longer
    // string sorts after.
    EXPECT_GT(Orv::_wcsicmp(u"abcd", u"ABC"), 0);
    // The empty string's terminator 0 is below 'a' (0x61), so an empty string sorts before any
    // letter.
    EXPECT_LT(Orv::_wcsicmp(u"", u"a"), 0);
    // Letters fold to lower case (from 0x61), so '_' (0x5F) sorts before every letter; a fold to
    // upper case would put it after them.
    EXPECT_GT(Orv::_wcsicmp(u"A", u"_"), 0);
}

TEST(WideChar, NumberParsesReadTheLeadingNumber)
{
    struct IntRow
    {
        const char16_t* text;
        int value;
    };
    // Leading blanks are skipped and one sign is read; digits are then read up to the first
    // non-digit, and no digits gives 0. 2147483648 clamps to INT_MAX and -2147483649 to INT_MIN,
    // which is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    const IntRow ints[] = {{u"12", 12},
                           {u" \t\n-7x", -7},
                           {u"+3", 3},
                           {u"", 0},
                           {u"-", 0},
                           {u"2147483647", 2147483647},
                           {u"2147483648", 2147483647},
                           {u"-2147483649", -2147483647 - 1},
                           {u"00012", 12},
                           {u"1 2", 1}};
    for (const IntRow& row : ints) {
        EXPECT_EQ(Orv::_wtoi(row.text), row.value);
    }
    // A null pointer is read as text with no number and gives 0.
    EXPECT_EQ(Orv::_wtoi(nullptr), 0);

    struct DoubleRow
    {
        const char16_t* text;
        double value;
    };
    // "1e" and "1e+" give 1.0 because an exponent with no digits is not taken and the mantissa
    // stands. "." alone has no digits, so 0. 1e400 overflows to HUGE_VAL with its sign kept, and
    // 1e-400 underflows to 0.
    const DoubleRow doubles[] = {{u"1.5", 1.5},
                                 {u"  -2.25e2z", -225.0},
                                 {u".5", 0.5},
                                 {u"5.", 5.0},
                                 {u"1e", 1.0},
                                 {u"1e+", 1.0},
                                 {u".", 0.0},
                                 {u"abc", 0.0},
                                 {u"0.1", 0.1},
                                 {u"-INF", -HUGE_VAL},
                                 {u"infinity", HUGE_VAL},
                                 {u"1e400", HUGE_VAL},
                                 {u"-1e400", -HUGE_VAL},
                                 {u"1e-400", 0.0},
                                 {u"123456789012345678901234567890", 1.2345678901234568e29}};
    for (const DoubleRow& row : doubles) {
        // Doubles are compared exactly, so "0.1" and the 30-digit string must round to the very
        // same double as the compiler's literals.
        EXPECT_EQ(Orv::_wtof(row.text), row.value);
    }
    // NaN never equals itself, so it is checked with isnan and kept out of the table.
    EXPECT_TRUE(std::isnan(Orv::_wtof(u"NaN")));
    EXPECT_EQ(Orv::_wtof(nullptr), 0.0);
}

}  // namespace
