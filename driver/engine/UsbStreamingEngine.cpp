/*
 * Adapts the USB transport, the stream set's routing, the streaming control, the MIDI tick and the
 * USB-MIDI codec to the engine table, the device model's requests and the streaming control's
 * routing callbacks, each method forwarding to one or two of those members. The constructor builds
 * members in declaration order, then the setting names, the tick over the transport's MIDI pipes,
 * and a codec linked back into the tick. Descriptor-backed answers (IDs, firmware) read the
 * descriptors lazily, and only at PASSIVE_LEVEL. The destructor stops the tick, then streaming,
 * then releases the USB transport before the codec goes.
 */
#include "UsbStreamingEngine.h"

#include <new>

#include "EngineDeviceRequests.h"
#include "audio/DriverResult.h"
#include "midi/UsbMidiCodec.h"

namespace {

// Frames the stream set keeps free beyond what it rings up for the device.
constexpr ULONG kBufferReserveFrames = 400;

}  // namespace

UsbConfigRecord ProductUsbRecord()
{
    // Value-initialised, so every field the next line leaves alone starts at zero.
    UsbConfigRecord record{};
    // Only the entry at index 1 is set, to 1; the header's description of the record rests on this
    // single entry.
    record.alternateSettings[1] = 1;
    return record;
}

UsbStreamingEngine::UsbStreamingEngine(EngineHost* engineHost, ULONG midiPorts,
                                       DeviceLink deviceLink, PCWSTR registryPath,
                                       const UsbConfigRecord& record)
    : host(engineHost),
      link(deviceLink),
      usbRecord(record),
      transport(CoreFromLink(deviceLink)),
      routing(this),
      streaming(CoreFromLink(deviceLink), &transport, this, engineHost)
{
    InitializeSettingNames(&names, registryPath);
    // The tick is built in the body rather than the initialiser list because it needs the
    // transport's MIDI pipes, and the transport exists by then.
    midiTick.Construct(deviceLink, transport.MidiPipes());
    // Create can yield null; every later use of midiCodec in this file tests for it.
    midiCodec = UsbMidiCodec::Create(&midiTick, midiPorts);
    midiTick.SetMidiLinks(midiCodec, nullptr);
}

UsbStreamingEngine::~UsbStreamingEngine()
{
    // The device model stops the engine first; this only covers a model that never did.
    midiTick.Destroy();
    // The tick stops before the streaming control and the transport, since it drives the
    // transport's MIDI pipes.
    streaming.StopEngine();
    transport.ReleaseUsb();
    if (midiCodec != nullptr) {
        // The codec is destroyed last, after the tick that held a link to it has been torn down.
        midiCodec->Destroy();
    }
}

// ---- The engine's table ------------------------------------------------------------------------

bool UsbStreamingEngine::IsStreaming()
{
    return streaming.IsStreaming();
}

bool UsbStreamingEngine::IsTickActive()
{
    return midiTick.IsTickActive();
}

void UsbStreamingEngine::RequestTick(ULONG value)
{
    midiTick.RequestTick(value);
}

void UsbStreamingEngine::ApplyStreamConfiguration(const StreamConfiguration* record)
{
    LONG configurationIndex = -1;
    ULONG rateIndex = 0;
    ULONG rate = 0;
    // Only the rate index is used: the streaming control is told the routing's current rate index,
    // and the configuration index and rate are dropped.
    routing.GetRoutingState(&configurationIndex, &rateIndex, &rate);
    streaming.ApplyStreamConfiguration(record, rateIndex);
}

void UsbStreamingEngine::ApplyMidiConfiguration(const MidiConfiguration* record)
{
    midiTick.ApplyMidiConfiguration(record);
}

NTSTATUS UsbStreamingEngine::SetRate(LONG configurationIndex, ULONG rateIndex)
{
    return streaming.SetRate(configurationIndex, rateIndex);
}

LONG UsbStreamingEngine::RunControl(ULONG on)
{
    return streaming.RunControl(on);
}

PVOID UsbStreamingEngine::GetUsbPointer()
{
    return &transport;
}

ULONG UsbStreamingEngine::GetBufferReserve()
{
    return kBufferReserveFrames;
}

NTSTATUS UsbStreamingEngine::GetCallbackDelay(ULONG* value)
{
    return streaming.GetCallbackDelay(value);
}

// The persisted setting names the device by its IDs before the device model starts the
// transport: the descriptors are read on first use.
USHORT UsbStreamingEngine::GetDeviceVendorId()
{
    // Above PASSIVE_LEVEL no read is tried, so the ID comes from whatever the transport already
    // holds.
    if (transport.DeviceDescriptor() == nullptr && KeGetCurrentIrql() == PASSIVE_LEVEL) {
        transport.ReadDescriptors();
    }
    return DeviceVendorId(&transport);
}

