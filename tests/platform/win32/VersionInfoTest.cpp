// The program's version block as the build made it, read back through the version API, and
// blocks that do not hold together.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Win32Test/VersionInfo.h"
#include "windows.h"

namespace {

// Module path of the running program. The returned length is used, so the string takes none of the
// buffer's trailing zeros.
std::u16string ProgramFile()
{
    char16_t buffer[4096] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
    return std::u16string(buffer, length);
}

// Returns the whole version block, or an empty vector when the size query gives 0 or the copy
// fails. The handle starts at 7 so the check proves the size query wrote 0 to it.
std::vector<BYTE> ReadBlock(const std::u16string& file)
{
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, block.data())) {
        return {};
    }
    return block;
}

std::u16string Text(const std::vector<BYTE>& block, const char16_t* path)
{
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path, &value, &length) || length == 0) {
        return u"<none>";
    }
    const auto* text = static_cast<const char16_t*>(value);
    EXPECT_EQ(text[length - 1], u'\0') << "the length counts the NUL";
    return std::u16string(text, length - 1);
}

TEST(VersionInfo, ProgramBlockHasItsNamesForEachTranslation)
{
    // Puts back the block the build made, in case an earlier test replaced it.
    Win32Test::ResetVersionBlock();
    const std::vector<BYTE> block = ReadBlock(ProgramFile());
    ASSERT_FALSE(block.empty());

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    // Translation holds language and code-page WORD pairs, so 8 bytes are two pairs.
    ASSERT_EQ(length, 8u);
    const auto* pairs = static_cast<const WORD*>(value);
    EXPECT_EQ(pairs[0], 0x0409);
    EXPECT_EQ(pairs[1], 0x04B0);
    EXPECT_EQ(pairs[2], 0x0407);
    EXPECT_EQ(pairs[3], 0x04E4);

    // The third table name differs from the second only in hex case, and productversion is written
    // in lower case, so both table and value lookups ignore case. FileDescription is absent from
    // every table.
    for (const char16_t* table : {u"040904b0", u"040704e4", u"040704E4"}) {
        const std::u16string base = std::u16string(u"\\StringFileInfo\\") + table + u"\\";
        EXPECT_EQ(Text(block, (base + u"CompanyName").c_str()), u"Tervolt");
        EXPECT_EQ(Text(block, (base + u"ProductName").c_str()), u"Quorvel");
        EXPECT_EQ(Text(block, (base + u"productversion").c_str()), u"3.1.4.15");
        EXPECT_EQ(Text(block, (base + u"FileDescription").c_str()), u"<none>");
    }
    // A language not in the translation list has no table.
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\041104b0\\CompanyName"), u"<none>");

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00030001u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x0004000Fu);
}

TEST(VersionInfo, HostPathOfTheProgramServesToo)
{
    Win32Test::ResetVersionBlock();
    char buffer[4096] = {};
    // readlink adds no NUL, hence size - 1 and the explicit length. Each byte becomes one char16_t
    // of the host path.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    ASSERT_GT(length, 0);
    const std::u16string hostPath(buffer, buffer + length);
    EXPECT_FALSE(ReadBlock(hostPath).empty());
}

TEST(VersionInfo, AnyOtherFileHasNone)
{
    Win32Test::ResetVersionBlock();
    const std::u16string program = ProgramFile();
    // A system path, the program's path with a character added, an empty path, and the path one
    // character short: none of them is an exact match, and none has a block.
    for (const std::u16string& file : {std::u16string(u"C:\\Windows\\notepad.exe"), program + u"x",
                                       std::u16string(), program.substr(0, program.size() - 1)}) {
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeW(file.c_str(), &handle), 0u);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        BYTE block[64] = {};
        EXPECT_FALSE(GetFileVersionInfoW(file.c_str(), 0, sizeof block, block));
    }
    EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
}

// A copy cut short ends where the copy ends: the strings past it are not found, never read.
TEST(VersionInfo, CutCopyIsReadOnlyAsFarAsItGoes)
{
    Win32Test::ResetVersionBlock();
    const std::u16string file = ProgramFile();
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    // The buffer is filled with 0xEE so that any write past the 120 bytes requested would show up.
    ASSERT_GT(size, 200u);
    std::vector<BYTE> cut(size, 0xEE);
    // Copying only 120 bytes succeeds, but the Translation node lies past them, so the query fails
    // instead of reading into the fill.
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, 120, cut.data()));
    EXPECT_EQ(cut[120], 0xEE) << "wrote past the size given";
    LPVOID value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\VarFileInfo\\Translation", &value, &length));
}

