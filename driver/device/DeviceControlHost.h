// The device as its control clients' host: one per device context, in the context's own pool
// block beside its sinks.
#pragma once

#include <wdm.h>

#include "DeviceContext.h"
#include "control/ControlHost.h"

class DeviceControlHost final : public ControlHost
{
public:
    explicit DeviceControlHost(DeviceContext* owner) : context(owner) {}

    bool IsDeviceStarted() override;
    bool IsModelStarted() override;
    PDEVICE_OBJECT FunctionalDeviceObject() override;
    StreamManager* Streams() override;
    MidiRouter* Router() override;
    void GetCurrentConfiguration(StreamConfiguration* record) override;
    ULONG GetCurrentRateIndex(LONG* configurationIndex) override;
    ULONG GetBufferGranularity(ULONG rateIndex) override;
    LONG EvaluateClockStatus() override;
    void LockControlFilters(PKLOCK_QUEUE_HANDLE handle) override;
    void UnlockControlFilters(PKLOCK_QUEUE_HANDLE handle) override;
    void RaiseOnEveryClient(ULONG flags) override;
    void FireGeneralEvent() override;

private:
    DeviceContext* context;
};

// The host of a context made by AllocateDeviceContext; null for a zero-filled context made any
// other way (its clients then find no device), never memory past the context.
ControlHost* ControlHostOf(DeviceContext* context);

class ControlClient;

// The client of one open control filter on the context's host; context may be null (the client
// then finds no device). STATUS_INSUFFICIENT_RESOURCES when the pool has no room.
NTSTATUS CreateControlClient(PKSFILTER filter, DeviceContext* context, ControlClient** client);
