// The factory of USB streaming engines: each engine is made with its host, the device model that
// owns it, in one pool block, so the engine asks its device through an interface of its own floor.
#pragma once

#include <wdm.h>

#include "StreamingEngineFactory.h"
#include "engine/UsbStreamingEngine.h"

// Builds engines on one record (the product's unless given); one factory serves every device.
class UsbStreamingEngineFactory final : public StreamingEngineFactory
{
public:
    UsbStreamingEngineFactory() : record(ProductUsbRecord()) {}
    explicit UsbStreamingEngineFactory(const UsbConfigRecord& usbRecord) : record(usbRecord) {}

    StreamingEngine* CreateEngine(DeviceModel* model, DeviceLink deviceLink,
                                  PCWSTR registryPath) override;
    void DestroyEngine(StreamingEngine* engine) override;

private:
    UsbConfigRecord record;
};
