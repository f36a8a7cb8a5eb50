// The driver's entry, its device descriptor and the Plug and Play half of the device dispatch.
#include <iterator>

#include "DeviceFilters.h"
#include "DeviceLifecycle.h"
#include "DeviceModel.h"
#include "audio/SampleConverters.h"

namespace {

// The unload routine KsInitializeDriver installed. DriverUnloadHook takes its place and chains to
// it.
PDRIVER_UNLOAD savedUnload = nullptr;

DeviceContext* ContextOf(PKSDEVICE device)
{
    return static_cast<DeviceContext*>(device->Context);
}

void Transition(DeviceContext* context, LONG state)
{
    // The old state is kept so DispatchCancelStop can put it back.
    context->previousState = GetPnpState(context);
    SetPnpState(context, state);
}

// This stop drops the engine's queued SysEx messages (see DeviceModel::Stop), then records the
// move from surprise-removed and wakes any client waiting on events.
void StopAfterSurpriseRemoval(DeviceContext* context)
{
    if (context->deviceModel != nullptr) {
        context->deviceModel->Stop(kStopAfterSurpriseRemoval);
    }
    context->previousState = kPnpSurpriseRemoved;
    SetPnpState(context, kPnpStoppedAfterSurpriseRemoval);
    WakeClientEvents(context);
}

constexpr KSDEVICE_DISPATCH kDeviceDispatch = {
    .Add = DispatchAdd,
    .Start = DispatchStart,
    .PostStart = DispatchPostStart,
    .QueryStop = DispatchQueryStop,
    .CancelStop = DispatchCancelStop,
    .Stop = DispatchStop,
    .QueryRemove = DispatchQueryRemove,
    .CancelRemove = DispatchCancelRemove,
    .Remove = DispatchRemove,
    .QueryCapabilities = DispatchQueryCapabilities,
    .SurpriseRemoval = DispatchSurpriseRemoval,
    .QueryPower = DispatchQueryPower,
    .SetPower = DispatchSetPower,
    .QueryInterface = nullptr,
};

// The control filter, filled in from the installed filters when the driver loads.
const KSFILTER_DESCRIPTOR* filterDescriptors[] = {nullptr};

}  // namespace

// The count comes from the one-entry array, so it is 1; DriverEntry fills that entry before
// KsInitializeDriver reads this descriptor.
const KSDEVICE_DESCRIPTOR DeviceDescriptor = {
    .Dispatch = &kDeviceDispatch,
    .FilterDescriptorsCount = static_cast<ULONG>(std::size(filterDescriptors)),
    .FilterDescriptors = filterDescriptors,
    .Version = MIN_DEV_VER_FOR_QI,
    .Flags = 0,
    .Alignment = 0,
};

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    DeviceFilters* filters = GetDeviceFilters();
    const KSFILTER_DESCRIPTOR* control =
        filters != nullptr ? filters->ControlFilterDescriptor() : nullptr;
    // The load fails when no filters are installed or they give no control descriptor.
    if (control == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    filterDescriptors[0] = control;
    // The starting control rate and buffer size are set before kernel streaming can create any
    // device; 512 is also DeviceModel::GetDefaultBufferSize.
    WriteULongNoFence(&ControlSampleRate, 44100);
    WriteULongNoFence(&ControlBufferSize, 512);
    // Once, before any audio moves: the packed sample routines' vector level.
    ChooseSampleVectorLevel();
    const NTSTATUS status = KsInitializeDriver(driverObject, registryPath, &DeviceDescriptor);
    if (NT_SUCCESS(status)) {
        // The hook is put in only on success, so a failed load never runs it.
        savedUnload = driverObject->DriverUnload;
        driverObject->DriverUnload = DriverUnloadHook;
    }
    return status;
}

void DriverUnloadHook(PDRIVER_OBJECT driverObject)
{
    // The saved routine is cleared before the call, so a second call of the hook does nothing.
    PDRIVER_UNLOAD unload = savedUnload;
    savedUnload = nullptr;
    if (unload != nullptr) {
        unload(driverObject);
    }
}

