// Pins: created from a filter's pin factory when a client opens one with a data format, moved
// through their states one step at a time, fed frames by the client, closed with their handle.
// Everything the client sends is user-mode data: probed, copied and bounded before use.
#include <KernelTestApi.h>
#include <KernelVerifierApi.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "PinInternal.h"

namespace Platform::Ks::Internal {
namespace {

// Format allocations carry kFormatTag whether made at create or by SetDataFormat, so FreePin,
// SetDataFormat and DispatchPinCreate all free them with that tag. kCreateTag marks only the
// temporary copy inside ReadCreateRequest.
constexpr ULONG kFormatTag = Platform::Kernel::MakeTag("KsFm");
constexpr ULONG kCreateTag = Platform::Kernel::MakeTag("KsCr");
// The system buffer of a request; the I/O manager's end (FinishBufferedRequest) frees it.
constexpr ULONG kRequestTag = Platform::Kernel::MakeTag("KsRq");
// Bounds on what a client may send: a pin's create parameters and one frame.
constexpr ULONG kMaxCreateBytes = 0x10000;
// 0x1000000 is 16 MiB. It bounds FrameExtent, and so the bytes SubmitFrame locks for one frame.
constexpr ULONG kMaxFrameBytes = 0x1000000;

// Matched together with kPropertyStreamMasterClock in PinProperty to route that property to
// MasterClockProperty.
inline constexpr GUID kPropSetStream = {
    0x65AABA60, 0x98AE, 0x11CF, {0xA1, 0x0D, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4}};
constexpr ULONG kPropertyStreamMasterClock = 3;

// The lock operation is ignored. The result depends only on whether address and size pass
// UserBufferInProcess, given whether the request came from user mode.
bool ProbeUser(struct _IRP* irp, PVOID address, ULONG size, LOCK_OPERATION operation)
{
    UNREFERENCED_PARAMETER(operation);  // user pages here are all writable
    return UserBufferInProcess(irp->RequestorMode == UserMode, address, size);
}

// Steps by the filter's PinDescriptorSize rather than sizeof(KSPIN_DESCRIPTOR_EX), so larger
// descriptors index right: with a size of 0x80, id 2 lands 0x100 bytes past the array start. No
// bounds are checked here; CheckConnection checks the id and the size first.
const KSPIN_DESCRIPTOR_EX* PinDescriptorAt(const KSFILTER_DESCRIPTOR* filter, ULONG id)
{
    const auto* base = reinterpret_cast<const UCHAR*>(filter->PinDescriptors);
    return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(base + static_cast<SIZE_T>(id) *
                                                                   filter->PinDescriptorSize);
}

// An empty or missing list stands for the standard entry alone. A pin with no Interfaces accepts
// only the standard streaming interface and refuses any other. A non-empty list must contain the
// wanted set and id exactly.
bool ListsIdentifier(const KSIDENTIFIER* items, ULONG count, const KSIDENTIFIER& wanted,
                     const GUID& standardSet, ULONG standardId)
{
    if (count == 0 || items == nullptr) {
        return IsEqualGUIDAligned(wanted.Set, standardSet) && wanted.Id == standardId;
    }
    for (ULONG i = 0; i < count; ++i) {
        if (IsEqualGUIDAligned(items[i].Set, wanted.Set) && items[i].Id == wanted.Id) {
            return true;
        }
    }
    return false;
}

// The descriptor's first range whose major format, subformat and specifier match.
const KSDATARANGE* MatchingRange(const KSPIN_DESCRIPTOR& descriptor, const KSDATAFORMAT& format)
{
    // Only the three GUIDs are compared; the range's size and other fields take no part.
    for (ULONG i = 0; i < descriptor.DataRangesCount; ++i) {
        const KSDATARANGE* range = descriptor.DataRanges[i];
        if (IsEqualGUIDAligned(range->MajorFormat, format.MajorFormat) &&
            IsEqualGUIDAligned(range->SubFormat, format.SubFormat) &&
            IsEqualGUIDAligned(range->Specifier, format.Specifier)) {
            return range;
        }
    }
    return nullptr;
}

// Counts the filter's open pins with this id. CheckConnection compares the count with
// InstancesPossible, and KsFilterGetChildPinCount returns it.
ULONG OpenInstances(const FilterImpl* filter, ULONG id)
{
    return static_cast<ULONG>(std::count_if(filter->pins.begin(), filter->pins.end(),
                                            [id](const PinImpl* p) { return p->pin.Id == id; }));
}

// The client's create parameters, copied into the pool: KSPIN_CONNECT, then the data format.
struct CreateRequest
{
    KSPIN_CONNECT connect;
    // Owned by the request until NewPin moves it into the pin and clears this field;
    // DispatchPinCreate frees whatever is still here.
    PKSDATAFORMAT format;  // pool, tag "KsFm"
};

// The whole parameter block is copied into the pool once, and every later check reads that copy,
// so the client cannot change bytes between check and use. Example: with a size of
// sizeof(KSPIN_CONNECT) + 0x40, 0x40 bytes are available for the format. A FormatSize of 0x50
// fails with STATUS_INVALID_BUFFER_SIZE; one of 0x40 is copied whole.
NTSTATUS ReadCreateRequest(FileObject* file, struct _IRP* irp, CreateRequest* out)
{
    const ULONG size = file->createParametersSize;
    // The lower bound keeps the KSDATAFORMAT header read below inside the block; the upper bound
    // is 64 KiB.
    if (size < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT) || size > kMaxCreateBytes) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    if (!ProbeUser(irp, file->createParameters, size, IoReadAccess)) {
        return STATUS_ACCESS_VIOLATION;
    }
    auto* copy = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPoolNx, size, kCreateTag));
    if (copy == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::memcpy(copy, file->createParameters, size);
    std::memcpy(&out->connect, copy, sizeof out->connect);
    KSDATAFORMAT header;
    std::memcpy(&header, copy + sizeof(KSPIN_CONNECT), sizeof header);
    const ULONG available = size - static_cast<ULONG>(sizeof(KSPIN_CONNECT));
    NTSTATUS status = STATUS_SUCCESS;
    if (header.FormatSize < sizeof(KSDATAFORMAT) || header.FormatSize > available) {
        status = STATUS_INVALID_BUFFER_SIZE;
    } else {
        out->format = static_cast<PKSDATAFORMAT>(
            ExAllocatePoolWithTag(NonPagedPoolNx, header.FormatSize, kFormatTag));
        if (out->format == nullptr) {
            status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            std::memcpy(out->format, copy + sizeof(KSPIN_CONNECT), header.FormatSize);
        }
    }
    // The temporary copy is freed on every path once allocated. On success only out->format
    // remains, owned by the caller.
    ExFreePoolWithTag(copy, kCreateTag);
    return status;
}

