// The .reg reader and writer: every value type survives a round trip; bad files give errors that
// name the line.
#include "Registry/RegFile.h"

#include <RegFilePieces.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

using namespace Platform::Registry;

std::vector<uint8_t> Utf8(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

Value Make(uint32_t type, std::vector<uint8_t> data)
{
    return Value{type, std::move(data)};
}

std::vector<uint8_t> Wide(std::u16string_view text, bool terminated = true)
{
    std::vector<uint8_t> data;
    for (char16_t c : text) {
        data.push_back(static_cast<uint8_t>(c));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (terminated) {
        data.insert(data.end(), {0, 0});
    }
    return data;
}

TEST(RegFile, EveryValueTypeSurvivesARoundTrip)
{
    std::vector<uint8_t> longBinary(300);
    for (size_t i = 0; i < longBinary.size(); ++i) {
        longBinary[i] = static_cast<uint8_t>(i * 7);
    }
    const std::vector<RegFileKey> keys = {
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tervolt",
         {
             {u"", Make(kRegSz, Wide(u"default"))},
             {u"Quote \"and\" back\\slash", Make(kRegSz, Wide(u"C:\\Path\\ \"x\" \u00e9\u4e2d"))},
             {u"Dword", Make(kRegDword, {0x0a, 0x00, 0x00, 0x80})},
             {u"Binary", Make(kRegBinary, longBinary)},
             {u"Empty binary", Make(kRegBinary, {})},
             {u"Multi", Make(kRegMultiSz, Wide(std::u16string_view(u"a\0bc\0", 5)))},
             {u"Expand", Make(kRegExpandSz, Wide(u"%SystemRoot%"))},
             {u"Qword", Make(kRegQword, {1, 2, 3, 4, 5, 6, 7, 8})},
             {u"None", Make(kRegNone, {})},
             {u"Odd type", Make(0x12345678, {9})},
             {u"Unterminated string", Make(kRegSz, Wide(u"abc", false))},
             {u"String with a line break", Make(kRegSz, Wide(u"a\r\nb"))},
             {u"Short dword", Make(kRegDword, {1, 2})},
         }},
        {u"HKEY_CURRENT_USER\\Software\\Empty key", {}},
    };
    const std::vector<uint8_t> bytes = WriteRegFile(keys);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    RegFileError error;
    const auto read = ReadRegFile(bytes, &error);
    ASSERT_TRUE(read.has_value()) << error.Describe();
    ASSERT_EQ(read->size(), keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        EXPECT_EQ((*read)[k].path, keys[k].path);
        ASSERT_EQ((*read)[k].values.size(), keys[k].values.size());
        for (size_t v = 0; v < keys[k].values.size(); ++v) {
            EXPECT_EQ((*read)[k].values[v].first, keys[k].values[v].first) << "value " << v;
            EXPECT_EQ((*read)[k].values[v].second, keys[k].values[v].second) << "value " << v;
        }
    }
}

TEST(RegFile, ReadsTheFormsRegeditWrites)
{
    std::ifstream in(ORV_FIXTURES_DIR "/registry/regedit-sample.reg", std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    RegFileError error;
    const auto keys = ReadRegFile(bytes, &error);
    ASSERT_TRUE(keys.has_value()) << error.Describe();
    ASSERT_EQ(keys->size(), 2u);
    const auto& values = (*keys)[0].values;
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].second, Make(kRegSz, Wide(u"Corvane Quorvel")));
    EXPECT_EQ(values[1].second, Make(kRegDword, {3, 0, 0, 0}));
    EXPECT_EQ(values[2].second.type, kRegBinary);
    EXPECT_EQ(values[2].second.data.size(), 40u);  // continued over three lines
    EXPECT_EQ(values[3].second, Make(kRegMultiSz, Wide(std::u16string_view(u"A\0B\0", 4))));
    EXPECT_EQ((*keys)[1].path, u"HKEY_CURRENT_USER\\Software\\Corvane");
}

