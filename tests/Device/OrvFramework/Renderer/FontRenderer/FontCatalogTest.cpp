// The system font catalogue on font files the tests write: which names register, into which
// entry and slot; the face ids and paths fonts get; and files that do not hold together.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../../ControlBase/StorageMoves.h"
#include "Application/FrameworkApp.h"
#include "FontFolderFixture.h"
#include "NamesOfOneHash.h"
#include "ObjectBase/Exception.h"
#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Renderer/FontRenderer/FontNameTable.h"
#include "SyntheticFont.h"
#include "SystemFontApp.h"
#include "Utilities/Graphics/Font.h"
#include "Win32Test/OsVersion.h"

using namespace Orv;
using namespace FontFixture;

namespace {

// Builds the font catalogue from font files each test writes into its own folder, then checks the
// family entries and the four style slots each entry holds. It also checks the face id GetFileID
// returns, which is the entry index times four plus the slot, and the path GetFilePath maps that
// id back to. Later tests feed the name-table reader files that are cut, patched or built to be
// costly, and expect those files to be left out while the rest register and every read stays under
// the reader's caps. Build replaces any earlier catalogue, so loops can rebuild for each row.
// kMissingFileText is the exact message GetFileID's error must carry.
constexpr char kMissingFileText[] =
    "Runtime Error : Orv::LFontFileInfo::GetFileID : Renderer\\FontRenderer\\FontFileInfo : "
    "Line 464";

// The entries of a family, in catalogue order.
std::vector<RCPtr<LFontFileInfo>> EntriesOf(const char16_t* family)
{
    // Scans every entry rather than asking Find, so a test can see a family that was registered
    // into more than one entry. A family that is absent gives an empty vector.
    std::vector<RCPtr<LFontFileInfo>> found;
    const FontCatalog& catalog = GetFontCatalog();
    for (uint32_t i = 0; i < catalog.GetCount(); ++i) {
        if (catalog.GetData()[i]->GetFamily().Equals(family)) {
            found.push_back(catalog.GetData()[i]);
        }
    }
    return found;
}

RCPtr<LFontFileInfo> EntryOf(const char16_t* family)
{
    const auto entries = EntriesOf(family);
    // Null both when the family is missing and when it has more than one entry, so
    // ASSERT_TRUE(EntryOf(...)) checks for exactly one entry.
    return entries.size() == 1 ? entries.front() : RCPtr<LFontFileInfo>();
}

std::string Text(const WideString& text)
{
    return std::string(text.ToNarrow().GetText());
}

class FontCatalogTest : public FontFolderFixture
{
protected:
    // An ASSERT inside a void helper only returns from the helper, so a failed build does not end
    // the test by itself. The ASSERTs on entries that follow then stop it.
    void Build() { ASSERT_EQ(BuildFontCatalog(), 0); }
};

TEST_F(FontCatalogTest, FourStylesFillFourSlotsOfOneEntry)
{
    Write("Fix-R.ttf", Face(Names(u"Fixture Sans", u"Regular")));
    Write("Fix-B.ttf", Face(Names(u"Fixture Sans", u"Bold")));
    Write("Fix-I.ttf", Face(Names(u"Fixture Sans", u"Italic")));
    Write("Fix-BI.ttf", Face(Names(u"Fixture Sans", u"Bold Italic")));
    Build();
    const RCPtr<LFontFileInfo> entry = EntryOf(u"Fixture Sans");
    ASSERT_TRUE(entry);
    EXPECT_EQ(Text(entry->GetPath(LFontFileInfo::kRegular)), Text(PathOf("Fix-R.ttf")));
    EXPECT_EQ(Text(entry->GetPath(LFontFileInfo::kBold)), Text(PathOf("Fix-B.ttf")));
    EXPECT_EQ(Text(entry->GetPath(LFontFileInfo::kItalic)), Text(PathOf("Fix-I.ttf")));
    EXPECT_EQ(Text(entry->GetPath(LFontFileInfo::kBoldItalic)), Text(PathOf("Fix-BI.ttf")));

    // Each style asks for its own file; underline and strikeout choose none.
    struct Row
    {
        int32_t style;
        int32_t slot;
        const char* file;
    };
    // Only style bits 1 and 2 choose the slot; the higher bits, underline and strikeout, leave it
    // alone. Style 5 is 4 + 1 and goes to slot 1, style 12 is 8 + 4 and goes to slot 0, and style
    // 15 goes to slot 3.
    for (const Row& row : {Row{0, 0, "Fix-R.ttf"}, Row{1, 1, "Fix-B.ttf"}, Row{2, 2, "Fix-I.ttf"},
                           Row{3, 3, "Fix-BI.ttf"}, Row{5, 1, "Fix-B.ttf"}, Row{12, 0, "Fix-R.ttf"},
                           Row{15, 3, "Fix-BI.ttf"}}) {
        SCOPED_TRACE(row.style);
        const int32_t id = LFontFileInfo::GetFileID(GetFont(u"Fixture Sans", 10.0f, row.style));
        // The id packs entry and slot together: for an entry at index 2, bold is 2 * 4 + 1 = 9,
        // and 9 / 4 gives the entry back.
        EXPECT_EQ(id, entry->GetIndex() * 4 + row.slot);
        EXPECT_EQ(Text(LFontFileInfo::GetFilePath(id)), Text(PathOf(row.file)));
    }
}

TEST_F(FontCatalogTest, AMissingStyleTakesTheNearestFileAndKeepsIt)
{
    Write("Heavy.ttf", Face(Names(u"Bold Only", u"Bold")));
    Write("Slant.ttf", Face(Names(u"Italic Only", u"Italic")));
    Build();
    const RCPtr<LFontFileInfo> bold = EntryOf(u"Bold Only");
    ASSERT_TRUE(bold);
    EXPECT_TRUE(bold->GetPath(LFontFileInfo::kRegular).IsEmpty());

    // The regular slot is empty, so GetFileID falls back to the bold file. The id still ends in
    // slot 0, the slot that was asked for, while naming Heavy.ttf.
    const int32_t regular = LFontFileInfo::GetFileID(GetFont(u"Bold Only", 11.0f, 0));
    EXPECT_EQ(regular, bold->GetIndex() * 4 + 0);
    EXPECT_EQ(Text(LFontFileInfo::GetFilePath(regular)), Text(PathOf("Heavy.ttf")));
    // The fallback is written back into the entry: the regular slot was empty before the query and
    // reads Heavy.ttf after it.
    EXPECT_EQ(Text(bold->GetPath(LFontFileInfo::kRegular)), Text(PathOf("Heavy.ttf")));

    // Style 5 is bold and underline: the bold file, low bits 1.
    const int32_t underlined = LFontFileInfo::GetFileID(GetFont(u"Bold Only", 11.0f, 5));
    // The low two bits of an id are the slot, so & 3 reads the slot without knowing the entry
    // index.
    EXPECT_EQ(underlined & 3, 1);
    EXPECT_EQ(Text(LFontFileInfo::GetFilePath(underlined)), Text(PathOf("Heavy.ttf")));

    // Bold asked of an italic-only family: bold italic and regular are empty, italic is last.
    const RCPtr<LFontFileInfo> italic = EntryOf(u"Italic Only");
    ASSERT_TRUE(italic);
    // Only the italic slot holds a file, so the bold request ends there once bold italic and
    // regular come up empty. The id still names slot 1 of the italic entry.
    const int32_t boldOfItalic = LFontFileInfo::GetFileID(GetFont(u"Italic Only", 11.0f, 1));
    EXPECT_EQ(boldOfItalic, italic->GetIndex() * 4 + 1);
    EXPECT_EQ(Text(LFontFileInfo::GetFilePath(boldOfItalic)), Text(PathOf("Slant.ttf")));
}

// A family of a regular and a bold-italic file: bold and italic prefer the bold-italic file to
// the regular one, regular prefers its own; each answer is kept in the slot asked for.
TEST_F(FontCatalogTest, TheStyleOrderChoosesBetweenARegularAndABoldItalicFile)
{
    Write("Pair-R.ttf", Face(Names(u"Pair Sans", u"Regular")));
    Write("Pair-BI.ttf", Face(Names(u"Pair Sans", u"Bold Italic")));
    Build();
    const RCPtr<LFontFileInfo> entry = EntryOf(u"Pair Sans");
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->GetPath(LFontFileInfo::kBold).IsEmpty());
    ASSERT_TRUE(entry->GetPath(LFontFileInfo::kItalic).IsEmpty());
    struct Row
    {
        int32_t style;
        const char* file;
    };
    for (const Row& row :
         {Row{LFontFileInfo::kBold, "Pair-BI.ttf"}, Row{LFontFileInfo::kItalic, "Pair-BI.ttf"},
          Row{LFontFileInfo::kRegular, "Pair-R.ttf"},
          Row{LFontFileInfo::kBoldItalic, "Pair-BI.ttf"}}) {
        SCOPED_TRACE(row.style);
        const int32_t id = LFontFileInfo::GetFileID(GetFont(u"Pair Sans", 10.0f, row.style));
        // The slot constants are passed as styles here, and the id must end in the same number, as
        // styles 0 to 3 do in the first test.
        EXPECT_EQ(id, entry->GetIndex() * 4 + row.style);
        EXPECT_EQ(Text(LFontFileInfo::GetFilePath(id)), Text(PathOf(row.file)));
        // This is checked after the query: the bold and italic slots, empty when the rows began,
        // now hold the file chosen for them.
        EXPECT_EQ(Text(entry->GetPath(row.style)), Text(PathOf(row.file)));
    }
}

