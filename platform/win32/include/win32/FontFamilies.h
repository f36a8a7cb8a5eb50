#pragma once
// Font family names as fontconfig's configuration binds them: shared by the layers and the font
// renderer that map a Windows face name to a font file.

#include <fontconfig/fontconfig.h>

namespace Platform::Win32 {

// Whether the request, after FcConfigSubstitute, lists the family with a binding other than weak:
// the name asked for or a strong substitute such as a metric alias. Names compare case-blind, as
// fontconfig compares them.
bool IsStrongFamily(FcPattern* configured, const char* family);

}  // namespace Platform::Win32
