// The device context's sinks and the fan-out of change events to the open control filters.
#include <new>

#include "DeviceControlHost.h"
#include "DeviceFilters.h"
#include "DeviceLifecycle.h"
#include "DeviceModel.h"
#include "DeviceNotifications.h"
#include "DeviceParts.h"
#include "devicebase/FilterLinks.h"
#include "devicebase/PoolTag.h"

namespace {

void NotifyGeneralChange(DeviceContext* context)
{
    // Every general change reaches all open control filters as one event of the general control
    // property set.
    FireControlEvent(context, &kPropSetControlGeneral);
}

// Receives the device model's changes. Clock and general changes become control events, and a
// configuration change renames the endpoints.
class GeneralSink final : public DeviceGeneralSink
{
public:
    explicit GeneralSink(DeviceContext* owner) : context(owner) {}

    void OnClockStateChanged(const ClockSourceInfo*, LONG, ULONG) override
    {
        NotifyGeneralChange(context);
    }
    void OnConfigurationChanged() override
    {
        // Without the filters object there are no endpoints to rename, and the change is dropped.
        if (DeviceFilters* filters = GetDeviceFilters()) {
            filters->NameEndpoints(context);
        }
    }
    void OnClockRateChanged() override { NotifyGeneralChange(context); }
    void OnDeviceStarted() override { FireControlEvent(context, &kPropSetControlRaw); }
    void OnGeneralChange() override { NotifyGeneralChange(context); }

private:
    DeviceContext* context;
};

// Receives the streaming engine's changes. Every stream reconfiguration raises a general event
// before any rate is restored.
class StreamSink final : public DeviceStreamSink
{
public:
    explicit StreamSink(DeviceContext* owner) : context(owner) {}

    // Streaming stopped with no pin holding the rate: put the control clients' rate back in
    // force, when the current configuration has it.
    void OnStreamsReconfigured(LONG streamingState) override
    {
        NotifyGeneralChange(context);
        // A rate of 0 means no control client asked for one.
        const ULONG rate = ReadULongNoFence(&ControlSampleRate);
        DeviceParts* parts = GetDeviceParts();
        if (streamingState != 0 || ReadUCharAcquire(&context->rateFixedByPin) != 0 || rate == 0 ||
            parts == nullptr || context->streamManager == nullptr) {
            return;
        }
        // A negative index means the current configuration lacks the client's rate, and the rate
        // in force stays.
        const LONG index = parts->FindConfigurationRate(context->streamManager, rate);
        if (index >= 0) {
            parts->ApplyRateIndex(context->streamManager, index);
        }
    }

    void OnStreamRateApplied(ULONG, ULONG rate) override
    {
        // Probes the OS version once and caches it in the context before the endpoints are renamed
        // with the new rate.
        QueryOsVersion(context);
        if (DeviceFilters* filters = GetDeviceFilters()) {
            filters->RenameMmDeviceEndpoints(context, rate);
        }
    }

private:
    DeviceContext* context;
};

// One pool block holds the context, both sinks and the control host. Because the context comes
// first, a context pointer can be cast back to the block when it is freed.
struct ContextBlock
{
    DeviceContext context;  // first: the block and the context share their address
    GeneralSink general;
    StreamSink stream;
    DeviceControlHost control;
};

// Unlinks the filter's node from a list whose lock the caller holds; null when it is not there.
FilterListNode* Unlink(FilterListNode** head, PKSFILTER filter)
{
    // link points at the pointer that refers to the node, so removing the head and removing a
    // later node take the same step.
    for (FilterListNode** link = head; *link != nullptr; link = &(*link)->next) {
        if ((*link)->filter == filter) {
            FilterListNode* node = *link;
            *link = node->next;
            return node;
        }
    }
    return nullptr;
}

ControlClientLink* ClientOf(PKSFILTER filter)
{
    // The filter's context is read as a control client link and may be null. Callers check for
    // null before use.
    return static_cast<ControlClientLink*>(filter->Context);
}

}  // namespace

