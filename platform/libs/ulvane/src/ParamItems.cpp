/*
 * Converts between parameter records carried as list values and the descriptors, ranges and values
 * they hold. Each reader accepts an item only if it is a list of the exact length with an int32 id
 * in its place, and fills nothing otherwise. MakeValueItem builds the [value, id, sub-index] shape
 * that ReadValueItem reads back.
 */
#include "UlvaneWire/ParamItems.h"

#include <vector>

namespace Ulvane {

namespace {

// The parts of an item that must be a list of `count` items, the int32 one at `idAt`.
bool ReadShape(const Value& item, size_t count, size_t idAt, std::vector<Value>& parts)
{
    // A list of the wrong length, or with a non-int32 id, is refused whole; parts may then be
    // partly filled.
    return item.ReadList(parts) && parts.size() == count && parts[idAt].GetType() == kValueInt32;
}

}  // namespace

bool ReadDescriptorItem(const Value& item, ParamDescriptor& descriptor)
{
    std::vector<Value> parts;
    if (!ReadShape(item, 2, 0, parts)) {
        return false;
    }
    descriptor.id = parts[0].GetInt32();
    descriptor.subIndex = parts[1];
    return true;
}

bool ReadRangeItem(const Value& item, int32_t& firstId, int32_t& count)
{
    std::vector<Value> parts;
    if (!ReadShape(item, 2, 0, parts) || parts[1].GetType() != kValueInt32) {
        return false;
    }
    firstId = parts[0].GetInt32();
    count = parts[1].GetInt32();
    return true;
}

bool ReadValueItem(const Value& item, ParamDescriptor& descriptor, Value& value)
{
    std::vector<Value> parts;
    if (!ReadShape(item, 3, 1, parts)) {
        return false;
    }
    value = parts[0];
    descriptor.id = parts[1].GetInt32();
    descriptor.subIndex = parts[2];
    return true;
}

// The id becomes an int32 item in the middle, so ReadValueItem on the result gives back this
// descriptor and value.
Value MakeValueItem(const ParamDescriptor& descriptor, const Value& value)
{
    Value id;
    id.SetInt32(descriptor.id);
    Value item;
    item.SetList({value, id, descriptor.subIndex});
    return item;
}

}  // namespace Ulvane
