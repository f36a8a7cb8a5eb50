// The menu bar's captions read from "MENU_LABEL.<n>" string IDs.
#include "Controls/MenuCaptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlBase/StringTable.h"

namespace {

using Orv::WideString;

// One table case: the string IDs with their texts to load, and the captions expected back in index
// order.
struct CaptionCase
{
    const char* name;
    std::vector<std::pair<const char16_t*, const char16_t*>> strings;
    std::vector<std::string> captions;
};

// GoogleTest prints a parameter through PrintTo, so a failing case is reported by its name and not
// by its vectors.
void PrintTo(const CaptionCase& c, std::ostream* out)
{
    *out << c.name;
}

class MenuCaptions : public testing::TestWithParam<CaptionCase>
{
};

TEST_P(MenuCaptions, ReadsTheIndexedCaptions)
{
    // The table is built from the case's pairs alone, so every ID the collector sees comes from
    // that one case.
    Orv::LStringTable::Map map;
    for (const auto& [id, text] : GetParam().strings) {
        map[WideString(id)] = WideString(text);
    }
    const Orv::LStringTable table(map);
    std::vector<std::string> captions;
    for (const WideString& caption : Orv::CollectMenuCaptions(table)) {
        // Each caption is narrowed to std::string so EXPECT_EQ can compare it with the case's
        // plain literals.
        captions.push_back(Orv::NarrowString(caption).GetText());
    }
    EXPECT_EQ(captions, GetParam().captions);
}

// The list runs from index 0 to the highest kept index, and any index without an ID stays as an
// empty caption: "GapStaysEmpty" gives three entries. IDs with -1, 1024 or more, or a number too
// big to read add nothing. "abc" reads as index 0. "01" and "1" both name index 1, and the later
// one is kept.
const CaptionCase kCases[] = {
    {"InOrder", {{u"MENU_LABEL.0", u"File"}, {u"MENU_LABEL.1", u"Edit"}}, {"File", "Edit"}},
    {"GapStaysEmpty",
     {{u"MENU_LABEL.0", u"File"}, {u"MENU_LABEL.2", u"View"}},
     {"File", "", "View"}},
    {"NegativeSkipped", {{u"MENU_LABEL.-1", u"Before"}, {u"MENU_LABEL.0", u"File"}}, {"File"}},
    {"HugeSkipped", {{u"MENU_LABEL.99999999", u"Far"}, {u"MENU_LABEL.0", u"File"}}, {"File"}},
    {"PastTheLastIndexSkipped", {{u"MENU_LABEL.1024", u"Far"}}, {}},
    {"SaturatedSkipped", {{u"MENU_LABEL.99999999999999999999", u"Far"}}, {}},
    {"NoNumberIsZero", {{u"MENU_LABEL.abc", u"File"}}, {"File"}},
    {"LaterIdOfOneIndexWins",
     {{u"MENU_LABEL.01", u"First"}, {u"MENU_LABEL.1", u"Second"}},
     {"", "Second"}},
    {"OtherIdsIgnored",
     {{u"MENU_LABEL", u"Bare"}, {u"MENU_LABELS.0", u"Other"}, {u"CONTEXT_MENU.0.X", u"Item"}},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Ids, MenuCaptions, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CaptionCase>& info) {
                             return std::string(info.param.name);
                         });

// 1023 is the highest index kept, so one ID alone sizes the list to 1024 entries, and the first
// 1023 are empty.
TEST(MenuCaptionsLimit, TheLastIndexIsKeptAndSizesTheList)
{
    Orv::LStringTable::Map map;
    map[WideString(u"MENU_LABEL.1023")] = WideString(u"Last");
    const std::vector<WideString> captions = Orv::CollectMenuCaptions(Orv::LStringTable(map));
    ASSERT_EQ(captions.size(), 1024u);
    EXPECT_EQ(std::string(Orv::NarrowString(captions.back()).GetText()), "Last");
}

}  // namespace
