// Creation and teardown of the per-device context and the objects it owns.
#include <new>

#include "DeviceFilters.h"
#include "DeviceLifecycle.h"
#include "DeviceModel.h"
#include "DeviceNotifications.h"
#include "DeviceParts.h"
#include "devicebase/PoolTag.h"

namespace {

// Capacity of the registry path in WCHARs, terminator included; AppendCut cuts anything longer.
constexpr size_t kRegistryPathCharacters = 256;
constexpr size_t kHardwareIdPrefixCharacters = 21;
// Compared with QueryOsVersion's result; media categories are registered only at or above this
// value.
constexpr ULONG kVistaVersion = 0x06000000;

// Appends text to the buffer as far as it fits, always leaving it terminated.
void AppendCut(WCHAR* buffer, size_t capacity, const char16_t* text)
{
    // The buffer must already be terminated, because its end is found by scanning. Example:
    // capacity 4, buffer "ab" and text "cde" give "abc".
    size_t length = 0;
    while (buffer[length] != 0) {
        ++length;
    }
    for (; *text != 0 && length + 1 < capacity; ++text, ++length) {
        buffer[length] = *text;
    }
    buffer[length] = 0;
}

// Reads DevicePropertyHardwareID: once for the size, once into a buffer of that size plus a
// terminator. The prefix copy stops at the end of the first string, so a short ID cannot take
// the copy past the buffer.
void ReadHardwareId(DeviceContext* context)
{
    PDEVICE_OBJECT physical = context->device->PhysicalDeviceObject;
    ULONG length = 0;
    if (physical == nullptr || IoGetDeviceProperty(physical, DevicePropertyHardwareID, 0, nullptr,
                                                   &length) != STATUS_BUFFER_TOO_SMALL) {
        return;
    }
    // The two extra bytes give the zeroed buffer one WCHAR past the property, which stays 0 as a
    // terminator.
    const SIZE_T bytes = static_cast<SIZE_T>(length) + 2;
    auto* id = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPoolNx, bytes, kTagDeviceData));
    if (id == nullptr) {
        return;
    }
    RtlZeroMemory(id, bytes);
    ULONG read = 0;
    // A failed second read frees the buffer and leaves hardwareId null.
    if (!NT_SUCCESS(IoGetDeviceProperty(physical, DevicePropertyHardwareID, length, id, &read))) {
        ExFreePoolWithTag(id, kTagDeviceData);
        return;
    }
    context->hardwareId = id;
    const SIZE_T prefixBytes = (kHardwareIdPrefixCharacters + 1) * sizeof(WCHAR);
    auto* prefix =
        static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPoolNx, prefixBytes, kTagDeviceData));
    // If the prefix cannot be allocated, the full ID is still kept and hardwareIdPrefix stays
    // null.
    if (prefix == nullptr) {
        return;
    }
    RtlZeroMemory(prefix, prefixBytes);
    const size_t available = bytes / sizeof(WCHAR);
    // available also bounds i by the allocated buffer.
    for (size_t i = 0; i < kHardwareIdPrefixCharacters && i < available && id[i] != 0; ++i) {
        prefix[i] = id[i];
    }
    context->hardwareIdPrefix = prefix;
}

}  // namespace

