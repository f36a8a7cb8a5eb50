/*
 * Gives the MIDI pin tests a device model whose port table is chosen per test, and a fixture that
 * plugs in a simulated USB MIDI device, opens filters and pins on it, runs virtual time and splits
 * the device's bulk traffic into packets. PlugIn stores the table before the device is built,
 * because the model's MIDI queries read that one shared copy and hand out pointers into its
 * arrays. Filters and pins opened here belong to the fixture and are closed in TearDown before the
 * driver goes.
 */
#include "MidiPinFixture.h"

#include <gtest/gtest.h>

#include <new>

#include "devicebase/PoolTag.h"
#include "midi/MidiConfiguration.h"

namespace {

constexpr ULONG kTagModel = PoolTag("TsMp");

// The table the next device is built with, and its arrays as the model hands them out.
struct TableArrays
{
    // The name pointers point into the strings held here, so every array is valid only until this
    // table is replaced.
    MidiPortTable table;
    std::vector<PCWSTR> inputNames;
    std::vector<PCWSTR> outputNames;
    std::vector<ULONG> inputIds;
    std::vector<ULONG> outputIds;
    std::vector<ULONG> rates;
};

TableArrays& Current()
{
    // One copy, shared by every model and test and built on first use.
    static TableArrays arrays;
    return arrays;
}

void SetTable(const MidiPortTable& table)
{
    TableArrays& a = Current();
    // Clearing first keeps the arrays of an earlier table from piling up. Copying the table in
    // before taking c_str makes the names point into this copy, not into the caller's argument.
    a = {};
    a.table = table;
    for (const MidiPort& port : a.table.inputs) {
        a.inputNames.push_back(port.name.c_str());
        a.inputIds.push_back(static_cast<ULONG>(port.id));
    }
    for (const MidiPort& port : a.table.outputs) {
        a.outputNames.push_back(port.name.c_str());
        a.outputIds.push_back(static_cast<ULONG>(port.id));
        // Every output gets the same wire rate, and the rates line up with the outputs index by
        // index.
        a.rates.push_back(kPinMidiWireRate);
    }
}

}  // namespace

MidiPortTable TwoInThreeOut()
{
    // Two inputs and three outputs. The names and ids repeat across the two directions.
    return {{{u"Port A", 0}, {u"Port B", 1}}, {{u"Port A", 0}, {u"Port B", 1}, {u"Port C", 2}}};
}

void MidiPinDeviceModel::GetMidiPortCounts(ULONG* ports, ULONG* second)
{
    const TableArrays& a = Current();
    *ports = static_cast<ULONG>(std::max(a.inputIds.size(), a.outputIds.size()));
    *second = 0;
}

NTSTATUS MidiPinDeviceModel::GetMidiConfiguration(ULONG index, MidiConfiguration* record)
{
    const TableArrays& a = Current();
    *record = {};
    // Every index gets the same table back with its index echoed. The pointers stay good only
    // until the next SetTable.
    record->index = index;
    record->inputPortCount = static_cast<ULONG>(a.inputIds.size());
    record->inputPortNames = a.inputNames.data();
    record->inputPortIds = a.inputIds.data();
    record->outputPortCount = static_cast<ULONG>(a.outputIds.size());
    record->outputPortNames = a.outputNames.data();
    record->outputPortIds = a.outputIds.data();
    record->outputByteRates = a.rates.data();
    return STATUS_SUCCESS;
}

DeviceModel* MidiPinDeviceParts::CreateDeviceModel(DeviceLink deviceLink, PCWSTR registryPath)
{
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MidiPinDeviceModel), kTagModel);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* model = new (memory) MidiPinDeviceModel(deviceLink, registryPath, &engines);
    // On a failed engine the model goes through DestroyDeviceModel, so its destructor runs before
    // the pool is freed.
    if (!model->CreateEngine()) {
        DestroyDeviceModel(model);
        return nullptr;
    }
    return model;
}

void MidiPinDeviceParts::DestroyDeviceModel(DeviceModel* model)
{
    auto* own = static_cast<MidiPinDeviceModel*>(model);
    own->~MidiPinDeviceModel();
    ExFreePoolWithTag(own, kTagModel);
}