// Callers take the pin off filter->pins first. This frees only what the pin owns, including the
// format it took from the create request.
void FreePin(PinImpl* pin)
{
    FreeBag(&pin->bag);
    if (pin->pin.ConnectionFormat != nullptr) {
        ExFreePoolWithTag(pin->pin.ConnectionFormat, kFormatTag);
    }
    delete pin->clock;
    Platform::Kernel::ForgetLocksInFreedMemory(pin, sizeof *pin);
    delete pin;
}

// Takes the pin one state at a time towards the target, as kernel streaming does; the first
// refusal stops the walk where it is. Frames still queued complete when the pin reaches STOP.
NTSTATUS WalkToState(PinImpl* pin, KSSTATE target, bool force)
{
    // Every caller holds the filter's control mutex, which is also the mutex the pin's bag is
    // built on.
    RequireMutexHeld(&pin->filter->object.mutex, "KS filter control mutex", "a pin's state change");
    static constexpr KSSTATE kOrder[] = {KSSTATE_STOP, KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN};
    // A state's rank is its position in kOrder, from 0 for STOP to 3 for RUN.
    auto rank = [](KSSTATE s) {
        return static_cast<int>(std::find(std::begin(kOrder), std::end(kOrder), s) -
                                std::begin(kOrder));
    };
    const KSPIN_DISPATCH* dispatch = pin->pin.Descriptor->Dispatch;
    // The client state shows the target while the walk runs, and falls back to the last state
    // reached if the minidriver refuses.
    pin->pin.ClientState = target;
    while (pin->pin.DeviceState != target) {
        const KSSTATE from = pin->pin.DeviceState;
        // Example, RUN to STOP: rank 3 down to 0, step -1. SetDeviceState is called for RUN→PAUSE,
        // PAUSE→ACQUIRE and ACQUIRE→STOP in turn, each time with (to, from).
        const int step = rank(target) > rank(from) ? 1 : -1;
        const KSSTATE to = kOrder[rank(from) + step];
        NTSTATUS status = STATUS_SUCCESS;
        if (dispatch != nullptr && dispatch->SetDeviceState != nullptr) {
            status = dispatch->SetDeviceState(&pin->pin, to, from);
        }
        // With force, as ClosePin uses it, refusals are ignored and the walk ends at the target.
        if (!NT_SUCCESS(status) && !force) {
            pin->pin.ClientState = from;
            return status;
        }
        // Processing reads the state from DPCs and work items.
        std::atomic_ref<KSSTATE>(pin->pin.DeviceState).store(to, std::memory_order_release);
        // Frames are cancelled whenever the walk arrives at STOP, so none stay queued on a stopped
        // pin; SubmitFrame refuses new ones in STOP.
        if (to == KSSTATE_STOP) {
            FlushFrames(pin, STATUS_CANCELLED);
        }
    }
    // Reaching RUN with frames already queued starts processing at once, unless the pin's flags
    // say not to initiate it.
    if (target == KSSTATE_RUN && pin->head != nullptr &&
        (pin->pin.Descriptor->Flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING) == 0) {
        KsPinAttemptProcessing(&pin->pin, TRUE);
    }
    return STATUS_SUCCESS;
}

