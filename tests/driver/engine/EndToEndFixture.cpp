/*
 * Implements parts that give the loaded driver the product device model, the real stream manager
 * and the MIDI router, plus the fixture steps that plug in, start and run a simulated device.
 * SetUp empties the rename record and loads the driver with the end-to-end filters. PlugInAndStart
 * then plugs in, sends the PnP start and runs the queued work, after which Context and Manager
 * read the started device's context.
 */
#include "EndToEndFixture.h"

#include <gtest/gtest.h>

#include <string>

#include "device/DeviceLifecycle.h"
#include "engine/StreamManagerParts.h"
#include "midi/MidiRouter.h"

DeviceModel* ProductParts::CreateDeviceModel(DeviceLink deviceLink, PCWSTR registryPath)
{
    // Every model these parts build gets the same member factory for its engine.
    return CreateProductDeviceModel(deviceLink, registryPath, &engines);
}

void ProductParts::DestroyDeviceModel(DeviceModel* model)
{
    // The cast holds because this part creates its models only through CreateProductDeviceModel.
    DestroyProductDeviceModel(static_cast<ProductDeviceModel*>(model));
}

StreamManager* ProductParts::CreateStreamManager(StreamingEngine* engine, DeviceStreamSink* sink)
{
    return ::CreateStreamManager(engine, sink);
}

void ProductParts::DestroyStreamManager(StreamManager* manager)
{
    ::DestroyStreamManager(manager);
}

MidiRouter* ProductParts::CreateMidiRouter(StreamingEngine* engine)
{
    // The engine is taken to be the USB streaming engine the product model builds; with no MIDI
    // codec there is no router, and nullptr is returned.
    UsbMidiCodec* codec = static_cast<UsbStreamingEngine*>(engine)->MidiCodec();
    return codec != nullptr ? MidiRouter::Create(codec) : nullptr;
}

void ProductParts::DestroyMidiRouter(MidiRouter* router)
{
    router->Destroy();
}

LONG ProductParts::FindConfigurationRate(StreamManager* manager, ULONG rate)
{
    return ::FindConfigurationRate(manager, rate);
}

ULONG ProductParts::ApplyRateIndex(StreamManager* manager, LONG rateIndex)
{
    return ::ApplyRateIndex(manager, rateIndex);
}

void EndToEndTest::SetUp()
{
    // The rename record is a program-wide static, so it is emptied before each load or earlier
    // tests' rates would remain.
    Renamed().clear();
    LoadDriver(parts, EndToEndFilters(), DriverKey::Installed);
}

void EndToEndTest::PlugInAndStart(UsbSim::UsbDescriptorSet descriptors)
{
    std::string error;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // PlugIn reports through both the error text and the status, and each is checked so a failure
    // shows which one went wrong.
    device = usbDevices.PlugIn(*driver, std::move(descriptors), &error, &status);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(status, STATUS_SUCCESS);
    ASSERT_EQ(device->Send(Platform::Ks::PnpRequest::Start), STATUS_SUCCESS);
    // The work the start queued runs before the stream manager is looked for.
    Platform::Kernel::RunPending();
    ASSERT_NE(Manager(), nullptr);
}

void EndToEndTest::Run(std::chrono::milliseconds duration)
{
    Platform::Kernel::AdvanceTime(duration);
    Platform::Kernel::RunPending();
}

DeviceContext* EndToEndTest::Context()
{
    return static_cast<DeviceContext*>(device->KsDevice()->Context);
}

std::vector<ULONG>& EndToEndTest::Renamed()
{
    return RenamedRates();
}
