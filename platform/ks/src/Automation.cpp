// Property and event requests on filters, checked against the filter's automation table before
// any handler runs, and the events kernel streaming signals for the minidriver.
#include <KernelHostApi.h>
#include <KernelTestApi.h>

#include <KsHostApi.h>

#include <atomic>
#include <cstring>

#include "KsInternal.h"

namespace Platform::Ks {
namespace {

// Count of event enables still to fail, and the status they fail with; both set by
// FailEventEnables.
std::atomic<unsigned> failingEventEnables{0};
std::atomic<NTSTATUS> failedEventEnableStatus{STATUS_INSUFFICIENT_RESOURCES};

// Whether an injected failure takes this enable, and with which status.
bool TakeEventEnableFailure(NTSTATUS* status)
{
    // The compare-exchange decrements only a nonzero count and reloads `left` when it loses a
    // race, so concurrent enables take exactly `count` failures in all: with count 2 and three
    // enables, two fail and the third goes on.
    unsigned left = failingEventEnables.load();
    while (left != 0) {
        if (failingEventEnables.compare_exchange_weak(left, left - 1)) {
            *status = failedEventEnableStatus.load();
            return true;
        }
    }
    return false;
}

}  // namespace

// The status is stored before the count, so an enable that sees the new count also reads the new
// status.
void FailEventEnables(unsigned count, NTSTATUS status)
{
    failedEventEnableStatus = status;
    failingEventEnables = count;
}

}  // namespace Platform::Ks

