/*
 * Tells whether a family appears, case ignored, among the pattern's family values bound other than
 * weak.
 */
#include "win32/FontFamilies.h"

namespace Platform::Win32 {

bool IsStrongFamily(FcPattern* configured, const char* family)
{
    FcValue value;
    FcValueBinding binding;
    // The loop ends at the first index with no value.
    for (int i = 0;
         FcPatternGetWithBinding(configured, FC_FAMILY, i, &value, &binding) == FcResultMatch;
         ++i) {
        if (value.type == FcTypeString && binding != FcValueBindingWeak &&
            FcStrCmpIgnoreCase(value.u.s, reinterpret_cast<const FcChar8*>(family)) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace Platform::Win32