// Line ends are found wherever they fall, tabs beside them or not: every form of line end, at
// every place in a run of units, counts its line once.
TEST(RegFile, FindsEveryLineEndWhereverItFalls)
{
    for (const std::string end : {"\r\n", "\n", "\r"}) {
        for (size_t length = 0; length < 20; ++length) {
            SCOPED_TRACE(testing::Message() << "end " << end.size() << " length " << length);
            const std::string text = std::string(length, 'x');
            const std::string file = "Windows Registry Editor Version 5.00" + end + end +
                                     "[HKEY_LOCAL_MACHINE\\K" + text + "]\t" + end + "\t\"v\"=\"" +
                                     text + "\"\t" + end + "\"w\"=dword:1" + end;
            RegFileError error;
            const auto keys = ReadRegFile(Utf8(file), &error);
            ASSERT_TRUE(keys.has_value()) << error.Describe();
            ASSERT_EQ(keys->size(), 1u);
            ASSERT_EQ((*keys)[0].values.size(), 2u);
            std::u16string wide(text.begin(), text.end());
            EXPECT_EQ((*keys)[0].values[0].second, Make(kRegSz, Wide(wide)));
            EXPECT_EQ((*keys)[0].values[1].second, Make(kRegDword, {1, 0, 0, 0}));
            EXPECT_FALSE(ReadRegFile(Utf8(file + "junk" + text + "\t" + end), &error).has_value());
            EXPECT_EQ(error.line, 6u) << error.Describe();
        }
    }
}

struct BadFile
{
    const char* name;
    const char* text;
    size_t line;
    const char* message;
};

void PrintTo(const BadFile& c, std::ostream* out)
{
    *out << c.name;
}

const BadFile kBadFiles[] = {
    {"Empty", "", 0, "lacks the"},
    {"WrongHeader", "REGEDIT4\r\n", 1, "first line"},
    {"ValueBeforeKey", "Windows Registry Editor Version 5.00\r\n\"a\"=\"b\"\r\n", 2,
     "before any key"},
    {"UnclosedKey", "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X\r\n", 2,
     "end with ']'"},
    {"UnknownHive", "Windows Registry Editor Version 5.00\r\n[HKEY_NOWHERE\\X]\r\n", 2,
     "unknown hive"},
    {"EmptyKeyName", "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\\\X]\r\n", 2,
     "empty key name"},
    {"KeyDeletion", "Windows Registry Editor Version 5.00\r\n[-HKEY_LOCAL_MACHINE\\X]\r\n", 2,
     "not supported"},
    {"MissingEquals",
     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\" \"b\"\r\n", 3,
     "expected '='"},
    {"UnclosedString",
     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=\"b\r\n", 3,
     "no closing quote"},
    {"BadEscape",
     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=\"\\n\"\r\n", 3,
     "backslash"},
    {"LongDword",
     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=dword:123456789\r\n",
     3, "1 to 8 hex digits"},
    {"BadHexByte",
     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=hex:01,zz\r\n", 3,
     "hex digit"},
    {"ThreeDigitByte",
     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=hex:100\r\n", 3,
     "one or two hex digits"},
    {"BadHexType",
     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=hex(q):00\r\n", 3,
     "hex(N)"},
    {"ContinuationAtEnd",
     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=hex:00,\\", 3,
     "ends inside"},
    {"ContinuationIntoEmptyLine",
     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=hex:00,\\\r\n", 4,
     "followed by an empty line"},
    {"ValueDeletion",
     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=-\r\n", 3,
     "not supported"},
    {"TextAfterString",
     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=\"b\" c\r\n", 3,
     "follows the closing quote"},
    {"StrayText", "Windows Registry Editor Version 5.00\r\nhello\r\n", 2, "a line must be"},
    {"InvalidUtf8", "Windows Registry Editor Version 5.00\r\n\xC3\x28\r\n", 0, "valid UTF-8"},
};

class RegFileBad : public testing::TestWithParam<BadFile>
{
};

TEST_P(RegFileBad, GivesAnErrorNamingTheLine)
{
    RegFileError error;
    EXPECT_FALSE(ReadRegFile(Utf8(GetParam().text), &error).has_value());
    EXPECT_EQ(error.line, GetParam().line) << error.Describe();
    EXPECT_NE(error.message.find(GetParam().message), std::string::npos) << error.message;
}

INSTANTIATE_TEST_SUITE_P(Cases, RegFileBad, testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegFile, AnOddLengthUtf16FileIsRefused)
{
    RegFileError error;
    EXPECT_FALSE(ReadRegFile({0xFF, 0xFE, 0x57}, &error).has_value());
    EXPECT_NE(error.message.find("odd number of bytes"), std::string::npos);
}

using Testing::PieceSource;
using Testing::SameKeys;

std::vector<uint8_t> CutFile()
{
    const std::vector<RegFileKey> keys = {
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tervolt",
         {{u"", Make(kRegSz, Wide(u"default"))},
          {u"Quote \"and\" back\\slash", Make(kRegSz, Wide(u"C:\\Path \u00e9\u4e2d"))},
          {u"Long", Make(kRegBinary, std::vector<uint8_t>(300, 0xA5))},
          {u"Dword", Make(kRegDword, {1, 2, 3, 4})}}},
        {u"HKEY_CURRENT_USER\\Software\\Empty", {}},
    };
    return WriteRegFile(keys);
}

