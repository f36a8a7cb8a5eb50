/*
 * Builds a catalogue of font families from the .ttf and .ttc files in the system fonts folder.
 * Each entry holds one file path per style slot and is found by family name through an index.
 * GetFileID resolves an LFont to an entry (exact name, then metric alias, then the system face),
 * caches that entry per font and returns entry index * 4 + slot. GetFilePath reverses that id into
 * a path. BuildFontCatalog must run before lookups can find anything, and ClearFontCatalog drops
 * the cache and the catalogue together.
 */
#include "Renderer/FontRenderer/FontFileInfo.h"

#include <windows.h>

#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "ObjectBase/Exception.h"
#include "Renderer/FontRenderer/FontAlias.h"
#include "Renderer/FontRenderer/FontNameTable.h"
#include "System/FrameworkServices.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Storage/FilePaths.h"
#include "Utilities/Storage/OrvFile.h"
#include "Utilities/Storage/RCPtrMap.h"

namespace Orv {
namespace {

using FontMap = RCPtrMap<LFont, LFontFileInfo, 8>;

// Cache from LFont to its resolved entry, allocated once and never freed.
FontMap& GetFontMap()
{
    static auto* map = new FontMap;
    return *map;
}

// The framework's file, read within its length.
class FileBytes final : public IFontFileBytes
{
public:
    // The length is read once, at construction. Read succeeds only when exactly count bytes come
    // back.
    explicit FileBytes(File& file) : file(file), size(static_cast<uint32_t>(file.GetLength())) {}
    uint32_t GetSize() const override { return size; }
    bool Read(uint32_t offset, void* out, uint32_t count) override
    {
        return file.Read(out, static_cast<int32_t>(count), static_cast<int32_t>(offset)) ==
               static_cast<int32_t>(count);
    }

private:
    File& file;
    uint32_t size;
};

// Any other subfamily name, including an empty one, goes to the regular slot.
int32_t SlotOf(const WideString& subfamily)
{
    if (subfamily.Equals(u"bold")) {
        return LFontFileInfo::kBold;
    }
    if (subfamily.Equals(u"italic")) {
        return LFontFileInfo::kItalic;
    }
    if (subfamily.Equals(u"bold italic")) {
        return LFontFileInfo::kBoldItalic;
    }
    return LFontFileInfo::kRegular;
}

// A family's key in the catalogue's index: names read from fonts stop at their first null, as
// Equals compares them.
std::u16string_view NameKey(const WideString& family)
{
    // A null text gives an empty key.
    const char16_t* text = family.GetText();
    return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

RCPtr<LFontFileInfo> FindFamily(const WideString& family)
{
    return GetFontCatalog().Find(family);
}

void Register(const WideString& family, const WideString& subfamily, const WideString& path)
{
    // A family the catalogue has no room for is left out, as an unreadable file is.
    if (const RCPtr<LFontFileInfo> entry = GetFontCatalog().FindOrAdd(family)) {
        entry->SetPath(SlotOf(subfamily), path);
    }
}

// Reads one file's names; a file that cannot be opened or read adds nothing.
void ReadFontFile(const WideString& path)
{
    std::vector<FontNamePair> pairs;
    // The file lives inside the try block, so it is closed before the names are registered. Every
    // pair read from a collection file gets the same path.
    try {
        File file(path, WideString(), FileOpen::kRead);
        if (!file.IsOpen()) {
            return;
        }
        FileBytes bytes(file);
        ReadFontNamePairs(bytes, pairs);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // The file's own errors (a failed read, a refused call): the file is left out.
        return;
    }
    for (const FontNamePair& pair : pairs) {
        Register(pair.family, pair.subfamily, path);
    }
}

// Tries the extended structure first, then the basic one. It is false only when both calls fail.
bool ReadVersion()
{
    OSVERSIONINFOEXW extended{};
    extended.dwOSVersionInfoSize = sizeof(extended);
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended))) {
        return true;
    }
    OSVERSIONINFOW basic{};
    basic.dwOSVersionInfoSize = sizeof(basic);
    return GetVersionExW(&basic) != FALSE;
}

// The family for a name: exact, then the name's metric alias.
RCPtr<LFontFileInfo> FindFamilyOrAlias(const WideString& name)
{
    if (RCPtr<LFontFileInfo> entry = FindFamily(name)) {
        return entry;
    }
    const WideString alias = FindMetricAlias(name);
    return alias.IsEmpty() ? RCPtr<LFontFileInfo>() : FindFamily(alias);
}

RCPtr<LFontFileInfo> FindSystemFontFamily()
{
    const WideString face = FrameworkSystemFontFace();
    if (face.IsEmpty()) {
        return nullptr;
    }
    return FindFamilyOrAlias(face);
}

// The slots tried for a style, nearest first.
constexpr int32_t kSlotOrder[4][4] = {
    {LFontFileInfo::kRegular, LFontFileInfo::kBold, LFontFileInfo::kItalic,
     LFontFileInfo::kBoldItalic},
    {LFontFileInfo::kBold, LFontFileInfo::kBoldItalic, LFontFileInfo::kRegular,
     LFontFileInfo::kItalic},
    {LFontFileInfo::kItalic, LFontFileInfo::kBoldItalic, LFontFileInfo::kRegular,
     LFontFileInfo::kBold},
    {LFontFileInfo::kBoldItalic, LFontFileInfo::kBold, LFontFileInfo::kItalic,
     LFontFileInfo::kRegular},
};

