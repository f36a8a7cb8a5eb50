// The reader in string mode, through LoadStringTables over documents in files: languages by LCID,
// UTF-16 documents, merging and the language the factory settles on.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ControlBase/ControlFactory.h"
#include "SkinTestSupport.h"

namespace {

using Orv::LControlFactory;
using Orv::LStringTable;
using Orv::RCPtr;
using Orv::WideString;
using SkinTest::Narrow;

class StringDocuments : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder name carries the process id and the test's name, so two runs of the program
        // at once, or two tests of one run, never write into the same folder.
        folder = std::filesystem::temp_directory_path() /
                 ("orv-string-documents-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Writes the bytes in binary mode, so a UTF-16 byte-order mark and zero bytes reach the file
    // unchanged. The path comes back as the WideString that LoadStringTables takes.
    WideString Write(const std::string& name, const std::string& bytes)
    {
        const auto path = folder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any load opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return WideString(path.string().c_str());
    }

    std::filesystem::path folder;
};

std::string Text(const RCPtr<LStringTable>& table, const char16_t* id)
{
    WideString text = u"<none>";
    if (!table) {
        return "<no table>";
    }
    table->GetString(id, text);
    return Narrow(text);
}

// The LCIDs come both in hex with a 0x prefix and in decimal ("7", "9"). Two Locale elements of
// LCID 9 in SPLIT, and two StringTables of ID "|Quorvel", let the test see texts joined and tables
// merged.
const char kApplication[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Strings><Application Name="Quorvel">
  <StringTable ID="|Quorvel">
    <String ID="HELLO">
      <Locale LCID="0x0009">Hello</Locale>
      <Locale LCID="0x7c04">Chinese</Locale>
      <Locale LCID="7">Hallo</Locale>
    </String>
    <String ID="SPLIT"><Locale LCID="9">one &amp; <![CDATA[two]]>
three</Locale><Locale LCID="9"> more</Locale></String>
    <String ID="EMPTY"><Locale LCID="9"></Locale></String>
  </StringTable>
  <StringTable ID="Framework.Panel|volume"><String ID="LABEL"><Locale LCID="9">Volume</Locale>
  </String></StringTable>
  <StringTable ID="|Quorvel"><String ID="LATER"><Locale LCID="9">Merged</Locale></String>
  </StringTable>
</Application></Strings>
)";

// The framework document has no XML declaration and only English and German texts, so asked-for
// languages outside those find only "Cut".
const char kFramework[] = R"(<Strings><StringTable ID="Framework">
  <String ID="EDIT_CUT"><Locale LCID="9">Cut</Locale><Locale LCID="7">Ausschneiden</Locale>
  </String></StringTable></Strings>)";

TEST_F(StringDocuments, LanguagesAndMerging)
{
    struct Row
    {
        // The language asked of LoadStringTables.
        uint32_t language;
        // The language GetCurrentLanguage is expected to answer after the load.
        uint32_t settled;
        const char* hello;
        const char* cut;
    };
    // Rows 0x0804 and 0x0411 find nothing in either document and end on English (9), the same as
    // the English rows.
    const Row rows[] = {
        {0x0409, 9, "Hello", "Cut"},
        {0x0009, 9, "Hello", "Cut"},
        {0x0407, 7, "Hallo", "Ausschneiden"},
        // The application settles on 0x7C04, the framework has nothing for it: English.
        {0x0C04, 9, "Chinese", "Cut"},
        {0x0804, 9, "Hello", "Cut"},
        {0x0411, 9, "Hello", "Cut"},
    };
    const WideString application = Write("app.xml", kApplication);
    const WideString framework = Write("fw.xml", kFramework);
    for (const Row& row : rows) {
        // A fresh factory for each row, so no settled language or table is carried over from the
        // row before.
        LControlFactory factory(u"Unnamed");
        ASSERT_EQ(factory.LoadStringTables(application, framework, row.language), S_OK);
        EXPECT_EQ(factory.GetCurrentLanguage(), row.settled) << std::hex << row.language;
        EXPECT_EQ(factory.GetApplicationName(), u"Quorvel");
        RCPtr<LStringTable> table = factory.GetApplicationStringTable();
        EXPECT_EQ(Text(table, u"HELLO"), row.hello) << std::hex << row.language;
        EXPECT_EQ(Text(factory.GetFrameworkStringTable(), u"EDIT_CUT"), row.cut);
        // SPLIT, EMPTY, LATER and LABEL exist only at LCID 9, so they are checked only on the rows
        // that read the English application texts.
        if (std::string(row.hello) == "Hello") {
            // The entity, the CDATA section and the newline join into one text, and the second
            // Locale of the same LCID appends " more" to it.
            EXPECT_EQ(Text(table, u"SPLIT"), "one & two\nthree more");
            EXPECT_EQ(Text(table, u"EMPTY"), "");
            EXPECT_EQ(Text(table, u"LATER"), "Merged");
            // The table ID "Framework.Panel|volume" is found by its two halves: the class name and
            // the control name.
            EXPECT_EQ(Text(factory.GetControlStringTable(u"Framework.Panel", u"volume"), u"LABEL"),
                      "Volume");
        }
    }
}

