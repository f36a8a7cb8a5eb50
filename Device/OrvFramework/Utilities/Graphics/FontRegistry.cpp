// The font registry's index: positions hashed by the request that finds them, the name folded to
// lower case as _wcsicmp folds it, so that every match of a request hashes alike.

#include <cstring>
#include <iterator>

#include "ObjectBase/WideChar.h"
#include "Utilities/Graphics/Font.h"

namespace Orv {

namespace {

// FNV-1a over the folded name (up to its first null, where _wcsicmp stops), the size's bits
// (both zeros alike, as == takes them) and the style.
uint64_t RequestHash(const WideString& name, float size, int32_t style)
{
    constexpr uint64_t kPrime = 0x100000001B3ull;
    uint64_t hash = 0xCBF29CE484222325ull;
    const auto mix = [&hash](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash = (hash ^ ((value >> shift) & 0xFF)) * kPrime;
        }
    };
    for (const char16_t* at = name.GetText(); *at != 0; ++at) {
        mix(towlower(*at));
    }
    uint32_t bits = 0;
    if (size != 0.0f) {
        std::memcpy(&bits, &size, sizeof(bits));
    }
    mix(bits);
    mix(static_cast<uint32_t>(style));
    return hash;
}

bool SameName(const WideString& a, const WideString& b)
{
    return a.GetText() == b.GetText() || _wcsicmp(a.GetText(), b.GetText()) == 0;
}

}  // namespace

FontRegistry::FontRegistry() = default;
FontRegistry::~FontRegistry() = default;

int32_t FontRegistry::AddItem(const RCPtr<LFont>& font)
{
    const uint64_t hash = RequestHash(font->GetName(), font->GetSize(), font->GetStyle());
    const int32_t at = fonts.AddItem(font);
    if (at < 0) {
        return at;
    }
    try {
        positions.emplace(hash, static_cast<uint32_t>(at));
    } catch (...) {
        // Out of memory: the font goes again, so every font stays found by its request.
        fonts.SetCount(static_cast<uint32_t>(at));
        throw;
    }
    return at;
}

int32_t FontRegistry::RemoveItems(uint32_t at, uint32_t count)
{
    const int32_t result = fonts.RemoveItems(at, count);
    if (result < 0) {
        return result;
    }
    for (auto entry = positions.begin(); entry != positions.end();) {
        if (entry->second < at) {
            ++entry;
        } else if (entry->second - at < count) {
            entry = positions.erase(entry);
        } else {
            entry->second -= count;
            ++entry;
        }
    }
    return result;
}

int32_t FontRegistry::RemoveItem(uint32_t at, RCPtr<LFont>& out)
{
    if (at >= fonts.GetCount()) {
        return E_INVALIDARG;
    }
    out = fonts.GetData()[at];
    return RemoveItems(at, 1);
}

int32_t FontRegistry::Find(const WideString& name, float size, int32_t style) const
{
    int32_t last = -1;
    const auto [first, end] = positions.equal_range(RequestHash(name, size, style));
    for (auto entry = first; entry != end; ++entry) {
        const auto position = static_cast<int32_t>(entry->second);
        if (position <= last) {
            continue;
        }
        ++comparisons;
        const LFont& font = *fonts.GetData()[position];
        if (SameName(font.GetName(), name) && font.GetSize() == size && font.GetStyle() == style) {
            last = position;
        }
    }
    return last;
}

}  // namespace Orv
