#include "LifecycleStandIns.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include <UsbDescriptorSet.h>

#include "devicebase/PoolTag.h"

// StreamManager and MidiRouter are plain aggregates holding what their factory received;
// NewFromPool brace-initializes their fields from the create arguments.
class StreamManager
{
public:
    StreamingEngine* engine;
    DeviceStreamSink* sink;
};

class MidiRouter
{
public:
    StreamingEngine* engine;
};

namespace {

// Allocates from the nonpaged pool under kTagDeviceObjects and brace-constructs in place, so both
// aggregates and classes with constructors work; on a failed allocation nothing is constructed and
// nullptr is returned.
template <typename T, typename... Args>
T* NewFromPool(Args&&... args)
{
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(T), kTagDeviceObjects);
    return memory == nullptr ? nullptr : new (memory) T{std::forward<Args>(args)...};
}

// Only for objects from NewFromPool: the destructor runs explicitly and the memory goes back to
// the pool under the same tag, not through delete.
template <typename T>
void DeleteFromPool(T* object)
{
    object->~T();
    ExFreePoolWithTag(object, kTagDeviceObjects);
}

// Appends to the shared journal read through Journal() and CountOf; each Record call adds one
// entry.
void Record(std::string entry)
{
    Journal().push_back(std::move(entry));
}

// ---- The stand-in control filter ---------------------------------------------------------

void FreeClient(PVOID memory)
{
    // Runs when the filter's object bag frees the client; drops the event reference
    // SetRemovalEvent took before destroying the client.
    auto* client = static_cast<FakeControlClient*>(memory);
    if (client->removalEvent != nullptr) {
        ObDereferenceObject(client->removalEvent);
    }
    DeleteFromPool(client);
}