DeviceContext* AllocateDeviceContext()
{
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(ContextBlock), kTagDeviceObjects);
    if (memory == nullptr) {
        return nullptr;
    }
    // Zeroing first makes every context field not set below start at zero. The sinks and the host
    // are then built in place, because pool memory runs no constructors.
    RtlZeroMemory(memory, sizeof(ContextBlock));
    auto* block = static_cast<ContextBlock*>(memory);
    new (&block->general) GeneralSink(&block->context);
    new (&block->stream) StreamSink(&block->context);
    new (&block->control) DeviceControlHost(&block->context);
    block->context.generalSink = &block->general;
    block->context.streamSink = &block->stream;
    block->context.controlHost = &block->control;
    // Marks the version as not yet probed, so the first QueryOsVersion call probes it.
    block->context.osVersion = kOsVersionNotProbed;
    return &block->context;
}

ControlHost* ControlHostOf(DeviceContext* context)
{
    return context->controlHost;
}

void ReleaseDeviceContext(DeviceContext* context)
{
    ExFreePoolWithTag(reinterpret_cast<ContextBlock*>(context), kTagDeviceObjects);
}

bool IsDeviceModelStarted(DeviceContext* context)
{
    // A device with no model counts as not started.
    return context->deviceModel != nullptr && context->deviceModel->IsStarted();
}

// The list lock is held across the walk: a filter that closes meanwhile waits to unlink its node,
// so no walker ever reaches a filter after its Close.
void FireControlEvent(DeviceContext* context, const GUID* eventSet)
{
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context->controlFilterListLock, &lock);
    for (FilterListNode* node = context->controlFilters; node != nullptr; node = node->next) {
        // Runs under the spin lock, so the list cannot change during the walk.
        KsGenerateEvents(node->filter, eventSet, 0, 0, nullptr, nullptr, nullptr);
    }
    KeReleaseInStackQueuedSpinLock(&lock);
}

void WakeClientEvents(DeviceContext* context)
{
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context->controlFilterListLock, &lock);
    for (FilterListNode* node = context->controlFilters; node != nullptr; node = node->next) {
        ControlClientLink* client = ClientOf(node->filter);
        PRKEVENT event = client != nullptr ? client->RegisteredNotificationEvent() : nullptr;
        if (event != nullptr) {
            // Each registered event is signalled with a priority increment of 8. Clients without
            // an event are skipped.
            KeSetEvent(event, 8, FALSE);
        }
    }
    KeReleaseInStackQueuedSpinLock(&lock);
}

bool IsAnyClientStreaming(DeviceContext* context)
{
    bool streaming = false;
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context->controlFilterListLock, &lock);
    // The walk stops at the first client that has a running stream.
    for (FilterListNode* node = context->controlFilters; node != nullptr && !streaming;
         node = node->next) {
        ControlClientLink* client = ClientOf(node->filter);
        streaming = client != nullptr && client->HasRunningClientStream();
    }
    KeReleaseInStackQueuedSpinLock(&lock);
    return streaming;
}

bool IsAnyWavePinRunning(DeviceContext* context)
{
    bool running = false;
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context->waveFilterListLock, &lock);
    for (FilterListNode* node = context->waveFilters; node != nullptr && !running;
         node = node->next) {
        // A wave filter's context is read as its pin set and may be null.
        auto* pins = static_cast<WavePinSet*>(node->filter->Context);
        running = pins != nullptr && pins->IsAnyPinRunning();
    }
    KeReleaseInStackQueuedSpinLock(&lock);
    return running;
}

bool IsDeviceBusy(DeviceContext* context)
{
    if (IsAnyClientStreaming(context) || IsAnyWavePinRunning(context)) {
        return true;
    }
    // A selected external clock makes the device busy even when nothing streams.
    return context->deviceModel != nullptr && context->deviceModel->IsExternalClockSelected();
}

bool IsRateSupported(DeviceContext* context, ULONG rate)
{
    if (context->deviceModel == nullptr) {
        return false;
    }
    ULONG count = 0;
    const ULONG* rates = nullptr;
    context->deviceModel->GetSupportedRates(&count, &rates);
    // The rates come from the model. A null list or a count of 0 means no rate is supported.
    for (ULONG i = 0; rates != nullptr && i < count; ++i) {
        if (rates[i] == rate) {
            return true;
        }
    }
    return false;
}

