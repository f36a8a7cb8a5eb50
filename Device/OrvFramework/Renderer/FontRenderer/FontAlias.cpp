/*
 * Asks fontconfig which scalable family it would pick for a name, after configuration and default
 * substitution. It keeps the answer only when fontconfig binds that family strongly and it differs
 * from the requested name.
 */
#include "Renderer/FontRenderer/FontAlias.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

#include "win32/FontFamilies.h"

namespace Orv {
namespace {

bool SameNameIgnoringCase(const char* a, const char* b)
{
    return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a),
                              reinterpret_cast<const FcChar8*>(b)) == 0;
}

}  // namespace

WideString FindMetricAlias(const WideString& name)
{
    const NarrowString utf8 = name.ToNarrow();
    // An empty name, or fontconfig failing to start, gives the same empty result as having no
    // alias.
    if (utf8.IsEmpty() || FcInit() != FcTrue) {
        return WideString();
    }
    FcPattern* configured = FcPatternCreate();
    FcPatternAddString(configured, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.GetText()));
    FcPatternAddBool(configured, FC_SCALABLE, FcTrue);
    // Configuration substitution and then the defaults must be applied before FcFontMatch, so the
    // match sees the aliases the configuration defines.
    FcConfigSubstitute(nullptr, configured, FcMatchPattern);
    FcDefaultSubstitute(configured);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, configured, &result);
    WideString alias;
    FcChar8* family = nullptr;
    // family points into match, so it is copied into alias before match is destroyed below.
    if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
        const char* text = reinterpret_cast<const char*>(family);
        if (Platform::Win32::IsStrongFamily(configured, text) &&
            !SameNameIgnoringCase(text, utf8.GetText())) {
            alias = WideString(text);
        }
    }
    if (match != nullptr) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(configured);
    return alias;
}

}  // namespace Orv
