/*
 * Implements the streaming engine for device-model tests, keeping every answer in public fields
 * that tests set and read. Identity, firmware and USB location come from the real USB transport of
 * the simulated device; routing keeps a configuration, a rate index and rate, and a gain matrix
 * sized from the configuration. Several calls append a text entry to calls so tests can check
 * their order. The factory builds engines in non-paged pool and remembers the last one, and
 * ProductModelParts builds the product's device model on that factory.
 */
#include "StandInEngine.h"

#include <new>

#include "devicebase/PoolTag.h"

// The transport is bound to the link's device context; index -1 marks that no configuration has
// been applied yet, which GetRoutingState reports as -1.
StandInEngine::StandInEngine(DeviceModel* owner, DeviceLink deviceLink, PCWSTR registryPath)
    : model(owner), link(deviceLink), transport(ContextFromLink(deviceLink))
{
    InitializeSettingNames(&names, registryPath);
    configuration.index = static_cast<ULONG>(-1);
}

StandInEngine::~StandInEngine()
{
    transport.ReleaseUsb();
}

void StandInEngine::ApplyStreamConfiguration(const StreamConfiguration* record)
{
    configuration = *record;
}

NTSTATUS StandInEngine::SetRate(LONG configurationIndex, ULONG index)
{
    // Only records the call, as SetRate(0,0); the rate and rate index stay as they were.
    calls.push_back("SetRate(" + std::to_string(configurationIndex) + "," + std::to_string(index) +
                    ")");
    return STATUS_SUCCESS;
}

NTSTATUS StandInEngine::GetCallbackDelay(ULONG* value)
{
    *value = transfersAheadLoaded ? transfersAhead : 0;
    return transfersAheadLoaded ? STATUS_SUCCESS : STATUS_DEVICE_NOT_READY;
}

USHORT StandInEngine::GetDeviceVendorId()
{
    // Descriptors are read on every call; a failed read answers 0.
    return NT_SUCCESS(transport.ReadDescriptors()) ? transport.DeviceDescriptor()->idVendor : 0;
}

USHORT StandInEngine::GetDeviceProductId()
{
    return NT_SUCCESS(transport.ReadDescriptors()) ? transport.DeviceDescriptor()->idProduct : 0;
}

void StandInEngine::ReadFirmwareVersion(bool decimalForm, ULONG* major, ULONG* minor,
                                        ULONG* revision, ULONG* build)
{
    // A failed descriptor read decodes a bcdDevice of 0.
    const USHORT bcd =
        NT_SUCCESS(transport.ReadDescriptors()) ? transport.DeviceDescriptor()->bcdDevice : 0;
    DecodeFirmwareVersion(bcd, decimalForm, major, minor, revision, build);
}

NTSTATUS StandInEngine::InitializeEngine()
{
    // Repeat calls return success without touching the transport again.
    if (initialized) {
        return STATUS_SUCCESS;
    }
    UsbConfigRecord record{};
    // Selects alternate setting 1 in the second entry; all other entries stay zero.
    record.alternateSettings[1] = 1;
    const NTSTATUS status = transport.InitializeUsb(record);
    // Only success marks the engine initialized, so a failed attempt can be retried.
    initialized = NT_SUCCESS(status);
    return status;
}

void StandInEngine::StopEngine()
{
    // Releasing only when initialized keeps a second StopEngine from releasing twice.
    if (!initialized) {
        return;
    }
    initialized = false;
    transport.ReleaseUsb();
}

void StandInEngine::SetTransfersAhead(ULONG value, bool markLoaded)
{
    transfersAhead = value;
    // The loaded flag only ever turns on; the value itself is replaced on every call.
    transfersAheadLoaded = transfersAheadLoaded || markLoaded;
}

LONG StandInEngine::ConfigureRouting(const StreamConfiguration* record, LONG index)
{
    calls.push_back("ConfigureRouting(" + std::to_string(static_cast<LONG>(record->index)) + "," +
                    std::to_string(index) + ")");
    // A refusal answers once with the given value and leaves the configuration, rate and matrix
    // untouched.
    if (refuseNextConfiguration != 0) {
        const LONG answer = refuseNextConfiguration;
        refuseNextConfiguration = 0;
        return answer;
    }
    // An index out of range, including -1, falls back to 0; with 3 rates, index 5 gives index 0
    // and rate rates[0], and with no rates the rate is 0.
    rateIndex = index >= 0 && static_cast<ULONG>(index) < record->rateCount ? index : 0;
    rate = record->rateCount > 0 ? record->rates[rateIndex] : 0;
    // Rows are output plus device input channels and columns are output channels; 2 outputs and 4
    // inputs give 6 by 2.
    matrix.ConfigureMatrix(record->outputChannels + record->deviceInputChannels,
                           record->outputChannels);
    ApplyStreamConfiguration(record);
    return 0;
}

void StandInEngine::GetRoutingState(LONG* configurationIndex, ULONG* index, ULONG* current)
{
    *configurationIndex = static_cast<LONG>(configuration.index);
    *index = rateIndex;
    *current = rate;
}