NTSTATUS StateProperty(PinImpl* pin, struct _IRP* irp, const KSPROPERTY& property, PVOID data,
                       ULONG dataSize, ULONG_PTR* information)
{
    // A zero-length buffer is a size query and gets STATUS_BUFFER_OVERFLOW with information set to
    // sizeof(KSSTATE). A short non-zero buffer gets STATUS_BUFFER_TOO_SMALL with the same size.
    if (dataSize < sizeof(KSSTATE)) {
        *information = sizeof(KSSTATE);
        return dataSize == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
    }
    // Modify access because the same buffer is read for a set and written for a get.
    if (!ProbeUser(irp, data, sizeof(KSSTATE), IoModifyAccess)) {
        return STATUS_ACCESS_VIOLATION;
    }
    // Flags must be exactly GET or exactly SET; any other combination of bits fails.
    if (property.Flags == KSPROPERTY_TYPE_GET) {
        const KSSTATE state = pin->pin.DeviceState;
        std::memcpy(data, &state, sizeof state);
        *information = sizeof state;
        return STATUS_SUCCESS;
    }
    if (property.Flags != KSPROPERTY_TYPE_SET) {
        return STATUS_INVALID_PARAMETER;
    }
    ULONG value;
    std::memcpy(&value, data, sizeof value);
    if (value > KSSTATE_PAUSE) {
        return STATUS_INVALID_PARAMETER;
    }
    // WalkToState requires this mutex. A refusal leaves the pin in whatever state the walk
    // reached.
    KsAcquireControl(&pin->pin);
    const NTSTATUS status = WalkToState(pin, static_cast<KSSTATE>(value), false);
    KsReleaseControl(&pin->pin);
    return status;
}

NTSTATUS GetDataFormat(PinImpl* pin, struct _IRP* irp, PVOID data, ULONG dataSize,
                       ULONG_PTR* information)
{
    // Copies the current format whole, FormatSize bytes including anything past the KSDATAFORMAT
    // header, with the same size query as the state property.
    const KSDATAFORMAT* current = pin->pin.ConnectionFormat;
    const ULONG size = current->FormatSize;
    if (dataSize < size) {
        *information = size;
        return dataSize == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
    }
    if (!ProbeUser(irp, data, size, IoWriteAccess)) {
        return STATUS_ACCESS_VIOLATION;
    }
    std::memcpy(data, current, size);
    *information = size;
    return STATUS_SUCCESS;
}

