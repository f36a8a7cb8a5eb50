// Pin requests from a user process in any order, against a minidriver whose answers the input
// chooses too: pins opened with made or raw create parameters, walked through their states or
// sent any state value, given new formats, sent frames of every size, lying stream headers and
// data intersections, while the minidriver consumes frames whole, in chunks, through clones it
// holds, or fails them, and refuses state and format changes or creation. Whatever happens, the
// layer answers with a status, the system does not stop, the frames a pin held complete in order,
// no capture frame claims more data than its buffer holds, the pin list agrees with its count,
// and once the input's pins are closed nothing it made stays allocated.
//
// The driver is loaded, its device started and its filter opened once per process; each input
// runs on that filter and closes the pins it opened.
//
// Input: byte 0 the minidriver's behaviour (bits 0-3: refuse the change to STOP, ACQUIRE, PAUSE,
// RUN; bit 4: refuse format changes; bits 5-6: how Process takes frames: whole, in chunks of
// 1 + 7 * byte 1 bytes, each through a clone it holds, or each with an error set; bit 7: refuse
// pin creation), byte 1 the chunk, then up to 64 operations of one byte: the low four bits say
// what, the high four (the argument; bit 0 the pin slot) how, and some take bytes after them:
//   0 open the slot's pin: bit 3 raw create parameters (1 byte n, then n bytes), else pin id
//     bits 1-2 (ids 0 and 1 get a master clock) and a PCM format (2 bytes)
//   1 close                           2 send the state value (argument >> 1) % 6
//   3 walk to a state (bits 1-2)      4 write (2 bytes: size % 4097), extent + 16 * (arg >> 1)
//   5 read (2 bytes: extent % 4097)   6 a stream header as given (1 byte n, then n bytes)
//   7 set a PCM format (2 bytes)      8 get state, format or position (1 byte: buffer size)
//   9 collect                        10 data intersection on the filter (1 byte n, then n bytes)
//  11 run pending work, or 1-15 ms   12 attempt processing (bit 1: asynchronously)
//  13 release held clones            14 a new behaviour byte (1 byte)
//  15 write a frame of up to 64 KB (2 bytes: size % 1025 in 64-byte units)
#include <KernelHostApi.h>
#include <KernelTestApi.h>
#include <KsHostApi.h>
#include <KsPinHandle.h>
#include <ksmedia.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "LoadedOnceFuzz.h"

// Frames of up to 64 KB go through a few copies each; at the default 256 MB AddressSanitizer's
// quarantine of freed blocks cost page faults on fresh memory for most of a run.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=32";
}

namespace {

constexpr size_t kMaxOperations = 64;
constexpr size_t kSlots = 2;

// What the minidriver does with this input's requests.
struct Behaviour
{
    UCHAR refuseStates = 0;  // bit n: the change to KSSTATE n is refused
    bool refuseFormatChange = false;
    UCHAR processMode = 0;  // 0 whole frames, 1 chunks, 2 clones, 3 an error set on each frame
    bool refuseCreate = false;
    ULONG chunk = 1;
};
Behaviour gBehaviour;

void SetBehaviour(uint8_t bits, uint8_t chunk)
{
    gBehaviour.refuseStates = bits & 0x0F;
    gBehaviour.refuseFormatChange = (bits & 0x10) != 0;
    gBehaviour.processMode = (bits >> 5) & 3;
    gBehaviour.refuseCreate = (bits & 0x80) != 0;
    gBehaviour.chunk = 1 + chunk * 7u;
}

void ReleaseClones(PKSPIN pin, ULONG count)
{
    for (ULONG n = 0; n < count; ++n) {
        PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin);
        if (clone == nullptr) {
            return;
        }
        KsStreamPointerDelete(clone);
    }
}

void Touch(PKSSTREAM_POINTER pointer, ULONG bytes, bool capture)
{
    if (bytes == 0 || pointer->Offset == nullptr || pointer->Offset->Data == nullptr) {
        return;
    }
    if (capture) {
        std::memset(pointer->Offset->Data, 0x5A, bytes);
    } else {
        volatile UCHAR first = pointer->Offset->Data[0];
        volatile UCHAR last = pointer->Offset->Data[bytes - 1];
        (void)first;
        (void)last;
    }
}

