// The string-table store: merging, the tables it hands out, and the passes of LoadStringTables
// over a parser whose results the tests script.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ControlBase/StringTableStore.h"
#include "Utilities/Debug/DebugOutput.h"

namespace {

using Orv::LStringTable;
using Orv::LStringTableStore;
using Orv::RCPtr;
using Orv::WideString;

// This is the same reader as in the document tests, but it narrows through WideString's own
// ToNarrow.
std::string Text(const RCPtr<LStringTable>& table, const char16_t* id)
{
    WideString text = u"<none>";
    if (!table) {
        return "<no table>";
    }
    table->GetString(id, text);
    return text.ToNarrow().GetText();
}

// AddString answers 0 for a new ID and 1 for an ID already present, which keeps its first text. An
// empty ID answers E_INVALIDARG.
TEST(StringTableStore, TablesOfOneIdMergeAndTheFirstTextStays)
{
    LStringTableStore store(u"Quorvel");
    EXPECT_EQ(store.AddString(u"Framework", u"EDIT_CUT", u"Cut"), 0);
    EXPECT_EQ(store.AddString(u"Framework", u"EDIT_COPY", u"Copy"), 0);
    // A duplicate ID is refused with 1, and the store still reads "Cut".
    EXPECT_EQ(store.AddString(u"Framework", u"EDIT_CUT", u"Snip"), 1);
    EXPECT_EQ(store.AddString(u"Framework", u"", u"x"), E_INVALIDARG);
    RCPtr<LStringTable> table = store.GetFrameworkStringTable();
    EXPECT_EQ(Text(table, u"EDIT_CUT"), "Cut");
    EXPECT_EQ(Text(table, u"EDIT_COPY"), "Copy");

    // A table handed out is a copy: changing it changes nothing in the store.
    ASSERT_EQ(table->SetString(u"EDIT_CUT", u"Changed"), 1);
    EXPECT_EQ(Text(store.GetFrameworkStringTable(), u"EDIT_CUT"), "Cut");
}

TEST(StringTableStore, TableIdsOfApplicationAndControls)
{
    LStringTableStore store(u"Quorvel");
    // The application table's ID is "|" followed by the name given to the store.
    store.AddString(u"|Quorvel", u"URL_SUPPORT", u"app");
    store.AddString(u"Quorvel|mainControl", u"LABEL", u"root control");
    store.AddString(u"Framework.Panel|volume", u"LABEL", u"child control");
    EXPECT_EQ(Text(store.GetApplicationStringTable(), u"URL_SUPPORT"), "app");
    // An empty class name finds "Quorvel|mainControl", so the application's name stands in for a
    // control with no class.
    EXPECT_EQ(Text(store.GetControlStringTable(u"", u"mainControl"), u"LABEL"), "root control");
    EXPECT_EQ(Text(store.GetControlStringTable(u"Framework.Panel", u"volume"), u"LABEL"),
              "child control");
    EXPECT_FALSE(store.GetControlStringTable(u"Framework.Button", u"volume"));
    // Lookup is case-sensitive: the lower-case class name finds nothing.
    EXPECT_FALSE(store.GetControlStringTable(u"framework.panel", u"volume"));
    // No "Framework" table was added, so none is handed out.
    EXPECT_FALSE(store.GetFrameworkStringTable());
    // A store named "Other" looks for "|Other", which does not exist.
    EXPECT_FALSE(LStringTableStore(u"Other").GetApplicationStringTable());
}

// Stands in for the document reader: for each document (told apart by its bytes) and language,
// how many texts a pass keeps and whether the document parses; every pass is recorded.
class ScriptedParser : public Orv::IStringDocumentParser
{
public:
    struct Result
    {
        // The number of texts reported as kept by the pass.
        int32_t kept;
        // The pass's answer. A parse failure can still report texts kept before it.
        Orv::ORVRESULT parsed = S_OK;
    };

    // Each call is first recorded in passes, then answered from the script by document bytes and
    // language. When the pass keeps texts, it adds a LANGUAGE string, in four hex digits, to a
    // table named after the document's bytes. Because AddString keeps a first text, that table
    // shows the language of the earliest pass that kept anything.
    Orv::ORVRESULT ParseStringDocument(const uint8_t* bytes, size_t size, uint32_t language,
                                       LStringTableStore& store, int32_t& keptCount) override
    {
        const std::string document(reinterpret_cast<const char*>(bytes), size);
        passes.emplace_back(document, language);
        const auto found = script.find({document, language});
        // A pass not in the script keeps nothing and parses.
        const Result result = found != script.end() ? found->second : Result{0};
        keptCount = result.kept;
        if (result.kept > 0) {
            store.AddString(WideString(document.c_str()), u"LANGUAGE",
                            WideString::Format(u"%04X", language));
        }
        return result.parsed;
    }

