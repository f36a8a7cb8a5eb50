/*
 * Tests the INI reader and writer. ParseIni fills an IniDocument from text, or returns an error
 * that carries a line number and a reason. FormatIni turns a document, a version text and a
 * product text into INI text. The tests check that each refused text leaves the target document
 * exactly as it was, and that files of many keys or sections within the size limit are read whole.
 * They also check that writing and then reading gives back an equal document, and that the
 * caller's texts stay inside the header comment line.
 */
#include <gtest/gtest.h>

#include <string>

#include "IniReader.h"
#include "IniWriter.h"
#include "Praxen.h"

namespace {

using Praxen::FormatIni;
using Praxen::IniDocument;
using Praxen::ParseIni;

TEST(IniReader, RefusesEveryBrokenRuleWithItsLine)
{
    const struct
    {
        const char* name;
        std::string text;
        // The line the error must name; the NUL-byte case expects 0, as the oversized text below
        // does.
        size_t line;
    } cases[] = {
        {"header without ]", "a=1\n[Skins\n", 2},
        {"empty section name", "[]\n", 1},
        {"section name with empty part", "[a//b]\n", 1},
        {"section twice", "[a]\n[b]\n[a]\n", 3},
        {"line without =", "a=1\njust text\n", 2},
        {"empty key", "=value\n", 1},
        {"key with leading space", " a=1\n", 1},
        {"key twice", "[s]\nk=1\nk=2\n", 3},
        {"unknown escape", "a=\\t\n", 1},
        {"escape at the end", "a=ends\\\n", 1},
        {"item out of order", "[s]\n@1=x\n", 2},
        {"item with leading zero", "[s]\n@0=x\n@01=y\n", 3},
        {"item with sign", "@+0=x\n", 1},
        {"item number too large", "@99999999999999999999999=x\n", 1},
        {"bare @", "@=x\n", 1},
        {"NUL byte", std::string("a=1\0\n", 5), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniDocument document;
        document.SetValue("kept", "1");
        // A copy of the document made before parsing, so the end of the loop can check that a
        // refused text changed nothing.
        const IniDocument before = document;
        const auto error = ParseIni(c.text, document);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->line, c.line);
        EXPECT_FALSE(error->reason.empty());
        EXPECT_EQ(document, before);
    }
}

TEST(IniReader, RefusesATextLargerThanTheLimit)
{
    // A single comment line one byte over kPraxenMaxFileBytes, so its size is the only rule it
    // breaks.
    const std::string text(static_cast<size_t>(kPraxenMaxFileBytes) + 1, ';');
    IniDocument document;
    const auto error = ParseIni(text, document);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->line, 0u);
}

// Twins are looked for in every file read: a file of many keys in one section, or of many
// sections, within the size limit, is read whole in time linear in it.
TEST(IniReader, ReadsAFileOfManyKeysAndManySectionsWhole)
{
    constexpr size_t kKeys = 100000;
    constexpr size_t kSections = 30000;
    std::string text = "[many]\n";
    for (size_t k = 0; k < kKeys; ++k) {
        text += "k" + std::to_string(k) + "=" + std::to_string(k % 10) + "\n";
    }
    for (size_t s = 0; s < kSections; ++s) {
        text += "[s" + std::to_string(s) + "]\nv=1\n";
    }
    ASSERT_LE(text.size(), static_cast<size_t>(kPraxenMaxFileBytes));
    IniDocument document;
    const auto error = ParseIni(text, document);
    ASSERT_FALSE(error.has_value()) << error->reason;
    // Index 0 is the root section for keys before any header, index 1 is [many], and the kSections
    // sections follow.
    ASSERT_EQ(document.Sections().size(), 1 + 1 + kSections);
    EXPECT_EQ(document.Sections()[1].entries.size(), kKeys);
    EXPECT_EQ(document.Sections()[1].entries.back().key, "k" + std::to_string(kKeys - 1));
    EXPECT_EQ(document.Sections().back().name, "s" + std::to_string(kSections - 1));
    // A twin at the very end is still found.
    text += "[many]\n";
    // Parsed into the document already filled from the same text; the duplicate header must still
    // be refused.
    const auto twin = ParseIni(text, document);
    ASSERT_TRUE(twin.has_value());
    // One header, 100000 key lines, two lines per section (60000), then the duplicate header: 1 +
    // 100000 + 60000 + 1 = 160002.
    EXPECT_EQ(twin->line, 1 + kKeys + 2 * kSections + 1);
}

