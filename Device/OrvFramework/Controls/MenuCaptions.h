#pragma once
// The captions of a menu bar's run-time menus as a string table writes them: "MENU_LABEL.<n>"
// gives the caption of menu n. The number is read as _wtoi reads it (a text that is no number
// gives 0); n outside 0..kMaxMenuCaptionIndex is skipped, since n sizes the list. Missing indexes
// stay empty; of two IDs naming one n (".1", ".01") the later in ID order wins.

#include <cstdint>
#include <vector>

#include "ObjectBase/StringT.h"

namespace Orv {

class LStringTable;

inline constexpr int32_t kMaxMenuCaptionIndex = 1023;

std::vector<WideString> CollectMenuCaptions(const LStringTable& table);

}  // namespace Orv