USHORT UsbStreamingEngine::GetDeviceProductId()
{
    if (transport.DeviceDescriptor() == nullptr && KeGetCurrentIrql() == PASSIVE_LEVEL) {
        transport.ReadDescriptors();
    }
    return DeviceProductId(&transport);
}

NTSTATUS UsbStreamingEngine::RawDeviceGet(const RawDeviceRequest* request, PVOID buffer)
{
    // The last argument picks the direction: true reads from the device, false writes to it.
    return SendRawDeviceRequest(&transport, request, buffer, true);
}

NTSTATUS UsbStreamingEngine::RawDeviceSet(const RawDeviceRequest* request, PVOID buffer)
{
    return SendRawDeviceRequest(&transport, request, buffer, false);
}

void UsbStreamingEngine::ReadFirmwareVersion(bool decimalForm, ULONG* major, ULONG* minor,
                                             ULONG* revision, ULONG* build)
{
    if (transport.DeviceDescriptor() == nullptr && KeGetCurrentIrql() == PASSIVE_LEVEL) {
        transport.ReadDescriptors();
    }
    ::ReadFirmwareVersion(&transport, decimalForm, major, minor, revision, build);
}

NTSTATUS UsbStreamingEngine::SendClassRequest(ULONG, USHORT value, USHORT index, bool flag)
{
    // The repeat argument is not used by this engine.
    return SendEngineClassRequest(&transport, value, index, flag);
}

// ---- What the device model asks ----------------------------------------------------------------

NTSTATUS UsbStreamingEngine::InitializeEngine()
{
    const NTSTATUS status = streaming.InitializeEngine(usbRecord);
    if (NT_SUCCESS(status)) {
        // Resumes a tick that StopEngine left marked; on failure the tick stays stopped until a
        // later successful start.
        midiTick.ResumeAfterStart();
    }
    return status;
}

bool UsbStreamingEngine::IsInitialized()
{
    return streaming.IsInitialized();
}

// The tick and its MIDI pipes stop before the transport goes; a running tick stays marked and
// resumes with the next InitializeEngine.
void UsbStreamingEngine::StopEngine()
{
    // StopKeeping comes first so the tick stops using the MIDI pipes before the streaming control
    // takes the transport down.
    midiTick.StopKeeping();
    streaming.StopEngine();
}

void UsbStreamingEngine::DropSysExMessages()
{
    if (midiCodec != nullptr) {
        midiCodec->DropSysExMessages();
    }
}

void UsbStreamingEngine::SetTransfersAhead(ULONG value, bool markLoaded)
{
    streaming.SetTransfersAhead(value, markLoaded);
}

void UsbStreamingEngine::GetEngineConfiguration(StreamConfiguration* record)
{
    *record = streaming.Configuration();
}

LONG UsbStreamingEngine::ConfigureRouting(const StreamConfiguration* record, LONG rateIndex)
{
    return routing.ConfigureRouting(record, rateIndex);
}

void UsbStreamingEngine::GetRoutingState(LONG* configurationIndex, ULONG* rateIndex, ULONG* rate)
{
    routing.GetRoutingState(configurationIndex, rateIndex, rate);
}

ULONG UsbStreamingEngine::ChangeRate(LONG* configurationIndex, ULONG rateIndex)
{
    return routing.ChangeRate(configurationIndex, rateIndex);
}

void UsbStreamingEngine::SetStartupInterval(ULONG milliseconds)
{
    routing.SetStartupInterval(milliseconds);
}

bool UsbStreamingEngine::HasActiveStreams()
{
    return routing.HasActiveStreams();
}

ULONG UsbStreamingEngine::ReadCurrentRate()
{
    // Only while streaming on an external clock is the transport's measured rate reported.
    // Otherwise, for example when idle or on the internal clock, the routing's configured rate is
    // returned, not a measurement.
    if (streaming.IsStreaming() && host->IsExternalClockSelected()) {
        return transport.EffectiveRate();
    }
    // Fallbacks for the outputs; the rate of 0 is what the caller receives if the routing leaves
    // it unwritten.
    LONG configurationIndex = -1;
    ULONG rateIndex = 0;
    ULONG rate = 0;
    routing.GetRoutingState(&configurationIndex, &rateIndex, &rate);
    return rate;
}

// This device family cannot report an external clock's rate or lock.
LONG UsbStreamingEngine::ReadHardwareRate(ULONG* rate, bool* locked)
{
    *rate = 0;
    *locked = false;
    // The outputs are zeroed before the failure, so callers that read them anyway see rate 0 and
    // not locked.
    return E_NOTIMPL;
}

ULONG UsbStreamingEngine::MeasuredRate()
{
    return transport.EffectiveRate();
}

bool UsbStreamingEngine::IsHighSpeed()
{
    return transport.HighSpeed();
}

NTSTATUS UsbStreamingEngine::QueryUsbLocation(PUSB_TOPOLOGY_ADDRESS address)
{
    return transport.QueryUsbLocation(address);
}