TEST_F(FontCatalogTest, ACaseOnlyDifferenceTakesTheSystemFont)
{
    Write("Sys.ttf", Face(Names(u"Fixture System", u"Regular")));
    Write("Other.ttf", Face(Names(u"Quorvel Fixture", u"Regular")));
    Build();
    // The application's system font is named Fixture System. The asked-for name differs from
    // Quorvel Fixture only in case, and family names match by exact code units, so the lookup
    // falls back to the system font's regular slot.
    SystemFontApp app(u"Fixture System");
    const RCPtr<LFontFileInfo> system = EntryOf(u"Fixture System");
    ASSERT_TRUE(system);
    const int32_t id = LFontFileInfo::GetFileID(GetFont(u"quorvel fixture", 12.5f, 0));
    EXPECT_EQ(id, system->GetIndex() * 4);
    EXPECT_EQ(Text(LFontFileInfo::GetFilePath(id)), Text(PathOf("Sys.ttf")));
}

TEST_F(FontCatalogTest, NeitherFamilyNorSystemFontThrowsTheMissingFileError)
{
    Write("Other.ttf", Face(Names(u"Quorvel Fixture", u"Regular")));
    Build();
    // Without an application there is no system font either.
    ASSERT_EQ(GetFrameworkApp(), nullptr);
    // With no application there is nothing to fall back to, so GetFileID throws, and the whole
    // message must equal kMissingFileText.
    try {
        LFontFileInfo::GetFileID(GetFont(u"No Such Family Here", 9.0f, 0));
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), kMissingFileText);
    }
    // An application whose system font has no entry of its own still ends in the same error.
    SystemFontApp app(u"Nor This One");
    EXPECT_THROW(LFontFileInfo::GetFileID(GetFont(u"No Such Family Here", 9.5f, 0)),
                 std::runtime_error);
}