// Wherever the pieces of a file end (inside a unit, between CR and LF, inside a value continued
// over lines), and whether or not the file told its size, it reads as it does whole.
TEST(RegFileSourceTest, AFileReadInPiecesReadsAsItDoesWhole)
{
    std::vector<uint8_t> narrow;
    for (const char c :
         std::string("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE"
                     "\\X]\r\n\"a\"=hex:01,02,\\\r\n  03\r\n\"b\"=\"\xC3\xA9\"\r\n")) {
        narrow.push_back(static_cast<uint8_t>(c));
    }
    for (const std::vector<uint8_t>& file : {CutFile(), narrow}) {
        RegFileError error;
        const auto whole = ReadRegFile(file, &error);
        ASSERT_TRUE(whole.has_value()) << error.Describe();
        for (const size_t piece : {1, 2, 3, 5, 7, 64, 4096}) {
            for (const bool toldSize : {true, false}) {
                SCOPED_TRACE(testing::Message() << "piece " << piece << " size told " << toldSize
                                                << " file of " << file.size());
                PieceSource source(file, piece, toldSize);
                const auto read = ReadRegFile(source, &error);
                ASSERT_TRUE(read.has_value()) << error.Describe();
                EXPECT_TRUE(SameKeys(*read, *whole));
            }
        }
    }
}

// A file far larger than its lines is read through a window of a few hundred kilobytes, not a
// buffer of its size; a line longer than the window (a value of a megabyte) grows it, once.
TEST(RegFileSourceTest, ALargeFileIsReadThroughAWindowOfItsOwnSize)
{
    std::vector<RegFileKey> keys;
    for (int k = 0; k < 20000; ++k) {
        keys.push_back({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\K" + std::u16string(1, u'a' + k % 26) +
                            u"\\" + std::u16string(8, u'a' + k % 7) + u"x",
                        {{u"Name", Make(kRegSz, Wide(u"A value of some length, as names go"))},
                         {u"Data", Make(kRegBinary, std::vector<uint8_t>(64, 0x11))}}});
    }
    keys.push_back({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Large",
                    {{u"Most", Make(kRegBinary, std::vector<uint8_t>(1u << 20, 0x22))}}});
    const std::vector<uint8_t> file = WriteRegFile(keys);
    ASSERT_GT(file.size(), 16u << 20);
    PieceSource source(file, file.size(), true);
    RegFileError error;
    const auto read = ReadRegFile(source, &error);
    ASSERT_TRUE(read.has_value()) << error.Describe();
    ASSERT_EQ(read->size(), keys.size());
    EXPECT_EQ(read->back().values[0].second.data.size(), 1u << 20);
    // The 1 MiB value is about 6.3 MB of text over many continued lines: what grows is the text
    // the reader joins, not the window.
    EXPECT_LE(source.mostAsked, 1u << 20);
    EXPECT_LE(source.reads, file.size() / (256u << 10) + 4);
}

TEST(RegFileSourceTest, ALineLongerThanTheWindowGrowsIt)
{
    const std::string value(3u << 20, 'v');  // 6 MiB of UTF-16 on one line
    std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=\"";
    text.append(value.begin(), value.end());
    text += u"\"\r\n";
    std::vector<uint8_t> file = {0xFF, 0xFE};
    for (const char16_t c : text) {
        file.push_back(static_cast<uint8_t>(c));
        file.push_back(static_cast<uint8_t>(c >> 8));
    }
    PieceSource source(file, file.size(), true);
    RegFileError error;
    const auto read = ReadRegFile(source, &error);
    ASSERT_TRUE(read.has_value()) << error.Describe();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].values[0].second.data.size(), value.size() * 2 + 2);
    EXPECT_LT(source.reads, 12u);  // the window doubles: a few reads, not one per piece of it
}

// A file that stops being readable ends the read with an error, and the source knows it was not
// the file's text; a file that says nothing of its size is still checked as a whole at its end.
TEST(RegFileSourceTest, ASourceThatFailsOrEndsOddIsRefusedAsAWhole)
{
    const std::vector<uint8_t> file = CutFile();
    PieceSource failing(file, 16, true, 40);
    RegFileError error;
    EXPECT_FALSE(ReadRegFile(failing, &error).has_value());
    EXPECT_EQ(error.line, 0u);
    EXPECT_NE(error.message.find("could not be read"), std::string::npos) << error.message;

    std::vector<uint8_t> odd = file;
    odd.push_back(0x0A);
    for (const bool toldSize : {true, false}) {
        PieceSource source(odd, 5, toldSize);
        EXPECT_FALSE(ReadRegFile(source, &error).has_value());
        EXPECT_EQ(error.line, 0u);
        EXPECT_NE(error.message.find("odd number of bytes"), std::string::npos) << error.message;
    }
}