namespace Platform::Ks::Internal {
namespace {

// Tag of the system buffer HandleProperty allocates; FinishBufferedRequest frees it with the same
// tag.
constexpr ULONG kRequestTag = Platform::Kernel::MakeTag("KsRq");

// Size of a KSEVENTDATA in a 32-bit process: notification type, handle, two reserved words.
constexpr ULONG kEventData32Size = 16;

// A device-control request's raw parameters: input and output are the requestor's addresses,
// probed against the current process when fromUser is set.
struct Request
{
    struct _IRP* irp;
    PVOID input;  // user address
    ULONG inputSize;
    PVOID output;  // user address
    ULONG outputSize;
    bool fromUser;
};

bool Probe(const Request& request, PVOID address, ULONG size)
{
    return UserBufferInProcess(request.fromUser, address, size);
}

// The set with the GUID among count sets (property or event sets), or null.
template <typename Set>
const Set* FindSet(const Set* sets, ULONG count, const GUID& guid)
{
    // A null set array yields null even when count is nonzero.
    for (ULONG i = 0; sets != nullptr && i < count; ++i) {
        if (IsEqualGUIDAligned(*sets[i].Set, guid)) {
            return &sets[i];
        }
    }
    return nullptr;
}

const KSPROPERTY_SET* FindPropertySet(const KSAUTOMATION_TABLE* table, const GUID& set)
{
    return table == nullptr ? nullptr : FindSet(table->PropertySets, table->PropertySetsCount, set);
}

const KSEVENT_SET* FindEventSet(const KSAUTOMATION_TABLE* table, const GUID& set)
{
    return table == nullptr ? nullptr : FindSet(table->EventSets, table->EventSetsCount, set);
}

// The automation table of the node a topology request names; null when the filter has no such
// node (or the request is too short to name one).
const KSAUTOMATION_TABLE* NodeTable(const KSFILTER_DESCRIPTOR* filter, const Request& request)
{
    constexpr ULONG kNodeIdOffset = sizeof(KSPROPERTY);
    ULONG nodeId = 0;
    // The node id follows the KSPROPERTY header, so the input must hold the header plus two
    // ULONGs, the id and the word after it: a 24-byte KSPROPERTY needs at least 32 bytes.
    if (filter == nullptr || request.inputSize < kNodeIdOffset + 2 * sizeof(ULONG)) {
        return nullptr;
    }
    std::memcpy(&nodeId, static_cast<const uint8_t*>(request.input) + kNodeIdOffset, sizeof nodeId);
    if (nodeId >= filter->NodeDescriptorsCount || filter->NodeDescriptors == nullptr) {
        return nullptr;
    }
    // Descriptors are stepped by the filter's NodeDescriptorSize, not by
    // sizeof(KSNODE_DESCRIPTOR), so descriptors larger than the base struct are indexed correctly.
    const auto* node = reinterpret_cast<const KSNODE_DESCRIPTOR*>(
        reinterpret_cast<const uint8_t*>(filter->NodeDescriptors) +
        static_cast<SIZE_T>(nodeId) * filter->NodeDescriptorSize);
    return node->AutomationTable;
}

// Checks size and probes both buffers, finds the set and item, answers basic support itself, and
// otherwise copies both buffers into one pool buffer and calls the item's get or set handler. On
// failure *information carries the needed output size where one applies.
NTSTATUS HandleProperty(const KSAUTOMATION_TABLE* table, const Request& request,
                        ULONG_PTR* information, const KSFILTER_DESCRIPTOR* nodes = nullptr)
{
    *information = 0;
    if (request.inputSize < sizeof(KSPROPERTY)) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    if (!Probe(request, request.input, request.inputSize) ||
        !Probe(request, request.output, request.outputSize)) {
        return STATUS_ACCESS_VIOLATION;
    }
    KSPROPERTY header;
    std::memcpy(&header, request.input, sizeof header);
    if ((header.Flags & KSPROPERTY_TYPE_TOPOLOGY) != 0) {
        table = NodeTable(nodes, request);
        if (table == nullptr) {
            return STATUS_NOT_FOUND;
        }
        // Clearing the topology bit lets the exact comparisons of Flags with BASICSUPPORT, GET and
        // SET below work for node requests too.
        header.Flags &= ~KSPROPERTY_TYPE_TOPOLOGY;
    }
    const KSPROPERTY_SET* set = FindPropertySet(table, header.Set);
    if (set == nullptr) {
        return STATUS_PROPSET_NOT_FOUND;
    }
    const KSPROPERTY_ITEM* item = nullptr;
    // The loop does not stop at a match, so with duplicate ids the last item wins.
    for (ULONG i = 0; i < set->PropertiesCount; ++i) {
        if (set->PropertyItem[i].PropertyId == header.Id) {
            item = &set->PropertyItem[i];
        }
    }
    if (item == nullptr) {
        return STATUS_NOT_FOUND;
    }
    if (header.Flags == KSPROPERTY_TYPE_BASICSUPPORT) {
        if (request.outputSize < sizeof(ULONG)) {
            *information = sizeof(ULONG);
            // A zero-length output is a size query and gets STATUS_BUFFER_OVERFLOW; a short
            // nonzero one gets STATUS_BUFFER_TOO_SMALL; both report the needed size.
            return request.outputSize == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
        }
        // Basic support reports GET and SET bits for whichever handlers the item has, written
        // straight to the probed output.
        const ULONG access = (item->GetPropertyHandler != nullptr ? KSPROPERTY_TYPE_GET : 0) |
                             (item->SetPropertyHandler != nullptr ? KSPROPERTY_TYPE_SET : 0);
        std::memcpy(request.output, &access, sizeof access);
        *information = sizeof access;
        return STATUS_SUCCESS;
    }
    const bool get = header.Flags == KSPROPERTY_TYPE_GET;
    // Any other flag combination, such as GET with SET, is rejected.
    if (!get && header.Flags != KSPROPERTY_TYPE_SET) {
        return STATUS_INVALID_PARAMETER;
    }
    PFNKSHANDLER handler = get ? item->GetPropertyHandler : item->SetPropertyHandler;
    if (handler == nullptr) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (request.inputSize < item->MinProperty) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    if (request.outputSize < item->MinData) {
        *information = item->MinData;
        return request.outputSize == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
    }
    // One system buffer: the data first (so completion finds it at the start), then the
    // property. It lives until the request completes, which a handler may postpone.
    const SIZE_T dataRoom = (static_cast<SIZE_T>(request.outputSize) + 7) & ~SIZE_T{7};
    // The output size is rounded up to 8 so the property copy that follows is aligned: output 10
    // and input 24 give dataRoom 16 and a 40-byte buffer.
    auto* buffer = static_cast<uint8_t*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, dataRoom + request.inputSize, kRequestTag));
    if (buffer == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (request.outputSize != 0) {
        // The output's current contents are copied in for gets as well as sets, so the handler
        // sees the caller's data.
        std::memcpy(buffer, request.output, request.outputSize);
    }
    std::memcpy(buffer + dataRoom, request.input, request.inputSize);
    request.irp->AssociatedIrp.SystemBuffer = buffer;
    // Gets start with MinData as the byte count; a handler may change it.
    request.irp->IoStatus.Information = get ? item->MinData : 0;
    const NTSTATUS status =
        handler(request.irp, reinterpret_cast<PKSIDENTIFIER>(buffer + dataRoom), buffer);
    *information = request.irp->IoStatus.Information;
    return status;
}

// Validates the request, takes an injected failure if one is due, finds the event item, reads the
// caller's KSEVENTDATA (widened for 32-bit callers), references the named event and records it on
// the filter.
NTSTATUS EnableEvent(FilterImpl* filter, const Request& request)
{
    if (request.inputSize < sizeof(KSEVENT)) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    if (!Probe(request, request.input, request.inputSize) ||
        !Probe(request, request.output, request.outputSize)) {
        return STATUS_ACCESS_VIOLATION;
    }
    NTSTATUS injected = STATUS_SUCCESS;
    // The injected failure is taken only after size and probe checks, so malformed requests do not
    // use it up.
    if (TakeEventEnableFailure(&injected)) {
        return injected;
    }
    KSEVENT header;
    std::memcpy(&header, request.input, sizeof header);
    const KSEVENT_SET* set = FindEventSet(filter->filter.Descriptor->AutomationTable, header.Set);
    if (set == nullptr) {
        return STATUS_PROPSET_NOT_FOUND;
    }
    const KSEVENT_ITEM* item = nullptr;
    for (ULONG i = 0; i < set->EventsCount; ++i) {
        if (set->EventItem[i].EventId == header.Id) {
            item = &set->EventItem[i];
        }
    }
    if (item == nullptr) {
        return STATUS_NOT_FOUND;
    }
    if ((header.Flags & (KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_ONESHOT)) == 0) {
        return STATUS_INVALID_PARAMETER;
    }
    // Items with an add handler or extra entry data are refused rather than run.
    if (item->AddHandler != nullptr || item->ExtraEntryData != 0) {
        return STATUS_NOT_IMPLEMENTED;
    }
    // Widen a 32-bit caller's KSEVENTDATA to the layout the driver's tables describe.
    const bool narrow = IoIs32bitProcess(request.irp) != FALSE;
    // A 32-bit KSEVENTDATA is 16 bytes; the size is mapped to the native layout: output 20 becomes
    // 4 + sizeof(KSEVENTDATA). Output under 16 maps to 0 and fails the next check.
    const ULONG wideSize = narrow
                               ? (request.outputSize >= kEventData32Size
                                      ? request.outputSize - kEventData32Size + sizeof(KSEVENTDATA)
                                      : 0)
                               : request.outputSize;
    if (wideSize < sizeof(KSEVENTDATA) || wideSize < item->DataInput) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    ULONG notificationType;
    HANDLE handle;
    std::memcpy(&notificationType, request.output, sizeof notificationType);
    if (narrow) {
        uint32_t handle32;
        std::memcpy(&handle32, static_cast<char*>(request.output) + 4, sizeof handle32);
        // The 32-bit handle at offset 4 is sign-extended, as handle values are widened.
        handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(static_cast<int32_t>(handle32)));
    } else {
        std::memcpy(&handle,
                    static_cast<char*>(request.output) + offsetof(KSEVENTDATA, EventHandle),
                    sizeof handle);
    }
    if (notificationType != KSEVENTF_EVENT_HANDLE) {
        return STATUS_NOT_SUPPORTED;
    }
    PVOID object = nullptr;
    // Access mode follows the requestor, so a user's handle is checked as a user's; the reference
    // is held until disable, FreeFilterEvents, or a one-shot firing drops it.
    const NTSTATUS status =
        ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType,
                                  request.fromUser ? UserMode : KernelMode, &object, nullptr);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    KIRQL irql;
    KeAcquireSpinLock(&filter->eventLock, &irql);
    // Each entry is keyed by the caller's KSEVENTDATA address, which DisableEvent matches against
    // its input address.
    filter->events.push_back(
        {header.Set, header.Id, header.Flags, static_cast<PRKEVENT>(object), request.output});
    KeReleaseSpinLock(&filter->eventLock, irql);
    return STATUS_SUCCESS;
}

