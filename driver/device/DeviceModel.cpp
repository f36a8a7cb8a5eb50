// Construction, identity, start and stop, and the simple answers every device model shares.
#include "DeviceModel.h"

#include "PersistedSetting.h"
#include "ProductConfigurations.h"
#include "devicebase/DeviceModelRecords.h"
#include "devicebase/StreamConfiguration.h"
#include "engine/MidiConfiguration.h"
#include "engine/StreamingEngine.h"

namespace {

// These IDs are what the base answers; the hex in the comments is the same value.
constexpr ULONG kVendorId = 11134;   // 0x2B7E
constexpr ULONG kProductId = 23577;  // 0x5C19
// These HRESULT-style values come back as LONG from SetControlSwitch and GetControlValue.
constexpr LONG kEFail = static_cast<LONG>(0x80004005);
constexpr LONG kENotImpl = static_cast<LONG>(0x80004001);
// GetExtendedInfo zeroes this many bytes, so a caller's buffer must hold at least this much.
constexpr ULONG kExtendedInfoBytes = 1024;

// The argument is the model that the constructor passed to the timer.
void PollStatusCallback(PVOID argument)
{
    static_cast<DeviceModel*>(argument)->PollStatus();
}

}  // namespace

DeviceModel::DeviceModel(DeviceLink link, PCWSTR path) : deviceLink(link)
{
    // The timer carries this model as its argument; Stop and StopStatusTimer halt it.
    ConstructPeriodicTimer(&statusTimer, link, kStatusTimerPeriodMs, PollStatusCallback, this);
    KeInitializeSpinLock(&configurationLock);
    // The copy stops at a null path, at the terminator or after 255 characters; a 300-character
    // path fills indexes 0 to 254, and the zero-filled array keeps index 255 as the terminator.
    for (size_t i = 0; path != nullptr && path[i] != 0 && i + 1 < kModelRegistryPathCharacters;
         ++i) {
        registryPath[i] = path[i];
    }
}

void DeviceModel::SetOwner(DeviceContext* context)
{
    owner = context;
}

NTSTATUS DeviceModel::LoadSetting()
{
    StreamingEngine* engine = GetEngine();
    engine->SetTransfersAhead(LoadPersistedValue(engine), true);
    return STATUS_SUCCESS;
}

NTSTATUS DeviceModel::Start()
{
    // A second Start returns success without touching the engine again.
    if (started != 0) {
        return STATUS_SUCCESS;
    }
    const NTSTATUS status = GetEngine()->InitializeEngine();
    if (!NT_SUCCESS(status)) {
        return status;
    }
    // The rate list is built only after the engine has initialised.
    BuildSupportedRates();

    StreamConfiguration current;
    GetEngine()->GetEngineConfiguration(&current);
    // Clock and rate are set up only when the engine reports some input or output channels.
    if (current.inputChannels != 0 || current.outputChannels != 0) {
        LONG index = -1;
        ULONG rateIndex = 0;
        ULONG rate = 0;
        GetEngine()->GetRoutingState(&index, &rateIndex, &rate);
        // From -1 the selection of the internal clock always counts as a change and notifies.
        selectedClockSource = -1;
        // If the internal clock takes, the routing rate is applied. Otherwise the rate is set
        // first and the clock is tried again from -1; if that also fails, or the rate fails, the
        // selection stays 0.
        if (NT_SUCCESS(SetClockSource(0))) {
            GetEngine()->SetRate(index, rateIndex);
        } else {
            selectedClockSource = 0;
            if (NT_SUCCESS(GetEngine()->SetRate(index, rateIndex))) {
                selectedClockSource = -1;
                if (!NT_SUCCESS(SetClockSource(0))) {
                    selectedClockSource = 0;
                }
            }
        }
    }
    // Without an owner (SetOwner not yet called) the general sink hears nothing of the start.
    if (owner != nullptr) {
        owner->generalSink->OnDeviceStarted();
    }
    // The flag is set only after the owner is notified; an engine failure returns early and leaves
    // it 0.
    started = 1;
    return status;
}

void DeviceModel::Stop(ULONG reason)
{
    // This runs even on a model that never started, and SysEx messages are dropped only after a
    // surprise removal.
    GetEngine()->StopEngine();
    if (reason == kStopAfterSurpriseRemoval) {
        GetEngine()->DropSysExMessages();
    }
    statusTimer.StopTimer();
    started = 0;
}

bool DeviceModel::IsStarted()
{
    return started != 0;
}

// The base reports two outputs, no inputs and, below, no MIDI ports.
void DeviceModel::GetDeviceChannelCounts(ULONG* outputs, ULONG* inputs)
{
    *outputs = 2;
    *inputs = 0;
}

