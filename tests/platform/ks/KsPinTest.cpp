// Pins from user mode: creation from the filter's pin factories with their instance limits and
// data ranges, the state walk through the intermediate states, frames that complete in the order
// they were submitted whatever order the minidriver lets them go in, stream pointers, processing,
// the reference clock, and stream requests that lie about their buffers.
#include <KernelHostApi.h>
#include <KernelTestApi.h>
#include <KsHostApi.h>
#include <KsPinHandle.h>
#include <gtest/gtest.h>
#include <ksmedia.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelTestFixture.h"

using Platform::Kernel::UserProcess;
using Platform::Ks::FilterHandle;
using Platform::Ks::PinHandle;
using Platform::Ks::PnpRequest;

namespace {

// These indices match the order of kPins: the render pin takes data in, the capture pin sends data
// out, and the bridge pin has no dispatch table. The static_assert after kPins keeps the count in
// step.
constexpr ULONG kRenderPin = 0;
constexpr ULONG kCapturePin = 1;
constexpr ULONG kBridgePin = 2;
// Start registers the filter factory under this reference string, and SetUp looks up the same
// string with FindInterface. If the two differ, SetUp cannot open the filter.
constexpr char16_t kReference[] = u"PINFILTER";

// What the minidriver saw and how it behaves.
struct PinDriverState
{
    // The minidriver callbacks log to this list in the order they run, as strings like "Create 1",
    // "STOP->ACQUIRE" or "Format first range 82". Tests clear it just before the step whose calls
    // they compare.
    std::vector<std::string> calls;
    // PinSetState returns this status only when the target state is RUN, so every other transition
    // still succeeds.
    NTSTATUS refuseRun = STATUS_SUCCESS;
    // Every SetDataFormat call returns this value, so a non-success status makes pin creation fail
    // with that status.
    NTSTATUS refuseFormat = STATUS_SUCCESS;
    // While this is true, PinProcess clones each frame it passes. The clone keeps the frame from
    // completing until the test, a stop or a close deletes it.
    bool cloneOnProcess = true;
    // PinClose, the STOP transition and the tests all delete clones from this list. Each of them
    // clears the list after deleting, so no clone is deleted twice.
    std::vector<PKSSTREAM_POINTER> clones;
    // PinProcess records the IRQL of its most recent call here. The DISPATCH_LEVEL_PROCESSING flag
    // on both streaming pins is what makes the frame test expect DISPATCH_LEVEL.
    KIRQL processIrql = PASSIVE_LEVEL;
    int processCalls = 0;
    PKSPIN lastPin = nullptr;
};

// The state is a function-local static, so it outlives any single pin. PinDriverEntry resets it on
// every driver load, and SetUp loads the driver before each test, so each test starts from an
// empty record.
PinDriverState& Driver()
{
    static PinDriverState state;
    return state;
}

const char* Name(KSSTATE s)
{
    static const char* const kNames[] = {"STOP", "ACQUIRE", "RUN", "PAUSE"};
    return kNames[s];
}

NTSTATUS PinCreate(PKSPIN pin, PIRP)
{
    Driver().calls.push_back("Create " + std::to_string(pin->Id));
    Driver().lastPin = pin;
    return STATUS_SUCCESS;
}

// Deleting the remaining clones at close releases the frames the minidriver took. In the close
// test, this is why a frame held by a clone completes with STATUS_SUCCESS rather than
// STATUS_CANCELLED.
NTSTATUS PinClose(PKSPIN pin, PIRP)
{
    Driver().calls.push_back("Close " + std::to_string(pin->Id));
    for (PKSSTREAM_POINTER clone : Driver().clones) {
        KsStreamPointerDelete(clone);
    }
    Driver().clones.clear();
    return STATUS_SUCCESS;
}

// The pin calls this callback once per single step, so a jump from STOP to RUN is logged as three
// entries. Refusing the PAUSE->RUN step leaves the pin in PAUSE.
NTSTATUS PinSetState(PKSPIN, KSSTATE to, KSSTATE from)
{
    Driver().calls.push_back(std::string(Name(from)) + "->" + Name(to));
    if (to == KSSTATE_RUN && Driver().refuseRun != STATUS_SUCCESS) {
        return Driver().refuseRun;
    }
    // Deleting the clones on STOP lets the frames they hold complete as part of the stop.
    if (to == KSSTATE_STOP) {
        for (PKSSTREAM_POINTER clone : Driver().clones) {
            KsStreamPointerDelete(clone);
        }
        Driver().clones.clear();
    }
    return STATUS_SUCCESS;
}

NTSTATUS PinSetFormat(PKSPIN pin, PKSDATAFORMAT old, PVOID, const KSDATARANGE* range, PVOID)
{
    // The log records whether this is the first format (old is null) or a change, whether a
    // matching range was passed, and the new FormatSize. For example, opening the capture pin with
    // Pcm() logs "Format first range 82", and 82 is a 64-byte KSDATAFORMAT followed by an 18-byte
    // WAVEFORMATEX.
    Driver().calls.push_back(std::string("Format ") + (old == nullptr ? "first" : "change") +
                             (range != nullptr ? " range" : " none") + " " +
                             std::to_string(pin->ConnectionFormat->FormatSize));
    return Driver().refuseFormat;
}

// Takes every frame at the leading edge: a clone holds each (render) or the frame is filled with
// its byte index (capture), and the leading edge moves past it.
NTSTATUS PinProcess(PKSPIN pin)
{
    ++Driver().processCalls;
    // The processing-IRQL check in the frame test reads the value stored here.
    Driver().processIrql = KeGetCurrentIrql();
    PKSSTREAM_POINTER leading =
        KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    while (leading != nullptr) {
        // An output frame is filled with the low byte of each index, so a 64-byte capture frame
        // reads 0..63. Past 255 the values wrap.
        if (pin->DataFlow == KSPIN_DATAFLOW_OUT) {
            for (ULONG i = 0; i < leading->Offset->Remaining; ++i) {
                leading->Offset->Data[i] = static_cast<UCHAR>(i);
            }
        }
        if (Driver().cloneOnProcess) {
            PKSSTREAM_POINTER clone = nullptr;
            // The clone gets 8 bytes of context. Holding the clone is what keeps the frame from
            // completing in submission order until the clone is deleted.
            EXPECT_EQ(KsStreamPointerClone(leading, nullptr, 8, &clone), STATUS_SUCCESS);
            Driver().clones.push_back(clone);
        }
        // The remaining byte count is read before advancing, because the advance moves Offset on
        // to the next frame.
        const ULONG bytes = leading->Offset->Remaining;
        // The advance consumes all remaining bytes on the side that matches the flow. A 16-byte
        // render frame advances OffsetIn by 16 and OffsetOut by 0. Eject is requested only for an
        // empty frame, which no byte count could move past.
        const NTSTATUS status = KsStreamPointerAdvanceOffsets(
            leading, pin->DataFlow == KSPIN_DATAFLOW_IN ? bytes : 0,
            pin->DataFlow == KSPIN_DATAFLOW_OUT ? bytes : 0, bytes == 0);
        // The loop always exits through this break. STATUS_DEVICE_NOT_READY means no frame is left
        // at the leading edge, which leaves KsPinGetLeadingEdgeStreamPointer returning null
        // afterwards.
        if (status == STATUS_DEVICE_NOT_READY) {
            break;
        }
    }
    return STATUS_SUCCESS;
}

// The render and capture pins share this one table, so the same callbacks and the same shared
// state see both pins.
const KSPIN_DISPATCH kPinDispatch = {
    .Create = PinCreate,
    .Close = PinClose,
    .Process = PinProcess,
    .Reset = nullptr,
    .SetDataFormat = PinSetFormat,
    .SetDeviceState = PinSetState,
    .Connect = nullptr,
    .Disconnect = nullptr,
    .Clock = nullptr,
    .Allocator = nullptr,
};

// The streaming pins accept only the PCM range, and the bridge pin accepts only the analog one.
// Because of this, opening the capture pin with an analog SubFormat fails with STATUS_NO_MATCH.
const KSDATARANGE kPcmRange = {{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                                KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}};
const KSDATARANGE kAnalogRange = {{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                                   KSDATAFORMAT_SUBTYPE_ANALOG, KSDATAFORMAT_SPECIFIER_NONE}};
const PKSDATARANGE kPcmRanges[] = {const_cast<PKSDATARANGE>(&kPcmRange)};
const PKSDATARANGE kAnalogRanges[] = {const_cast<PKSDATARANGE>(&kAnalogRange)};

// Each streaming pin allows exactly one instance. A second open of the render pin fails with
// STATUS_INSUFFICIENT_RESOURCES until the first handle is closed.
constexpr KSPIN_DESCRIPTOR_EX StreamPin(KSPIN_DATAFLOW flow, ULONG flags)
{
    return {
        .Dispatch = &kPinDispatch,
        .AutomationTable = nullptr,
        .PinDescriptor = {.InterfacesCount = 0,
                          .Interfaces = nullptr,
                          .MediumsCount = 0,
                          .Mediums = nullptr,
                          .DataRangesCount = 1,
                          .DataRanges = kPcmRanges,
                          .DataFlow = flow,
                          .Communication = KSPIN_COMMUNICATION_SINK,
                          .Category = &KSCATEGORY_AUDIO,
                          .Name = nullptr,
                          .Reserved = 0},
        .Flags = flags,
        .InstancesPossible = 1,
        .InstancesNecessary = 0,
        .AllocatorFraming = nullptr,
        .IntersectHandler = nullptr,
    };
}

// Both streaming pins process only in RUN and at DISPATCH_LEVEL. The capture pin also sets
// DO_NOT_INITIATE_PROCESSING, so arriving frames never start Process and the test calls
// KsPinAttemptProcessing itself. The bridge pin has no instances and no communication, and opening
// it fails with STATUS_INVALID_DEVICE_REQUEST.
const KSPIN_DESCRIPTOR_EX kPins[] = {
    StreamPin(KSPIN_DATAFLOW_IN,
              KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING),
    StreamPin(KSPIN_DATAFLOW_OUT, KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY |
                                      KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING |
                                      KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING),
    {.Dispatch = nullptr,
     .AutomationTable = nullptr,
     .PinDescriptor = {.InterfacesCount = 0,
                       .Interfaces = nullptr,
                       .MediumsCount = 0,
                       .Mediums = nullptr,
                       .DataRangesCount = 1,
                       .DataRanges = kAnalogRanges,
                       .DataFlow = KSPIN_DATAFLOW_OUT,
                       .Communication = KSPIN_COMMUNICATION_NONE,
                       .Category = &KSNODETYPE_SPEAKER,
                       .Name = nullptr,
                       .Reserved = 0},
     .Flags = 0,
     .InstancesPossible = 0,
     .InstancesNecessary = 0,
     .AllocatorFraming = nullptr,
     .IntersectHandler = nullptr},
};
static_assert(std::size(kPins) == kBridgePin + 1);

const GUID kCategories[] = {KSCATEGORY_AUDIO};
const KSFILTER_DESCRIPTOR kFilter = {
    .Dispatch = nullptr,
    .AutomationTable = nullptr,
    .Version = KSFILTER_DESCRIPTOR_VERSION,
    .Flags = 0,
    .ReferenceGuid = nullptr,
    .PinDescriptorsCount = static_cast<ULONG>(std::size(kPins)),
    .PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX),
    .PinDescriptors = kPins,
    .CategoriesCount = 1,
    .Categories = kCategories,
    .NodeDescriptorsCount = 0,
    .NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR),
    .NodeDescriptors = nullptr,
    .ConnectionsCount = 0,
    .Connections = nullptr,
    .ComponentId = nullptr,
};

