// What a control client asks of the device it belongs to: whether it is started, its functional
// device object for work items, its stream manager and MIDI router, the few device-model questions
// of buffer sizes and the clock, and the list of the device's open control filters. The device
// implements it; the client never sees the device context.
#pragma once

#include <wdm.h>

struct StreamConfiguration;
class StreamManager;
class MidiRouter;

class ControlHost
{
public:
    // The device is in PnP state started and its device model answers started.
    virtual bool IsDeviceStarted() = 0;
    // A device model exists and answers started.
    virtual bool IsModelStarted() = 0;
    // For the client's work items; null without a device.
    virtual PDEVICE_OBJECT FunctionalDeviceObject() = 0;
    // The device's objects; null when the device could not make them.
    virtual StreamManager* Streams() = 0;
    virtual MidiRouter* Router() = 0;

    // The device model: its current configuration, the configuration index in force with the
    // current rate index, the buffer granularity at a rate index, and the clock status.
    virtual void GetCurrentConfiguration(StreamConfiguration* record) = 0;
    virtual ULONG GetCurrentRateIndex(LONG* configurationIndex) = 0;
    virtual ULONG GetBufferGranularity(ULONG rateIndex) = 0;
    virtual LONG EvaluateClockStatus() = 0;

    // The lock of the device's list of open control filters (in-stack queued): the device
    // signals registered events under it. IRQL <= DISPATCH_LEVEL.
    virtual void LockControlFilters(PKLOCK_QUEUE_HANDLE handle) = 0;
    virtual void UnlockControlFilters(PKLOCK_QUEUE_HANDLE handle) = 0;
    // Under that lock, ors the flags into every open control filter's client.
    virtual void RaiseOnEveryClient(ULONG flags) = 0;
    // Fires the event of the control filter's general property set on every open control filter.
    virtual void FireGeneralEvent() = 0;

protected:
    ~ControlHost() = default;
};

// Values shared by every control client of every device (last writer wins), read and written
// through ReadULongNoFence/WriteULongNoFence: requests on other threads read them unlocked.
extern volatile ULONG ControlSampleRate;  // Hz; 44100 when the driver loads
extern volatile ULONG ControlBufferSize;  // samples; 512 when the driver loads
