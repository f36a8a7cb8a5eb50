#pragma once
// The items of a list value that a panel takes from the device, read strictly: every item whole
// and valid, and nothing left over after the last. A list cut short, an item whose length is
// below its header or beyond the block, or trailing bytes: the whole list is refused, never
// walked in part.

#include <cstdint>
#include <vector>

namespace Orv {

class Variant;

// The number of items when the value is such a list (0 for an empty list), -1 otherwise (not a
// list, or malformed).
int32_t CountWholeListItems(const Variant& list);
// Exactly `count` items into out[0..count-1]; false, out untouched, for any other list.
bool ReadWholeListItems(const Variant& list, Variant* out, uint32_t count);
// Every item into out; false, out emptied, when the value is not such a list.
bool ReadWholeListItems(const Variant& list, std::vector<Variant>& out);

}  // namespace Orv