// A new format for an open pin: the client's bytes, bounded and copied once; it must match one
// of the pin's data ranges, and the pin's SetDataFormat decides, given the format it replaces.
// Refused, the pin keeps its format.
NTSTATUS SetDataFormat(PinImpl* pin, struct _IRP* irp, PVOID data, ULONG dataSize)
{
    // Bounded by the same 64 KiB as a pin's create parameters.
    if (dataSize < sizeof(KSDATAFORMAT) || dataSize > kMaxCreateBytes) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    if (!ProbeUser(irp, data, dataSize, IoReadAccess)) {
        return STATUS_ACCESS_VIOLATION;
    }
    auto* fresh =
        static_cast<PKSDATAFORMAT>(ExAllocatePoolWithTag(NonPagedPoolNx, dataSize, kFormatTag));
    if (fresh == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // From here only the pool copy is read. The range is matched before FormatSize is checked, and
    // a missing range is reported first: a bad FormatSize with no range gives STATUS_NO_MATCH.
    std::memcpy(fresh, data, dataSize);
    const KSDATARANGE* range = MatchingRange(pin->pin.Descriptor->PinDescriptor, *fresh);
    if (fresh->FormatSize < sizeof(KSDATAFORMAT) || fresh->FormatSize > dataSize ||
        range == nullptr) {
        ExFreePoolWithTag(fresh, kFormatTag);
        return range == nullptr ? STATUS_NO_MATCH : STATUS_INVALID_BUFFER_SIZE;
    }
    const KSPIN_DISPATCH* dispatch = pin->pin.Descriptor->Dispatch;
    KsAcquireControl(&pin->pin);
    // The new format is in place before the minidriver's SetDataFormat runs, and that callback
    // gets the old one as the previous format. The swap, the callback and any rollback all happen
    // under the control mutex.
    PKSDATAFORMAT old = pin->pin.ConnectionFormat;
    pin->pin.ConnectionFormat = fresh;
    NTSTATUS status = STATUS_SUCCESS;
    if (dispatch != nullptr && dispatch->SetDataFormat != nullptr) {
        status = dispatch->SetDataFormat(&pin->pin, old, nullptr, range, nullptr);
    }
    if (!NT_SUCCESS(status)) {
        pin->pin.ConnectionFormat = old;
    }
    KsReleaseControl(&pin->pin);
    // Frees whichever format the pin no longer holds: the old one on success, the fresh copy on
    // refusal.
    ExFreePoolWithTag(NT_SUCCESS(status) ? old : fresh, kFormatTag);
    return status;
}

NTSTATUS DataFormatProperty(PinImpl* pin, struct _IRP* irp, const KSPROPERTY& property, PVOID data,
                            ULONG dataSize, ULONG_PTR* information)
{
    if (property.Flags == KSPROPERTY_TYPE_GET) {
        return GetDataFormat(pin, irp, data, dataSize, information);
    }
    if (property.Flags != KSPROPERTY_TYPE_SET) {
        return STATUS_INVALID_PARAMETER;
    }
    return SetDataFormat(pin, irp, data, dataSize);
}

NTSTATUS MasterClockProperty(PinImpl* pin, struct _IRP* irp, const KSPROPERTY& property, PVOID data,
                             ULONG dataSize)
{
    // Only a set is handled; a get of this property fails here rather than reach the automation
    // table.
    if (property.Flags != KSPROPERTY_TYPE_SET || dataSize < sizeof(HANDLE)) {
        return STATUS_INVALID_PARAMETER;
    }
    if (!ProbeUser(irp, data, sizeof(HANDLE), IoReadAccess)) {
        return STATUS_ACCESS_VIOLATION;
    }
    // The handle value is read only to tell null from non-null and is not kept; a null handle
    // clears hasClock.
    HANDLE clock;
    std::memcpy(&clock, data, sizeof clock);
    // The only clock this layer has is the performance counter; any clock handle assigns it.
    pin->hasClock = clock != nullptr;
    return STATUS_SUCCESS;
}

// The KSPROPERTY comes from Type3InputBuffer, a raw user pointer, so it is probed and copied
// before its set and id are read. The property data is the request's UserBuffer with the output
// length. Connection state, connection data format and the stream master clock are handled here;
// every other property goes to the pin's automation table.
NTSTATUS PinProperty(PinImpl* pin, struct _IRP* irp, ULONG_PTR* information)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PVOID input = stack->Parameters.DeviceIoControl.Type3InputBuffer;
    const ULONG inputSize = stack->Parameters.DeviceIoControl.InputBufferLength;
    if (inputSize < sizeof(KSPROPERTY)) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    if (!ProbeUser(irp, input, sizeof(KSPROPERTY), IoReadAccess)) {
        return STATUS_ACCESS_VIOLATION;
    }
    KSPROPERTY property;
    std::memcpy(&property, input, sizeof property);
    PVOID data = irp->UserBuffer;
    const ULONG dataSize = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (IsEqualGUIDAligned(property.Set, KSPROPSETID_Connection) &&
        property.Id == KSPROPERTY_CONNECTION_STATE) {
        return StateProperty(pin, irp, property, data, dataSize, information);
    }
    if (IsEqualGUIDAligned(property.Set, KSPROPSETID_Connection) &&
        property.Id == KSPROPERTY_CONNECTION_DATAFORMAT) {
        return DataFormatProperty(pin, irp, property, data, dataSize, information);
    }
    if (IsEqualGUIDAligned(property.Set, kPropSetStream) &&
        property.Id == kPropertyStreamMasterClock) {
        return MasterClockProperty(pin, irp, property, data, dataSize);
    }
    return HandlePropertyRequest(pin->pin.Descriptor->AutomationTable, irp, information);
}