// UTF-8 of one- and two-byte sequences as UTF-16LE behind a byte-order mark.
std::string Utf16LittleEndianWithBom(const std::string& utf8)
{
    // FF FE is the little-endian byte-order mark.
    std::string bytes = "\xFF\xFE";
    for (size_t index = 0; index < utf8.size(); ++index) {
        unsigned unit = static_cast<unsigned char>(utf8[index]);
        // A lead byte of 0xC0 or more takes its low five bits shifted by six, plus the low six
        // bits of the following byte. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, and CE
        // BC gives 0x380 | 0x3C = 0x3BC.
        if (unit >= 0xC0) {
            unit = ((unit & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++index]) & 0x3F);
        }
        // Low byte first, then the high byte, which is little-endian order.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST_F(StringDocuments, Utf16WithByteOrderMarkReadsAsItsUtf8Twin)
{
    // The µ comes in as a character reference, while é and μ are written as raw UTF-8 bytes. This
    // way both ways of writing a character must come out the same.
    const std::string utf8 =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<S><StringTable ID=\"Framework\"><String ID=\"UNITS\">"
        "<Locale LCID=\"9\">ms &#x00B5;s \xC3\xA9 \xCE\xBC</Locale></String>"
        "</StringTable></S>";
    std::string twin = utf8;
    // The twin declares UTF-16 so that its declaration matches the bytes it is converted into.
    twin.replace(twin.find("UTF-8"), 5, "UTF-16");
    const std::string utf16 = Utf16LittleEndianWithBom(twin);

    LControlFactory fromUtf16(u"Quorvel");
    // The application document is an empty file. Only the framework document carries the text.
    ASSERT_EQ(fromUtf16.LoadStringTables(Write("none.xml", ""), Write("u16.xml", utf16), 9), S_OK);
    LControlFactory fromUtf8(u"Quorvel");
    ASSERT_EQ(fromUtf8.LoadStringTables(Write("none.xml", ""), Write("u8.xml", utf8), 9), S_OK);
    // The referenced µ reads back as the UTF-8 bytes C2 B5, the same as if it had been written
    // raw.
    const std::string expected = "ms \xC2\xB5s \xC3\xA9 \xCE\xBC";
    EXPECT_EQ(Text(fromUtf8.GetFrameworkStringTable(), u"UNITS"), expected);
    EXPECT_EQ(Text(fromUtf16.GetFrameworkStringTable(), u"UNITS"), expected);
}

TEST_F(StringDocuments, ATextInManyPiecesIsKeptWhole)
{
    // expat hands over each entity reference as a piece of its own: 200000 pieces here, which
    // growing the stored text piece by piece would take minutes to join.
    std::string text;
    // Each piece adds "a&" once read, so 100000 repetitions make 200000 characters.
    for (int piece = 0; piece < 100000; ++piece) {
        text += "a&amp;";
    }
    const WideString document = Write("pieces.xml",
                                      "<S><StringTable ID=\"Framework\"><String "
                                      "ID=\"LONG\"><Locale LCID=\"9\">" +
                                          text + "</Locale></String></StringTable></S>");
    LControlFactory factory(u"Quorvel");
    ASSERT_EQ(factory.LoadStringTables(Write("none.xml", ""), document, 9), S_OK);
    const std::string kept = Text(factory.GetFrameworkStringTable(), u"LONG");
    // The whole text is kept: 100000 times "a" plus the "&" from each reference.
    ASSERT_EQ(kept.size(), 200000u);
    EXPECT_EQ(kept.substr(0, 4), "a&a&");
}

TEST_F(StringDocuments, MissingDocumentsAreSkipped)
{
    LControlFactory factory(u"Quorvel");
    // This path is built without Write, so no file exists behind it.
    EXPECT_EQ(factory.LoadStringTables(WideString((folder / "absent.xml").string().c_str()),
                                       Write("fw.xml", R"(<S><StringTable ID="Framework">
      <String ID="EDIT_CUT"><Locale LCID="0x0407">Ausschneiden</Locale></String>
      </StringTable></S>)"),
                                       0x0407),
              S_OK);
    // Without an application document the framework is read for the language asked for.
    EXPECT_EQ(factory.GetCurrentLanguage(), 0x0407u);
    EXPECT_EQ(Text(factory.GetFrameworkStringTable(), u"EDIT_CUT"), "Ausschneiden");
}

TEST_F(StringDocuments, ADocumentTypeIsRefusedAndItsEntitiesNeverExpand)
{
    // Each entity names the one before: expanded, the chain would nest 200000 levels deep.
    std::string chain = "<?xml version=\"1.0\"?>\n<!DOCTYPE S [\n<!ENTITY e0 \"x\">\n";
    // Entity e(n) refers to e(n-1), down to e0, which is "x".
    for (int entity = 1; entity < 200000; ++entity) {
        chain +=
            "<!ENTITY e" + std::to_string(entity) + " \"&e" + std::to_string(entity - 1) + ";\">\n";
    }
    chain +=
        "]>\n<S><StringTable ID=\"Framework\"><String ID=\"DEEP\"><Locale "
        "LCID=\"9\">&e199999;</Locale></String></StringTable></S>\n";
    LControlFactory factory(u"Quorvel");
    EXPECT_EQ(factory.LoadStringTables(Write("none.xml", ""), Write("chain.xml", chain), 9), S_OK);
    EXPECT_EQ(Narrow(factory.GetLastErrorText()), "document type declarations are not accepted");
    EXPECT_EQ(factory.GetLastErrorLine(), 2);
    // Nothing of the document was read: not even its table.
    EXPECT_EQ(Text(factory.GetFrameworkStringTable(), u"DEEP"), "<no table>");

    // Without a document type the predefined and character references still read.
    LControlFactory plain(u"Quorvel");
    // A second factory, so the refused document above leaves nothing behind that this read could
    // inherit.
    ASSERT_EQ(plain.LoadStringTables(Write("none.xml", ""),
                                     Write("refs.xml",
                                           "<S><StringTable ID=\"Framework\"><String "
                                           "ID=\"R\"><Locale LCID=\"9\">&lt;&#65;&#x42;"
                                           "&gt;&amp;&quot;&apos;</Locale></String>"
                                           "</StringTable></S>"),
                                     9),
              S_OK);
    // &#65; and &#x42; are the character references for "A" and "B". Together with the five
    // predefined entities they give this text.
    EXPECT_EQ(Text(plain.GetFrameworkStringTable(), u"R"), "<AB>&\"'");
}

TEST_F(StringDocuments, ElementsWithoutContextAreSkipped)
{
    LControlFactory factory(u"Quorvel");
    // Three things are malformed here: a String outside any StringTable, a String without an ID,
    // and a Locale without an LCID. Only B's second Locale has everything it needs.
    const WideString document = Write("odd.xml", R"(<S>
      <String ID="A"><Locale LCID="9">before any table</Locale></String>
      <StringTable ID="|Quorvel">
        <String><Locale LCID="9">no id</Locale></String>
        <String ID="B"><Locale>no lcid</Locale><Locale LCID="9">kept</Locale></String>
      </StringTable>
    </S>)");
    // This document is loaded as the application document, so its "|Quorvel" table is the
    // application's table.
    ASSERT_EQ(factory.LoadStringTables(document, Write("none.xml", ""), 9), S_OK);
    RCPtr<LStringTable> table = factory.GetApplicationStringTable();
    ASSERT_TRUE(table);
    Orv::Array<Orv::Pair<WideString, WideString>> all;
    table->GetAllStrings(all);
    // Exactly one string survives: every skipped element left nothing behind in the table.
    ASSERT_EQ(all.GetCount(), 1u);
    EXPECT_EQ(all.GetData()[0].first, u"B");
    EXPECT_EQ(Narrow(all.GetData()[0].second), "kept");
}

}  // namespace