// Start creates the filter factory and then enables its device interfaces. A failure in either
// step is returned from Start, and SetUp asserts on that result.
NTSTATUS Start(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST)
{
    PKSFILTERFACTORY factory = nullptr;
    NTSTATUS status = KsCreateFilterFactory(device->FunctionalDeviceObject, &kFilter, kReference,
                                            nullptr, 0, nullptr, nullptr, &factory);
    if (NT_SUCCESS(status)) {
        status = KsFilterFactorySetDeviceClassesState(factory, TRUE);
    }
    return status;
}

KSDEVICE_DISPATCH DeviceDispatch()
{
    KSDEVICE_DISPATCH dispatch{};
    dispatch.Start = Start;
    return dispatch;
}
const KSDEVICE_DISPATCH kDeviceDispatch = DeviceDispatch();
const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {&kDeviceDispatch,   0, nullptr,
                                               MIN_DEV_VER_FOR_QI, 0, 0};

NTSTATUS PinDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    // Resetting the state before KsInitializeDriver means no log or clone left from an earlier
    // test leaks into this one.
    Driver() = PinDriverState{};
    return KsInitializeDriver(driverObject, registryPath, &kDeviceDescriptor);
}

std::vector<uint8_t> Pcm()
{
    // The format is 2 channels at 48000 Hz with 16-bit samples.
    return Platform::Ks::PcmFormatBytes(2, 48000, 16, false);
}

