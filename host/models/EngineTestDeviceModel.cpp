/*
 * Builds a test device model whose engine comes from the given factory after construction. At
 * Start the model is set up from its own configuration 0 and MIDI configuration 0, and it reports
 * one internal clock. Its parts forward stream-manager and rate calls to the free functions and
 * build the MIDI router on the engine's codec.
 */
#include "EngineTestDeviceModel.h"

#include "devicebase/DeviceModelRecords.h"
#include "engine/StreamManagerParts.h"
#include "midi/MidiConfiguration.h"
#include "midi/MidiRouter.h"

EngineTestDeviceModel::EngineTestDeviceModel(DeviceLink link, PCWSTR path,
                                             StreamingEngineFactory* engineFactory)
    : DeviceModel(link, path), deviceLink(link), factory(engineFactory)
{
}

bool EngineTestDeviceModel::CreateEngine()
{
    engine = factory->CreateEngine(this, deviceLink, registryPath);
    return engine != nullptr;
}

EngineTestDeviceModel::~EngineTestDeviceModel()
{
    // The engine goes back to its factory only if CreateEngine made one, and the status timer is
    // stopped afterwards.
    if (engine != nullptr) {
        factory->DestroyEngine(engine);
    }
    StopStatusTimer();
}

NTSTATUS EngineTestDeviceModel::Start()
{
    StreamConfiguration configuration;
    MidiConfiguration midi = {};
    // Both configurations are read through the virtual getters, so a derived model's inputs and
    // MIDI ports are applied before the base Start runs.
    GetConfiguration(0, &configuration);
    GetMidiConfiguration(0, &midi);
    SetStreamConfiguration(&configuration, -1);
    SetMidiConfiguration(&midi);
    engine->SetStartupInterval(15);
    return DeviceModel::Start();
}

PCWSTR EngineTestDeviceModel::GetHardwareId()
{
    return u"USB\\VID_2B7E&PID_5C19&MI_00";
}

LONG EngineTestDeviceModel::GetClockSourceRecord(ClockSourceRecord* record)
{
    // The record is zeroed first, so copying the nine-byte name with its terminating zero leaves
    // the rest of the record zero.
    RtlZeroMemory(record, sizeof *record);
    record->count = 1;
    record->entries[0].isCurrent = 1;
    const char name[] = "Internal";
    RtlCopyMemory(record->entries[0].name, name, sizeof name);
    return selectedClockSource;
}

StreamManager* EngineTestDeviceParts::CreateStreamManager(StreamingEngine* engine,
                                                          DeviceStreamSink* sink)
{
    return ::CreateStreamManager(engine, sink);
}

void EngineTestDeviceParts::DestroyStreamManager(StreamManager* manager)
{
    ::DestroyStreamManager(manager);
}

// The real router on the engine's codec, as the product's parts make it.
MidiRouter* EngineTestDeviceParts::CreateMidiRouter(StreamingEngine* engine)
{
    // Relies on the engine being a UsbStreamingEngine; an engine without a codec gets no router.
    UsbMidiCodec* codec = static_cast<UsbStreamingEngine*>(engine)->MidiCodec();
    return codec != nullptr ? MidiRouter::Create(codec) : nullptr;
}

void EngineTestDeviceParts::DestroyMidiRouter(MidiRouter* router)
{
    router->Destroy();
}

LONG EngineTestDeviceParts::FindConfigurationRate(StreamManager* manager, ULONG rate)
{
    return ::FindConfigurationRate(manager, rate);
}

ULONG EngineTestDeviceParts::ApplyRateIndex(StreamManager* manager, LONG rateIndex)
{
    return ::ApplyRateIndex(manager, rateIndex);
}