// Reads the client's one stream header into a system buffer and locks the frame's data.
NTSTATUS SubmitFrame(PinImpl* pin, struct _IRP* irp, bool write)
{
    // A write stream request needs a pin that takes data in, a read stream request one that gives
    // data out.
    const KSPIN_DATAFLOW flow = write ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT;
    if (pin->pin.DataFlow != flow) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (pin->pin.DeviceState == KSSTATE_STOP) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG size = stack->Parameters.DeviceIoControl.OutputBufferLength;
    // The buffer holds at least one header and at most two headers' length, and the header's Size
    // must equal the buffer length; only the first header is read.
    if (size < sizeof(KSSTREAM_HEADER) || size > sizeof(KSSTREAM_HEADER) * 2) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    if (!ProbeUser(irp, irp->UserBuffer, size, IoModifyAccess)) {
        return STATUS_ACCESS_VIOLATION;
    }
    auto* header = static_cast<PKSSTREAM_HEADER>(
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(KSSTREAM_HEADER), kRequestTag));
    if (header == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Only this pool copy is used afterwards; it becomes the request's system buffer, freed when
    // the request ends.
    std::memcpy(header, irp->UserBuffer, sizeof *header);
    auto fail = [&](NTSTATUS status) {
        ExFreePoolWithTag(header, kRequestTag);
        return status;
    };
    // One header per request: its size must be the buffer's.
    if (header->Size != size || header->FrameExtent > kMaxFrameBytes ||
        (write && header->DataUsed > header->FrameExtent)) {
        // A wrong Size is reported as a size error. An oversized FrameExtent, or a write whose
        // DataUsed exceeds FrameExtent, is reported as an invalid parameter.
        return fail(header->Size != size ? STATUS_INVALID_BUFFER_SIZE : STATUS_INVALID_PARAMETER);
    }
    // Normalised to the one header that is kept, whatever length the client's buffer had.
    header->Size = sizeof(KSSTREAM_HEADER);
    if (!write) {
        // A read starts empty; the minidriver fills DataUsed as it produces data.
        header->DataUsed = 0;
    }
    // A write locks only the bytes it carries, a read the room it offers. FrameExtent 4096 with
    // DataUsed 1000 locks 1000 bytes for a write and 4096 for a read. Zero bytes lock nothing, and
    // the frame gets no MDL.
    const ULONG bytes = write ? header->DataUsed : header->FrameExtent;
    FrameImpl* frame = AllocateFrame();
    if (frame == nullptr) {
        return fail(STATUS_INSUFFICIENT_RESOURCES);
    }
    if (bytes != 0) {
        frame->mdl = IoAllocateMdl(header->Data, bytes, FALSE, FALSE, nullptr);
        // The pages are probed in the requestor's mode. The driver reads a write's data and writes
        // a read's, hence the opposite access.
        if (frame->mdl == nullptr ||
            !NT_SUCCESS(MmProbeAndLockPages(frame->mdl, irp->RequestorMode,
                                            write ? IoReadAccess : IoWriteAccess))) {
            if (frame->mdl != nullptr) {
                IoFreeMdl(frame->mdl);
            }
            ExFreePool(frame);
            return fail(STATUS_ACCESS_VIOLATION);
        }
        frame->data = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(frame->mdl, 0));
        // No system address for the pages: the request fails rather than hand the minidriver a
        // frame with no data to reach.
        if (frame->data == nullptr) {
            MmUnlockPages(frame->mdl);
            IoFreeMdl(frame->mdl);
            ExFreePool(frame);
            return fail(STATUS_INSUFFICIENT_RESOURCES);
        }
    }
    frame->irp = irp;
    frame->header = header;
    frame->bytes = bytes;
    frame->status = STATUS_SUCCESS;
    irp->AssociatedIrp.SystemBuffer = header;
    // Marked pending before it is queued, since once queued, processing may complete it at any
    // time.
    IoMarkIrpPending(irp);
    QueueFrame(pin, frame);
    if ((pin->pin.Descriptor->Flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING) == 0) {
        KsPinAttemptProcessing(&pin->pin, FALSE);
    }
    // STATUS_PENDING tells DispatchPinDeviceControl not to complete the request; the queued frame
    // now holds it.
    return STATUS_PENDING;
}

