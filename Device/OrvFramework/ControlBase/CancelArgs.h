#pragma once
// The payload of "NID_DIALOG_CLOSING": one per closing attempt, shared by every receiver of it. A
// receiver that sets cancel keeps the dialog open; the dialog reads the flag once all have run.

#include "ObjectBase/RefCountedObject.h"

namespace Orv {

class LCancelArgs : public virtual LRefCountedObject
{
public:
    LCancelArgs() = default;
    ~LCancelArgs() override = default;

    bool cancel = false;
};

}  // namespace Orv