NTSTATUS ControlCreate(PKSFILTER filter, PIRP)
{
    auto* client = NewFromPool<FakeControlClient>();
    if (client == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The bag is changed under the filter's control mutex. If adding fails, the bag does not own
    // the client, so it is freed here; once added, the bag frees it through FreeClient, so the
    // later error returns do not free it.
    KsAcquireControl(filter);
    const NTSTATUS status = KsAddItemToObjectBag(filter->Bag, client, FreeClient);
    KsReleaseControl(filter);
    if (!NT_SUCCESS(status)) {
        DeleteFromPool(client);
        return status;
    }
    // Stored as the ControlClientLink base pointer; SetRemovalEvent and ClientOf cast back through
    // that same base so the pointer adjustment matches.
    filter->Context = static_cast<ControlClientLink*>(client);
    auto* context = static_cast<DeviceContext*>(KsGetDevice(filter)->Context);
    if (context == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The status of registering the open filter with the device context becomes the create status.
    return AddOpenControlFilter(context, filter);
}

NTSTATUS ControlClose(PKSFILTER filter, PIRP)
{
    // Close only unregisters the filter; the client's memory is released by the bag, not here.
    auto* context = static_cast<DeviceContext*>(KsGetDevice(filter)->Context);
    if (context != nullptr) {
        RemoveOpenControlFilter(context, filter);
    }
    return STATUS_SUCCESS;
}

NTSTATUS SetRemovalEvent(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    // Rejects an IRP with no filter, or a filter whose create never set Context.
    if (filter == nullptr || filter->Context == nullptr) {
        return STATUS_INVALID_PARAMETER_1;
    }
    auto* client =
        static_cast<FakeControlClient*>(static_cast<ControlClientLink*>(filter->Context));
    // Only one registration per client: a second set fails and keeps the first reference.
    if (client->removalEvent != nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    HANDLE handle;
    // A 32-bit caller's handle sits in the first four bytes and is sign-extended through intptr_t;
    // a 64-bit caller's fills the full pointer. memcpy avoids an unaligned read, and MinData of 8
    // guarantees both reads stay in bounds.
    if (IoIs32bitProcess(irp)) {
        int32_t narrow;
        std::memcpy(&narrow, data, sizeof narrow);
        handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(narrow));
    } else {
        std::memcpy(&handle, data, sizeof handle);
    }
    PVOID object = nullptr;
    // The handle is checked with user-mode access for EVENT_MODIFY_STATE and must name an event
    // object; on failure removalEvent stays null, so the caller may retry.
    const NTSTATUS status = ObReferenceObjectByHandle(
        handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr);
    if (NT_SUCCESS(status)) {
        client->removalEvent = static_cast<PRKEVENT>(object);
    }
    return status;
}

// A set-only property: no get handler, and at least 8 data bytes for either caller width.
const KSPROPERTY_ITEM kGeneralItems[] = {{
    .PropertyId = kRemovalEventId,
    .GetPropertyHandler = nullptr,
    .MinProperty = sizeof(KSPROPERTY),
    .MinData = 8,
    .SetPropertyHandler = SetRemovalEvent,
    .Values = nullptr,
    .RelationsCount = 0,
    .Relations = nullptr,
    .SupportHandler = nullptr,
    .SerializedSize = 0,
}};

const KSPROPERTY_SET kPropertySets[] = {
    {&kPropSetControlGeneral, static_cast<ULONG>(std::size(kGeneralItems)), kGeneralItems, 0,
     nullptr},
};

// One event item with id 0 and a KSEVENTDATA minimum, shared by all three event sets.
const KSEVENT_ITEM kEventItem = {0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr};

const KSEVENT_SET kEventSets[] = {
    {&kPropSetControlGeneral, 1, &kEventItem},
    {&kPropSetControlRaw, 1, &kEventItem},
    {&kPropSetControlMidi, 1, &kEventItem},
};

const KSAUTOMATION_TABLE kControlAutomation = {
    .PropertySetsCount = static_cast<ULONG>(std::size(kPropertySets)),
    .PropertyItemSize = sizeof(KSPROPERTY_ITEM),
    .PropertySets = kPropertySets,
    .MethodSetsCount = 0,
    .MethodItemSize = 0,
    .MethodSets = nullptr,
    .EventSetsCount = static_cast<ULONG>(std::size(kEventSets)),
    .EventItemSize = sizeof(KSEVENT_ITEM),
    .EventSets = kEventSets,
    .Alignment = nullptr,
};

const KSFILTER_DISPATCH kControlDispatch = {ControlCreate, ControlClose, nullptr, nullptr};

// The reference under which the control filter's interface is published; ControlFilterLink
// searches for the same value in string form, so the two must change together.
constexpr GUID kControlReference = {
    0x6242F6B0, 0x04E7, 0x497F, {0xAE, 0x8D, 0x28, 0x7E, 0x12, 0xD1, 0x94, 0x20}};

// ---- The filter the stand-in endpoint naming creates --------------------------------------

const GUID kEndpointCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};

// No dispatch, pins or automation, only audio and render categories; CreateFilterFactories
// recognizes factories built from it by this descriptor's address.
const KSFILTER_DESCRIPTOR kEndpointDescriptor = {
    .Dispatch = nullptr,
    .AutomationTable = nullptr,
    .Version = KSFILTER_DESCRIPTOR_VERSION,
    .Flags = 0,
    .ReferenceGuid = nullptr,
    .PinDescriptorsCount = 0,
    .PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX),
    .PinDescriptors = nullptr,
    .CategoriesCount = static_cast<ULONG>(std::size(kEndpointCategories)),
    .Categories = kEndpointCategories,
    .NodeDescriptorsCount = 0,
    .NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR),
    .NodeDescriptors = nullptr,
    .ConnectionsCount = 0,
    .Connections = nullptr,
    .ComponentId = nullptr,
};

const KSFILTER_DESCRIPTOR kControlDescriptor = {
    .Dispatch = &kControlDispatch,
    .AutomationTable = &kControlAutomation,
    .Version = KSFILTER_DESCRIPTOR_VERSION,
    .Flags = 0,
    .ReferenceGuid = &kControlReference,
    .PinDescriptorsCount = 0,
    .PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX),
    .PinDescriptors = nullptr,
    .CategoriesCount = 1,
    .Categories = &KSCATEGORY_TOPOLOGY,
    .NodeDescriptorsCount = 0,
    .NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR),
    .NodeDescriptors = nullptr,
    .ConnectionsCount = 0,
    .Connections = nullptr,
    .ComponentId = nullptr,
};

}  // namespace

// ---- The stand-in filters ----------------------------------------------------------------------

const KSFILTER_DESCRIPTOR* RecordingFilters::ControlFilterDescriptor()
{
    return &kControlDescriptor;
}

