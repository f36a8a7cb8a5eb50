/*
 * Builds the test device and the fixture that drives it. ControlDeviceModel replaces the engine
 * test model's channel counts, stream configuration, MIDI port tables and granularity answer with
 * two line inputs and four MIDI ports each way. ControlDeviceParts places that model in tagged
 * nonpaged pool and tears it down by an explicit destructor call followed by a free under the same
 * tag. The fixture loads the driver with those parts, attaches to a simulated user process, plugs
 * in a device and applies a rate, and records every opened control handle so TearDown can close
 * them newest first before running the clock once more. CallerRequest builds a one-location IRP
 * aimed at its own driver and device objects, so a test can run any callable as a dispatch routine
 * and then see whether and how the request completed.
 */
#include "ControlTestDevice.h"

#include <gtest/gtest.h>

#include <new>

#include "InputDeviceModel.h"
#include "device/DeviceLifecycle.h"
#include "devicebase/PoolTag.h"
#include "engine/StreamManagerParts.h"
#include "midi/MidiConfiguration.h"

namespace {

using namespace std::chrono_literals;

// The same tag is used to allocate the model in CreateDeviceModel and to free it in
// DestroyDeviceModel, so the two must stay in step.
constexpr ULONG kTagControlParts = PoolTag("TsCc");

// One entry per input channel; GetConfiguration reports two inputs and points at this array.
const ULONG kInputKinds[] = {ChannelKindTag("line"), ChannelKindTag("line")};
const PCWSTR kInputNames[] = {u"In 1", u"In 2"};
// A single layout, which is why GetConfiguration passes a count of 1 with it.
const ChannelLayout kInputLayouts[] = {{kSampleInt24LE, 2, 0, 0}};

// Table position is the cable number; entries 1 and 3 are the ones given negative ids below,
// matching kPrivateCables.
const PCWSTR kPortNames[kControlTestMidiPorts] = {u"MIDI 1", u"Private 1", u"MIDI 2", u"Private 2"};
// The ids 0, -1, 1, -2 are stored as ULONG, so the negative ones wrap to the top of the range.
const ULONG kPortIds[kControlTestMidiPorts] = {0, static_cast<ULONG>(-1), 1,
                                               static_cast<ULONG>(-2)};
const ULONG kPortRates[kControlTestMidiPorts] = {3125, 3125, 3125, 3125};

}  // namespace

void ControlDeviceModel::GetDeviceChannelCounts(ULONG* outputs, ULONG* inputs)
{
    *outputs = 2;
    *inputs = 2;
}

LONG ControlDeviceModel::GetConfiguration(ULONG index, StreamConfiguration* record)
{
    // The base model fills the rest of the record and its result is returned unchanged; the input
    // fields are overwritten whatever that result is.
    const LONG result = DeviceModel::GetConfiguration(index, record);
    record->deviceInputChannels = 2;
    record->inputChannels = 2;
    record->inputChannelKinds = kInputKinds;
    record->inputChannelNames = kInputNames;
    record->inputLayouts = {1, kInputLayouts};
    return result;
}

void ControlDeviceModel::GetMidiPortCounts(ULONG* ports, ULONG* second)
{
    *ports = kControlTestMidiPorts;
    *second = 0;
}

// Every generation shares the same static tables, and only the index differs. Inputs and outputs
// share the names and ids, and only outputs get byte rates.
MidiConfiguration ControlMidiTable(ULONG generation)
{
    MidiConfiguration record{};
    record.index = generation;
    record.inputPortCount = kControlTestMidiPorts;
    record.inputPortNames = kPortNames;
    record.inputPortIds = kPortIds;
    record.outputPortCount = kControlTestMidiPorts;
    record.outputPortNames = kPortNames;
    record.outputPortIds = kPortIds;
    record.outputByteRates = kPortRates;
    return record;
}

// The requested index becomes the table's generation, and the call cannot fail.
NTSTATUS ControlDeviceModel::GetMidiConfiguration(ULONG index, MidiConfiguration* record)
{
    *record = ControlMidiTable(index);
    return STATUS_SUCCESS;
}

ULONG ControlDeviceModel::GetBufferGranularity(ULONG rateIndex)
{
    // The hook is moved out and cleared before it runs, so it fires only once. A hook that stores
    // a new one arms the next call instead of having it wiped.
    if (onNextGranularity) {
        std::function<void()> hook = std::move(onNextGranularity);
        onNextGranularity = nullptr;
        hook();
    }
    return EngineTestDeviceModel::GetBufferGranularity(rateIndex);
}

// This single factory is handed by address to every model these parts create, so it must outlive
// them.
ControlDeviceParts::ControlDeviceParts() : engines(InputDeviceUsbRecord(true, false)) {}

DeviceModel* ControlDeviceParts::CreateDeviceModel(DeviceLink deviceLink, PCWSTR registryPath)
{
    void* memory =
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(ControlDeviceModel), kTagControlParts);
    if (memory == nullptr) {
        return nullptr;
    }
    // The model is constructed in place in the pool block; DestroyDeviceModel must undo exactly
    // this.
    auto* model = new (memory) ControlDeviceModel(deviceLink, registryPath, &engines);
    // A model whose engine cannot be made goes through the normal destroy path, so the destructor
    // runs before the memory is freed.
    if (!model->CreateEngine()) {
        DestroyDeviceModel(model);
        return nullptr;
    }
    return model;
}

void ControlDeviceParts::DestroyDeviceModel(DeviceModel* model)
{
    // The cast relies on every model passed here having come from CreateDeviceModel.
    auto* controlModel = static_cast<ControlDeviceModel*>(model);
    controlModel->~ControlDeviceModel();
    ExFreePoolWithTag(controlModel, kTagControlParts);
}

