#pragma once
// The parameters of notifications that name an entry of a list: the entry's index with an
// optional object, and the same with a value (a check box's 0..1 in a checked list, a tree node's
// state in the tree view). Receivers read them through a dynamic cast.

#include <cstdint>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"

namespace Orv {

class LIndexedDataParam : public virtual LRefCountedObject
{
public:
    LIndexedDataParam(const RCPtr<LRefCountedObject>& data, int32_t index);
    ~LIndexedDataParam() override;

    RCPtr<LRefCountedObject> data;  // may be null
    int32_t index = 0;              // the entry
};

class LIndexedDataWithValueParam : public LIndexedDataParam
{
public:
    // Null when there is no memory for it: a sender then has nothing to announce.
    static RCPtr<LIndexedDataWithValueParam> Create(const RCPtr<LRefCountedObject>& data,
                                                    int32_t index, double value);
    ~LIndexedDataWithValueParam() override;

    double value = 0;

protected:
    LIndexedDataWithValueParam(const RCPtr<LRefCountedObject>& data, int32_t index, double value);
};

}  // namespace Orv
