/*
 * Implements the product's device parts and filters as thin forwarders to the free functions that
 * build the device model, stream manager and MIDI router and that serve the endpoint filters.
 * ProductDriverEntry builds an instance of each class in static storage for each slot still empty,
 * then runs the common DriverEntry.
 */
#include "ProductDeviceParts.h"

#include <new>

#include "EndpointNaming.h"
#include "device/DeviceLifecycle.h"
#include "device/ProductDeviceModel.h"
#include "engine/StreamManagerParts.h"
#include "midi/MidiRouter.h"

namespace {

// A kernel driver runs no constructors of globals: the entry builds the parts in place.
alignas(ProductDeviceParts) unsigned char partsStorage[sizeof(ProductDeviceParts)];
alignas(ProductDeviceFilters) unsigned char filtersStorage[sizeof(ProductDeviceFilters)];

}  // namespace

// The device model is given the engine factory that this object holds.
DeviceModel* ProductDeviceParts::CreateDeviceModel(DeviceLink deviceLink, PCWSTR registryPath)
{
    return CreateProductDeviceModel(deviceLink, registryPath, &engines);
}

void ProductDeviceParts::DestroyDeviceModel(DeviceModel* model)
{
    DestroyProductDeviceModel(static_cast<ProductDeviceModel*>(model));
}

StreamManager* ProductDeviceParts::CreateStreamManager(StreamingEngine* engine,
                                                       DeviceStreamSink* sink)
{
    return ::CreateStreamManager(engine, sink);
}

void ProductDeviceParts::DestroyStreamManager(StreamManager* manager)
{
    ::DestroyStreamManager(manager);
}

MidiRouter* ProductDeviceParts::CreateMidiRouter(StreamingEngine* engine)
{
    // The engine is taken to be the USB streaming engine. With no USB-MIDI codec there is no
    // router, and nullptr is returned.
    UsbMidiCodec* codec = static_cast<UsbStreamingEngine*>(engine)->MidiCodec();
    return codec != nullptr ? MidiRouter::Create(codec) : nullptr;
}

void ProductDeviceParts::DestroyMidiRouter(MidiRouter* router)
{
    router->Destroy();
}

LONG ProductDeviceParts::FindConfigurationRate(StreamManager* manager, ULONG rate)
{
    return ::FindConfigurationRate(manager, rate);
}

ULONG ProductDeviceParts::ApplyRateIndex(StreamManager* manager, LONG rateIndex)
{
    return ::ApplyRateIndex(manager, rateIndex);
}

const KSFILTER_DESCRIPTOR* ProductDeviceFilters::ControlFilterDescriptor()
{
    return &::ControlFilterDescriptor;
}

NTSTATUS ProductDeviceFilters::CreateFilterFactories(DeviceContext* context)
{
    return ::CreateFilterFactories(context);
}

NTSTATUS ProductDeviceFilters::NameEndpoints(DeviceContext* context)
{
    return ::NameEndpoints(context);
}

NTSTATUS ProductDeviceFilters::RegisterMediaCategories(DeviceContext* context)
{
    return ::RegisterMediaCategories(context);
}

NTSTATUS ProductDeviceFilters::RenameMmDeviceEndpoints(DeviceContext* context, ULONG rate)
{
    return ::RenameMmDeviceEndpoints(context, rate);
}

NTSTATUS ProductDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    // Parts or filters already installed are kept; only an empty slot gets the object built in
    // static storage.
    if (GetDeviceParts() == nullptr) {
        SetDeviceParts(new (partsStorage) ProductDeviceParts());
    }
    if (GetDeviceFilters() == nullptr) {
        SetDeviceFilters(new (filtersStorage) ProductDeviceFilters());
    }
    // The common entry runs only after both slots are filled.
    return DriverEntry(driverObject, registryPath);
}
