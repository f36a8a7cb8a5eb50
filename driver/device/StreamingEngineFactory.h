// How a device model gets its streaming engine: made right after the model, destroyed before it.
#pragma once

#include <wdm.h>

#include "devicebase/DeviceCore.h"

class DeviceModel;
class StreamingEngine;

// Builds the engine of a device model. Create answers null when it cannot allocate; the model
// gives the engine its own link to the device context and the driver's registry path.
class StreamingEngineFactory
{
public:
    virtual StreamingEngine* CreateEngine(DeviceModel* model, DeviceLink deviceLink,
                                          PCWSTR registryPath) = 0;
    virtual void DestroyEngine(StreamingEngine* engine) = 0;

protected:
    ~StreamingEngineFactory() = default;
};