// The minidriver's Close and the pin list change under the filter's control mutex, which the pin
// shares; processing runs at DISPATCH_LEVEL and never takes it, so waiting it out here is safe.
void ClosePin(PinImpl* pin, struct _IRP* irp)
{
    FilterImpl* filter = pin->filter;
    KsAcquireControl(&filter->filter);
    // Forced, so a minidriver refusal cannot keep the pin out of STOP; arriving at STOP cancels
    // the queued frames.
    WalkToState(pin, KSSTATE_STOP, true);
    const KSPIN_DISPATCH* dispatch = pin->pin.Descriptor->Dispatch;
    if (dispatch != nullptr && dispatch->Close != nullptr) {
        dispatch->Close(&pin->pin, irp);
    }
    // A second flush after the minidriver's Close cancels any frame still queued, before
    // processing is stopped.
    FlushFrames(pin, STATUS_CANCELLED);
    StopPinProcessing(pin);
    std::erase(filter->pins, pin);
    // Clearing the file's link makes a later DispatchPinClose on the handle fail with
    // STATUS_INVALID_PARAMETER instead of reaching this pin.
    if (pin->file != nullptr) {
        pin->file->pin = nullptr;
    }
    // Freed while the mutex is held; the mutex belongs to the filter, not to the pin.
    FreePin(pin);
    KsReleaseControl(&filter->filter);
}

NTSTATUS CheckConnection(FilterImpl* filter, const CreateRequest& request,
                         const KSPIN_DESCRIPTOR_EX** descriptorOut, const KSDATARANGE** rangeOut)
{
    const KSFILTER_DESCRIPTOR* filterDescriptor = filter->filter.Descriptor;
    const KSPIN_CONNECT& connect = request.connect;
    // Both checks come before PinDescriptorAt indexes the array.
    if (connect.PinId >= filterDescriptor->PinDescriptorsCount ||
        filterDescriptor->PinDescriptorSize < sizeof(KSPIN_DESCRIPTOR_EX)) {
        return STATUS_INVALID_PARAMETER;
    }
    const KSPIN_DESCRIPTOR_EX* descriptor = PinDescriptorAt(filterDescriptor, connect.PinId);
    const KSPIN_DESCRIPTOR& pin = descriptor->PinDescriptor;
    // Only pins a client may connect to as a sink are created, and never connected to another pin
    // by handle.
    if (connect.PinToHandle != nullptr || (pin.Communication != KSPIN_COMMUNICATION_SINK &&
                                           pin.Communication != KSPIN_COMMUNICATION_BOTH)) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (!ListsIdentifier(pin.Interfaces, pin.InterfacesCount, connect.Interface,
                         KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING) ||
        !ListsIdentifier(pin.Mediums, pin.MediumsCount, connect.Medium, KSMEDIUMSETID_Standard,
                         KSMEDIUM_TYPE_ANYINSTANCE)) {
        return STATUS_NO_MATCH;
    }
    const KSDATARANGE* range = MatchingRange(pin, *request.format);
    if (range == nullptr) {
        return STATUS_NO_MATCH;
    }
    // Counted under the mutex BuildPin holds: with InstancesPossible 1 and one pin of this id
    // open, a second create fails with STATUS_INSUFFICIENT_RESOURCES.
    if (OpenInstances(filter, connect.PinId) >= descriptor->InstancesPossible) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Processing here runs from DPCs; a pin that wants to be processed at PASSIVE_LEVEL is not
    // something this layer offers.
    if (descriptor->Dispatch != nullptr && descriptor->Dispatch->Process != nullptr &&
        (descriptor->Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) == 0) {
        return STATUS_NOT_IMPLEMENTED;
    }
    *descriptorOut = descriptor;
    *rangeOut = range;
    return STATUS_SUCCESS;
}