NTSTATUS DispatchStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST)
{
    DeviceContext* context = ContextOf(device);
    // The state is recorded before any check; a start of an already started device returns success
    // without reloading settings or rebuilding factories.
    Transition(context, kPnpStarted);
    if (device->Started) {
        return STATUS_SUCCESS;
    }
    DeviceModel* model = context->deviceModel;
    if (model == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The setting is loaded before Start, and a failure of either stops the model with
    // kStopFailedStart before the status is returned.
    NTSTATUS status = model->LoadSetting();
    if (NT_SUCCESS(status)) {
        status = model->Start();
    }
    if (!NT_SUCCESS(status)) {
        model->Stop(kStopFailedStart);
        return status;
    }
    // The wave and MIDI factories are made only after the model has started, and their status is
    // not checked.
    if (DeviceFilters* filters = GetDeviceFilters()) {
        filters->CreateFilterFactories(context);
    }
    return status;
}

NTSTATUS DispatchPostStart(PKSDEVICE)
{
    return STATUS_SUCCESS;
}

NTSTATUS DispatchQueryStop(PKSDEVICE device, PIRP)
{
    Transition(ContextOf(device), kPnpStopPending);
    return STATUS_SUCCESS;
}

void DispatchCancelStop(PKSDEVICE device, PIRP)
{
    DeviceContext* context = ContextOf(device);
    // The state goes back only while a stop is still pending.
    if (GetPnpState(context) == kPnpStopPending) {
        SetPnpState(context, context->previousState);
    }
}

// Kernel streaming calls Stop at PASSIVE_LEVEL; finding a surprise-removed device above it means
// the contract is broken, and the driver stops the system rather than tear down at that level.
void DispatchStop(PKSDEVICE device, PIRP)
{
    DeviceContext* context = ContextOf(device);
    if (GetPnpState(context) == kPnpSurpriseRemoved) {
        if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
            KeBugCheckEx(0x17, 0, 0, 0, 0);
        }
        // The model is stopped with the surprise-removal reason here, since SurpriseRemoval leaves
        // this to Stop when it runs above PASSIVE_LEVEL.
        StopAfterSurpriseRemoval(context);
    } else if (context->deviceModel != nullptr) {
        context->deviceModel->Stop(kStopStop);
    }

    // The device is held while the factory list is walked.
    KsAcquireDevice(device);
    KSDEVICE_HEADER header =
        *static_cast<KSDEVICE_HEADER*>(device->FunctionalDeviceObject->DeviceExtension);
    // While a control filter is open, the factories only have their device classes turned off, and
    // their create items stay in place.
    const bool freeCreateItems = ReadAcquire(&context->openControlFilters) == 0;
    PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device);
    while (factory != nullptr) {
        // Freeing the create items may free the factory: take its sibling first.
        PKSFILTERFACTORY next = KsFilterFactoryGetNextSiblingFilterFactory(factory);
        KsFilterFactorySetDeviceClassesState(factory, FALSE);
        if (freeCreateItems) {
            KsFreeObjectCreateItemsByContext(header, factory);
        }
        factory = next;
    }
    KsReleaseDevice(device);

    // Waiters are woken after the factories are torn down, and the Stopped state is set last.
    WakeClientEvents(context);
    Transition(context, kPnpStopped);
}

NTSTATUS DispatchQueryRemove(PKSDEVICE device, PIRP)
{
    Transition(ContextOf(device), kPnpRemovePending);
    return STATUS_SUCCESS;
}

void DispatchCancelRemove(PKSDEVICE device, PIRP)
{
    DeviceContext* context = ContextOf(device);
    if (GetPnpState(context) == kPnpRemovePending) {
        // A cancelled remove always goes back to Started, with RemovePending recorded as the state
        // before it.
        context->previousState = kPnpRemovePending;
        SetPnpState(context, kPnpStarted);
    }
}

void DispatchRemove(PKSDEVICE device, PIRP)
{
    DeviceContext* context = ContextOf(device);
    // The state is read before Transition overwrites it with Removed.
    const LONG before = GetPnpState(context);
    Transition(context, kPnpRemoved);
    // A device removed with no Stop before it (disabled while it streams) still has its MIDI
    // tick, its reads and its streaming transfers under the remove lock, and they renew their hold
    // for as long as they run: stop them first, or the wait below never ends.
    if (before != kPnpStopped && before != kPnpStoppedAfterSurpriseRemoval &&
        context->deviceModel != nullptr) {
        context->deviceModel->Stop(before == kPnpSurpriseRemoved ? kStopAfterSurpriseRemoval
                                                                 : kStopStop);
        WakeClientEvents(context);
    }
    // This single acquire is the hold that the release-and-wait gives back, and the wait then
    // blocks until every other holder has released.
    const NTSTATUS status = IoAcquireRemoveLockEx(&context->removeLock, nullptr, __FILE__, __LINE__,
                                                  sizeof(IO_REMOVE_LOCK));
    if (status == STATUS_SUCCESS || status == STATUS_DELETE_PENDING) {
        IoReleaseRemoveLockAndWaitEx(&context->removeLock, nullptr, sizeof(IO_REMOVE_LOCK));
    }
}

NTSTATUS DispatchQueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities)
{
    // Only this capability is set; the others stay as they were passed in.
    capabilities->SurpriseRemovalOK = 1;
    return STATUS_SUCCESS;
}

void DispatchSurpriseRemoval(PKSDEVICE device, PIRP)
{
    DeviceContext* context = ContextOf(device);
    Transition(context, kPnpSurpriseRemoved);
    // Above PASSIVE_LEVEL only the state changes, and DispatchStop or DispatchRemove runs the stop
    // later.
    if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
        StopAfterSurpriseRemoval(context);
    }
}

NTSTATUS DispatchQueryPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE, DEVICE_POWER_STATE,
                            SYSTEM_POWER_STATE, SYSTEM_POWER_STATE, POWER_ACTION)
{
    // Every power query is accepted.
    return STATUS_SUCCESS;
}