// Lays WORDs out low byte first, as a version block stores them; 0x0409 becomes the bytes 0x09,
// 0x04.
std::vector<BYTE> Words(std::initializer_list<WORD> words)
{
    std::vector<BYTE> bytes;
    for (const WORD word : words) {
        bytes.push_back(static_cast<BYTE>(word & 0xFF));
        bytes.push_back(static_cast<BYTE>(word >> 8));
    }
    return bytes;
}

// A hand-made block and the query that must fail on it.
struct BrokenBlock
{
    const char* name;
    std::vector<BYTE> bytes;
    const char16_t* query;
};

// Blocks whose lengths lie about what they hold: each query fails without reading outside the
// block (the sanitizers see any read past the vector).
TEST(VersionInfo, BrokenBlocksFailCleanly)
{
    // Each node starts with three WORDs (total length, value length, type) followed by a NUL-ended
    // key, and each case breaks one rule of that layout. For example, LengthBeyondCopy claims 400
    // bytes in a 10-byte block.
    const std::vector<BrokenBlock> cases = {
        {"Empty", {}, u"\\"},
        {"OneByte", {0x20}, u"\\"},
        {"ShorterThanHeader", Words({4}), u"\\"},
        {"LengthBeyondCopy", Words({400, 0, 0, u'A', 0}), u"\\"},
        {"KeyWithoutNul", Words({10, 0, 0, u'A', u'B'}), u"\\"},
        {"ValueBeyondNode", Words({12, 52, 0, u'A', 0, 0}), u"\\"},
        {"TextValueBeyondNode", Words({12, 3, 1, u'A', 0, 0}), u"\\"},
        {"BadType", Words({12, 0, 7, u'A', 0, 0}), u"\\"},
        {"ChildLongerThanParent", Words({20, 0, 0, u'A', 0, 0, /* child */ 40, 0, 0, u'B', 0}),
         u"\\B"},
        {"ChildOfZeroLength", Words({20, 0, 0, u'A', 0, 0, /* child */ 0, 0, 0, u'B', 0}), u"\\B"},
    };
    const std::u16string file = ProgramFile();
    for (const BrokenBlock& broken : cases) {
        SCOPED_TRACE(broken.name);
        // Replaces the block returned for the program's file, so the size query reports the fake
        // block's byte count.
        Win32Test::SetVersionBlock(broken.bytes);
        const DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
        // An empty block reports size 0, just like a file without a block.
        if (broken.bytes.empty()) {
            EXPECT_EQ(size, 0u);
            continue;
        }
        ASSERT_EQ(size, broken.bytes.size());
        std::vector<BYTE> copy(size);
        ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, copy.data()));
        LPVOID value = nullptr;
        UINT length = 0;
        EXPECT_FALSE(VerQueryValueW(copy.data(), broken.query, &value, &length));
    }
    // Puts back the build's block for the tests that follow.
    Win32Test::ResetVersionBlock();
}

TEST(VersionInfo, EmptyTranslationListIsFoundEmpty)
{
    // VS_VERSION_INFO > VarFileInfo > Translation with no pairs.
    std::vector<BYTE> block = Words({0, 0, 0, u'V', 0, 0});  // 12 bytes, length set below
    const std::vector<BYTE> var =
        Words({32, 0, 1, u'V', u'a', u'r', u'F', u'i', u'l', u'e', u'I', u'n', u'f', u'o', 0, 0});
    const std::vector<BYTE> translation =
        Words({30, 0, 0, u'T', u'r', u'a', u'n', u's', u'l', u'a', u't', u'i', u'o', u'n', 0});
    std::vector<BYTE> varNode = var;
    varNode.insert(varNode.end(), translation.begin(), translation.end());
    // Lengths are patched after assembly. VarFileInfo spans its own 32 bytes plus the 30 of
    // Translation, making 62, and the whole block is 12 + 62 = 74. Both fit in the low byte, and
    // the high byte stays 0.
    varNode[0] = static_cast<BYTE>(varNode.size());
    block.insert(block.end(), varNode.begin(), varNode.end());
    block[0] = static_cast<BYTE>(block.size());
    Win32Test::SetVersionBlock(block);
    const std::vector<BYTE> copy = ReadBlock(ProgramFile());
    LPVOID value = nullptr;
    // Starts at 5 so the check proves the query wrote 0. A present but empty translation list is
    // found, unlike a missing one.
    UINT length = 5;
    EXPECT_TRUE(VerQueryValueW(copy.data(), u"\\VarFileInfo\\Translation", &value, &length));
    EXPECT_EQ(length, 0u);
    Win32Test::ResetVersionBlock();
}

}  // namespace