// The line the system's message names for a font without a file.
constexpr int kNoFontFileLine = 464;

}  // namespace

LFontFileInfo::LFontFileInfo(const WideString& family, int32_t index) : family(family), index(index)
{
}

LFontFileInfo::~LFontFileInfo() = default;

const WideString& LFontFileInfo::GetPath(int32_t slot) const
{
    // Slots out of range all get one shared empty string, so the returned reference stays valid.
    static const WideString* const none = new WideString;
    return slot >= 0 && slot < 4 ? paths[slot] : *none;
}

void LFontFileInfo::SetPath(int32_t slot, const WideString& path)
{
    if (slot >= 0 && slot < 4) {
        paths[slot] = path;
    }
}

// Lookups run only on a cache miss. If the name, its alias and the system face all fail, the call
// throws. Otherwise the entry is cached, so later calls for the same font skip the lookups.
int32_t LFontFileInfo::GetFileID(const ConstRCPtr<LFont>& font)
{
    RCPtr<LFontFileInfo> entry = GetFontMap().Find(font.Get());
    if (!entry) {
        entry = FindFamilyOrAlias(font->GetName());
        if (!entry) {
            entry = FindSystemFontFamily();
        }
        if (!entry) {
            ThrowException(ExceptionKind::RuntimeError, {},
                           ThrowSite{__PRETTY_FUNCTION__, ORV_THIS_FILE, kNoFontFileLine});
        }
        GetFontMap().Set(font.Get(), entry);
    }
    // The nearest filled slot's path is copied into the requested slot, so GetFilePath on the
    // returned id finds a file. If no slot is filled, the id is still returned and its path is
    // empty.
    const int32_t slot = font->GetStyle() & 3;
    for (int32_t candidate : kSlotOrder[slot]) {
        const WideString& path = entry->GetPath(candidate);
        if (!path.IsEmpty()) {
            if (candidate != slot) {
                entry->SetPath(slot, path);
            }
            break;
        }
    }
    // Example: entry index 2 and slot 3 give id 11. GetFilePath(11) then reads entry 11 / 4 = 2
    // and slot 11 & 3 = 3.
    return entry->GetIndex() * 4 + slot;
}

WideString LFontFileInfo::GetFilePath(int32_t id)
{
    const FontCatalog& catalog = GetFontCatalog();
    // Negative ids, and ids whose entry index is past the count, give an empty path.
    if (id < 0 || static_cast<uint32_t>(id / 4) >= catalog.GetCount()) {
        return WideString();
    }
    return catalog.GetData()[id / 4]->GetPath(id & 3);
}

RCPtr<LFontFileInfo> FontCatalog::Find(const WideString& family) const
{
    const auto found = byFamily.find(NameKey(family));
    return found == byFamily.end() ? RCPtr<LFontFileInfo>() : entries.GetData()[found->second];
}

RCPtr<LFontFileInfo> FontCatalog::FindOrAdd(const WideString& family)
{
    if (RCPtr<LFontFileInfo> entry = Find(family)) {
        return entry;
    }
    // An entry's index is its position in entries. GetFilePath relies on that when it turns an id
    // back into an entry.
    const uint32_t at = entries.GetCount();
    RCPtr<LFontFileInfo> entry(new LFontFileInfo(family, static_cast<int32_t>(at)));
    if (entries.AddItem(entry) < 0) {
        // Not in the catalogue, so not in its index either.
        return RCPtr<LFontFileInfo>();
    }
    try {
        // The key views the entry's own copy of the family name, not the caller's argument, so it
        // stays valid for as long as the entry is in the catalogue.
        byFamily.emplace(NameKey(entry->GetFamily()), at);
    } catch (...) {
        // Out of memory: the entry goes again, so every entry stays found by its name.
        entries.SetCount(at);
        throw;
    }
    return entry;
}

void FontCatalog::RemoveAll()
{
    // The index is cleared first, so no key outlives the text it views.
    byFamily.clear();
    entries.RemoveAll();
}

FontCatalog& GetFontCatalog()
{
    static auto* catalog = new FontCatalog;
    return *catalog;
}

void ClearFontCatalog()
{
    // The cache is cleared along with the catalogue, because the entries it holds come from the
    // catalogue.
    GetFontMap().RemoveAll();
    GetFontCatalog().RemoveAll();
}

ORVRESULT BuildFontCatalog()
{
    // A rebuild starts from empty, so any failure below leaves the catalogue empty.
    ClearFontCatalog();
    if (!ReadVersion()) {
        return E_FAIL;
    }
    char16_t folder[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_DEFAULT, folder) < 0) {
        return E_FAIL;
    }
    for (const char16_t* pattern : {u"*.ttf", u"*.ttc"}) {
        Array<WideString> files;
        // A pattern whose listing fails is skipped. The build still returns 0 even if no font file
        // was read.
        if (ListFiles(WideString(folder), WideString(pattern), files) < 0) {
            continue;
        }
        for (uint32_t i = 0; i < files.GetCount(); ++i) {
            ReadFontFile(files.GetData()[i]);
        }
    }
    return 0;
}

}  // namespace Orv