TEST_F(FontCatalogTest, ACollectionRegistersEveryFaceWithItsPath)
{
    // The two rounds differ only in the collection header's version; each round rewrites Pair.ttc
    // and builds again.
    for (const uint32_t version : {0x00010000u, 0x00020000u}) {
        SCOPED_TRACE(version);
        Write("Pair.ttc",
              Collection({Names(u"Coll One", u"Regular"), Names(u"Coll Two", u"Bold")}, version));
        Build();
        const RCPtr<LFontFileInfo> one = EntryOf(u"Coll One");
        const RCPtr<LFontFileInfo> two = EntryOf(u"Coll Two");
        ASSERT_TRUE(one);
        ASSERT_TRUE(two);
        EXPECT_EQ(Text(one->GetPath(LFontFileInfo::kRegular)), Text(PathOf("Pair.ttc")));
        EXPECT_EQ(Text(two->GetPath(LFontFileInfo::kBold)), Text(PathOf("Pair.ttc")));
        // Building fills no fallback slots; those are filled only when GetFileID looks a style up.
        EXPECT_TRUE(two->GetPath(LFontFileInfo::kRegular).IsEmpty());
    }
}

TEST_F(FontCatalogTest, MacintoshAndWindowsRecordsRegisterTwiceIntoOneEntry)
{
    // One face carries a Macintosh pair (Dual, Regular) and a Windows pair (Dual, Bold). Both
    // pairs go into the same entry and fill two slots with the same file.
    Write("Dual.ttf", Face({Mac(1, "Dual"), Mac(2, "Regular"), Win(1, u"Dual"), Win(2, u"Bold")}));
    Build();
    const auto entries = EntriesOf(u"Dual");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Text(entries[0]->GetPath(LFontFileInfo::kRegular)), Text(PathOf("Dual.ttf")));
    EXPECT_EQ(Text(entries[0]->GetPath(LFontFileInfo::kBold)), Text(PathOf("Dual.ttf")));
}

TEST_F(FontCatalogTest, NamesPairFirstFamilyWithFirstSubfamilySinceTheLastPair)
{
    // A, B, bold, italic, C: (A, bold) then (C, italic); B is never paired.
    Write("Seq.ttf", Face({Win(1, u"Seq A"), Win(1, u"Seq B"), Win(2, u"Bold"), Win(2, u"Italic"),
                           Win(1, u"Seq C")}));
    Build();
    const RCPtr<LFontFileInfo> a = EntryOf(u"Seq A");
    const RCPtr<LFontFileInfo> c = EntryOf(u"Seq C");
    ASSERT_TRUE(a);
    ASSERT_TRUE(c);
    EXPECT_FALSE(a->GetPath(LFontFileInfo::kBold).IsEmpty());
    EXPECT_FALSE(c->GetPath(LFontFileInfo::kItalic).IsEmpty());
    EXPECT_TRUE(EntriesOf(u"Seq B").empty());
    // A count of two also shows that the unpaired name B leaves no empty entry behind.
    EXPECT_EQ(GetFontCatalog().GetCount(), 2u);
}

