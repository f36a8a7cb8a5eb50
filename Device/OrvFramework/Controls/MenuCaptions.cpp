/*
 * Turns the string table's "MENU_LABEL.<n>" entries into a caption list indexed by n. Each ID's
 * tail after the prefix is parsed with _wtoi, and numbers out of range are dropped. The list grows
 * to the largest n kept, and a later entry overwrites an earlier one at the same n.
 */
#include "Controls/MenuCaptions.h"

#include "ControlBase/StringTable.h"
#include "ObjectBase/Array.h"
#include "ObjectBase/Pair.h"
#include "ObjectBase/WideChar.h"

namespace Orv {

std::vector<WideString> CollectMenuCaptions(const LStringTable& table)
{
    const WideString prefix(u"MENU_LABEL.");
    Array<Pair<WideString, WideString>> labels;
    table.CollectPrefixedStrings(prefix, labels);
    std::vector<WideString> captions;
    for (uint32_t index = 0; index < labels.GetCount(); ++index) {
        const Pair<WideString, WideString>& label = labels.GetAt(index);
        const int32_t n = _wtoi(label.first.Mid(prefix.GetLength()).GetText());
        // A negative index would write before the list, a huge one allocate without bound.
        if (n < 0 || n > kMaxMenuCaptionIndex) {
            continue;
        }
        // Example: entries ".0" and ".3" give four captions, with 1 and 2 left empty.
        if (static_cast<size_t>(n) >= captions.size()) {
            captions.resize(static_cast<size_t>(n) + 1);
        }
        captions[static_cast<size_t>(n)] = label.second;
    }
    return captions;
}

}  // namespace Orv