// The clock the pin was given, as a minidriver stamps its frames with it.
void ReadClock(PKSPIN pin)
{
    PIKSREFERENCECLOCK clock = nullptr;
    if (KsPinGetReferenceClockInterface(pin, &clock) == STATUS_SUCCESS) {
        LONGLONG system = 0;
        volatile LONGLONG sum =
            clock->GetTime() + clock->GetPhysicalTime() + clock->GetCorrelatedTime(&system);
        (void)sum;
        clock->Release();
    }
}

// The held clones, walked as a minidriver finds the oldest it may complete.
void WalkClones(PKSPIN pin)
{
    int count = 0;
    for (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin);
         clone != nullptr && count < 1024; clone = KsStreamPointerGetNextClone(clone)) {
        ++count;
    }
}

NTSTATUS Process(PKSPIN pin)
{
    const bool capture = pin->DataFlow == KSPIN_DATAFLOW_OUT;
    if (PKSSTREAM_POINTER trailing =
            KsPinGetTrailingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_UNLOCKED)) {
        KsStreamPointerAdvance(trailing);  // refused: the trailing edge follows the others
    }
    PKSSTREAM_POINTER leading =
        KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    // Bounded: a layer that never ran out of frames must not hang the run.
    for (int step = 0; leading != nullptr && step < 256; ++step) {
        const ULONG remaining = leading->Offset->Remaining;
        ULONG bytes = remaining;
        NTSTATUS status = STATUS_SUCCESS;
        switch (gBehaviour.processMode) {
            case 1:  // a chunk at a time, unlocked and locked again between two
                bytes = std::min(remaining, gBehaviour.chunk);
                Touch(leading, bytes, capture);
                status = KsStreamPointerAdvanceOffsetsAndUnlock(leading, bytes, bytes,
                                                                bytes == remaining);
                if (status == STATUS_SUCCESS) {
                    status = KsStreamPointerLock(leading);
                }
                break;
            case 2: {  // each frame held by a clone, the leading edge moved on whole
                PKSSTREAM_POINTER clone = nullptr;
                if (KsStreamPointerClone(leading, nullptr, 16, &clone) == STATUS_SUCCESS) {
                    std::memset(clone->Context, 0xC1, 16);
                }
                WalkClones(pin);
                Touch(leading, bytes, capture);
                status = KsStreamPointerAdvance(leading);
                break;
            }
            case 3:  // each frame failed, stamped with the clock's time first
                ReadClock(pin);
                KsStreamPointerSetStatusCode(leading, STATUS_DEVICE_NOT_READY);
                status = KsStreamPointerAdvanceOffsets(leading, bytes, bytes, TRUE);
                break;
            default:
                Touch(leading, bytes, capture);
                status = KsStreamPointerAdvanceOffsets(leading, bytes, bytes, TRUE);
                break;
        }
        if (status != STATUS_SUCCESS || gBehaviour.processMode == 1) {
            break;
        }
    }
    if (leading != nullptr && gBehaviour.processMode == 1) {
        KsStreamPointerUnlock(leading, FALSE);
    }
    return STATUS_SUCCESS;
}

// The filter's pins as a minidriver counts them, under the control mutex the layer holds.
void CountPins(PKSPIN pin)
{
    PKSFILTER filter = KsPinGetParentFilter(pin);
    ULONG seen = 0;
    for (PKSPIN p = KsFilterGetFirstChildPin(filter, pin->Id); p != nullptr && seen < 8;
         p = KsPinGetNextSiblingPin(p)) {
        ++seen;
    }
    if (seen != KsFilterGetChildPinCount(filter, pin->Id)) {
        std::abort();  // the pin list and its count disagree
    }
}

NTSTATUS SetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE)
{
    if ((gBehaviour.refuseStates & (1u << to)) != 0) {
        return STATUS_DEVICE_BUSY;
    }
    if (to == KSSTATE_STOP) {
        ReleaseClones(pin, ~0u);
    }
    CountPins(pin);
    return STATUS_SUCCESS;
}

NTSTATUS SetDataFormat(PKSPIN, PKSDATAFORMAT oldFormat, PVOID, const KSDATARANGE*, PVOID)
{
    return oldFormat != nullptr && gBehaviour.refuseFormatChange ? STATUS_NO_MATCH : STATUS_SUCCESS;
}