// Removes the first entry keyed by the input address and drops its event reference outside the
// spin lock; no match gives STATUS_UNSUCCESSFUL.
NTSTATUS DisableEvent(FilterImpl* filter, const Request& request)
{
    PRKEVENT event = nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&filter->eventLock, &irql);
    for (auto it = filter->events.begin(); it != filter->events.end(); ++it) {
        if (it->key == request.input) {
            event = it->event;
            filter->events.erase(it);
            break;
        }
    }
    KeReleaseSpinLock(&filter->eventLock, irql);
    if (event == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    ObDereferenceObject(event);
    return STATUS_SUCCESS;
}

Request RequestOf(struct _IRP* irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Type3InputBuffer and UserBuffer are the requestor's unbuffered addresses; nothing is copied
    // here.
    return {irp,
            stack->Parameters.DeviceIoControl.Type3InputBuffer,
            stack->Parameters.DeviceIoControl.InputBufferLength,
            irp->UserBuffer,
            stack->Parameters.DeviceIoControl.OutputBufferLength,
            irp->RequestorMode == UserMode};
}

}  // namespace

NTSTATUS HandlePropertyRequest(const KSAUTOMATION_TABLE* table, struct _IRP* irp,
                               ULONG_PTR* information)
{
    // No filter descriptor is passed, so topology requests through this entry get
    // STATUS_NOT_FOUND.
    return HandleProperty(table, RequestOf(irp), information);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT deviceObject, struct _IRP* irp)
{
    UNREFERENCED_PARAMETER(deviceObject);
    // IRPs on a pin go to the pin dispatcher; for a filter, property requests are first offered to
    // HandleDataIntersection and fall to the automation table only when it does not take them.
    if (KsGetPinFromIrp(irp) != nullptr) {
        return DispatchPinDeviceControl(irp);
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    if (filter == nullptr) {
        return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
    const Request request = RequestOf(irp);
    ULONG_PTR information = 0;
    NTSTATUS status;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case IOCTL_KS_PROPERTY:
            if (!HandleDataIntersection(FilterOf(filter), irp, &status, &information)) {
                status = HandleProperty(filter->Descriptor->AutomationTable, request, &information,
                                        filter->Descriptor);
            }
            break;
        case IOCTL_KS_ENABLE_EVENT:
            status = EnableEvent(FilterOf(filter), request);
            break;
        case IOCTL_KS_DISABLE_EVENT:
            status = DisableEvent(FilterOf(filter), request);
            break;
        default:
            status = STATUS_INVALID_DEVICE_REQUEST;
            break;
    }
    if (status == STATUS_PENDING) {
        // A pending request is left for its handler to complete later.
        return status;  // the handler queued it; it completes later
    }
    return CompleteRequest(irp, status, information);
}

// On success copies back at most outputSize bytes from the buffer's start, where the data sits,
// then frees it; clearing SystemBuffer makes a second call return at once.
void FinishBufferedRequest(struct _IRP* irp, bool copyBack, ULONG outputSize)
{
    auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    if (buffer == nullptr) {
        return;
    }
    if (copyBack && NT_SUCCESS(irp->IoStatus.Status) && irp->UserBuffer != nullptr) {
        ULONG_PTR bytes = irp->IoStatus.Information;
        if (bytes > outputSize) {
            bytes = outputSize;
        }
        std::memcpy(irp->UserBuffer, buffer, bytes);
    }
    ExFreePoolWithTag(buffer, kRequestTag);
    irp->AssociatedIrp.SystemBuffer = nullptr;
}

void FreeFilterEvents(FilterImpl* filter)
{
    // The list is swapped out under the lock and the references dropped after it is released, so
    // ObDereferenceObject never runs under the spin lock.
    std::vector<EnabledEvent> events;
    KIRQL irql;
    KeAcquireSpinLock(&filter->eventLock, &irql);
    events.swap(filter->events);
    KeReleaseSpinLock(&filter->eventLock, irql);
    for (const EnabledEvent& entry : events) {
        ObDereferenceObject(entry.event);
    }
}

// A zero size passes even with a null address; a nonzero size needs an address, and a user-mode
// request also needs the current process to own the whole range.
bool UserBufferInProcess(bool fromUser, PVOID address, ULONG size)
{
    if (size == 0) {
        return true;
    }
    if (address == nullptr) {
        return false;
    }
    if (!fromUser) {
        return true;
    }
    const Platform::Kernel::UserProcess* process = Platform::Kernel::CurrentUserProcess();
    return process != nullptr && process->OwnsRange(address, size);
}

}  // namespace Platform::Ks::Internal