class KsPinTest : public Platform::Kernel::Testing::KernelTest
{
protected:
    // The order here matters. Loading the driver, plugging in and sending Start registers the
    // interface, and only after that can the filter be opened through FindInterface.
    void SetUp() override
    {
        KernelTest::SetUp();
        driver_ = Platform::Ks::Driver::Load(PinDriverEntry);
        ASSERT_NE(driver_, nullptr);
        device_ = driver_->PlugIn({u"USB\\VID_1234&PID_5678&MI_00"});
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(device_->Send(PnpRequest::Start), STATUS_SUCCESS);
        filter_ = FilterHandle::Open(process_, *device_,
                                     device_->FindInterface(KSCATEGORY_AUDIO, kReference));
        ASSERT_NE(filter_, nullptr);
    }

    // Tests hold their pins as locals, so the pins are gone before this runs. Then the filter is
    // closed before the driver is unloaded.
    void TearDown() override
    {
        filter_.reset();
        driver_.reset();
        KernelTest::TearDown();
    }

    // The handle is returned whatever the status, so callers check both the status and whether the
    // handle is null.
    std::unique_ptr<PinHandle> OpenPin(ULONG id, NTSTATUS expected = STATUS_SUCCESS,
                                       const std::vector<uint8_t>& format = Pcm())
    {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        auto pin = PinHandle::Open(*filter_, id, format, &status);
        EXPECT_EQ(status, expected);
        return pin;
    }