NTSTATUS Create(PKSPIN pin, PIRP)
{
    CountPins(pin);
    return gBehaviour.refuseCreate ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
}

NTSTATUS Intersect(PVOID, PIRP, PKSPIN_DESCRIPTOR, PKSDATARANGE caller, PKSDATARANGE, ULONG size,
                   PVOID data, PULONG dataSize)
{
    *dataSize = sizeof(KSDATAFORMAT);
    if (size < sizeof(KSDATAFORMAT)) {
        return size == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(data, caller, sizeof(KSDATAFORMAT));
    return STATUS_SUCCESS;
}

KSPIN_DISPATCH PinDispatch()
{
    KSPIN_DISPATCH dispatch{};
    dispatch.Create = Create;
    dispatch.Process = Process;
    dispatch.SetDataFormat = SetDataFormat;
    dispatch.SetDeviceState = SetDeviceState;
    return dispatch;
}
const KSPIN_DISPATCH kPinDispatch = PinDispatch();
const KSDATARANGE kRange = {{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                             KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}};
const PKSDATARANGE kRanges[] = {const_cast<PKSDATARANGE>(&kRange)};

KSPIN_DESCRIPTOR_EX Pin(KSPIN_DATAFLOW flow, ULONG extraFlags)
{
    KSPIN_DESCRIPTOR_EX pin{};
    pin.Dispatch = &kPinDispatch;
    pin.PinDescriptor.DataRangesCount = 1;
    pin.PinDescriptor.DataRanges = kRanges;
    pin.PinDescriptor.DataFlow = flow;
    pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_SINK;
    pin.Flags = KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | extraFlags;
    pin.InstancesPossible = 1;
    pin.IntersectHandler = Intersect;
    return pin;
}
// Render and capture, each processed from PAUSE on as frames arrive, and processed in RUN only
// and only when asked.
const KSPIN_DESCRIPTOR_EX kPins[] = {
    Pin(KSPIN_DATAFLOW_IN, 0), Pin(KSPIN_DATAFLOW_OUT, 0),
    Pin(KSPIN_DATAFLOW_IN,
        KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING),
    Pin(KSPIN_DATAFLOW_OUT,
        KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING)};
const GUID kCategories[] = {KSCATEGORY_AUDIO};

KSFILTER_DESCRIPTOR FilterDescriptor()
{
    KSFILTER_DESCRIPTOR filter{};
    filter.Version = KSFILTER_DESCRIPTOR_VERSION;
    filter.PinDescriptorsCount = static_cast<ULONG>(std::size(kPins));
    filter.PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
    filter.PinDescriptors = kPins;
    filter.CategoriesCount = 1;
    filter.Categories = kCategories;
    return filter;
}
const KSFILTER_DESCRIPTOR kFilter = FilterDescriptor();

NTSTATUS Start(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST)
{
    PKSFILTERFACTORY factory = nullptr;
    NTSTATUS status = KsCreateFilterFactory(device->FunctionalDeviceObject, &kFilter, u"PINS",
                                            nullptr, 0, nullptr, nullptr, &factory);
    return NT_SUCCESS(status) ? KsFilterFactorySetDeviceClassesState(factory, TRUE) : status;
}

KSDEVICE_DISPATCH DeviceDispatch()
{
    KSDEVICE_DISPATCH dispatch{};
    dispatch.Start = Start;
    return dispatch;
}
const KSDEVICE_DISPATCH kDeviceDispatch = DeviceDispatch();
const KSDEVICE_DESCRIPTOR kDevice = {&kDeviceDispatch, 0, nullptr, MIN_DEV_VER_FOR_QI, 0, 0};

NTSTATUS Entry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return KsInitializeDriver(driverObject, registryPath, &kDevice);
}

// The driver, its device and one open filter, made once; what they hold once made is the
// baseline every input must return to.
struct LoadedFilter
{
    std::unique_ptr<Platform::Ks::Driver> driver;
    std::unique_ptr<Platform::Kernel::UserProcess> process;
    std::unique_ptr<Platform::Ks::FilterHandle> filter;
    FuzzSupport::Baseline baseline;
};

