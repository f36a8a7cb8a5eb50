#pragma once
// A font as the framework names it: face name, size and style bits (1 bold, 2 italic,
// 4 underline, 8 strikeout). Fonts are values shared by reference and made only through GetFont,
// which keeps one process-wide registry: equal requests get the same object, so renderers can
// key per-font caches on the unique id. The line metrics are measured once, on first request,
// by the font measurer the renderer installs (fonts sit below the renderer that measures them).
//
// The registry holds its fonts until the process ends. UI thread only: the registry and the id
// counter have no lock.

#include <cstdint>
#include <unordered_map>

#include "ObjectBase/Array.h"
#include "ObjectBase/OrvResult.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/StringT.h"

namespace Orv {

class LFont : public virtual LRefCountedObject
{
public:
    const WideString& GetName() const { return name; }
    float GetSize() const { return size; }
    int32_t GetStyle() const { return style; }
    int32_t GetUniqueID() const { return uniqueId; }
    static int32_t GetUniqueID(const ConstRCPtr<LFont>& font) { return font->uniqueId; }

    // Measured by the font measurer on first request; a measurer that reports a negative line
    // height (or none installed) is asked again next time.
    int32_t GetLineHeight() const;
    int32_t GetAscent() const;  // negative: the distance above the baseline
    int32_t GetDescent() const;

    // Same name (same buffer, or equal case-sensitively), the same size exactly and the same
    // style; metrics and id are not compared.
    bool operator==(const LFont& other) const;
    bool operator!=(const LFont& other) const { return !(*this == other); }

    // Removes this font's entry from the registry; E_FAIL when it has none.
    ORVRESULT DropBackReferences() override;
    ~LFont() override;

private:
    friend ConstRCPtr<LFont> GetFont(const WideString& name, float size, int32_t style);
    LFont(const WideString& name, float size, int32_t style);
    void Measure() const;

    WideString name;
    float size;
    int32_t style;
    // Filled on first request; mutable because measuring does not change what the font is.
    mutable int32_t lineHeight = -1;
    mutable int32_t ascent = 0;
    mutable int32_t descent = 0;
    int32_t uniqueId;
};

// The registered fonts in the order they were registered, with an index of their requests
// (name without regard to case, size, style) kept in step by every change, so that a program of
// many fonts finds each in O(1) rather than by walking them all. Removal costs what the array's
// own removal costs, O(n).
class FontRegistry
{
public:
    FontRegistry();
    ~FontRegistry();
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    uint32_t GetCount() const { return fonts.GetCount(); }
    const RCPtr<LFont>* GetData() const { return fonts.GetData(); }

    // The index it went to, at the end; a negative result when it could not join (nothing
    // changed then).
    int32_t AddItem(const RCPtr<LFont>& font);
    // The new count; E_INVALIDARG for a range outside the fonts (nothing removed).
    int32_t RemoveItems(uint32_t at, uint32_t count);
    // The font at `at` handed to `out` and removed; E_INVALIDARG beyond the fonts.
    int32_t RemoveItem(uint32_t at, RCPtr<LFont>& out);

    // The index of the last font that matches (name without regard to case, the same size
    // exactly and the same style), -1 when none does.
    int32_t Find(const WideString& name, float size, int32_t style) const;
    // Registered fonts compared with a request by Find so far: what the lookups cost.
    uint64_t GetComparisons() const { return comparisons; }

private:
    Array<RCPtr<LFont>> fonts;
    // Positions in `fonts` by the hash of their request; a hash may hold several requests.
    std::unordered_multimap<uint64_t, uint32_t> positions;
    mutable uint64_t comparisons = 0;
};

// The process-wide registry, created on first use.
FontRegistry& GetFontRegistry();
// The registered font that matches (name without regard to case), else a new one, registered.
ConstRCPtr<LFont> GetFont(const WideString& name, float size, int32_t style);
// The index of the last registered font that matches, -1 when none does.
int32_t FindFont(const WideString& name, float size, int32_t style);

// Measures a font's line height, ascent and descent in pixels. The renderer's measurement unit
// installs one for every program that links it; without one the metrics stay unmeasured.
using FontMetricsMeasurer = void (*)(const ConstRCPtr<LFont>& font, int32_t& lineHeight,
                                     int32_t& ascent, int32_t& descent);
// Replaces any earlier measurer; null removes it.
void SetFontMetricsMeasurer(FontMetricsMeasurer measurer);

}  // namespace Orv