ULONG StandInEngine::ChangeRate(LONG* configurationIndex, ULONG index)
{
    calls.push_back("ChangeRate(" + std::to_string(index) + ")");
    // The rate changes only for the current configuration and an index below its rate count;
    // otherwise the old rate is returned.
    if (*configurationIndex == static_cast<LONG>(configuration.index) &&
        index < configuration.rateCount) {
        rateIndex = index;
        rate = configuration.rates[index];
    }
    *configurationIndex = static_cast<LONG>(configuration.index);
    return rate;
}

LONG StandInEngine::ReadHardwareRate(ULONG* hardware, bool* locked)
{
    *hardware = hardwareRate;
    *locked = hardwareLocked;
    return hardwareRateResult;
}

NTSTATUS StandInEngine::QueryUsbLocation(PUSB_TOPOLOGY_ADDRESS address)
{
    // failUsbLocation answers STATUS_NOT_SUPPORTED before the transport is asked.
    return failUsbLocation ? STATUS_NOT_SUPPORTED : transport.QueryUsbLocation(address);
}

void StandInEngine::GetMatrixSize(ULONG* rows, ULONG* columns)
{
    *rows = matrix.Rows();
    *columns = matrix.Columns();
}

NTSTATUS StandInEngine::ReadMatrixRow(ULONG row, ULONG firstColumn, ULONG count, SampleGain* gains)
{
    // Any negative answer from the matrix, such as a row or column out of range, becomes
    // STATUS_UNSUCCESSFUL.
    return matrix.GetRowGains(row, gains, firstColumn, count) < 0 ? STATUS_UNSUCCESSFUL
                                                                  : STATUS_SUCCESS;
}

NTSTATUS StandInEngine::WriteMatrixRow(ULONG row, ULONG firstColumn, ULONG count,
                                       const SampleGain* gains)
{
    return matrix.SetRowGains(row, gains, firstColumn, count) < 0 ? STATUS_UNSUCCESSFUL
                                                                  : STATUS_SUCCESS;
}

ULONG StandInEngine::TakePeaks(bool input, ULONG* peaks, ULONG maxCount)
{
    // Asking for peaks records that metering is wanted.
    meteringWanted = true;
    ULONG* source = input ? inputPeaks : outputPeaks;
    // Copies at most kMaxPeakValues and zeroes each value copied, so a second read sees 0 until a
    // test sets the peaks again.
    const ULONG count = maxCount < kMaxPeakValues ? maxCount : kMaxPeakValues;
    for (ULONG i = 0; i < count; ++i) {
        peaks[i] = source[i];
        source[i] = 0;
    }
    return count;
}

LONG StandInEngine::SetKeepRunning(bool on)
{
    keepRunning = on;
    return 0;
}

StreamingEngine* StandInEngineFactory::CreateEngine(DeviceModel* model, DeviceLink deviceLink,
                                                    PCWSTR registryPath)
{
    // Returns null when the pool allocation fails; the engine is built in place and must be freed
    // through DestroyEngine.
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(StandInEngine), kTagDeviceObjects);
    if (memory == nullptr) {
        return nullptr;
    }
    last = new (memory) StandInEngine(model, deviceLink, registryPath);
    return last;
}

void StandInEngineFactory::DestroyEngine(StreamingEngine* engine)
{
    auto* standIn = static_cast<StandInEngine*>(engine);
    // Forgets last only when it is the engine being destroyed.
    if (standIn == last) {
        last = nullptr;
    }
    // Memory from placement new needs the explicit destructor before the pool is freed with the
    // same tag.
    standIn->~StandInEngine();
    ExFreePoolWithTag(standIn, kTagDeviceObjects);
}

DeviceModel* ProductModelParts::CreateDeviceModel(DeviceLink deviceLink, PCWSTR registryPath)
{
    // Passing the factory makes the model create its engine as a StandInEngine, reachable through
    // engines.last.
    lastModel = CreateProductDeviceModel(deviceLink, registryPath, &engines);
    return lastModel;
}

void ProductModelParts::DestroyDeviceModel(DeviceModel* model)
{
    auto* product = static_cast<ProductDeviceModel*>(model);
    // Forgets lastModel only when it is the model being destroyed.
    if (product == lastModel) {
        lastModel = nullptr;
    }
    DestroyProductDeviceModel(product);
}

// Stream managers and MIDI routers come from the FakeParts in others.
StreamManager* ProductModelParts::CreateStreamManager(StreamingEngine* engine,
                                                      DeviceStreamSink* sink)
{
    return others.CreateStreamManager(engine, sink);
}

void ProductModelParts::DestroyStreamManager(StreamManager* manager)
{
    others.DestroyStreamManager(manager);
}

MidiRouter* ProductModelParts::CreateMidiRouter(StreamingEngine* engine)
{
    return others.CreateMidiRouter(engine);
}

void ProductModelParts::DestroyMidiRouter(MidiRouter* router)
{
    others.DestroyMidiRouter(router);
}