TEST_F(FontCatalogTest, OnlyEnglishFamilyAndSubfamilyRecordsCount)
{
    struct Row
    {
        const char* name;
        NameRecord family;
        bool registers;
    };
    // Each row changes only the family record, and the subfamily record stays Windows Regular. A
    // family registers only from an English Windows or Macintosh record with the family name id
    // and non-empty text.
    const Row rows[] = {
        {"windows-us", Win(1, u"Rec"), true},
        {"windows-german", NameRecord{3, 1, 0x0407, 1, Utf16Be(u"Rec")}, false},
        {"mac-english", Mac(1, "Rec"), true},
        {"mac-french", NameRecord{1, 0, 1, 1, "Rec"}, false},
        {"unicode-platform", NameRecord{0, 3, 0, 1, Utf16Be(u"Rec")}, false},
        {"full-name-id", Win(4, u"Rec"), false},
        {"empty-string", Win(1, u""), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each round overwrites Rec.ttf and builds again, so every row sees only its own record.
        Write("Rec.ttf", Face({row.family, Win(2, u"Regular")}));
        Build();
        EXPECT_EQ(EntriesOf(u"Rec").size(), row.registers ? 1u : 0u);
    }
}

TEST_F(FontCatalogTest, NamesDecodeAsTheirPlatformSays)
{
    struct Row
    {
        const char* name;
        NameRecord family;
        std::u16string expected;
    };
    const Row rows[] = {
        // Mac Roman, not UTF-8: 0x8E is e acute, 0xA5 a bullet.
        {"mac-roman", Mac(1, "Caf\x8E \xA5"), u"Caf\u00E9 \u2022"},
        // An odd UTF-16 length drops its last byte.
        {"odd-length", NameRecord{3, 1, 0x0409, 1, Utf16Be(u"Odd") + "\x41"}, u"Odd"},
        {"beyond-latin", Win(1, u"\u0428\u0440\u0438\u0444\u0442"),
         u"\u0428\u0440\u0438\u0444\u0442"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Write("Dec.ttf", Face({row.family, Win(2, u"Regular")}));
        Build();
        // One file with one pair gives exactly one entry, so GetData()[0] holds the decoded
        // family.
        ASSERT_EQ(GetFontCatalog().GetCount(), 1u);
        EXPECT_EQ(std::u16string(GetFontCatalog().GetData()[0]->GetFamily().GetText()),
                  row.expected);
    }
}

TEST_F(FontCatalogTest, TableTagsAreMatchedIgnoringCaseAndAnEmptyTagEndsTheDirectory)
{
    // The extra arguments place the face at offset 0 and write its name table's tag in capitals,
    // which must still be matched.
    Write("Upper.ttf", Face(Names(u"Upper Tag", u"Regular"), 0, "NAME"));
    std::string ended = Face(Names(u"Ended", u"Regular"));
    ended[12] = '\0';  // the first record's tag ("cmap") now reads as empty text
    Write("Ended.ttf", ended);
    Build();
    EXPECT_TRUE(EntryOf(u"Upper Tag"));
    // The directory stops at the emptied tag, before it reaches the name table, so Ended never
    // registers.
    EXPECT_TRUE(EntriesOf(u"Ended").empty());
}

TEST_F(FontCatalogTest, FilesThatDoNotHoldTogetherAreLeftOutAndTheRestStillRegister)
{
    const std::string good = Face(Names(u"Malformed Probe", u"Regular"));
    // Face puts the name table at 12 + 2 * 16 + 4 = 48, after the 12-byte header and two 16-byte
    // directory records. The patches below count from there.
    const uint32_t nameTable = 12 + 2 * 16 + 4;
    // Copies the good file and overwrites bytes.size() bytes at `at`, so the file keeps its
    // length.
    auto patched = [&](size_t at, std::string bytes) {
        std::string file = good;
        file.replace(at, bytes.size(), bytes);
        return file;
    };
    auto be32 = [](uint32_t value) {
        std::string out;
        Put32(out, value);
        return out;
    };
    auto be16 = [](uint32_t value) {
        std::string out;
        Put16(out, value);
        return out;
    };
    struct Row
    {
        const char* name;
        std::string bytes;
    };
    // Offset 36 is 8 bytes into the second directory record, its table-offset field. 0xFFFFFFF0
    // points past the file, and 0xFFFFFFFF wraps once the length is added. nameTable + 2 is the
    // record count, and nameTable + 16 is the first record's string offset. Offset 4 is the table
    // count. In a collection, offset 8 is the face count and offset 12 is the first face offset,
    // and a cut at 14 ends inside that offset.
    const Row rows[] = {
        {"empty", ""},
        {"header-cut", good.substr(0, 11)},
        {"directory-cut", good.substr(0, 12 + 16 + 8)},
        {"name-table-past-end", patched(12 + 16 + 8, be32(0xFFFFFFF0u))},
        {"name-table-offset-wraps", patched(12 + 16 + 8, be32(0xFFFFFFFFu))},
        {"records-past-end", patched(nameTable + 2, be16(0xFFFF))},
        {"string-one-past-end", good.substr(0, good.size() - 1)},
        {"string-offset-past-end", patched(nameTable + 6 + 10, be16(0xFFF0))},
        {"table-count-past-cap", patched(4, be16(0xFFFF))},
        {"collection-count-past-cap",
         Collection({Names(u"Malformed Probe", u"Regular")}).replace(8, 4, be32(0x40000000u))},
        {"collection-offsets-cut",
         Collection({Names(u"Malformed Probe", u"Regular")}).substr(0, 14)},
        {"collection-face-past-end",
         Collection({Names(u"Malformed Probe", u"Regular")}).replace(12, 4, be32(0xFFFFFFF8u))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Write("Bad.ttf", row.bytes);
        Write("Good.ttf", Face(Names(u"Still Here", u"Regular")));
        // A malformed file must neither throw out of Build nor keep Good.ttf from registering.
        ASSERT_NO_THROW(Build());
        EXPECT_TRUE(EntriesOf(u"Malformed Probe").empty());
        EXPECT_TRUE(EntryOf(u"Still Here"));
        // The next row must start from a folder that holds only Good.ttf and its own Bad file.
        std::filesystem::remove(folder / "Bad.ttf");
        std::filesystem::remove(folder / "Bad.ttc");
    }
    // The exact file registers: the cut ones above fail by their missing bytes alone.
    Write("Bad.ttf", good);
    Build();
    // The unchanged file does register, so each failure above comes from its damage and not from
    // the probe family itself.
    EXPECT_TRUE(EntryOf(u"Malformed Probe"));
}

TEST_F(FontCatalogTest, AFileThatCannotBeOpenedIsSkipped)
{
    // A dangling link and a directory named like a collection cannot be read as font files. The
    // build still returns 0, and the count of 1 shows nothing of them was registered.
    std::filesystem::create_symlink(folder / "nowhere.ttf", folder / "Dangling.ttf");
    std::filesystem::create_directory(folder / "Folder.ttc");
    Write("Readable.ttf", Face(Names(u"Readable", u"Regular")));
    ASSERT_EQ(BuildFontCatalog(), 0);
    EXPECT_EQ(GetFontCatalog().GetCount(), 1u);
    EXPECT_TRUE(EntryOf(u"Readable"));
}

TEST_F(FontCatalogTest, ACollectionsBadFaceDoesNotStopItsGoodOnes)
{
    std::string file =
        Collection({Names(u"First Face", u"Regular"), Names(u"Second Face", u"Bold")});
    std::string offset;
    Put32(offset, 0x7FFFFFF0u);
    file.replace(12, 4, offset);  // the first face lies outside the file
    Write("Half.ttc", file);
    Build();
    EXPECT_TRUE(EntriesOf(u"First Face").empty());
    // The second face's own offset still holds, so one bad face costs only that face.
    EXPECT_TRUE(EntryOf(u"Second Face"));
}

TEST_F(FontCatalogTest, CollectionsAreReadAfterTrueTypeFilesAndALaterFileReplacesTheSlot)
{
    // By name the collection would come first; it is read after the .ttf anyway, so its regular
    // face overwrites the slot the .ttf filled.
    Write("A-later.ttc", Collection({Names(u"Order Probe", u"Regular")}));
    Write("Z-first.ttf", Face(Names(u"Order Probe", u"Regular")));
    Build();
    const RCPtr<LFontFileInfo> entry = EntryOf(u"Order Probe");
    ASSERT_TRUE(entry);
    EXPECT_EQ(Text(entry->GetPath(LFontFileInfo::kRegular)), Text(PathOf("A-later.ttc")));
}

TEST_F(FontCatalogTest, FilePathOfIdsOutsideTheCatalogueIsEmpty)
{
    Write("One.ttf", Face(Names(u"Only One", u"Regular")));
    Build();
    ASSERT_EQ(GetFontCatalog().GetCount(), 1u);
    EXPECT_FALSE(LFontFileInfo::GetFilePath(0).IsEmpty());
    // With one entry only ids 0 to 3 name a file: -1 and -4 are negative, 4 and 7 belong to an
    // entry that does not exist, and 1 << 30 lies far past the end.
    for (const int32_t id : {-1, -4, 4, 7, 1 << 30}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(LFontFileInfo::GetFilePath(id).IsEmpty());
    }
}

TEST_F(FontCatalogTest, BuildingAgainEmptiesCatalogueAndFontMap)
{
    Write("Again.ttf", Face(Names(u"Again", u"Regular")));
    Build();
    const ConstRCPtr<LFont> font = GetFont(u"Again", 10.0f, 0);
    // The only entry has index 0, so the regular id is 0 * 4 + 0.
    EXPECT_EQ(LFontFileInfo::GetFileID(font), 0);
    // With its only file removed, the rebuild below finds no fonts.
    std::filesystem::remove(folder / "Again.ttf");
    Build();
    EXPECT_EQ(GetFontCatalog().GetCount(), 0u);
    // The font's old entry is gone with the map.
    EXPECT_THROW(LFontFileInfo::GetFileID(font), std::runtime_error);
}

TEST_F(FontCatalogTest, VersionQueryFallsBackToTheBasicRecordAndFailsOnlyWhenBothFail)
{
    Write("V.ttf", Face(Names(u"Versioned", u"Regular")));
    // Failing only the first query lets the build fall back and succeed. Failing both makes it
    // return E_FAIL with an empty catalogue.
    Win32Test::FailVersionQuery(true, false);
    EXPECT_EQ(BuildFontCatalog(), 0);
    EXPECT_EQ(GetFontCatalog().GetCount(), 1u);
    Win32Test::FailVersionQuery(true, true);
    EXPECT_EQ(BuildFontCatalog(), E_FAIL);
    EXPECT_EQ(GetFontCatalog().GetCount(), 0u);
    // The failures are global test state, so they are undone for later tests.
    Win32Test::ResetVersionQuery();
}

TEST_F(FontCatalogTest, AMissingFontsFolderFails)
{
    Win32Test::SetFontsFolder((folder / "absent").string());
    EXPECT_EQ(BuildFontCatalog(), E_FAIL);
    EXPECT_EQ(GetFontCatalog().GetCount(), 0u);
}

// A file in memory that counts what the reader asks of it.
class CountingBytes final : public IFontFileBytes
{
public:
    explicit CountingBytes(std::string bytes) : bytes(std::move(bytes)) {}
    uint32_t GetSize() const override { return static_cast<uint32_t>(bytes.size()); }
    bool Read(uint32_t offset, void* out, uint32_t size) override
    {
        // Each call adds to reads, and its size adds to read; ExpectReadWithinCaps checks both
        // totals against the reader's caps.
        ++reads;
        read += size;
        std::memcpy(out, bytes.data() + offset, size);
        return true;
    }
    std::string bytes;
    uint32_t reads = 0;
    uint64_t read = 0;
};

// One face whose name table lists `records` Windows records, family and subfamily by turns, all
// naming one string of `stringBytes` bytes ("AAA...") placed after them.
std::string OneStringForEveryRecord(uint32_t records, uint32_t stringBytes)
{
    // Builds one sfnt with a single directory record: the tag name, checksum 0, offset 28 (12 +
    // 16) and the table length.
    std::string face;
    Put32(face, 0x00010000);
    Put16(face, 1);
    Put16(face, 16);
    Put16(face, 0);
    Put16(face, 0);
    face += "name";
    Put32(face, 0);
    Put32(face, 28);
    // The table length is the 6-byte header, 12 bytes per record, then the string: with 5,000
    // records and 600 bytes that is 6 + 60,000 + 600 = 60,606.
    Put32(face, 6 + 12 * records + stringBytes);
    Put16(face, 0);
    Put16(face, records);
    Put16(face, 6 + 12 * records);
    for (uint32_t i = 0; i < records; ++i) {
        Put16(face, 3);
        Put16(face, 1);
        Put16(face, 0x0409);
        // i & 1 alternates name id 1 and 2, so the records come in family-then-subfamily order and
        // each pair can form.
        Put16(face, 1 + (i & 1));
        Put16(face, stringBytes);
        Put16(face, 0);
    }
    for (uint32_t i = 0; i < stringBytes / 2; ++i) {
        Put16(face, 'A');
    }
    return face;
}

// The largest table a name table can list: 65,535 records whose string is the 65,535 bytes
// from inside the records (no unit of them is zero), as one downloaded font had it.
std::string RecordsAsTheirOwnString()
{
    std::string face;
    Put32(face, 0x00010000);
    Put16(face, 1);
    Put16(face, 16);
    Put16(face, 0);
    Put16(face, 0);
    face += "name";
    Put32(face, 0);
    Put32(face, 28);
    Put32(face, 6 + 12 * 65535);
    Put16(face, 0);
    Put16(face, 65535);
    // A string offset of 6 starts string storage at the first record, so each record's offset
    // 0x0102 (258) and length 0xFFFF read 65,535 bytes of the records themselves.
    Put16(face, 6);
    for (uint32_t i = 0; i < 65535; ++i) {
        Put16(face, 3);
        Put16(face, 1);
        Put16(face, 0x0409);
        Put16(face, 1 + (i & 1));
        Put16(face, 0xFFFF);
        Put16(face, 0x0102);
    }
    return face;
}

// The file's header, the face's offset table (the same 12 bytes again for a single face), its
// directory record and the name table's header.
constexpr uint64_t kFaceHeaders = 12 + 12 + 16 + 6;

struct HostileRow
{
    const char* name;
    std::string file;
    // The number of pairs the reader must return.
    size_t pairs;
    // The length, in units, of the first pair's family name.
    uint32_t familyLength;
    // The most bytes the reader may pull through CountingBytes.
    uint64_t mostBytes;
};

void ExpectReadWithinCaps(const HostileRow& row)
{
    SCOPED_TRACE(row.name);
    CountingBytes bytes(row.file);
    std::vector<FontNamePair> pairs;
    ASSERT_TRUE(ReadFontNamePairs(bytes, pairs));
    ASSERT_EQ(pairs.size(), row.pairs);
    EXPECT_EQ(static_cast<uint32_t>(pairs[0].family.GetLength()), row.familyLength);
    EXPECT_LE(bytes.read, row.mostBytes);
    // Headers, one block of records per table, then at most the names the byte cap allows.
    EXPECT_LE(bytes.reads, 8 + kMaxFileNameBytes / (2 * kMaxNameUnits));
}

TEST(FontNameTableTest, HostileTablesAreReadWithinTheirCaps)
{
    // 256 entries of a collection naming one face at the same offset.
    std::string shared = "ttcf";
    Put32(shared, 0x00010000);
    Put32(shared, kMaxCollectionFaces);
    // The face comes right after the 12-byte header and the 4-byte offsets: 12 + 4 *
    // kMaxCollectionFaces.
    const uint32_t faceAt = 12 + 4 * kMaxCollectionFaces;
    for (uint32_t i = 0; i < kMaxCollectionFaces; ++i) {
        Put32(shared, faceAt);
    }
    shared += Face(Names(u"Shared Face", u"Regular"), faceAt);
    // The bound for one table: the fixed headers, every record the cap allows at 12 bytes each,
    // and the name bytes the cap allows.
    const uint64_t mostForOneTable =
        kFaceHeaders + uint64_t{kMaxNameRecords} * 12 + kMaxFileNameBytes;
    const HostileRow rows[] = {
        // 5000 records naming one 600-byte string: names of 300 characters, cut at the cap.
        {"records-naming-one-string", OneStringForEveryRecord(5000, 600), 1, kMaxNameUnits,
         mostForOneTable},
        {"collection-sharing-one-face", shared, 1, 11, uint64_t{shared.size()}},
    };
    for (const HostileRow& row : rows) {
        ExpectReadWithinCaps(row);
    }
}

TEST(FontNameTableTest, TheLargestTableIsReadWithinTheCaps)
{
    ExpectReadWithinCaps({"records-as-their-own-string", RecordsAsTheirOwnString(), 1,
                          kMaxNameUnits,
                          kFaceHeaders + uint64_t{kMaxNameRecords} * 12 + kMaxFileNameBytes});
}

TEST(FontNameTableTest, RecordsPastThePerFileCapAreNotRead)
{
    // Four faces of 4096 records each spend the file's records; a fifth face gives nothing.
    std::vector<std::vector<NameRecord>> faces;
    for (int face = 0; face < 5; ++face) {
        // The kMaxNameRecords - 2 filler records carry name id 4, which never pairs. With the
        // family and subfamily records, each face lists exactly kMaxNameRecords.
        std::vector<NameRecord> records(kMaxNameRecords - 2, NameRecord{0, 3, 0, 4, "x"});
        records.push_back(Win(1, std::u16string(u"Face ") + char16_t(u'0' + face)));
        records.push_back(Win(2, u"Regular"));
        faces.push_back(records);
    }
    CountingBytes bytes(Collection(faces));
    std::vector<FontNamePair> pairs;
    ASSERT_TRUE(ReadFontNamePairs(bytes, pairs));
    // The first four faces use up the file's record budget, so the fifth face's pair is never read
    // and the last pair is Face 3.
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(std::string(pairs[3].family.ToNarrow().GetText()), "Face 3");
}

TEST(FontNameTableTest, MacRomanHighHalf)
{
    struct Row
    {
        uint8_t byte;
        char16_t expected;
    };
    // 0x41 shows that the low half passes through unchanged. The rest sample the high half, where
    // 0xF0 maps to a Private Use code point.
    for (const Row& row :
         {Row{0x41, u'A'}, Row{0x80, u'\u00C4'}, Row{0xA9, u'\u00A9'}, Row{0xCA, u'\u00A0'},
          Row{0xDB, u'\u20AC'}, Row{0xF0, u'\uF8FF'}, Row{0xFF, u'\u02C7'}}) {
        SCOPED_TRACE(row.byte);
        EXPECT_EQ(MacRomanToUnicode(row.byte), row.expected);
    }
}

}  // namespace

TEST_F(FontCatalogTest, FamiliesRegisteredOneByOneCarryTheCatalogueLinearly)
{
    StorageMoves::ExpectLinearGrowth([](uint32_t count) {
        FontCatalog& catalog = GetFontCatalog();
        const auto name = [](uint32_t index) {
            const std::string text = "Family " + std::to_string(index);
            return WideString(std::u16string(text.begin(), text.end()).c_str());
        };
        // Families are added one by one while the second lambda reports where the catalogue's
        // storage lies. ExpectLinearGrowth judges the carried totals returned for each count.
        const uint64_t carried = StorageMoves::CarriedWhileGrowing(
            count, [&](uint32_t index) { catalog.FindOrAdd(name(index)); },
            [&] { return static_cast<const void*>(catalog.GetData()); });
        EXPECT_EQ(catalog.GetCount(), count);
        // Registering a family again finds its entry in place.
        for (const uint32_t index : {0u, count / 2, count - 1}) {
            const RCPtr<LFontFileInfo> entry = catalog.FindOrAdd(name(index));
            EXPECT_EQ(entry->GetIndex(), static_cast<int32_t>(index));
            EXPECT_EQ(entry.Get(), catalog.GetData()[index].Get());
        }
        EXPECT_EQ(catalog.GetCount(), count);
        // Clearing between counts makes each round start from an empty catalogue, with indices
        // from 0.
        ClearFontCatalog();
        EXPECT_FALSE(catalog.Find(name(0)));
        return carried;
    });
}

TEST_F(FontCatalogTest, FamilyNamesAreFoundByTheirExactCodeUnits)
{
    FontCatalog& catalog = GetFontCatalog();
    const RCPtr<LFontFileInfo> upper = catalog.FindOrAdd(WideString(u"Case Probe"));
    const RCPtr<LFontFileInfo> lower = catalog.FindOrAdd(WideString(u"case probe"));
    // Names are compared by exact code units, so two spellings differing only in case get two
    // entries.
    EXPECT_NE(upper.Get(), lower.Get());
    EXPECT_EQ(catalog.Find(WideString(u"Case Probe")).Get(), upper.Get());
    EXPECT_EQ(catalog.Find(WideString(u"case probe")).Get(), lower.Get());
    // A trailing space and all capitals both miss, since neither matches either stored name unit
    // for unit.
    EXPECT_FALSE(catalog.Find(WideString(u"Case Probe ")));
    EXPECT_FALSE(catalog.Find(WideString(u"CASE PROBE")));
    EXPECT_EQ(catalog.GetCount(), 2u);
}

// A family that cannot join a full catalogue is answered as none, and leaves no trace: the index
// never points past the entries, and the families already there are found as before.
TEST_F(FontCatalogTest, AFamilyRefusedByAFullCatalogueIsAnsweredAsNone)
{
    // The argument caps this catalogue at two entries.
    FontCatalog catalog(2);
    const RCPtr<LFontFileInfo> first = catalog.FindOrAdd(WideString(u"Full First"));
    const RCPtr<LFontFileInfo> second = catalog.FindOrAdd(WideString(u"Full Second"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // A second attempt shows that the refusal left nothing behind for Find or FindOrAdd to trip
    // on.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(catalog.FindOrAdd(WideString(u"Full Third")));
        EXPECT_FALSE(catalog.Find(WideString(u"Full Third")));
        EXPECT_EQ(catalog.GetCount(), 2u);
    }
    EXPECT_EQ(catalog.FindOrAdd(WideString(u"Full First")).Get(), first.Get());
    EXPECT_EQ(catalog.Find(WideString(u"Full Second")).Get(), second.Get());
    // RemoveAll frees the room, and the refused family then takes index 0.
    catalog.RemoveAll();
    const RCPtr<LFontFileInfo> again = catalog.FindOrAdd(WideString(u"Full Third"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetIndex(), 0);
}

// Family names come from the fonts of a folder anyone may add to: names made to share one value
// of the standard library's string hash are found in a few comparisons each, as any names are.
TEST_F(FontCatalogTest, FamiliesNamedToShareOneHashAreFoundInAFewComparisonsEach)
{
    constexpr int kSegments = 11;  // 2,048 families
    // Units a family name may hold: none is a terminator.
    const std::vector<std::u16string> families = SharedHash::TextsOfOneHash(kSegments);
    // Checks that the names really do collide before the lookup counts are judged.
    ASSERT_EQ(std::hash<std::u16string_view>{}(families[0]),
              std::hash<std::u16string_view>{}(families.back()));
    FontCatalog catalog;
    for (const std::u16string& family : families) {
        ASSERT_TRUE(catalog.FindOrAdd(WideString(family.c_str())));
    }
    // The bound below works out to 3 * 2,048 * (2 * 11 + 1) = 141,312 comparisons in all.
    for (size_t i = 0; i < families.size(); ++i) {
        const RCPtr<LFontFileInfo> found = catalog.Find(WideString(families[i].c_str()));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->GetIndex(), static_cast<int32_t>(i));
    }
    // Each family looked for three times (found or added, added, found), each time through at
    // most twice log2(2,048) levels of a balanced tree and the one comparison that tells a match.
    EXPECT_LE(catalog.GetComparisons(), 3 * families.size() * (2 * kSegments + 1));
}