    UserProcess process_;
    std::unique_ptr<Platform::Ks::Driver> driver_;
    Platform::Ks::Device* device_ = nullptr;
    std::unique_ptr<FilterHandle> filter_;
};

TEST_F(KsPinTest, StatesPassThroughTheIntermediateOnesAndARefusalStopsTheWalk)
{
    auto pin = OpenPin(kRenderPin);
    ASSERT_NE(pin, nullptr);
    // Clearing the log here drops the Format and Create entries made by the open, leaving only the
    // state walk to compare.
    Driver().calls.clear();
    EXPECT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(pin->State(), KSSTATE_RUN);
    EXPECT_EQ(pin->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    const std::vector<std::string> walk = {"STOP->ACQUIRE", "ACQUIRE->PAUSE", "PAUSE->RUN",
                                           "RUN->PAUSE",    "PAUSE->ACQUIRE", "ACQUIRE->STOP"};
    EXPECT_EQ(Driver().calls, walk);

    // With RUN refused, STOP->ACQUIRE and ACQUIRE->PAUSE still succeed. The walk stops at PAUSE,
    // and both the handle and the KSPIN report PAUSE.
    Driver().refuseRun = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(pin->SetState(KSSTATE_RUN), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(pin->State(), KSSTATE_PAUSE);
    EXPECT_EQ(pin->Pin()->DeviceState, KSSTATE_PAUSE);
    // 7 lies outside the KSSTATE values, so it is rejected before any callback runs.
    EXPECT_EQ(pin->SetStateValue(7), STATUS_INVALID_PARAMETER);
}

TEST_F(KsPinTest, PinFactoriesKeepTheirInstanceLimitsRangesAndCommunication)
{
    auto first = OpenPin(kRenderPin);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OpenPin(kRenderPin, STATUS_INSUFFICIENT_RESOURCES), nullptr);
    // The child pin count is read while holding the filter's control mutex.
    KsAcquireControl(filter_->Filter());
    EXPECT_EQ(KsFilterGetChildPinCount(filter_->Filter(), kRenderPin), 1u);
    KsReleaseControl(filter_->Filter());
    first.reset();
    EXPECT_NE(OpenPin(kRenderPin), nullptr);

    EXPECT_EQ(OpenPin(kBridgePin, STATUS_INVALID_DEVICE_REQUEST), nullptr);
    EXPECT_EQ(OpenPin(7, STATUS_INVALID_PARAMETER), nullptr);
    std::vector<uint8_t> analog = Pcm();
    KSDATAFORMAT header;
    // The header is copied out and back with memcpy because the byte vector gives no alignment for
    // a KSDATAFORMAT. Only SubFormat changes, so the format size stays valid.
    std::memcpy(&header, analog.data(), sizeof header);
    header.SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
    std::memcpy(analog.data(), &header, sizeof header);
    EXPECT_EQ(OpenPin(kCapturePin, STATUS_NO_MATCH, analog), nullptr);

    Driver().refuseFormat = STATUS_NO_MATCH;
    EXPECT_EQ(OpenPin(kCapturePin, STATUS_NO_MATCH), nullptr);
    Driver().refuseFormat = STATUS_SUCCESS;
    Driver().calls.clear();
    EXPECT_NE(OpenPin(kCapturePin), nullptr);
    // SetDataFormat runs before Create, so the format is already set when the minidriver sees the
    // pin.
    ASSERT_GE(Driver().calls.size(), 2u);
    EXPECT_EQ(Driver().calls[0], "Format first range 82");
    EXPECT_EQ(Driver().calls[1], "Create 1");
}

TEST_F(KsPinTest, CreateParametersThatLieAreRefused)
{
    // Well-formed create parameters are a KSPIN_CONNECT with standard interface and medium,
    // followed directly by the PCM format.
    const std::vector<uint8_t> good = [] {
        KSPIN_CONNECT connect{};
        connect.Interface = {KSINTERFACESETID_Standard, 0, 0};
        connect.Medium = {KSMEDIUMSETID_Standard, 0, 0};
        std::vector<uint8_t> bytes(sizeof connect);
        std::memcpy(bytes.data(), &connect, sizeof connect);
        const std::vector<uint8_t> format = Pcm();
        bytes.insert(bytes.end(), format.begin(), format.end());
        return bytes;
    }();
    auto withFormatSize = [&](ULONG size) {
        std::vector<uint8_t> bytes = good;
        // This overwrites the first ULONG after the connect structure, which is the format's
        // FormatSize.
        std::memcpy(bytes.data() + sizeof(KSPIN_CONNECT), &size, sizeof size);
        return bytes;
    };
    auto withInterface = [&](ULONG id) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + offsetof(KSPIN_CONNECT, Interface.Id), &id, sizeof id);
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> parameters;
        NTSTATUS status;
    };
    // The first 40 bytes end inside the interface and medium identifiers, before any format. 4096
    // claims more bytes than were sent, 12 is smaller than a KSDATAFORMAT header, and interface Id
    // 9 is not offered by the pin.
    const Case cases[] = {
        {"cut before the format", std::vector<uint8_t>(good.begin(), good.begin() + 40),
         STATUS_INVALID_BUFFER_SIZE},
        {"format longer than sent", withFormatSize(4096), STATUS_INVALID_BUFFER_SIZE},
        {"format shorter than its header", withFormatSize(12), STATUS_INVALID_BUFFER_SIZE},
        {"unknown interface", withInterface(9), STATUS_NO_MATCH},
        {"as sent", good, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        // Each case checks both the status and whether a handle came back. A success status must
        // come with a handle and a failure with none.
        NTSTATUS status = STATUS_PENDING;
        auto pin = PinHandle::OpenRaw(*filter_, c.parameters, &status);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(pin != nullptr, NT_SUCCESS(c.status)) << c.name;
    }
}

