// The object behind every streaming pin of the driver's filters (the pin's context, in its object
// bag): the base, and the operations of the wave pin streams that the rest of the driver asks.
#pragma once

#include <wdm.h>

#include "devicebase/DeviceClock.h"

class PinStream
{
public:
    virtual ~PinStream() = default;
};

class WavePinStream : public PinStream
{
public:
    // The engine object exists and runs.
    virtual bool IsPinRunning() = 0;                  // slot 1
    virtual bool IsCapturePin() = 0;                  // slot 2
    virtual bool HasEngineObject() = 0;               // slot 3
    virtual void SetFirstChannel(ULONG channel) = 0;  // slot 4
};