void MidiPinTest::SetUp()
{
    LoadDriver(parts, filters, DriverKey::Installed);
}

void MidiPinTest::TearDown()
{
    // Pins go before the filters they were opened on.
    pins_.clear();
    filters_.clear();
    // With no client left the MIDI tick stops at its next run, before the driver goes.
    Run(std::chrono::milliseconds(5));
    LoadedDriverFixture::TearDown();
}

Platform::Ks::Device* MidiPinTest::PlugIn(const MidiPortTable& table)
{
    SetTable(table);
    UsbSim::ProductVariant variant;
    variant.audioClass = 1;
    variant.midi = true;
    // There is at least one cable even when both lists are empty. TwoInThreeOut gives 3.
    const size_t cables = std::max<size_t>({table.inputs.size(), table.outputs.size(), 1});
    variant.midiCables = static_cast<uint8_t>(cables);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    device = PlugInDevice(UsbSim::BuildProductDescriptors(variant), true, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    // Lets the work that the plug-in queued run before the device is handed back.
    Platform::Kernel::RunPending();
    return device;
}

void MidiPinTest::Run(std::chrono::milliseconds duration)
{
    // Moves the virtual clock first, then runs whatever became due.
    Platform::Kernel::AdvanceTime(duration);
    Platform::Kernel::RunPending();
}

LONGLONG MidiPinTest::Now100ns()
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    const LONGLONG perSecond = frequency.QuadPart;
    // Whole seconds and the remainder are scaled apart so counter times 10^7 cannot overflow. At
    // 10 MHz, a counter of 25,000,000 gives 2·10^7 + 5,000,000·10^7/10^7 = 25,000,000.
    return counter.QuadPart / perSecond * 10000000 +
           counter.QuadPart % perSecond * 10000000 / perSecond;
}

Platform::Ks::FilterHandle* MidiPinTest::OpenFilter(const GUID& category,
                                                    const std::u16string& reference)
{
    const std::u16string link = device->FindInterface(category, reference);
    // No interface of this category with this reference: nothing is opened or stored.
    if (link.empty()) {
        return nullptr;
    }
    filters_.push_back(Platform::Ks::FilterHandle::Open(process_, *device, link));
    return filters_.back().get();
}

Platform::Ks::PinHandle* MidiPinTest::OpenPin(Platform::Ks::FilterHandle* filter, ULONG pinId,
                                              bool directMusic, NTSTATUS* status)
{
    auto pin = Platform::Ks::PinHandle::Open(*filter, pinId,
                                             Platform::Ks::MidiFormatBytes(directMusic), status);
    // The status says why the open failed, and no handle is kept.
    if (pin == nullptr) {
        return nullptr;
    }
    pins_.push_back(std::move(pin));
    return pins_.back().get();
}

std::vector<MidiFilter*> MidiPinTest::MidiFilters()
{
    std::vector<MidiFilter*> found;
    PKSDEVICE ks = device->KsDevice();
    // The device lock is held while the child factories are walked. Factories for which
    // MidiFilterOfFactory gives null are skipped.
    KsAcquireDevice(ks);
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(ks); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
        if (MidiFilter* filter = MidiFilterOfFactory(factory)) {
            found.push_back(filter);
        }
    }
    KsReleaseDevice(ks);
    return found;
}

std::vector<std::vector<uint8_t>> MidiPinTest::TakeOutPackets()
{
    const std::vector<uint8_t> bytes = UsbDevice().TakeBulkReceived(kPinMidiOutEndpoint);
    std::vector<std::vector<uint8_t>> packets;
    // USB MIDI event packets are four bytes each, so a trailing 1 to 3 bytes are dropped. For
    // example, 10 bytes give 2 packets.
    for (size_t o = 0; o + 4 <= bytes.size(); o += 4) {
        packets.emplace_back(bytes.begin() + static_cast<long>(o),
                             bytes.begin() + static_cast<long>(o + 4));
    }
    return packets;
}

void MidiPinTest::QueueIn(const std::vector<uint8_t>& packets)
{
    // The bytes are queued for the IN endpoint as given, without being split.
    UsbDevice().QueueBulkIn(kPinMidiInEndpoint, packets);
}
