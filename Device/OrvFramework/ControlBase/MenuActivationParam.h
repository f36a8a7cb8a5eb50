#pragma once
// The parameter of a menu item's command: the menu level as the pop-up showed it and the row
// that was activated. Menu activations are frequent enough to come from a pool of their own; the
// framework builds it before main (Application/FrameworkPayloadPools.cpp), so the members'
// destructor lives out of line and the pool list needs nothing of the menu descriptors.

#include <cstdint>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/PooledPayload.h"

namespace Orv {

class LMenuDescriptor;

class LMenuActivationParam : public virtual LRefCountedObject,
                             public PooledPayload<LMenuActivationParam, 4>
{
public:
    LMenuActivationParam(const RCPtr<LMenuDescriptor>& menu, int32_t index);
    ~LMenuActivationParam() override;

    RCPtr<LMenuDescriptor> menu;
    int32_t index = -1;  // the activated row; -1 when the menu's current row was out of range
};

}  // namespace Orv
