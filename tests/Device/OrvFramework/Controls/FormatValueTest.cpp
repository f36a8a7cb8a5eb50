// The whole-number text shared by the numeric up-down and the combo slider.
#include "Controls/FormatValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ObjectBase/StringT.h"

namespace {

// Converts the formatter's wide result to a std::string, so EXPECT_EQ compares it with a plain
// literal and prints both readably on failure.
std::string Narrow(const Orv::WideString& text)
{
    return std::string(Orv::NarrowString(text).GetText());
}

// One row: a label for the test's name, the input, and the exact text expected.
struct FormatCase
{
    const char* name;
    double value;
    const char* text;
};

// Makes gtest print a failing row by its label instead of its raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class FormatWholeNumberTest : public testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatWholeNumberTest, ShowsTheRoundedWholeNumber)
{
    EXPECT_EQ(Narrow(Orv::FormatWholeNumber(GetParam().value)), GetParam().text);
}

// Halves round away from zero (-2.5 gives "-3"), inputs that round to zero from below show "0"
// rather than "-0", and NaN shows "0".
const FormatCase kCases[] = {
    {"EvenTieRoundsUp", 62.5, "63"},
    {"OddTieRoundsUp", 63.5, "64"},
    {"NegativeTieRoundsAwayFromZero", -2.5, "-3"},
    {"BelowHalfRoundsDown", 7.49, "7"},
    {"AboveHalfRoundsUp", 7.51, "8"},
    {"Whole", 100.0, "100"},
    {"Zero", 0.0, "0"},
    {"NegativeZero", -0.0, "0"},
    {"SmallNegativeIsNotMinusZero", -0.4, "0"},
    {"NegativeHalfIsMinusOne", -0.5, "-1"},
    {"PositiveHalfIsOne", 0.5, "1"},
    {"Large", 1e15, "1000000000000000"},
    {"NaNShowsZero", std::numeric_limits<double>::quiet_NaN(), "0"},
    {"Infinity", std::numeric_limits<double>::infinity(), "inf"},
    {"NegativeInfinity", -std::numeric_limits<double>::infinity(), "-inf"},
};

// Each instance is named after its row's label, so labels must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, FormatWholeNumberTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