void UsbStreamingEngine::GetMatrixSize(ULONG* rows, ULONG* columns)
{
    routing.GetMatrixSize(rows, columns);
}

NTSTATUS UsbStreamingEngine::ReadMatrixRow(ULONG row, ULONG firstColumn, ULONG count,
                                           SampleGain* gains)
{
    return routing.ReadMatrixRow(row, firstColumn, count, gains);
}

NTSTATUS UsbStreamingEngine::WriteMatrixRow(ULONG row, ULONG firstColumn, ULONG count,
                                            const SampleGain* gains)
{
    return routing.WriteMatrixRow(row, firstColumn, count, gains);
}

void UsbStreamingEngine::MarkMixerUsed()
{
    routing.MarkMixerUsed();
}

ULONG UsbStreamingEngine::TakePeaks(bool input, ULONG* peaks, ULONG maxCount)
{
    return routing.TakePeaks(input, peaks, maxCount);
}

bool UsbStreamingEngine::GetKeepRunning()
{
    return routing.GetKeepRunningSetting();
}

LONG UsbStreamingEngine::SetKeepRunning(bool on)
{
    return routing.SetKeepRunningSetting(on);
}

// The codec's port table, index -1 before any was set.
NTSTATUS UsbStreamingEngine::GetMidiPortInfo(MidiConfiguration* record)
{
    if (record == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    if (midiCodec == nullptr) {
        *record = {};
        // An all-zero table with index -1 marks that no port table exists, alongside the failure
        // status.
        record->index = static_cast<ULONG>(-1);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    midiCodec->GetPortTable(record);
    return STATUS_SUCCESS;
}

// Output ports beyond the codec's queues (the device model's MIDI port count) could not carry a
// write: such a table is refused. Without a codec only a table without ports is served.
LONG UsbStreamingEngine::ConfigureMidiPorts(const MidiConfiguration* record)
{
    // Both counts are bounded by the cable limit before anything else, whether or not a codec
    // exists.
    if (record == nullptr || record->outputPortCount > kUsbMidiCables ||
        record->inputPortCount > kUsbMidiCables) {
        return E_INVALIDARG;
    }
    if (midiCodec == nullptr) {
        // Without a codec, a table with 0 inputs and 0 outputs succeeds; any port at all fails
        // with E_OUTOFMEMORY.
        return record->inputPortCount == 0 && record->outputPortCount == 0 ? S_OK : E_OUTOFMEMORY;
    }
    // Example: a codec with 2 queues refuses 3 output ports here even when 3 is within
    // kUsbMidiCables. Input ports are not measured against the queues.
    if (record->outputPortCount > midiCodec->QueueCount()) {
        return E_INVALIDARG;
    }
    // Only this call changes the codec's table; every refusal above leaves the current table in
    // place.
    return midiCodec->SetPortTable(record);
}

PersistedSettingNames* UsbStreamingEngine::SettingNames()
{
    return &names;
}

DeviceCore* UsbStreamingEngine::Context()
{
    // Derived from the link on each call; no DeviceCore pointer is stored.
    return CoreFromLink(link);
}

EngineRouting* UsbStreamingEngine::Routing()
{
    return &routing;
}

// ---- The stream set as the streaming control's routing --------------------------------------

void UsbStreamingEngine::ResetForStart(bool restart)
{
    // These private overrides are what the streaming control calls back through, since it was
    // built with this engine as its routing. Each forwards straight to the stream set.
    routing.ResetForStart(restart);
}

void UsbStreamingEngine::ResetRings()
{
    routing.ResetRings();
}

void UsbStreamingEngine::NotifyStreamManager(LONG state)
{
    // The streaming control's state change reaches the routing under a different name; the state
    // value passes through unchanged.
    routing.NotifyStreamingChanged(state);
}

LONG UsbStreamingEngine::RoutingTick(ULONG frameKey, PVOID* inputs, ULONG framesIn, LONG flags,
                                     ULONG framesOut, ULONG extraFrames)
{
    // Runs on the streaming control's period. Whatever the routing returns is handed back
    // unchanged.
    return routing.RoutingTick(frameKey, inputs, framesIn, flags, framesOut, extraFrames);
}

void UsbStreamingEngine::GetDeviceOutputData(ULONG frameKey, ULONG frames, ULONG bufferIndex,
                                             PVOID* data, bool forceCopy, ULONG previousKey,
                                             ULONG previousFrames)
{
    routing.GetDeviceOutputData(frameKey, frames, bufferIndex, data, forceCopy, previousKey,
                                previousFrames);
}

void UsbStreamingEngine::CancelPacket(ULONG bufferIndex, PVOID destination)
{
    // Passes the packet's buffer index and destination on so the routing can drop the output it
    // had prepared for them.
    routing.CancelPacket(bufferIndex, destination);
}