PinImpl* NewPin(FilterImpl* filter, const KSPIN_DESCRIPTOR_EX* descriptor, CreateRequest& request)
{
    auto* pin = new PinImpl{};
    InitializeObject(&pin->object, ObjectKind::Pin, filter->object.device);
    InitializeBag(&pin->bag, &filter->object.mutex, "KS filter control mutex");
    pin->pin.Descriptor = descriptor;
    pin->pin.Bag = &pin->bag;
    pin->pin.Id = request.connect.PinId;
    pin->pin.Communication = descriptor->PinDescriptor.Communication;
    pin->pin.DataFlow = descriptor->PinDescriptor.DataFlow;
    // The format moves into the pin; clearing the request's pointer keeps DispatchPinCreate from
    // freeing it.
    pin->pin.ConnectionFormat = request.format;
    request.format = nullptr;
    // Both states start at STOP, so SubmitFrame refuses frames until a client moves the pin.
    pin->pin.DeviceState = KSSTATE_STOP;
    pin->pin.ClientState = KSSTATE_STOP;
    pin->filter = filter;
    pin->clock = new PinClock();
    InitializePinQueue(pin);
    return pin;
}

// The whole creation runs under the filter's control mutex: the instance count, the pin list and
// the minidriver's SetDataFormat and Create, so two creates cannot both take the last instance.
NTSTATUS BuildPin(FileObject* file, struct _IRP* irp, FilterImpl* filter, CreateRequest& request)
{
    const KSPIN_DESCRIPTOR_EX* descriptor = nullptr;
    const KSDATARANGE* range = nullptr;
    KsAcquireControl(&filter->filter);
    NTSTATUS status = CheckConnection(filter, request, &descriptor, &range);
    if (!NT_SUCCESS(status)) {
        KsReleaseControl(&filter->filter);
        return status;
    }
    PinImpl* pin = NewPin(filter, descriptor, request);
    // On the list before the minidriver's callbacks run, so they can find the pin through the
    // filter; a failure takes it off again.
    filter->pins.push_back(pin);
    const KSPIN_DISPATCH* dispatch = descriptor->Dispatch;
    if (dispatch != nullptr && dispatch->SetDataFormat != nullptr) {
        // At create there is no previous format, so the old-format argument is null.
        status = dispatch->SetDataFormat(&pin->pin, nullptr, nullptr, range, nullptr);
    }
    if (NT_SUCCESS(status) && dispatch != nullptr && dispatch->Create != nullptr) {
        status = dispatch->Create(&pin->pin, irp);
    }
    // A refused pin is freed together with its format, and the file gets no pin; the two links are
    // made only on success.
    if (!NT_SUCCESS(status)) {
        std::erase(filter->pins, pin);
        FreePin(pin);
    } else {
        pin->file = file;
        file->pin = pin;
    }
    KsReleaseControl(&filter->filter);
    return status;
}

}  // namespace

bool IsPinFile(const FileObject* file)
{
    // Any file object with a related parent counts as a pin file; DispatchPinCreate checks that
    // the parent really is a filter.
    return file->related != nullptr;
}

