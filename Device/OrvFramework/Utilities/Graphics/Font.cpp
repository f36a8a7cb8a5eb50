/*
 * Fonts are created only by GetFont, which hands back the registry's matching font or registers a
 * new one with the next id; line metrics are fetched lazily through a measurer function installed
 * at run time, and removal from the registry runs through DropBackReferences.
 */
#include "Utilities/Graphics/Font.h"

namespace Orv {
namespace {

// Ids start at 1 and are never reused, even after a font leaves the registry.
int32_t lastUniqueId = 0;
// Constant-initialised, so a measurer installed by another unit's start-up code is never undone.
constinit FontMetricsMeasurer fontMeasurer = nullptr;

}  // namespace

LFont::LFont(const WideString& name, float size, int32_t style)
    : name(name), size(size), style(style), uniqueId(++lastUniqueId)
{
}

bool LFont::operator==(const LFont& other) const
{
    // Same buffer short-cuts the string compare.
    return (name.GetText() == other.name.GetText() || name.Equals(other.name)) &&
           size == other.size && style == other.style;
}

void LFont::Measure() const
{
    // A non-negative line height means measured; -1 from construction means not yet.
    if (lineHeight >= 0) {
        return;
    }
    if (fontMeasurer != nullptr) {
        fontMeasurer(ConstRCPtr<LFont>(this), lineHeight, ascent, descent);
    }
}

int32_t LFont::GetLineHeight() const
{
    Measure();
    return lineHeight;
}

int32_t LFont::GetAscent() const
{
    Measure();
    return ascent;
}

int32_t LFont::GetDescent() const
{
    Measure();
    return descent;
}

LFont::~LFont() = default;

ORVRESULT LFont::DropBackReferences()
{
    const int32_t index = FindFont(name, size, style);
    if (index < 0) {
        return E_FAIL;
    }
    // Removes only the last matching entry.
    GetFontRegistry().RemoveItems(static_cast<uint32_t>(index), 1);
    return S_OK;
}

void SetFontMetricsMeasurer(FontMetricsMeasurer measurer)
{
    fontMeasurer = measurer;
}

FontRegistry& GetFontRegistry()
{
    static FontRegistry registry;
    return registry;
}

int32_t FindFont(const WideString& name, float size, int32_t style)
{
    return GetFontRegistry().Find(name, size, style);
}

ConstRCPtr<LFont> GetFont(const WideString& name, float size, int32_t style)
{
    const int32_t index = FindFont(name, size, style);
    if (index >= 0) {
        // An existing match is shared, so equal requests get one object.
        return GetFontRegistry().GetData()[index];
    }
    RCPtr<LFont> font(new LFont(name, size, style));
    GetFontRegistry().AddItem(font);
    return font;
}

}  // namespace Orv
