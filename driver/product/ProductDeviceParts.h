// The parts the driver builds its devices from: the product's device model on the USB streaming
// engine, the stream manager on the engine's stream set and the MIDI router on the engine's
// USB-MIDI codec; and the filters its devices serve: the private control filter, the endpoints'
// wave and MIDI filters with their names, the pin names' registration and the rename of the
// stored endpoint formats.
#pragma once

#include <ks.h>
#include <wdm.h>

#include "device/DeviceFilters.h"
#include "device/DeviceParts.h"
#include "device/UsbStreamingEngineFactory.h"

class ProductDeviceParts final : public DeviceParts
{
public:
    DeviceModel* CreateDeviceModel(DeviceLink deviceLink, PCWSTR registryPath) override;
    void DestroyDeviceModel(DeviceModel* model) override;
    StreamManager* CreateStreamManager(StreamingEngine* engine, DeviceStreamSink* sink) override;
    void DestroyStreamManager(StreamManager* manager) override;
    MidiRouter* CreateMidiRouter(StreamingEngine* engine) override;
    void DestroyMidiRouter(MidiRouter* router) override;
    LONG FindConfigurationRate(StreamManager* manager, ULONG rate) override;
    ULONG ApplyRateIndex(StreamManager* manager, LONG rateIndex) override;

private:
    UsbStreamingEngineFactory engines;
};

class ProductDeviceFilters final : public DeviceFilters
{
public:
    const KSFILTER_DESCRIPTOR* ControlFilterDescriptor() override;
    NTSTATUS CreateFilterFactories(DeviceContext* context) override;
    NTSTATUS NameEndpoints(DeviceContext* context) override;
    NTSTATUS RegisterMediaCategories(DeviceContext* context) override;
    NTSTATUS RenameMmDeviceEndpoints(DeviceContext* context, ULONG rate) override;
};

// The private control filter; user-mode software opens it by its reference string.
extern const KSFILTER_DESCRIPTOR ControlFilterDescriptor;

// The driver's entry as the system calls it: installs the product's parts and filters (each
// unless one is already installed), then loads the driver.
NTSTATUS ProductDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
