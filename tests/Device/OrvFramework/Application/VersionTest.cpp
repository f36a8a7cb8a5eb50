// The version resource reader: the translation that suits the user, its texts, and the errors of
// a module or block that cannot be read.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Application/Version.h"
#include "VersionBlock.h"
#include "Win32Test/Locale.h"
#include "Win32Test/VersionInfo.h"

namespace {

using VersionTest::Block;
using VersionTest::Translation;

// Windows language ids, and the Unicode code page that every translation here uses.
constexpr uint16_t kGerman = 0x0407;
constexpr uint16_t kEnglishUs = 0x0409;
constexpr uint16_t kFrench = 0x040C;
constexpr uint16_t kJapanese = 0x0411;
constexpr uint16_t kUnicode = 0x04B0;

std::string Narrow(const Orv::WideString& text)
{
    return Orv::NarrowString(text).GetText();
}

// Product name and version are the same in every translation; only the company name differs, so it
// shows which translation was picked.
Translation Named(uint16_t language, const char16_t* company)
{
    return Translation{
        language,
        kUnicode,
        {{u"CompanyName", company}, {u"ProductName", u"Quorvel"}, {u"ProductVersion", u"1.2.3.4"}}};
}

class VersionLanguages : public ::testing::Test
{
protected:
    void TearDown() override { Win32Test::ResetDefaultLanguages(); }
    // Sets the faked user and system default languages; TearDown restores them.
    void Languages(uint16_t user, uint16_t system)
    {
        Win32Test::SetUserDefaultLanguage(user);
        Win32Test::SetSystemDefaultLanguage(system);
    }
};

TEST_F(VersionLanguages, AFrenchSystemReadsTheEnglishOfAGermanAndEnglishBlock)
{
    Languages(kFrench, kFrench);
    // Neither table is French, and English US is chosen although German is listed first.
    const auto block = Block({Named(kGerman, u"Tervolt GmbH"), Named(kEnglishUs, u"Tervolt")});
    const Orv::Version version(block.data(), block.size());
    EXPECT_EQ(version.GetLanguage(), kEnglishUs);
    EXPECT_EQ(Narrow(version.GetCompanyName()), "Tervolt");
    EXPECT_EQ(Narrow(version.GetProductName()), "Quorvel");
    EXPECT_EQ(Narrow(version.GetProductVersion()), "1.2.3.4");
}

TEST_F(VersionLanguages, TheUsersLanguageComesFirstThenTheSystems)
{
    const auto block = Block({Named(kEnglishUs, u"Tervolt"), Named(kGerman, u"Tervolt GmbH")});
    // The block has no 0x0807, yet German wins over the English listed first: 0x0807 and 0x0407
    // share primary language 0x07 in their low ten bits. Then, with a French user, the German
    // system language decides.
    Languages(0x0807 /* Swiss German */, kFrench);
    EXPECT_EQ(Narrow(Orv::Version(block.data(), block.size()).GetCompanyName()), "Tervolt GmbH");
    Languages(kFrench, kGerman);
    EXPECT_EQ(Narrow(Orv::Version(block.data(), block.size()).GetCompanyName()), "Tervolt GmbH");
}

TEST_F(VersionLanguages, AnUnrelatedOnlyTranslationIsUsed)
{
    Languages(kFrench, kFrench);
    const auto block = Block({Named(kJapanese, u"Tervolt KK")});
    // With no match for user or system, the only table is still read.
    EXPECT_EQ(Narrow(Orv::Version(block.data(), block.size()).GetCompanyName()), "Tervolt KK");
}

TEST_F(VersionLanguages, AMissingKeyIsEmpty)
{
    const auto block = Block({Named(kEnglishUs, u"Tervolt")});
    // A key absent from the table gives an empty text, not an exception.
    EXPECT_EQ(Orv::Version(block.data(), block.size()).Query(u"LegalCopyright").GetLength(), 0);
}

// Checks the message's prefix, the error code in parentheses and the name of the throwing
// constructor; FAIL returns from the function when no exception comes.
void ExpectError(const std::vector<uint8_t>& block, const std::string& code)
{
    try {
        Orv::Version version(block.data(), block.size());
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("Runtime Error : ", 0), 0u) << text;
        EXPECT_NE(text.find("(Error code = " + code + ")"), std::string::npos) << text;
        EXPECT_NE(text.find("Orv::Version::Version"), std::string::npos) << text;
    }
}

TEST(Version, ABlockWithoutTranslationsIsError900)
{
    ExpectError(Block({}), "900");
}

TEST(Version, ACutBlockIsError900NotAReadPastIt)
{
    auto block = Block({Named(kEnglishUs, u"Tervolt")});
    block.resize(block.size() / 2);
    // Half a block, and then no bytes at all, must both be refused with 900 rather than read past
    // their end.
    ExpectError(block, "900");
    ExpectError({}, "900");
}

// The program's file serving a block too short for a header: refused before any node is read.
TEST(Version, AProgramBlockShorterThanAHeaderIsError900)
{
    Win32Test::SetVersionBlock({0x02});
    try {
        // A null module here reads the block SetVersionBlock set; ADD_FAILURE, unlike FAIL, lets
        // the reset below still run.
        Orv::Version version(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("(Error code = 900)"), std::string::npos)
            << error.what();
    }
    Win32Test::ResetVersionBlock();
}

TEST(Version, TheProgramsOwnBlockIsServedAndAnEmptyOneIsError902)
{
    const auto block = Block({Named(kEnglishUs, u"Tervolt")});
    Win32Test::SetVersionBlock(block);
    EXPECT_EQ(Narrow(Orv::Version(nullptr).GetCompanyName()), "Tervolt");
    // An empty block gives 902, while the one-byte block of the test above gives 900.
    Win32Test::SetVersionBlock({});
    try {
        Orv::Version version(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("(Error code = 902)"), std::string::npos)
            << error.what();
    }
    Win32Test::ResetVersionBlock();
}

}  // namespace