void DeviceModel::GetMidiPortCounts(ULONG* ports, ULONG* second)
{
    *ports = 0;
    *second = 0;
}

void DeviceModel::GetCurrentConfiguration(StreamConfiguration* record)
{
    GetEngine()->GetEngineConfiguration(record);
}

NTSTATUS DeviceModel::GetMidiPortInfo(MidiConfiguration* record)
{
    return GetEngine()->GetMidiPortInfo(record);
}

ULONGLONG DeviceModel::GetInterruptTime()
{
    return KeQueryInterruptTime();
}

PCWSTR DeviceModel::GetHardwareId()
{
    // Only a device's own class knows the ID it serves; reaching this is a driver built wrong.
    KeBugCheckEx(kBugCheckDeviceModelIncomplete, 0, 0, 0, 0);
}

ULONG DeviceModel::GetVendorId()
{
    return kVendorId;
}

ULONG DeviceModel::GetProductId()
{
    return kProductId;
}

PCWSTR DeviceModel::GetProductNameWide()
{
    GetProductId();
    return u"Quorvel";
}

PCSTR DeviceModel::GetProductNameNarrow()
{
    GetProductId();
    return "Quorvel";
}

ULONG DeviceModel::GetDefaultBufferSize()
{
    // This is the same value DriverEntry writes as the initial ControlBufferSize.
    return 512;
}

ULONG DeviceModel::GetMaxRateKilohertz()
{
    return 96;
}

NTSTATUS DeviceModel::GetCallbackDelay(ULONG* value)
{
    return GetEngine()->GetCallbackDelay(value);
}

void DeviceModel::SetCallbackDelay(ULONG value)
{
    // A value above kMaxTransfersAhead is capped at it. The false flag differs from the true that
    // LoadSetting passes.
    GetEngine()->SetTransfersAhead(value > kMaxTransfersAhead ? kMaxTransfersAhead : value, false);
}

ULONG DeviceModel::GetMinimumBlock()
{
    return 16;
}

void DeviceModel::GetFirmwareVersion(ULONG* major, ULONG* minor, ULONG* revision, ULONG* build)
{
    GetEngine()->ReadFirmwareVersion(false, major, minor, revision, build);
}

NTSTATUS DeviceModel::RawGet(const RawDeviceRequest* request, PVOID buffer)
{
    return GetEngine()->RawDeviceGet(request, buffer);
}

NTSTATUS DeviceModel::RawSet(const RawDeviceRequest* request, PVOID buffer)
{
    return GetEngine()->RawDeviceSet(request, buffer);
}

// The base rejects any output mode; IsOutputModeActive only reads the flag.
NTSTATUS DeviceModel::SetOutputModeValue(ULONG)
{
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS DeviceModel::EnableOutputMode(bool)
{
    return STATUS_UNSUCCESSFUL;
}

bool DeviceModel::IsOutputModeActive()
{
    return outputModeActive != 0;
}

bool DeviceModel::IsHighSpeed()
{
    return GetEngine()->IsHighSpeed();
}

LONG DeviceModel::SetControlSwitch(bool, ULONG)
{
    return kEFail;
}

LONG DeviceModel::GetControlValue(ULONG* value)
{
    *value = 0;
    return kENotImpl;
}

NTSTATUS DeviceModel::GetExtendedInfo(PVOID buffer)
{
    if (buffer != nullptr) {
        // A null buffer gets success with nothing written.
        RtlZeroMemory(buffer, kExtendedInfoBytes);
    }
    return STATUS_SUCCESS;
}

NTSTATUS DeviceModel::GetKeepRunning(UCHAR* on)
{
    *on = GetEngine()->GetKeepRunning() ? 1 : 0;
    return STATUS_SUCCESS;
}

NTSTATUS DeviceModel::SetKeepRunning(bool on)
{
    // Any negative engine result becomes STATUS_UNSUCCESSFUL.
    return GetEngine()->SetKeepRunning(on) < 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

// Before BuildSupportedRates runs, this answers a count of 0 and a null list.
void DeviceModel::GetSupportedRates(ULONG* count, const ULONG** rates)
{
    *count = supportedRateCount;
    *rates = supportedRates;
}

NTSTATUS DeviceModel::GetMidiConfiguration(ULONG index, MidiConfiguration* record)
{
    // Whatever index is asked for, the base answers zero ports in each direction.
    record->index = index;
    record->inputPortCount = 0;
    record->outputPortCount = 0;
    return STATUS_SUCCESS;
}

void DeviceModel::Reserved52() {}

void DeviceModel::BuildSupportedRates()
{
    // ProductSupportedRates fills the count through its argument and returns the list.
    supportedRates = ProductSupportedRates(&supportedRateCount);
}