using namespace Platform::Ks::Internal;

// Only filters are searched; a null set matches any set. The callback, if given, runs under the
// filter's spin lock for each set and id match and decides whether that entry fires.
void KsGenerateEvents(PVOID object, const GUID* eventSet, ULONG eventId, ULONG dataSize, PVOID data,
                      PFNKSGENERATEEVENTCALLBACK callback, PVOID callbackContext)
{
    UNREFERENCED_PARAMETER(dataSize);
    UNREFERENCED_PARAMETER(data);
    Platform::Kernel::RequireCallerIrql(DISPATCH_LEVEL, "KsGenerateEvents");
    KsObject* header = ObjectOf(object);
    if (header->kind != ObjectKind::Filter) {
        return;
    }
    FilterImpl* filter = FilterOf(static_cast<PKSFILTER>(object));
    std::vector<PRKEVENT> spent;
    KIRQL irql;
    KeAcquireSpinLock(&filter->eventLock, &irql);
    for (auto it = filter->events.begin(); it != filter->events.end();) {
        const bool matches = (eventSet == nullptr || IsEqualGUIDAligned(it->set, *eventSet)) &&
                             it->id == eventId &&
                             (callback == nullptr ||
                              callback(callbackContext, reinterpret_cast<PKSEVENT_ENTRY>(&*it)));
        if (matches) {
            KeSetEvent(it->event, 0, FALSE);
            // One-shot entries are removed while the lock is held and their events dereferenced
            // after it is released.
            if ((it->flags & KSEVENT_TYPE_ONESHOT) != 0) {
                spent.push_back(it->event);
                it = filter->events.erase(it);
                continue;
            }
        }
        ++it;
    }
    KeReleaseSpinLock(&filter->eventLock, irql);
    for (PRKEVENT event : spent) {
        ObDereferenceObject(event);
    }
}