LoadedFilter& Loaded()
{
    static LoadedFilter* loaded = [] {
        using namespace Platform;
        Kernel::ResetKernel();
        auto* l = new LoadedFilter;
        l->driver = Ks::Driver::Load(Entry);
        Ks::Device* device = l->driver->PlugIn({u"USB\\VID_1234&PID_5678&MI_00"});
        if (device == nullptr || device->Send(Ks::PnpRequest::Start) != STATUS_SUCCESS) {
            std::abort();
        }
        l->process = std::make_unique<Kernel::UserProcess>(false);
        l->filter = Ks::FilterHandle::Open(*l->process, *device,
                                           device->FindInterface(KSCATEGORY_AUDIO, u"PINS"));
        if (l->filter == nullptr) {
            std::abort();
        }
        Kernel::RunPending();
        l->baseline.Take();
        return l;
    }();
    return *loaded;
}

// The input, read from the front; past its end every byte reads as zero.
struct Reader
{
    const uint8_t* at;
    const uint8_t* end;
    bool Empty() const { return at == end; }
    uint8_t Byte() { return at != end ? *at++ : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    std::vector<uint8_t> Bytes(size_t n)
    {
        const size_t taken = std::min<size_t>(n, end - at);
        std::vector<uint8_t> bytes(at, at + taken);
        at += taken;
        return bytes;
    }
};

std::vector<uint8_t> FormatBytes(Reader& in)
{
    static constexpr ULONG kRates[] = {44100, 48000, 96000, 0};
    static constexpr ULONG kBits[] = {8, 16, 24, 32};
    const uint8_t a = in.Byte();
    const uint8_t b = in.Byte();
    const ULONG bits = kBits[(a >> 5) & 3];
    return Platform::Ks::PcmFormatBytes(1 + (a & 7), kRates[(a >> 3) & 3], bits, (b & 1) != 0,
                                        (b & 2) != 0 ? bits - 4 * (b >> 6) : 0,
                                        (b & 4) != 0 ? (b >> 3) & 7 : 0);
}

// A pin of the input and whether a frame sent to it was refused at once (such a frame completes
// ahead of the ones the pin holds, which is no fault of the order).
struct Slot
{
    std::unique_ptr<Platform::Ks::PinHandle> pin;
    bool refusedFrame = false;
    void Sent(NTSTATUS status) { refusedFrame = refusedFrame || status != STATUS_PENDING; }
};

// The frames a pin completed: in order, and no capture frame says it holds more than its buffer.
void CheckCollected(Slot& slot)
{
    Platform::Ks::PinHandle& pin = *slot.pin;
    for (const Platform::Ks::CompletedFrame& frame : pin.Collect()) {
        if (!frame.data.empty() && frame.header.DataUsed > frame.data.size() &&
            NT_SUCCESS(frame.status) && pin.Pin() != nullptr &&
            pin.Pin()->DataFlow == KSPIN_DATAFLOW_OUT) {
            std::abort();  // a capture frame that claims more than its buffer
        }
    }
    if (!slot.refusedFrame && pin.OutOfOrderCompletions() != 0) {
        std::abort();  // frames the pin held completed out of order
    }
}

void Operation(Platform::Ks::FilterHandle& filter, Slot (&slots)[kSlots], Reader& in)
{
    using namespace Platform;
    const uint8_t op = in.Byte();
    const uint8_t argument = op >> 4;
    Slot& slot = slots[argument & 1];
    std::unique_ptr<Ks::PinHandle>& pin = slot.pin;
    switch (op & 15) {
        case 0: {
            pin.reset();
            if ((argument & 8) != 0) {
                pin = Ks::PinHandle::OpenRaw(filter, in.Bytes(in.Byte()));
            } else {
                pin = Ks::PinHandle::Open(filter, (argument >> 1) & 3, FormatBytes(in), nullptr,
                                          ((argument >> 1) & 3) < 2);
            }
            return;
        }
        case 11:
            if (argument == 0) {
                Kernel::RunPending();
            } else {
                Kernel::AdvanceTime(std::chrono::milliseconds(argument));
            }
            return;
        case 10: {
            const std::vector<uint8_t> tail = in.Bytes(in.Byte());
            filter.DeviceIoControl(
                IOCTL_KS_PROPERTY,
                Ks::PropertyBytes(KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION,
                                  KSPROPERTY_TYPE_GET, tail),
                (argument & 1) != 0 ? 0 : 16u * argument);
            return;
        }
        case 14:
            SetBehaviour(in.Byte(), static_cast<uint8_t>(gBehaviour.chunk / 7));
            return;
        default:
            break;
    }
    if (pin == nullptr) {
        // Still read what the operation takes, so that the bytes after it keep their meaning.
        static constexpr uint8_t kTaken[16] = {0, 0, 0, 0, 2, 2, 0, 2, 1, 0, 0, 0, 0, 0, 0, 2};
        const uint8_t kind = op & 15;
        in.Bytes(kind == 6 ? in.Byte() : kTaken[kind]);
        return;
    }
    switch (op & 15) {
        case 1:
            pin.reset();
            break;
        case 2:
            pin->SetStateValue((argument >> 1) % 6);
            break;
        case 3: {
            static constexpr KSSTATE kStates[] = {KSSTATE_STOP, KSSTATE_ACQUIRE, KSSTATE_PAUSE,
                                                  KSSTATE_RUN};
            pin->WalkTo(kStates[(argument >> 1) & 3]);
            break;
        }
        case 4: {
            const size_t size = in.Word() % 4097;
            std::vector<uint8_t> data(size);
            for (size_t i = 0; i < size; ++i) {
                data[i] = static_cast<uint8_t>(i * 31 + 7);
            }
            slot.Sent(pin->Write(data, static_cast<ULONG>(size + 16u * (argument >> 1))));
            break;
        }
        case 5:
            slot.Sent(pin->Read(in.Word() % 4097));
            break;
        case 6: {
            KSSTREAM_HEADER header{};
            const std::vector<uint8_t> bytes = in.Bytes(in.Byte());
            if (!bytes.empty()) {
                std::memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
            }
            static constexpr ULONG kOutput[] = {sizeof header, 0, 2 * sizeof header + 1,
                                                sizeof header - 1};
            pin->SubmitHeader((argument & 2) != 0 ? IOCTL_KS_READ_STREAM : IOCTL_KS_WRITE_STREAM,
                              header, kOutput[(argument >> 2) & 3]);
            break;
        }
        case 7:
            pin->Handle().SetProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT,
                                      FormatBytes(in));
            break;
        case 8: {
            const uint8_t size = in.Byte();
            switch ((argument >> 1) & 3) {
                case 0:
                    pin->State();
                    break;
                case 1:
                    pin->Handle().GetProperty(KSPROPSETID_Connection,
                                              KSPROPERTY_CONNECTION_DATAFORMAT, size);
                    break;
                case 2: {
                    KSAUDIO_POSITION position{};
                    pin->GetPosition(&position);
                    break;
                }
                default:
                    pin->Handle().GetProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE,
                                              size);
                    break;
            }
            break;
        }
        case 9:
            CheckCollected(slot);
            break;
        case 12:
            if (pin->Pin() != nullptr) {
                KIRQL old;
                KeRaiseIrql(DISPATCH_LEVEL, &old);
                KsPinAttemptProcessing(pin->Pin(), (argument & 2) != 0);
                KeLowerIrql(old);
            }
            break;
        case 13:
            if (pin->Pin() != nullptr) {
                KIRQL old;
                KeRaiseIrql(DISPATCH_LEVEL, &old);
                ReleaseClones(pin->Pin(), 1 + (argument >> 1));
                KeLowerIrql(old);
            }
            break;
        case 15: {
            const size_t size = (in.Word() % 1025) * 64;
            slot.Sent(pin->Write(std::vector<uint8_t>(size, 0x11), static_cast<ULONG>(size)));
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::LeakPassOffUnlessAsked(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Platform;
    LoadedFilter& loaded = Loaded();
    Reader in{data, data + size};
    SetBehaviour(in.Byte(), in.Byte());
    {
        Slot slots[kSlots];
        for (size_t n = 0; n < kMaxOperations && !in.Empty(); ++n) {
            Operation(*loaded.filter, slots, in);
        }
        for (Slot& slot : slots) {
            if (slot.pin != nullptr) {
                Kernel::RunPending();
                CheckCollected(slot);
            }
        }
    }
    Kernel::RunPending();
    loaded.baseline.Check();
    return 0;
}
