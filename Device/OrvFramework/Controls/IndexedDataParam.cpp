// The entry-naming notification parameters.

#include "Controls/IndexedDataParam.h"

#include <new>

namespace Orv {

LIndexedDataParam::LIndexedDataParam(const RCPtr<LRefCountedObject>& data, int32_t index)
    : data(data), index(index)
{
}

LIndexedDataParam::~LIndexedDataParam()
{
    // Lets go of the entry's object as the parameter ends.
    data = nullptr;
}

LIndexedDataWithValueParam::LIndexedDataWithValueParam(const RCPtr<LRefCountedObject>& data,
                                                       int32_t index, double value)
    : LIndexedDataParam(data, index), value(value)
{
}

LIndexedDataWithValueParam::~LIndexedDataWithValueParam() = default;

RCPtr<LIndexedDataWithValueParam> LIndexedDataWithValueParam::Create(
    const RCPtr<LRefCountedObject>& data, int32_t index, double value)
{
    // The nothrow new yields null when memory runs out, so the result is null then and the sender
    // has nothing to send.
    return RCPtr<LIndexedDataWithValueParam>(new (std::nothrow)
                                                 LIndexedDataWithValueParam(data, index, value));
}

}  // namespace Orv
