// The head of the per-device context: what the floors below the device hold of it. Work items,
// timers and USB requests keep the device alive through its remove lock and act only while its
// PnP state says started; the device's objects report back through its two sinks. The device
// context begins with this record, so a link to its device field reaches both.
#pragma once

#include <ks.h>
#include <wdm.h>

#include "DeviceNotifySink.h"

// PnP and power state of the device. Only Started lets timers, work items and property
// handlers act.
enum PnpState : LONG
{
    kPnpAdded = 0,
    kPnpStarted = 1,
    kPnpStopPending = 2,
    kPnpRemovePending = 3,
    kPnpSurpriseRemoved = 4,
    kPnpStopped = 5,
    kPnpStoppedAfterSurpriseRemoval = 6,
    kPnpRemoved = 7,
    kPnpPoweredDown = 8,
};

struct DeviceCore
{
    DeviceGeneralSink* generalSink;  // called by the device model
    DeviceStreamSink* streamSink;    // handed to the stream manager
    PKSDEVICE device;           // its address is the owner link of the device model and the timers
    IO_REMOVE_LOCK removeLock;  // tag "EDVQ", 0 minutes, high-water mark 1000; taken with tag 0
    LONG previousState;         // PnpState before the last transition
    LONG state;                 // PnpState; read at any IRQL through GetPnpState
};

// The owner link other objects keep: the address of the core's device field.
typedef PKSDEVICE* DeviceLink;

inline DeviceCore* CoreFromLink(DeviceLink link)
{
    return CONTAINING_RECORD(link, DeviceCore, device);
}

// The state is written by PnP and power dispatch and read by timers and work items on other
// threads, so both sides go through these.
inline LONG GetPnpState(const DeviceCore* core)
{
    return ReadAcquire(&core->state);
}

inline void SetPnpState(DeviceCore* core, LONG state)
{
    WriteRelease(&core->state, state);
}

// IoAcquireRemoveLockEx with tag 0; true only on success. The caller's source location names the
// holder when a removal waits for it. IRQL <= DISPATCH_LEVEL.
bool TryAcquireRemoveLock(DeviceCore* core, PCSTR file = __builtin_FILE(),
                          ULONG line = __builtin_LINE());
void ReleaseRemoveLock(DeviceCore* core);

// The functional device object of the core's device, for work items; null without a device.
PDEVICE_OBJECT FunctionalDeviceObject(DeviceCore* core);