    // Keyed by document bytes and language.
    std::map<std::pair<std::string, uint32_t>, Result> script;
    // Every pass in call order, including passes that kept nothing.
    std::vector<std::pair<std::string, uint32_t>> passes;
};

// Two documents as files holding their own names, and the debug channel captured.
class StringTableLoading : public ::testing::Test
{
public:
    // Each document file holds its own name as its bytes, so the parser sees "app" or "fw". The
    // narrow debug output is redirected into the string stream for the tests to read.
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("orv_strings_" + std::to_string(getpid()) + "_" +
                  std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(folder);
        application = Write("app");
        framework = Write("fw");
        // The previous target is saved first so that TearDown can restore it. Otherwise the debug
        // channel would point at a destroyed stream after the test.
        saved = Orv::GetDebugLogTarget().narrowOutput;
        Orv::GetDebugLogTarget().narrowOutput = &debug;
    }
    void TearDown() override
    {
        Orv::GetDebugLogTarget().narrowOutput = saved;
        std::filesystem::remove_all(folder);
    }
    WideString Write(const std::string& content)
    {
        // The file is named after its content, so "app" is written to app.xml.
        const auto path = folder / (content + ".xml");
        std::ofstream(path) << content;
        return WideString(path.string().c_str());
    }

    std::filesystem::path folder;
    WideString application;
    WideString framework;
    std::ostringstream debug;
    std::ostream* saved = nullptr;
    ScriptedParser parser;
    LStringTableStore store{u"Quorvel"};
};

struct LanguageCase
{
    // The test name the instantiation gives this case.
    const char* label;
    uint32_t language;
    std::vector<uint32_t> appKeeps;  // languages the application document has texts for
    std::vector<uint32_t> fwKeeps;   // the same for the framework document
    // The passes expected, in order, as document and language.
    std::vector<std::pair<std::string, uint32_t>> passes;
    // The language GetCurrentLanguage should answer after the load.
    uint32_t settled;
};

class LanguageFallback : public StringTableLoading,
                         public ::testing::WithParamInterface<LanguageCase>
{
};

TEST_P(LanguageFallback, PassesSettleOnTheLanguage)
{
    // Kept counts are nonzero wherever the case lists a language. The rest of the passes keep
    // nothing.
    const LanguageCase& c = GetParam();
    for (uint32_t language : c.appKeeps) {
        parser.script[{"app", language}] = {3};
    }
    for (uint32_t language : c.fwKeeps) {
        parser.script[{"fw", language}] = {35};
    }
    EXPECT_EQ(store.LoadStringTables(application, framework, c.language, parser), S_OK);
    EXPECT_EQ(parser.passes, c.passes);
    EXPECT_EQ(store.GetCurrentLanguage(), c.settled);
    // No case here has a missing or failing document, so nothing reaches the debug channel.
    EXPECT_EQ(debug.str(), "");
}

// The application is tried at the asked-for language, then a fallback, then 0x0009. The framework
// is then tried at the language the application settled on, then 0x0009. For 0x0407 the fallback
// is 0x0007, its low byte, so "app" is read three times. For 0x0409 the low byte is already
// 0x0009. For 0x0C04, 0x0404 and 0x1404 the fallback is 0x7C04, while for 0x0804 it is 0x0004.
INSTANTIATE_TEST_SUITE_P(
    StringTables, LanguageFallback,
    ::testing::Values(
        LanguageCase{"UsEnglishFindsNeutralEnglish",
                     0x0409,
                     {0x0009},
                     {0x0009, 0x0007},
                     {{"app", 0x0409}, {"app", 0x0009}, {"fw", 0x0009}},
                     0x0009},
        LanguageCase{"GermanWithEnglishOnlyApplicationLosesGermanFramework",
                     0x0407,
                     {0x0009},
                     {0x0009, 0x0007},
                     {{"app", 0x0407}, {"app", 0x0007}, {"app", 0x0009}, {"fw", 0x0009}},
                     0x0009},
        LanguageCase{"GermanEverywhere",
                     0x0407,
                     {0x0007, 0x0009},
                     {0x0009, 0x0007},
                     {{"app", 0x0407}, {"app", 0x0007}, {"fw", 0x0007}},
                     0x0007},
        LanguageCase{"ExactLanguageKeptAtOnce",
                     0x0407,
                     {0x0407},
                     {0x0407},
                     {{"app", 0x0407}, {"fw", 0x0407}},
                     0x0407},
        LanguageCase{"FrameworkWithoutTheLanguageFallsToEnglish",
                     0x0407,
                     {0x0407},
                     {0x0009},
                     {{"app", 0x0407}, {"fw", 0x0407}, {"fw", 0x0009}},
                     0x0009},
        LanguageCase{"HongKongChineseUsesTraditional",
                     0x0C04,
                     {0x7C04},
                     {0x7C04},
                     {{"app", 0x0C04}, {"app", 0x7C04}, {"fw", 0x7C04}},
                     0x7C04},
        LanguageCase{"TaiwanChineseUsesTraditional",
                     0x0404,
                     {0x7C04},
                     {0x7C04},
                     {{"app", 0x0404}, {"app", 0x7C04}, {"fw", 0x7C04}},
                     0x7C04},
        LanguageCase{"MacaoChineseUsesTraditional",
                     0x1404,
                     {0x7C04},
                     {},
                     {{"app", 0x1404}, {"app", 0x7C04}, {"fw", 0x7C04}, {"fw", 0x0009}},
                     0x0009},
        LanguageCase{"MainlandChineseUsesTheLowByte",
                     0x0804,
                     {0x0004},
                     {0x0004},
                     {{"app", 0x0804}, {"app", 0x0004}, {"fw", 0x0004}},
                     0x0004},
        LanguageCase{
            "NothingAnywhereEndsOnEnglish",
            0x0411,
            {},
            {},
            {{"app", 0x0411}, {"app", 0x0011}, {"app", 0x0009}, {"fw", 0x0009}, {"fw", 0x0009}},
            0x0009}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(StringTableLoading, TextsOfTheKeptPassesLand)
{
    // Neither document keeps anything at 0x0407 or 0x0007. Only the 0x0009 passes land.
    parser.script[{"app", 0x0009}] = {17};
    parser.script[{"fw", 0x0009}] = {35};
    ASSERT_EQ(store.LoadStringTables(application, framework, 0x0407, parser), S_OK);
    // "app" is the table ID the scripted parser gives the application document's texts.
    EXPECT_EQ(Text(store.GetStringTable(u"app"), u"LANGUAGE"), "0009");
    EXPECT_EQ(Text(store.GetStringTable(u"fw"), u"LANGUAGE"), "0009");
}

// A missing document is skipped; the framework document is then read for the language asked
// for. Both say so on the debug channel and the load still succeeds.
TEST_F(StringTableLoading, MissingDocumentsAreSkippedAndSaid)
{
    parser.script[{"fw", 0x0407}] = {35};
    const WideString missing = WideString((folder / "none.xml").string().c_str());
    // Only the framework is read, and at 0x0407, because no application language was settled.
    EXPECT_EQ(store.LoadStringTables(missing, framework, 0x0407, parser), S_OK);
    EXPECT_EQ(parser.passes, (std::vector<std::pair<std::string, uint32_t>>{{"fw", 0x0407}}));
    EXPECT_EQ(store.GetCurrentLanguage(), 0x0407u);
    // The debug channel names the missing file's path.
    EXPECT_NE(debug.str().find(missing.ToNarrow().GetText()), std::string::npos) << debug.str();

    debug.str("");
    parser.passes.clear();
    // A name starting with "::" is read as a resource. Since this framework resource is missing,
    // all three passes are of the application document.
    EXPECT_EQ(store.LoadStringTables(application, u"::NO_SUCH_STRINGS", 0x0409, parser), S_OK);
    EXPECT_EQ(parser.passes.size(), 3u);
    EXPECT_NE(debug.str().find("::NO_SUCH_STRINGS"), std::string::npos) << debug.str();
}

TEST_F(StringTableLoading, DocumentThatDoesNotParseIsSaidOnceAndPassesGoOn)
{
    // The application fails to parse at every language it is tried at.
    parser.script[{"app", 0x0407}] = {0, E_FAIL};
    parser.script[{"app", 0x0007}] = {0, E_FAIL};
    // These two texts make 0x0009 the settled language even though the parse failed.
    parser.script[{"app", 0x0009}] = {2, E_FAIL};  // texts before the fault still count
    parser.script[{"fw", 0x0009}] = {35};
    EXPECT_EQ(store.LoadStringTables(application, framework, 0x0407, parser), S_OK);
    EXPECT_EQ(store.GetCurrentLanguage(), 0x0009u);
    EXPECT_EQ(Text(store.GetStringTable(u"app"), u"LANGUAGE"), "0009");
    const std::string said = debug.str();
    const std::string path = application.ToNarrow().GetText();
    // The failure is written once, with the path, even though three passes failed.
    EXPECT_NE(said.find(path + " does not parse"), std::string::npos) << said;
    // A search starting after the first occurrence of the path finds no second one.
    EXPECT_EQ(said.find(path, said.find(path) + 1), std::string::npos) << said;
}

TEST_F(StringTableLoading, ResourceDocumentsAreRead)
{
    // Both resource names yield these same bytes, so one script entry covers both documents.
    parser.script[{"<StringTables/>\n", 0x0009}] = {1};
    // The application keeps its text at 0x0009, so the framework is read at 0x0009 too.
    EXPECT_EQ(store.LoadStringTables(u"::app_strings", u"::App Strings", 0x0009, parser), S_OK);
    // "::App Strings" names the same resource, APP_STRINGS, read for the settled language.
    EXPECT_EQ(parser.passes, (std::vector<std::pair<std::string, uint32_t>>{
                                 {"<StringTables/>\n", 0x0009}, {"<StringTables/>\n", 0x0009}}));
    EXPECT_EQ(debug.str(), "");
}

}  // namespace