ULONG QueryOsVersion(DeviceContext* context)
{
    // Probed from the first entry on, and the first available version wins. When none is
    // available, version stays at 0x05000000.
    static constexpr ULONG kProbed[] = {0x06020000, 0x06010000, 0x06000100,
                                        0x06000000, 0x05020000, 0x05010000};
    // The acquire read pairs with the release write below. Two callers racing here both probe and
    // store the same value.
    ULONG version = ReadULongAcquire(&context->osVersion);
    if (version != kOsVersionNotProbed) {
        return version;
    }
    version = 0x05000000;
    for (ULONG candidate : kProbed) {
        if (RtlIsNtDdiVersionAvailable(candidate)) {
            version = candidate;
            break;
        }
    }
    WriteULongRelease(&context->osVersion, version);
    return version;
}

NTSTATUS AddOpenControlFilter(DeviceContext* context, PKSFILTER filter)
{
    // A filter counted as open but off the list would never hear an event; refuse it before the
    // count, the all-closed event or the list change.
    auto* node = static_cast<FilterListNode*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(FilterListNode), kTagDeviceObjects));
    if (node == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    node->filter = filter;
    // The mutex is taken before the spin lock here, in RemoveOpenControlFilter, and around
    // ForEachOpenControlFilter's walk. Holding the mutex alone therefore keeps the list fixed.
    KeWaitForSingleObject(&context->controlFilterWalkMutex, Executive, KernelMode, FALSE, nullptr);
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context->controlFilterListLock, &lock);
    ++context->openControlFilters;
    // A waiter on filtersClosedEvent keeps waiting until the count falls below 1 again.
    KeClearEvent(&context->filtersClosedEvent);
    node->next = context->controlFilters;
    context->controlFilters = node;
    KeReleaseInStackQueuedSpinLock(&lock);
    KeReleaseMutex(&context->controlFilterWalkMutex, FALSE);
    return STATUS_SUCCESS;
}

void RemoveOpenControlFilter(DeviceContext* context, PKSFILTER filter)
{
    KeWaitForSingleObject(&context->controlFilterWalkMutex, Executive, KernelMode, FALSE, nullptr);
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context->controlFilterListLock, &lock);
    FilterListNode* removed = Unlink(&context->controlFilters, filter);
    // The count drops even when the node is not found. The last close is any count that reaches 0
    // or below.
    const bool lastClosed = --context->openControlFilters < 1;
    KeReleaseInStackQueuedSpinLock(&lock);
    KeReleaseMutex(&context->controlFilterWalkMutex, FALSE);
    if (removed != nullptr) {
        // The node is freed only after both locks are released.
        ExFreePoolWithTag(removed, kTagDeviceObjects);
    }
    if (lastClosed) {
        KeSetEvent(&context->filtersClosedEvent, IO_NO_INCREMENT, FALSE);
    }
}

void ForEachOpenControlFilter(DeviceContext* context, void (*visit)(PKSFILTER filter, PVOID arg),
                              PVOID arg)
{
    KeWaitForSingleObject(&context->controlFilterWalkMutex, Executive, KernelMode, FALSE, nullptr);
    // Nodes change only under the mutex, which this walk holds: the list is stable without the
    // spin lock.
    for (FilterListNode* node = context->controlFilters; node != nullptr; node = node->next) {
        visit(node->filter, arg);
    }
    KeReleaseMutex(&context->controlFilterWalkMutex, FALSE);
}

bool AddOpenWaveFilter(DeviceContext* context, PKSFILTER filter)
{
    // Wave filters are only listed: unlike control filters, they have no open count, no closed
    // event and no mutex.
    auto* node = static_cast<FilterListNode*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(FilterListNode), kTagDeviceObjects));
    if (node == nullptr) {
        return false;
    }
    node->filter = filter;
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context->waveFilterListLock, &lock);
    node->next = context->waveFilters;
    context->waveFilters = node;
    KeReleaseInStackQueuedSpinLock(&lock);
    return true;
}

void RemoveOpenWaveFilter(DeviceContext* context, PKSFILTER filter)
{
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context->waveFilterListLock, &lock);
    // The node is unlinked under the spin lock and freed after it is released.
    FilterListNode* removed = Unlink(&context->waveFilters, filter);
    KeReleaseInStackQueuedSpinLock(&lock);
    if (removed != nullptr) {
        ExFreePoolWithTag(removed, kTagDeviceObjects);
    }
}