TEST_F(KsPinTest, FramesCompleteInSubmissionOrderWhateverOrderTheirClonesGo)
{
    auto pin = OpenPin(kRenderPin);
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // Three 16-byte frames are filled with 1, 2 and 3. Each one is processed on arrival and held
    // by its clone.
    for (uint8_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(pin->Write(std::vector<uint8_t>(16, i)), STATUS_PENDING);
    }
    ASSERT_EQ(Driver().clones.size(), 3u);
    EXPECT_EQ(Driver().processIrql, DISPATCH_LEVEL);
    // After processing, the leading edge has run past all three frames, while the trailing edge
    // still rests on the first one, holding 1.
    EXPECT_EQ(KsPinGetLeadingEdgeStreamPointer(pin->Pin(), KSSTREAM_POINTER_STATE_LOCKED), nullptr);
    PKSSTREAM_POINTER trailing =
        KsPinGetTrailingEdgeStreamPointer(pin->Pin(), KSSTREAM_POINTER_STATE_LOCKED);
    ASSERT_NE(trailing, nullptr);
    EXPECT_EQ(trailing->OffsetIn.Data[0], 1);

    // The later clones are released first. Completion stays in submission order, so nothing
    // completes until frame 1's clone goes.
    KsStreamPointerDelete(Driver().clones[2]);
    KsStreamPointerDelete(Driver().clones[1]);
    EXPECT_TRUE(pin->Collect().empty());  // the first frame still holds the others back
    KsStreamPointerDelete(Driver().clones[0]);
    Driver().clones.clear();
    const auto done = pin->Collect();
    ASSERT_EQ(done.size(), 3u);
    for (size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i].status, STATUS_SUCCESS);
        EXPECT_EQ(done[i].header.DataUsed, 16u);
        EXPECT_EQ(done[i].data[0], i + 1);
    }
    EXPECT_EQ(pin->OutOfOrderCompletions(), 0u);
}