TEST(IniReader, AcceptsCommentsBlankLinesCrLfAndValuesHoldingAnything)
{
    const std::string text =
        "; comment\r\n# another\r\n   \r\n\ttab\t=x\r\nTop=a=b\r\n\r\n[Skins/Dark]\r\n"
        "Empty=\r\nEscaped=\\\\n\\n\r\n@0=first\r\n@1=\r\n";
    IniDocument document;
    const auto error = ParseIni(text, document);
    // A tab does not make a name: the key "\ttab\t" is refused.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->line, 4u);

    const std::string valid =
        "; comment\r\n# another\r\n   \r\nTop=a=b\r\n\r\n[Skins/Dark]\r\n"
        "Empty=\r\nEscaped=\\\\n\\n\r\n@0=first\r\n@1=\r\n";
    // The refused parse above left the document empty, so it is reused here.
    ASSERT_FALSE(ParseIni(valid, document).has_value());
    ASSERT_NE(document.FindValue("Top"), nullptr);
    EXPECT_EQ(*document.FindValue("Top"), "a=b");
    EXPECT_EQ(*document.FindValue("Skins/Dark/Empty"), "");
    // The text \\n\n holds an escaped backslash followed by n, then an escaped newline, giving
    // backslash, 'n', newline.
    EXPECT_EQ(*document.FindValue("Skins/Dark/Escaped"), "\\n\n");
    const auto* section = document.FindSection("Skins/Dark");
    ASSERT_NE(section, nullptr);
    // @0 and @1 give the items in order; "@1=" gives an empty item.
    EXPECT_EQ(section->items, (std::vector<std::string>{"first", ""}));
    // The parent of a nested section need not exist.
    EXPECT_EQ(document.FindSection("Skins"), nullptr);
    EXPECT_TRUE(document.NodeExists("Skins/Dark"));
}

TEST(IniWriter, WhatIsWrittenReadsBackEqual)
{
    IniDocument document;
    // A newline, a carriage return, a backslash, an '=' and a trailing space must all survive
    // escaping and reading back.
    document.SetValue("Top", "line\nbreak\r\\ and = sign ");
    document.SetValue("a/b/c", "deep");
    document.ObtainSection("a/b").items = {"x", "", "\\n"};
    // "" names the root section, which can hold items too.
    document.ObtainSection("").items = {"root"};
    document.SetValue("a/b", "value of a/b");

    IniDocument read;
    const auto error = ParseIni(FormatIni(document, "3", "Quorvel"), read);
    ASSERT_FALSE(error.has_value()) << error->reason;
    EXPECT_EQ(read, document);
}

TEST(IniWriter, TheCallersTextsCannotBreakOutOfTheCommentLine)
{
    IniDocument document;
    document.SetValue("Key", "1");
    const std::string text = FormatIni(document, "1\n[Injected]\nKey=2", "Product\r\n");
    IniDocument read;
    ASSERT_FALSE(ParseIni(text, read).has_value());
    EXPECT_EQ(read, document);
    // Line breaks in the caller's texts are dropped, so "1\n[Injected]\nKey=2" stays inside the
    // comment and "Product\r\n" becomes "Product".
    EXPECT_EQ(text, "; Product settings, version 1[Injected]Key=2\nKey=1\n");
}

}  // namespace