NTSTATUS DispatchPinCreate(FileObject* file, struct _IRP* irp)
{
    Platform::Kernel::RequireCallerIrql(PASSIVE_LEVEL, "KsDispatchCreate (pin)");
    FileObject* parent = file->related;
    // The parent must carry the magic, hold a filter and have no parent of its own, so a pin
    // cannot be opened under another pin.
    if (parent->magic != kFileObjectMagic || parent->filter == nullptr || parent->related) {
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
    CreateRequest request{};
    NTSTATUS status = ReadCreateRequest(file, irp, &request);
    if (NT_SUCCESS(status)) {
        status = BuildPin(file, irp, parent->filter, request);
    }
    // Still set when the create parameters were read but CheckConnection refused; once NewPin has
    // run it is null.
    if (request.format != nullptr) {
        ExFreePoolWithTag(request.format, kFormatTag);
    }
    return CompleteRequest(irp, status);
}

NTSTATUS DispatchPinClose(FileObject* file, struct _IRP* irp)
{
    Platform::Kernel::RequireCallerIrql(PASSIVE_LEVEL, "KsDispatchClose (pin)");
    // Null when the create failed or the pin was already closed with its filter.
    if (file->pin == nullptr) {
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
    ClosePin(file->pin, irp);
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchPinDeviceControl(struct _IRP* irp)
{
    PinImpl* pin = PinOf(KsGetPinFromIrp(irp));
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG_PTR information = 0;
    NTSTATUS status;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case IOCTL_KS_PROPERTY:
            status = PinProperty(pin, irp, &information);
            break;
        case IOCTL_KS_WRITE_STREAM:
        case IOCTL_KS_READ_STREAM:
            status = SubmitFrame(
                pin, irp, stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_KS_WRITE_STREAM);
            break;
        default:
            status = STATUS_INVALID_DEVICE_REQUEST;
            break;
    }
    // Pending means SubmitFrame queued the request; completing it here too would complete it
    // twice.
    if (status == STATUS_PENDING) {
        return status;
    }
    // information carries a property's returned or required size.
    return CompleteRequest(irp, status, information);
}

// Each ClosePin removes its pin from the list, so the loop ends. On this path the minidriver's
// Close receives a null IRP.
void CloseFilterPins(FilterImpl* filter)
{
    KsAcquireControl(&filter->filter);
    while (!filter->pins.empty()) {
        ClosePin(filter->pins.front(), nullptr);
    }
    KsReleaseControl(&filter->filter);
}

}  // namespace Platform::Ks::Internal

using namespace Platform::Ks::Internal;

// Repeats FileObjectOf's magic check, so a foreign file object, or one with no pin, yields null.
PKSPIN KsGetPinFromIrp(struct _IRP* irp)
{
    auto* file = static_cast<FileObject*>(IoGetCurrentIrpStackLocation(irp)->FileObject);
    if (file == nullptr || file->magic != kFileObjectMagic || file->pin == nullptr) {
        return nullptr;
    }
    return &file->pin->pin;
}

PKSFILTER KsPinGetParentFilter(PKSPIN pin)
{
    return &PinOf(pin)->filter->filter;
}

// Returns the earliest built pin with this id, since pins are appended as they are built.
PKSPIN KsFilterGetFirstChildPin(PKSFILTER filter, ULONG pinId)
{
    Platform::Kernel::RequireCallerIrql(PASSIVE_LEVEL, "KsFilterGetFirstChildPin");
    RequireMutexHeld(&FilterOf(filter)->object.mutex, "KS filter control mutex",
                     "KsFilterGetFirstChildPin");
    for (PinImpl* pin : FilterOf(filter)->pins) {
        if (pin->pin.Id == pinId) {
            return &pin->pin;
        }
    }
    return nullptr;
}

// Continues the search after this pin in list order. Example: pins A(id 0), B(id 1), C(id 0) give
// First(0) = A, Next(A) = C, Next(C) = null.
PKSPIN KsPinGetNextSiblingPin(PKSPIN pin)
{
    Platform::Kernel::RequireCallerIrql(PASSIVE_LEVEL, "KsPinGetNextSiblingPin");
    PinImpl* impl = PinOf(pin);
    RequireMutexHeld(&impl->filter->object.mutex, "KS filter control mutex",
                     "KsPinGetNextSiblingPin");
    const std::vector<PinImpl*>& pins = impl->filter->pins;
    auto it = std::find(pins.begin(), pins.end(), impl);
    for (++it; it < pins.end(); ++it) {
        if ((*it)->pin.Id == pin->Id) {
            return &(*it)->pin;
        }
    }
    return nullptr;
}

// The same count CheckConnection holds against InstancesPossible.
ULONG KsFilterGetChildPinCount(PKSFILTER filter, ULONG pinId)
{
    Platform::Kernel::RequireCallerIrql(PASSIVE_LEVEL, "KsFilterGetChildPinCount");
    RequireMutexHeld(&FilterOf(filter)->object.mutex, "KS filter control mutex",
                     "KsFilterGetChildPinCount");
    return OpenInstances(FilterOf(filter), pinId);
}
