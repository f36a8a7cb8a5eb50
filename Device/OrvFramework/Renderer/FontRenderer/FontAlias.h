#pragma once
// The family fontconfig substitutes for a name it binds strongly (its metric-compatible alias:
// "Arial" -> "Liberation Sans"), as the GDI+ layer resolves names. Empty when fontconfig has no
// such family for the name, or when it names the requested family itself (in any letter case).

#include "ObjectBase/StringT.h"

namespace Orv {

WideString FindMetricAlias(const WideString& name);

}  // namespace Orv
