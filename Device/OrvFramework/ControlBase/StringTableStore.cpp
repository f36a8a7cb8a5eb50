/*
 * Fills per-table maps of texts from documents and hands out copies of those tables.
 * LoadStringTables reads the application document and then the framework document. ReadDocument
 * fetches the bytes, and ReadForFirstLanguageKept runs the injected parser over them one language
 * at a time. The parser calls back into AddString, AddTable and TextOf on this same store. The
 * getters build table IDs from the application name and the separator, then copy the matching map.
 */
#include "ControlBase/StringTableStore.h"

#include <new>
#include <ostream>

#include "ControlBase/DocumentBytes.h"
#include "Utilities/Debug/DebugOutput.h"

namespace Orv {

namespace {

constexpr uint32_t kEnglish = 0x0009;
constexpr uint32_t kChineseTraditional = 0x7C04;
const char16_t kFrameworkTableId[] = u"Framework";
const char16_t kTableIdSeparator[] = u"|";

void SayOnDebugChannel(const WideString& path, const char* what)
{
    *GetDebugLogTarget().narrowOutput << "String tables: " << path.ToNarrow().GetText() << ' '
                                      << what << '\n'
                                      << std::flush;
}

}  // namespace

LStringTableStore::LStringTableStore(const WideString& applicationName)
    : applicationName(applicationName)
{
}

ORVRESULT LStringTableStore::AddString(const WideString& tableId, const WideString& id,
                                       const WideString& text)
{
    if (id.IsEmpty()) {
        return E_INVALIDARG;
    }
    // The table is made on first use. try_emplace leaves an existing text untouched, so a second
    // AddString for the same ID returns 1 and the first text stays.
    return tables[tableId].try_emplace(id, text).second ? 0 : 1;
}

void LStringTableStore::AddTable(const WideString& tableId)
{
    tables.try_emplace(tableId);
}

WideString& LStringTableStore::TextOf(const WideString& tableId, const WideString& id)
{
    // operator[] creates the table and an empty entry when either is absent. The returned
    // reference stays valid because std::map nodes do not move and nothing here erases them.
    return tables[tableId][id];
}

uint32_t LStringTableStore::NeutralLanguageOf(uint32_t language)
{
    // Three languages map to kChineseTraditional; any other keeps its low eight bits, so 0x0809
    // becomes 0x0009.
    if (language == 0x0404 || language == 0x0C04 || language == 0x1404) {
        return kChineseTraditional;
    }
    return language & 0xFF;
}

uint32_t LStringTableStore::ReadForFirstLanguageKept(const WideString& path,
                                                     const std::vector<uint8_t>& document,
                                                     const uint32_t* languages, size_t count,
                                                     IStringDocumentParser& parser)
{
    // Reads languages[0] before the loop, so count must be at least 1. With no pass keeping a
    // text, the last language tried is returned.
    uint32_t language = languages[0];
    bool reported = false;
    for (size_t pass = 0; pass < count; ++pass) {
        language = languages[pass];
        int32_t kept = 0;
        const ORVRESULT parsed =
            parser.ParseStringDocument(document.data(), document.size(), language, *this, kept);
        // The parse fault is reported once per document, even when several passes fail.
        if (parsed < 0 && !reported) {
            // Callers carry on with what was read: a broken document must not stop the program.
            SayOnDebugChannel(path, "does not parse; the texts read before the fault are kept");
            reported = true;
        }
        // A pass that kept nothing moves on to the next language. Texts an earlier partial pass
        // stored remain, and win over later ones.
        if (kept > 0) {
            break;
        }
    }
    return language;
}

bool LStringTableStore::ReadDocument(const WideString& path, const uint32_t* languages,
                                     size_t count, IStringDocumentParser& parser)
{
    std::vector<uint8_t> document;
    switch (ReadDocumentBytes(path, document)) {
        case DocumentRead::OutOfMemory:
            return false;
        case DocumentRead::Missing:
            SayOnDebugChannel(path, "cannot be read; it is skipped");
            return true;
        case DocumentRead::Done:
            // Only a document that was read changes currentLanguage. A missing one leaves the
            // value set by LoadStringTables.
            currentLanguage = ReadForFirstLanguageKept(path, document, languages, count, parser);
            return true;
    }
    return true;
}

ORVRESULT LStringTableStore::LoadStringTables(const WideString& applicationDocument,
                                              const WideString& frameworkDocument,
                                              uint32_t language, IStringDocumentParser& parser)
{
    // Without a readable application document the framework texts are still read for the
    // application's language.
    currentLanguage = language;
    // For language 0x0C04 the passes are 0x0C04, then kChineseTraditional, then kEnglish.
    const uint32_t applicationLanguages[] = {language, NeutralLanguageOf(language), kEnglish};
    if (!ReadDocument(applicationDocument, applicationLanguages, 3, parser)) {
        return E_OUTOFMEMORY;
    }
    // If the application document kept nothing, currentLanguage is kEnglish here, so the framework
    // document tries kEnglish twice.
    const uint32_t frameworkLanguages[] = {currentLanguage, kEnglish};
    if (!ReadDocument(frameworkDocument, frameworkLanguages, 2, parser)) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

RCPtr<LStringTable> LStringTableStore::GetStringTable(const WideString& tableId) const
{
    const auto found = tables.find(tableId);
    if (found == tables.end()) {
        return RCPtr<LStringTable>();
    }
    // The table is a copy: later additions to the store do not reach it.
    return RCPtr<LStringTable>(new LStringTable(found->second));
}

std::vector<WideString> LStringTableStore::GetTableIds() const
{
    std::vector<WideString> ids;
    ids.reserve(tables.size());
    for (const auto& table : tables) {
        ids.push_back(table.first);
    }
    return ids;
}

RCPtr<LStringTable> LStringTableStore::GetFrameworkStringTable() const
{
    return GetStringTable(kFrameworkTableId);
}

RCPtr<LStringTable> LStringTableStore::GetApplicationStringTable() const
{
    return GetStringTable(WideString(kTableIdSeparator) + applicationName);
}

RCPtr<LStringTable> LStringTableStore::GetControlStringTable(const WideString& parentClassName,
                                                             const WideString& controlName) const
{
    // A parent "Dialog" and control "OK" give "Dialog|OK". Without a parent the application name
    // takes its place.
    const WideString& owner = parentClassName.IsEmpty() ? applicationName : parentClassName;
    return GetStringTable(owner + kTableIdSeparator + controlName);
}

}  // namespace Orv
