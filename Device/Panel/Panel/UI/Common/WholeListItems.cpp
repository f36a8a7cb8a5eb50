/*
 * Validates a list variant by walking its raw block item by item before any item is handed out.
 * The count function checks every item's length and content, and the readers copy items only after
 * that check has passed.
 */
#include "UI/Common/WholeListItems.h"

#include "Utilities/Storage/Variant.h"
#include "Utilities/Storage/VariantListFormat.h"

namespace Orv {

int32_t CountWholeListItems(const Variant& list)
{
    if (list.GetType() != kVariantList) {
        return -1;
    }
    int32_t size = 0;
    const auto* block = static_cast<const uint8_t*>(list.GetData(size));
    // An empty block is an empty list; it is tested before the null check, so a list with no data
    // is valid with 0 items.
    if (size == 0) {
        return 0;
    }
    if (block == nullptr || size < 0) {
        return -1;
    }
    const uint32_t total = static_cast<uint32_t>(size);
    uint32_t offset = 0;
    int32_t count = 0;
    Variant item;
    while (offset < total) {
        // WholeItemLength is 0 for a header cut off or a length below the header, so the walk
        // always advances or stops.
        const uint32_t length = VariantListFormat::WholeItemLength(block, total, offset);
        // count == INT32_MAX refuses a list whose count would overflow the int32_t result.
        if (length == 0 || Variant::ReadListItem(item, block + offset, length) < 0 ||
            count == INT32_MAX) {
            return -1;
        }
        offset += length;
        ++count;
    }
    return count;
}

bool ReadWholeListItems(const Variant& list, Variant* out, uint32_t count)
{
    // A list with another count, or a malformed one (-1), fails before any entry of out is
    // written.
    if (CountWholeListItems(list) != static_cast<int64_t>(count)) {
        return false;
    }
    for (uint32_t index = 0; index < count; ++index) {
        if (list.GetListItem(index, out[index]) < 0) {
            return false;  // not reached: every item was read above
        }
    }
    return true;
}

bool ReadWholeListItems(const Variant& list, std::vector<Variant>& out)
{
    out.clear();
    const int32_t count = CountWholeListItems(list);
    if (count < 0) {
        return false;
    }
    out.resize(static_cast<size_t>(count));
    if (!ReadWholeListItems(list, out.data(), static_cast<uint32_t>(count))) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace Orv