// ---- The fixture --------------------------------------------------------------------------------

void ControlClientFixture::SetUp()
{
    LoadDriver(parts, ControlFixtureFilters(), DriverKey::Installed);
    // Attaching comes after the driver is loaded; TearDown detaches before the base fixture
    // unloads it.
    attached = std::make_unique<Platform::Kernel::AttachedToProcess>(process);
}

void ControlClientFixture::TearDown()
{
    // CloseClient erases the last entry on each pass, so the loop ends once every recorded handle
    // is closed.
    while (!handles.empty()) {
        CloseClient(handles.back().client);
    }
    if (device != nullptr) {
        Run(20ms);  // the MIDI tick stops at its next run once no port is open
    }
    attached.reset();
    LoadedDriverFixture::TearDown();
}

void ControlClientFixture::PlugIn(ULONG rateIndex, int audioClass)
{
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    device = PlugInDevice(UsbSim::BuildProductDescriptors({.audioClass = audioClass,
                                                           .inChannels = 2,
                                                           .midi = true,
                                                           .midiCables = kControlTestMidiPorts}),
                          true, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    ASSERT_NE(device, nullptr);
    // Running the queued work finishes the device start, which is what creates the stream manager
    // checked next.
    Platform::Kernel::RunPending();
    ASSERT_NE(Context()->streamManager, nullptr);
    // rateIndex indexes this table; for example, the default 1 expects ApplyRateIndex to report
    // 48000.
    const ULONG rates[] = {44100, 48000, 96000};
    ASSERT_EQ(ApplyRateIndex(Context()->streamManager, static_cast<LONG>(rateIndex)),
              rates[rateIndex]);
}

void ControlClientFixture::Run(std::chrono::milliseconds duration)
{
    // The simulated clock is moved forward first, so that everything that fell due is run
    // afterwards.
    Platform::Kernel::AdvanceTime(duration);
    Platform::Kernel::RunPending();
}

UsbStreamingEngine* ControlClientFixture::Engine()
{
    return static_cast<UsbStreamingEngine*>(Context()->deviceModel->GetEngine());
}

ControlClient* ControlClientFixture::OpenClient()
{
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    auto handle = Platform::Ks::FilterHandle::Open(
        process, *device,
        device->FindInterface(KSCATEGORY_TOPOLOGY, u"{6242F6B0-04E7-497F-AE8D-287E12D19420}"),
        &status);
    // EXPECT rather than ASSERT lets the function still return null to its caller when the open
    // fails.
    EXPECT_EQ(status, STATUS_SUCCESS);
    if (handle == nullptr) {
        return nullptr;
    }
    // The filter's context holds the ControlClientLink that the control filter created, downcast
    // here to the client itself.
    auto* client =
        static_cast<ControlClient*>(static_cast<ControlClientLink*>(handle->Filter()->Context));
    handles.push_back({std::move(handle), client});
    return client;
}

void ControlClientFixture::CloseClient(ControlClient* client)
{
    for (auto it = handles.begin(); it != handles.end(); ++it) {
        if (it->client == client) {
            // Closing the handle releases the client, so the entry is erased only after the close.
            // A client that is not on the list is ignored.
            EXPECT_EQ(it->handle->Close(), STATUS_SUCCESS);
            handles.erase(it);
            return;
        }
    }
}

// ---- Requests -----------------------------------------------------------------------------------

CallerRequest::CallerRequest()
{
    // The IRP's only stack location is a device-control request to this private driver object, so
    // IoCallDriver in Dispatch lands in DispatchRoutine.
    driverObject.MajorFunction[IRP_MJ_DEVICE_CONTROL] = &CallerRequest::DispatchRoutine;
    deviceObject.DriverObject = &driverObject;
    deviceObject.StackSize = 1;
    // DispatchRoutine recovers this object through the extension.
    deviceObject.DeviceExtension = this;
    irp = IoAllocateIrp(1, FALSE);
    EXPECT_NE(irp, nullptr);
    irp->RequestorMode = UserMode;
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    // The routine runs on success, error and cancel alike, so completed is set however the request
    // ends.
    IoSetCompletionRoutine(irp, &CallerRequest::OnComplete, this, TRUE, TRUE, TRUE);
}

CallerRequest::~CallerRequest()
{
    // A request the driver still holds is cancelled as its caller's exit would; one that even
    // then does not come back is left to the pool's leak check rather than freed under the driver.
    if (irp->CurrentLocation <= irp->StackCount && !completed) {
        IoCancelIrp(irp);
    }
    // The same test, repeated after the cancel, finds a request that is still held; only then is
    // the IRP kept from being freed.
    if (irp->CurrentLocation <= irp->StackCount && !completed) {
        ADD_FAILURE() << "a request the driver never completed, even cancelled";
        return;
    }
    IoFreeIrp(irp);
}

NTSTATUS CallerRequest::OnComplete(PDEVICE_OBJECT, PIRP, PVOID context)
{
    static_cast<CallerRequest*>(context)->completed = true;
    // Stopping completion here keeps the IRP owned by this object, which frees it in the
    // destructor.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS CallerRequest::DispatchRoutine(PDEVICE_OBJECT device, PIRP irp)
{
    auto* self = static_cast<CallerRequest*>(device->DeviceExtension);
    // thunk is set only for the duration of Dispatch's IoCallDriver, and it calls the test's
    // operation with the IRP.
    const NTSTATUS status = self->thunk(self->thunkContext, irp);
    // As the property handler's caller does: what did not pend is completed at once.
    if (status != STATUS_PENDING) {
        irp->IoStatus.Status = status;
        // A pending request is left for the driver to complete later, or for a cancel to end.
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    return status;
}
