#pragma once
// The system font catalogue: the families of the Fonts folder's TrueType files (".ttf", ".ttc"),
// each with the file of its regular, bold, italic and bold-italic style, read once from the
// files' "name" tables. A font (LFont) becomes a face id, entry index x 4 + style slot, which the
// FreeType cache manager keys faces on, and a face id becomes a file path again.
//
// The catalogue and the font map are process-wide and belong to the FreeType font renderers:
// the first one builds them, the last one empties them (FreetypeFontRenderer.cpp). UI thread only;
// no lock.

#include <cstdint>
#include <map>
#include <string_view>

#include "ObjectBase/Array.h"
#include "ObjectBase/OrvResult.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/StringT.h"

namespace Orv {

class LFont;

class LFontFileInfo : public virtual LRefCountedObject
{
public:
    // Style slots.
    static constexpr int32_t kRegular = 0;
    static constexpr int32_t kBold = 1;
    static constexpr int32_t kItalic = 2;
    static constexpr int32_t kBoldItalic = 3;

    LFontFileInfo(const WideString& family, int32_t index);

    const WideString& GetFamily() const { return family; }
    int32_t GetIndex() const { return index; }
    // The file of a slot; empty when the family has none (or slot is not 0..3).
    const WideString& GetPath(int32_t slot) const;
    void SetPath(int32_t slot, const WideString& path);

    // The face id of the font's file. The family is the font's name matched exactly; failing
    // that, fontconfig's metric alias of the name; then the system font's name (the application's
    // icon-title font) tried the same two ways. The slot is style & 3 (underline and strikeout
    // choose no file); a slot without a file takes the nearest style's file and keeps it. Throws
    // "Runtime Error : Orv::LFontFileInfo::GetFileID : Renderer\FontRenderer\FontFileInfo : Line
    // 464" when no family is found.
    static int32_t GetFileID(const ConstRCPtr<LFont>& font);
    // The path of a face id; empty for a negative id or an entry past the catalogue.
    static WideString GetFilePath(int32_t id);

    ~LFontFileInfo() override;

private:
    WideString family;
    WideString paths[4];
    int32_t index;
};

// The catalogue's entries, in the order they were made, and the entry of each family name (names
// compared code unit by code unit, as WideString::Equals does). A Fonts folder of N families
// registers one name per file: the index keeps that O(N log N), and the entries grow
// geometrically. The index is ordered, not hashed: the names come from the fonts, and names made
// to share one value of the standard library's string hash would each be compared with every one
// before it.
class FontCatalog
{
public:
    // A face id is entry index x 4 + slot in an int32: the most families a catalogue can hold.
    static constexpr uint32_t kMaxFamilies = 0x20000000;

    explicit FontCatalog(uint32_t maxFamilies = kMaxFamilies) : entries(maxFamilies) {}
    FontCatalog(const FontCatalog&) = delete;  // its index counts into this very object
    FontCatalog& operator=(const FontCatalog&) = delete;

    uint32_t GetCount() const { return entries.GetCount(); }
    const RCPtr<LFontFileInfo>* GetData() const { return entries.GetData(); }

    // The family's entry; null when the catalogue has none.
    RCPtr<LFontFileInfo> Find(const WideString& family) const;
    // The family's entry, made at the end of the catalogue when it has none; null when a new
    // entry cannot join (the catalogue is full), and the catalogue is then as it was.
    RCPtr<LFontFileInfo> FindOrAdd(const WideString& family);
    void RemoveAll();

    // Names compared by the index over the catalogue's life: the work its lookups have cost.
    uint64_t GetComparisons() const { return comparisons; }

private:
    // The entries' array refuses to grow past the catalogue's limit.
    class Entries : public Array<RCPtr<LFontFileInfo>>
    {
    public:
        explicit Entries(uint32_t limit) : limit(limit) {}
        uint32_t GetMaxCount() const override { return limit; }

    private:
        uint32_t limit;
    };

    Entries entries;
    // Keys are views of the entries' own family names, which never change and live as long as
    // the entries the catalogue holds: a lookup copies nothing.
    struct CountedLess
    {
        uint64_t* count;
        bool operator()(std::u16string_view a, std::u16string_view b) const
        {
            ++*count;
            return a < b;
        }
    };
    uint64_t comparisons = 0;
    std::map<std::u16string_view, uint32_t, CountedLess> byFamily{CountedLess{&comparisons}};
};

// The catalogue, in the order its entries were made.
FontCatalog& GetFontCatalog();

// Empties the font map and the catalogue, then reads every "*.ttf" and then every "*.ttc" file
// of the Fonts folder (SHGetFolderPathW(CSIDL_FONTS)). A file that cannot be opened or read, or
// whose tables do not hold together, is left out. 0; E_FAIL when the operating system's version
// or the Fonts folder cannot be had (the catalogue stays empty).
ORVRESULT BuildFontCatalog();

// Empties the font map and the catalogue.
void ClearFontCatalog();

}  // namespace Orv
