// The per-device context every part of the driver reaches through the kernel-streaming device.
// Allocated from non-paged pool (tag "PcNw"), zero-filled, when the device is added.
#pragma once

#include <ks.h>
#include <wdm.h>

#include "devicebase/DeviceCore.h"

class ControlHost;
class DeviceModel;
class StreamManager;
class MidiRouter;

// One open filter in one of the context's lists.
struct FilterListNode
{
    FilterListNode* next;
    PKSFILTER filter;
};

inline constexpr ULONG kOsVersionNotProbed = 0xFFFFFFFF;

// The device's own fields follow its core (DeviceCore.h): the sinks, the kernel-streaming device,
// the remove lock and the PnP state come first.
struct DeviceContext : DeviceCore
{
    KEVENT filtersClosedEvent;  // notification; signalled when the last control filter closes
    LONG openControlFilters;
    UCHAR endpointUpdateFlag;        // a NameEndpoints run is queued or running
    FilterListNode* controlFilters;  // pushed at the head on open
    FilterListNode* waveFilters;     // under waveFilterListLock
    FilterListNode* midiFilters;     // under midiFilterListLock
    PWSTR hardwareId;                // multi-string from pool, or null
    PWSTR hardwareIdPrefix;          // 22 characters of pool: 21 and a terminator, or null
    ULONG osVersion;                 // NTDDI value; kOsVersionNotProbed until probed
    DeviceModel* deviceModel;
    StreamManager* streamManager;
    MidiRouter* midiRouter;
    KSPIN_LOCK waveFilterListLock;   // in-stack queued
    KSPIN_LOCK midiFilterListLock;   // in-stack queued
    volatile LONG pendingPowerWork;  // interlocked: power transitions queued, not yet applied
    KMUTEX powerMutex;               // serialises power changes
    UCHAR rateFixedByPin;
    // Guards the control-filter list and its count against open and close while events are
    // fanned out: every change and every walk holds it (in-stack queued).
    KSPIN_LOCK controlFilterListLock;
    // Held around each open, close and each walk that calls the filters' clients at
    // PASSIVE_LEVEL (outside the list lock, so a client may fire events meanwhile).
    KMUTEX controlFilterWalkMutex;
    // The host of the context's control clients, in the block AllocateDeviceContext made; null
    // in a context made any other way.
    ControlHost* controlHost;
};

inline DeviceContext* ContextFromLink(DeviceLink link)
{
    return static_cast<DeviceContext*>(CoreFromLink(link));
}