TEST_F(KsPinTest, StopAndCloseCompleteEveryFrameAndStoppedPinsRefuseFrames)
{
    auto pin = OpenPin(kRenderPin);
    ASSERT_NE(pin, nullptr);
    // A pin in STOP refuses frames outright. Even so, the refused frame appears in Collect later
    // with STATUS_INVALID_DEVICE_STATE.
    EXPECT_EQ(pin->Write(std::vector<uint8_t>(8, 1)), STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(pin->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(pin->Write(std::vector<uint8_t>(8, 2)), STATUS_PENDING);  // queued, not processed
    EXPECT_EQ(Driver().processCalls, 0);
    // The stop cancels the frame queued in PAUSE, because PROCESS_IN_RUN_STATE_ONLY meant Process
    // never saw it.
    ASSERT_EQ(pin->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    auto done = pin->Collect();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].status, STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(done[1].status, STATUS_CANCELLED);

    ASSERT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(pin->Write(std::vector<uint8_t>(8, 3)), STATUS_PENDING);  // held by a clone
    ASSERT_EQ(pin->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(pin->Write(std::vector<uint8_t>(8, 4)), STATUS_PENDING);  // queued only
    EXPECT_EQ(pin->PendingFrames(), 2u);
    // Close runs PinClose, which deletes the clone of frame 3, so that frame completes
    // successfully. Frame 4, which was never taken, is cancelled.
    EXPECT_EQ(pin->Close(), STATUS_SUCCESS);
    EXPECT_EQ(pin->PendingFrames(), 2u);
    done = pin->Collect();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].status, STATUS_SUCCESS);  // the minidriver had taken it
    EXPECT_EQ(done[1].status, STATUS_CANCELLED);
}

TEST_F(KsPinTest, CaptureFramesComeBackFilledWithTheirDataUsed)
{
    auto pin = OpenPin(kCapturePin);
    ASSERT_NE(pin, nullptr);
    // Without clones, each capture frame completes as soon as the leading edge passes it.
    Driver().cloneOnProcess = false;
    ASSERT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(pin->Read(64), STATUS_PENDING);
    // A write on the output pin is refused, yet it still shows up as the second entry in Collect.
    EXPECT_EQ(pin->Write({1, 2}), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(Driver().processCalls, 0);  // capture pins are not processed on arrival
    KsPinAttemptProcessing(pin->Pin(), TRUE);
    EXPECT_EQ(Driver().processCalls, 0);  // asynchronous: from a DPC
    // This runs the queued DPC, which is where Process finally runs, once.
    Platform::Kernel::RunPending();
    EXPECT_EQ(Driver().processCalls, 1);
    const auto done = pin->Collect();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].header.DataUsed, 64u);
    for (ULONG i = 0; i < 64; ++i) {
        EXPECT_EQ(done[0].data[i], i);
    }
    EXPECT_EQ(done[1].status, STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(KsPinTest, StreamHeadersThatLieAreRefused)
{
    auto pin = OpenPin(kRenderPin);
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // The 64 bytes come from the test process, while outside lives on the test's own stack and not
    // in that process.
    void* data = process_.Allocate(64);
    uint8_t outside[64] = {};
    struct Case
    {
        const char* name;
        ULONG size;
        ULONG extent;
        ULONG used;
        void* data;
        ULONG outputSize;
        NTSTATUS status;
    };
    const ULONG h = sizeof(KSSTREAM_HEADER);
    // The cases cover, in order: a DataUsed of 65 over an extent of 64; an extent of 128 over a
    // 64-byte allocation; a pointer outside the process; no data at all; a Size that disagrees
    // with the buffer; an output buffer 8 bytes short of a header; and an extent past the allowed
    // frame size.
    const Case cases[] = {
        {"used beyond the extent", h, 64, 65, data, h, STATUS_INVALID_PARAMETER},
        {"data past its buffer", h, 128, 128, data, h, STATUS_ACCESS_VIOLATION},
        {"data outside the process", h, 64, 64, outside, h, STATUS_ACCESS_VIOLATION},
        {"no data", h, 64, 64, nullptr, h, STATUS_ACCESS_VIOLATION},
        {"header size not the buffer's", h + 8, 64, 64, data, h, STATUS_INVALID_BUFFER_SIZE},
        {"buffer shorter than a header", h, 64, 64, data, h - 8, STATUS_INVALID_BUFFER_SIZE},
        {"frame beyond the bound", h, 0x7FFFFFFF, 64, data, h, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        KSSTREAM_HEADER header{};
        header.Size = c.size;
        header.FrameExtent = c.extent;
        header.DataUsed = c.used;
        header.Data = c.data;
        EXPECT_EQ(pin->SubmitHeader(IOCTL_KS_WRITE_STREAM, header, c.outputSize).status, c.status)
            << c.name;
    }
    // No case reached Process, so nothing was cloned.
    EXPECT_TRUE(Driver().clones.empty());
    process_.Free(data);
}

TEST_F(KsPinTest, AFrameWhoseDataFindsNoSystemAddressFailsAndTheNextIsServed)
{
    auto pin = OpenPin(kRenderPin);
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // Only the next system address mapping fails. The first frame fails without being processed,
    // and the second is mapped and processed normally.
    Platform::Kernel::FailSystemAddressMappings(1);
    EXPECT_EQ(pin->Write(std::vector<uint8_t>(16, 7)), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Driver().processCalls, 0);
    EXPECT_EQ(pin->Write(std::vector<uint8_t>(16, 8)), STATUS_PENDING);
    EXPECT_EQ(Driver().processCalls, 1);
}

TEST_F(KsPinTest, TheReferenceClockIsThePerformanceCounterWhenTheClientGaveOne)
{
    auto pin = OpenPin(kRenderPin);
    ASSERT_NE(pin, nullptr);
    Platform::Kernel::AdvanceTime(std::chrono::milliseconds(1500));
    PIKSREFERENCECLOCK clock = nullptr;
    ASSERT_EQ(KsPinGetReferenceClockInterface(pin->Pin(), &clock), STATUS_SUCCESS);
    LARGE_INTEGER frequency;
    const LONGLONG counter = KeQueryPerformanceCounter(&frequency).QuadPart;
    // The clock reports the counter in 100 ns units. For example, a counter of 3,000,000 at 2 MHz
    // gives 15,000,000, which is 1.5 s.
    EXPECT_EQ(clock->GetTime(), counter * 10'000'000 / frequency.QuadPart);
    clock->Release();
    pin.reset();

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // The final false opens the pin without giving a clock. Asking for the reference clock then
    // fails with STATUS_DEVICE_NOT_READY and sets the interface pointer to null.
    auto unclocked = PinHandle::Open(*filter_, kRenderPin, Pcm(), &status, false);
    ASSERT_NE(unclocked, nullptr);
    EXPECT_EQ(KsPinGetReferenceClockInterface(unclocked->Pin(), &clock), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(clock, nullptr);
}

TEST_F(KsPinTest, ClosingTheFilterFirstClosesItsPins)
{
    auto pin = OpenPin(kRenderPin);
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(pin->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(pin->Write(std::vector<uint8_t>(8, 1)), STATUS_PENDING);
    // Closing the filter closes its pins first. That cancels the frame queued in PAUSE and leaves
    // the handle's KSPIN null.
    EXPECT_EQ(filter_->Close(), STATUS_SUCCESS);
    const auto done = pin->Collect();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, STATUS_CANCELLED);
    EXPECT_EQ(pin->Pin(), nullptr);
}

}  // namespace