NTSTATUS RecordingFilters::CreateFilterFactories(DeviceContext* context)
{
    Record("CreateFilterFactories");
    PKSDEVICE device = context->device;
    // Walks the existing factories under the device mutex. On a later start the endpoint factory
    // is found and its interfaces re-enabled, so no second factory is created.
    KsAcquireDevice(device);
    bool present = false;
    for (PKSFILTERFACTORY f = KsDeviceGetFirstChildFilterFactory(device); f != nullptr;
         f = KsFilterFactoryGetNextSiblingFilterFactory(f)) {
        present = present || f->FilterDescriptor == &kEndpointDescriptor;
        if (f->FilterDescriptor == &kEndpointDescriptor) {
            KsFilterFactorySetDeviceClassesState(f, TRUE);
        }
    }
    KsReleaseDevice(device);
    // A failed creation is not reported; the method returns STATUS_SUCCESS either way.
    if (!present) {
        PKSFILTERFACTORY factory = nullptr;
        if (NT_SUCCESS(KsCreateFilterFactory(device->FunctionalDeviceObject, &kEndpointDescriptor,
                                             kEndpointReference, nullptr, KSCREATE_ITEM_FREEONSTOP,
                                             nullptr, nullptr, &factory))) {
            KsFilterFactorySetDeviceClassesState(factory, TRUE);
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS RecordingFilters::NameEndpoints(DeviceContext*)
{
    Record("NameEndpoints");
    return STATUS_SUCCESS;
}

NTSTATUS RecordingFilters::RegisterMediaCategories(DeviceContext*)
{
    Record("RegisterMediaCategories");
    return STATUS_SUCCESS;
}

NTSTATUS RecordingFilters::RenameMmDeviceEndpoints(DeviceContext*, ULONG rate)
{
    // For example, rate 48000 is recorded as "RenameMmDeviceEndpoints(48000)".
    Record("RenameMmDeviceEndpoints(" + std::to_string(rate) + ")");
    return STATUS_SUCCESS;
}

// ---- Device model and parts ---------------------------------------------------------------

std::vector<std::string>& Journal()
{
    // A function-local static shared by every test in the process; the fixtures clear it in SetUp.
    static std::vector<std::string> journal;
    return journal;
}

size_t CountOf(const std::string& entry)
{
    // Counts exact matches only, so "Stop(5)" and "Stop(3)" are separate entries.
    return static_cast<size_t>(std::count(Journal().begin(), Journal().end(), entry));
}

NTSTATUS FakeDeviceModel::LoadSetting()
{
    Record("LoadSetting");
    return loadSettingStatus;
}

NTSTATUS FakeDeviceModel::Start()
{
    Record("Start");
    // Only a successful status sets started and notifies the owner's general sink; a failing
    // startStatus leaves started as it was, and a null owner (SetOwner never called) skips the
    // notification.
    if (NT_SUCCESS(startStatus)) {
        started = true;
        if (owner != nullptr) {
            owner->generalSink->OnDeviceStarted();
        }
    }
    return startStatus;
}

void FakeDeviceModel::Stop(ULONG reason)
{
    Record("Stop(" + std::to_string(reason) + ")");
    // Clears started whatever the reason value is.
    started = false;
}

void FakeDeviceModel::GetDeviceChannelCounts(ULONG* outputs, ULONG* inputs)
{
    *outputs = 2;
    *inputs = 0;
}

void FakeDeviceModel::GetMidiPortCounts(ULONG* ports, ULONG* second)
{
    *ports = 0;
    *second = 0;
}

NTSTATUS FakeDeviceModel::GetClockSourceInfo(ClockSourceInfo* info)
{
    *info = {0, 1, 0};
    return STATUS_SUCCESS;
}

ULONG FakeDeviceModel::GetCurrentRateIndex(LONG* configurationIndex)
{
    *configurationIndex = 0;
    return 0;
}

ULONG FakeDeviceModel::GetNearestRateIndex(ULONG, LONG* configurationIndex)
{
    *configurationIndex = 0;
    return 0;
}

LONG FakeDeviceModel::GetControlValue(ULONG* value)
{
    *value = 0;
    return static_cast<LONG>(0x80004001);
}

NTSTATUS FakeDeviceModel::GetKeepRunning(UCHAR* on)
{
    *on = 0;
    return STATUS_SUCCESS;
}

void FakeDeviceModel::GetSupportedRates(ULONG* count, const ULONG** list)
{
    *count = static_cast<ULONG>(std::size(rates));
    *list = rates;
}

StreamingEngine* FakeDeviceModel::GetEngine()
{
    return nullptr;  // the stand-in parts need no engine
}

DeviceModel* FakeParts::CreateDeviceModel(DeviceLink deviceLink, PCWSTR registryPath)
{
    // Refuses before allocating, so a failure injected here consumes no pool.
    if (failDeviceModel || deviceLink == nullptr) {
        return nullptr;
    }
    FakeDeviceModel* model = NewFromPool<FakeDeviceModel>(deviceLink, registryPath);
    if (model != nullptr) {
        // The path is kept as a copy in registryPath as well as being passed to the base
        // constructor.
        model->registryPath = registryPath;
        lastModel = model;
    }
    return model;
}

void FakeParts::DestroyDeviceModel(DeviceModel* model)
{
    auto* fake = static_cast<FakeDeviceModel*>(model);
    // Clears lastModel so tests never read a pointer to a destroyed model.
    if (fake == lastModel) {
        lastModel = nullptr;
    }
    DeleteFromPool(fake);
}

StreamManager* FakeParts::CreateStreamManager(StreamingEngine* engine, DeviceStreamSink* sink)
{
    return failStreamManager ? nullptr : NewFromPool<StreamManager>(engine, sink);
}

void FakeParts::DestroyStreamManager(StreamManager* manager)
{
    DeleteFromPool(manager);
}

MidiRouter* FakeParts::CreateMidiRouter(StreamingEngine* engine)
{
    return failMidiRouter ? nullptr : NewFromPool<MidiRouter>(engine);
}

void FakeParts::DestroyMidiRouter(MidiRouter* router)
{
    DeleteFromPool(router);
}

LONG FakeParts::FindConfigurationRate(StreamManager*, ULONG rate)
{
    // Returns the index within this table, e.g. 48000 gives 1 and 88200 gives -1, whatever the
    // manager.
    const ULONG rates[] = {44100, 48000, 96000};
    for (LONG i = 0; i < static_cast<LONG>(std::size(rates)); ++i) {
        if (rates[i] == rate) {
            return i;
        }
    }
    return -1;
}

ULONG FakeParts::ApplyRateIndex(StreamManager*, LONG rateIndex)
{
    // Records every index in call order and always reports 0.
    appliedRateIndexes.push_back(rateIndex);
    return 0;
}

// ---- Fixture --------------------------------------------------------------------------------

FakeControlClient* ClientOf(Platform::Ks::FilterHandle& handle)
{
    PKSFILTER filter = handle.Filter();
    // Yields nullptr when the handle holds no filter; otherwise the client ControlCreate stored.
    return filter == nullptr
               ? nullptr
               : static_cast<FakeControlClient*>(static_cast<ControlClientLink*>(filter->Context));
}

void DriverFixture::SetUp()
{
    // Clears entries from earlier tests before the driver loads, so load-time calls are the first
    // entries.
    Journal().clear();
    LoadDriver(parts_, filters_, DriverKey::Absent);
}

Platform::Ks::Device* DriverFixture::PlugIn(NTSTATUS* status)
{
    return driver_->PlugIn(UsbSim::ProductUac2(), status);
}

std::u16string DriverFixture::ControlFilterLink(Platform::Ks::Device* device) const
{
    // The string form of kControlReference; it must match the descriptor's reference GUID.
    return device->FindInterface(KSCATEGORY_TOPOLOGY, u"{6242F6B0-04E7-497F-AE8D-287E12D19420}");
}

std::unique_ptr<Platform::Ks::FilterHandle> DriverFixture::OpenControlFilter(
    Platform::Kernel::UserProcess& process, Platform::Ks::Device* device, NTSTATUS* status)
{
    return Platform::Ks::FilterHandle::Open(process, *device, ControlFilterLink(device), status);
}

std::vector<Platform::Ks::DeviceInterface> DriverFixture::EndpointInterfaces(
    Platform::Ks::Device* device)
{
    std::vector<Platform::Ks::DeviceInterface> found;
    for (const auto& i : device->Interfaces()) {
        // Selects interfaces by kEndpointReference, the reference string CreateFilterFactories
        // gives the endpoint factory.
        if (i.referenceString == kEndpointReference) {
            found.push_back(i);
        }
    }
    return found;
}

void StartedDeviceFixture::SetUp()
{
    DriverFixture::SetUp();
    device_ = PlugIn();
    // A failed assertion here ends SetUp, so the start request is never sent to a missing device.
    ASSERT_NE(device_, nullptr);
    ASSERT_EQ(device_->Send(Platform::Ks::PnpRequest::Start), STATUS_SUCCESS);
    context_ = ContextOf(device_);
    // Cleared after the start, so each test sees only the entries it causes itself.
    Journal().clear();
}