// A file made of a few lines and then comment lines up to its size, given a piece at a time as a
// disk gives it: its size told or not, without a buffer of that size in the test.
class CommentedSource final : public RegFileSource
{
public:
    CommentedSource(bool utf16, size_t bytes, bool toldSize)
        : utf16_(utf16), bytes_(bytes), toldSize_(toldSize)
    {
        const std::string head =
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\r\n"
            "\"a\"=dword:00000007\r\n";
        if (utf16_) {
            start_ = {0xFF, 0xFE};
        }
        for (const char c : head) {
            start_.push_back(static_cast<uint8_t>(c));
            if (utf16_) {
                start_.push_back(0);
            }
        }
    }

    std::optional<size_t> Size() const override
    {
        return toldSize_ ? std::optional<size_t>(bytes_) : std::nullopt;
    }
    ptrdiff_t Read(char* into, size_t bytes) override
    {
        const size_t n = std::min(bytes, bytes_ - at_);
        for (size_t i = 0; i < n;) {
            const size_t at = at_ + i;
            if (at < start_.size()) {
                into[i++] = static_cast<char>(start_[at]);
                continue;
            }
            // Long comment lines: the cost of the read is in its bytes, not in lines.
            const size_t line = utf16_ ? kWideLine.size() : kLine.size();
            const size_t offset = (at - start_.size()) % line;
            const size_t run = std::min(line - offset, n - i);
            const std::string& pattern = utf16_ ? kWideLine : kLine;
            std::copy_n(pattern.data() + offset, run, into + i);
            i += run;
        }
        at_ += n;
        return static_cast<ptrdiff_t>(n);
    }

private:
    static inline const std::string kLine = ";" + std::string(32765, 'c') + "\r\n";
    static inline const std::string kWideLine = [] {
        std::string wide;
        for (const char c : kLine) {
            wide += c;
            wide += '\0';
        }
        return wide;
    }();

    std::vector<uint8_t> start_;
    bool utf16_;
    size_t bytes_;
    bool toldSize_;
    size_t at_ = 0;
};

// The reader takes the same text in either encoding: 64 MiB of UTF-8, or as UTF-16LE (the
// writer's form) twice the bytes and a byte-order mark (a UTF-8 file of 40 MB was written back
// as 80 MB and then refused). A UTF-8 file it takes is then never
// refused once written back in UTF-16. A file refused for its size alone says so: it may be sound.
TEST(RegFileSourceTest, TheSizeLimitIsOfTheTextInEitherEncoding)
{
    constexpr size_t kMiB = size_t{1} << 20;
    const struct
    {
        bool utf16;
        size_t bytes;
        bool toldSize;
        bool taken;
    } cases[] = {
        {false, 64 * kMiB + 1, true, false},
        {true, 128 * kMiB + 2, true, true},
        {true, 128 * kMiB + 4, true, false},
        {true, 128 * kMiB + 4, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.utf16 ? "UTF-16 " : "UTF-8 ") << c.bytes
                                        << (c.toldSize ? " told" : " untold"));
        CommentedSource source(c.utf16, c.bytes, c.toldSize);
        RegFileError error;
        const auto read = ReadRegFile(source, &error);
        if (c.taken) {
            ASSERT_TRUE(read.has_value()) << error.Describe();
            ASSERT_EQ(read->size(), 1u);
            EXPECT_EQ(read->front().values.size(), 1u);
        } else {
            EXPECT_FALSE(read.has_value());
            EXPECT_TRUE(error.tooLarge);
            EXPECT_EQ(error.line, 0u);
            EXPECT_NE(error.message.find("larger than"), std::string::npos) << error.message;
        }
    }
    EXPECT_EQ(MaxRegFileBytes(), 128 * kMiB + 2);  // what a store writes at most
    // A file refused for what it holds is not one refused for its size.
    RegFileError error;
    EXPECT_FALSE(ReadRegFile(Utf8("Windows Registry Editor Version 5.00\r\n[X]\r\n"), &error));
    EXPECT_FALSE(error.tooLarge);
}

}  // namespace
