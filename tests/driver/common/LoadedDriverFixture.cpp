/*
 * Loads the driver into a freshly set-up kernel test and host state, wiring in the device parts
 * and filters it builds its devices from, and optionally creates its installed registry key. Both
 * LoadDriver overloads end in LoadThrough, so the driver exists before PlugInDevice can hand it
 * simulated USB devices. TearDown undoes the setup in reverse order.
 */
#include "LoadedDriverFixture.h"

#include <KernelTestApi.h>
#include <Registry/MachineRegistry.h>
#include <gtest/gtest.h>

#include <string>

#include "device/DeviceLifecycle.h"

namespace {

// The driver's key as the installation leaves it.
constexpr char16_t kInstalledDriverKey[] =
    u"Software\\Wow6432Node\\Tervolt\\Audio\\Drivers\\{6242F6B0-04E7-497F-AE8D-287E12D19420}";

}  // namespace

void LoadedDriverFixture::LoadDriver(DeviceParts& parts, DeviceFilters& filters, DriverKey key)
{
    KernelTest::SetUp();
    Platform::Kernel::ResetHostState();
    SetDeviceParts(&parts);
    SetDeviceFilters(&filters);
    LoadThrough(DriverEntry, key);
}

void LoadedDriverFixture::LoadDriver(Platform::Ks::DriverEntryRoutine entry, DriverKey key,
                                     DeviceFilters* filters)
{
    KernelTest::SetUp();
    Platform::Kernel::ResetHostState();
    SetDeviceParts(nullptr);
    SetDeviceFilters(filters);
    LoadThrough(entry, key);
}

void LoadedDriverFixture::LoadThrough(Platform::Ks::DriverEntryRoutine entry, DriverKey key)
{
    // Starting from a failure code means a load that never writes the status fails the assertion
    // below.
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    driver_ = Platform::Ks::Driver::Load(entry, &status);
    // A failed ASSERT returns only from this method, so the registry key is then not created.
    ASSERT_EQ(status, STATUS_SUCCESS);
    if (key == DriverKey::Installed) {
        ASSERT_EQ(Platform::Registry::MachineRegistry::Instance().CreateKeyPath(
                      Platform::Registry::Hive::LocalMachine, kInstalledDriverKey),
                  Platform::Registry::Result::Ok);
    }
}

void LoadedDriverFixture::TearDown()
{
    // Cleared before unloading, so the driver's unload meets no allocation failure a test left
    // armed.
    Platform::Kernel::ClearAllocationFailures();
    // The driver goes before the plugged devices and their buses are cleared.
    driver_.reset();
    usbDevices_.Clear();
    SetDeviceParts(nullptr);
    SetDeviceFilters(nullptr);
    Platform::Kernel::ResetHostState();
    KernelTest::TearDown();
}

Platform::Ks::Device* LoadedDriverFixture::PlugInDevice(UsbSim::UsbDescriptorSet descriptors,
                                                        bool start, NTSTATUS* status)
{
    std::string error;
    Platform::Ks::Device* device =
        usbDevices_.PlugIn(*driver_, std::move(descriptors), &error, status);
    // A plug-in error fails the test, but whatever device came back is still returned.
    EXPECT_TRUE(error.empty()) << error;
    if (device != nullptr && start) {
        EXPECT_EQ(device->Send(Platform::Ks::PnpRequest::Start), STATUS_SUCCESS);
    }
    return device;
}

DeviceContext* LoadedDriverFixture::ContextOf(Platform::Ks::Device* device)
{
    return static_cast<DeviceContext*>(device->KsDevice()->Context);
}