NTSTATUS DispatchAdd(PKSDEVICE device)
{
    DeviceContext* context = AllocateDeviceContext();
    if (context == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    context->device = device;
    KeInitializeMutex(&context->powerMutex, 0);
    KeInitializeMutex(&context->controlFilterWalkMutex, 0);

    // The bag is changed under the device lock. Once the bag holds the context, FreeDeviceContext
    // runs when the bag frees it.
    KsAcquireDevice(device);
    NTSTATUS status = KsAddItemToObjectBag(device->Bag, context, FreeDeviceContext);
    KsReleaseDevice(device);
    if (!NT_SUCCESS(status)) {
        // The context is not yet in the bag, so it is destroyed here directly.
        DestroyDeviceContext(context);
        return status;
    }
    device->Context = context;
    status = InitializeDeviceContext(context);
    if (!NT_SUCCESS(status)) {
        // Initialization may fail after creating some objects. Removing the item with TRUE frees
        // it through FreeDeviceContext, which destroys whatever was created.
        device->Context = nullptr;
        KsAcquireDevice(device);
        KsRemoveItemFromObjectBag(device->Bag, context, TRUE);
        KsReleaseDevice(device);
    }
    return status;
}

NTSTATUS InitializeDeviceContext(DeviceContext* context)
{
    KeInitializeEvent(&context->filtersClosedEvent, NotificationEvent, FALSE);
    // Both states start as added.
    context->state = kPnpAdded;
    context->previousState = kPnpAdded;
    IoInitializeRemoveLock(&context->removeLock, kTagRemoveLock, 0, 1000);

    WCHAR registryPath[kRegistryPathCharacters] = {};
    AppendCut(registryPath, kRegistryPathCharacters, u"\\Registry\\Machine\\");
    AppendCut(registryPath, kRegistryPathCharacters,
              u"Software\\Wow6432Node\\Tervolt\\Audio\\Drivers");
    AppendCut(registryPath, kRegistryPathCharacters, u"\\");
    AppendCut(registryPath, kRegistryPathCharacters, u"{6242F6B0-04E7-497F-AE8D-287E12D19420}");

    DeviceParts* parts = GetDeviceParts();
    if (parts == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The model is given the address of context->device, which DispatchAdd sets before this runs.
    context->deviceModel = parts->CreateDeviceModel(&context->device, registryPath);
    if (context->deviceModel == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    context->deviceModel->SetOwner(context);
    // The stream manager and the MIDI router are built on the model's engine, so the model is
    // created first.
    StreamingEngine* engine = context->deviceModel->GetEngine();
    context->streamManager = parts->CreateStreamManager(engine, context->streamSink);
    // Each early return leaves the objects made so far in the context, for DestroyDeviceContext to
    // release.
    if (context->streamManager == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    context->midiRouter = parts->CreateMidiRouter(engine);
    if (context->midiRouter == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }

    KeInitializeSpinLock(&context->waveFilterListLock);
    KeInitializeSpinLock(&context->midiFilterListLock);
    KeInitializeSpinLock(&context->controlFilterListLock);
    // Failing to read the hardware ID is not an error; the two pointers then stay null.
    ReadHardwareId(context);
    DeviceFilters* filters = GetDeviceFilters();
    if (filters != nullptr && QueryOsVersion(context) >= kVistaVersion) {
        filters->RegisterMediaCategories(context);
    }
    return STATUS_SUCCESS;
}

void DestroyDeviceContext(DeviceContext* context)
{
    // Every pointer is checked and nulled, so a partly initialised context, or a second call, is
    // handled.
    if (context->hardwareId != nullptr) {
        ExFreePoolWithTag(context->hardwareId, kTagDeviceData);
        context->hardwareId = nullptr;
    }
    if (context->hardwareIdPrefix != nullptr) {
        ExFreePoolWithTag(context->hardwareIdPrefix, kTagDeviceData);
        context->hardwareIdPrefix = nullptr;
    }
    DeviceParts* parts = GetDeviceParts();
    if (parts != nullptr) {
        // The stream manager and the MIDI router are destroyed before the device model whose
        // engine they were built on.
        if (context->streamManager != nullptr) {
            parts->DestroyStreamManager(context->streamManager);
            context->streamManager = nullptr;
        }
        if (context->midiRouter != nullptr) {
            parts->DestroyMidiRouter(context->midiRouter);
            context->midiRouter = nullptr;
        }
        if (context->deviceModel != nullptr) {
            parts->DestroyDeviceModel(context->deviceModel);
            context->deviceModel = nullptr;
        }
    }
    // Released only after all the objects the context owns are gone.
    ReleaseDeviceContext(context);
}

// The object-bag free callback, which receives the context as a PVOID.
void FreeDeviceContext(PVOID context)
{
    DestroyDeviceContext(static_cast<DeviceContext*>(context));
}
