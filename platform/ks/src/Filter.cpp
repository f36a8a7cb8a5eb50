// Filters: created from a factory's create item when a handle opens, gone when it closes.
#include <KernelVerifierApi.h>

#include "KsInternal.h"

namespace Platform::Ks::Internal {
namespace {

// Gives the IRP's file object only when its magic equals kFileObjectMagic. A null file object, or
// one with any other magic, yields null, and both dispatch routines answer that with
// STATUS_INVALID_PARAMETER.
FileObject* FileObjectOf(struct _IRP* irp)
{
    auto* file = static_cast<FileObject*>(IoGetCurrentIrpStackLocation(irp)->FileObject);
    return file != nullptr && file->magic == kFileObjectMagic ? file : nullptr;
}

// The factory's count of open filters and its lifetime are kept under the device mutex, so a
// Stop that frees create items and an open or close on another thread cannot cross.
void DestroyFilter(FilterImpl* filter)
{
    // The events and bag go first. Factory and device are read out before the delete because the
    // count is lowered after the filter's memory is gone.
    FreeFilterEvents(filter);
    FreeBag(&filter->bag);
    FactoryImpl* factory = filter->factory;
    DeviceImpl* device = filter->object.device;
    Platform::Kernel::ForgetLocksInFreedMemory(filter, sizeof *filter);
    delete filter;
    KsAcquireDevice(&device->device);
    // Undoes the increment DispatchCreate made when it matched the create item.
    // ReleaseFactoryIfUnused runs under the same mutex, so it sees the final count.
    --factory->openFilters;
    ReleaseFactoryIfUnused(factory);
    KsReleaseDevice(&device->device);
}

}  // namespace

NTSTATUS DispatchCreate(PDEVICE_OBJECT deviceObject, struct _IRP* irp)
{
    FileObject* file = FileObjectOf(irp);
    KSDEVICE_HEADER header = static_cast<DeviceExtension*>(deviceObject->DeviceExtension)->header;
    DeviceImpl* device = header->device;
    if (file == nullptr) {
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
    // Once the device is surprise removed, neither a filter nor a pin opens.
    if (device->surpriseRemoved) {
        return CompleteRequest(irp, STATUS_DELETE_PENDING);
    }
    if (IsPinFile(file)) {
        return DispatchPinCreate(file, irp);
    }
    FactoryImpl* factory = nullptr;
    // The count is raised while the mutex is still held at the match, so the factory cannot be
    // released between the lookup and the filter's creation. DestroyFilter lowers it on both the
    // failed-create and the close path.
    KsAcquireDevice(&device->device);
    for (const CreateItem& item : header->createItems) {
        // Names compare without regard to case and the first matching item wins. Of two items with
        // the same reference string, only the earlier is reachable.
        if (SameTextIgnoringCase(item.referenceString, file->referenceString)) {
            factory = item.context;
            ++factory->openFilters;
            break;
        }
    }
    KsReleaseDevice(&device->device);
    if (factory == nullptr) {
        return CompleteRequest(irp, STATUS_OBJECT_NAME_NOT_FOUND);
    }
    auto* filter = new FilterImpl{};
    InitializeObject(&filter->object, ObjectKind::Filter, device);
    InitializeBag(&filter->bag, &filter->object.mutex, "KS filter control mutex");
    filter->filter.Descriptor = factory->factory.FilterDescriptor;
    filter->filter.Bag = &filter->bag;
    filter->factory = factory;
    KeInitializeSpinLock(&filter->eventLock);
    // Linked before the minidriver's Create runs, so KsGetFilterFromIrp already finds the filter
    // inside that callback.
    file->filter = filter;

    NTSTATUS status = STATUS_SUCCESS;
    const KSFILTER_DISPATCH* dispatch = filter->filter.Descriptor->Dispatch;
    if (dispatch != nullptr && dispatch->Create != nullptr) {
        status = dispatch->Create(&filter->filter, irp);
    }
    if (!NT_SUCCESS(status)) {
        // Unlinked before the destroy, so the file never points at the freed filter.
        file->filter = nullptr;
        DestroyFilter(filter);
    }
    return CompleteRequest(irp, status);
}

NTSTATUS DispatchClose(PDEVICE_OBJECT deviceObject, struct _IRP* irp)
{
    UNREFERENCED_PARAMETER(deviceObject);
    FileObject* file = FileObjectOf(irp);
    if (file != nullptr && IsPinFile(file)) {
        return DispatchPinClose(file, irp);
    }
    if (file == nullptr || file->filter == nullptr) {
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
    FilterImpl* filter = file->filter;
    // Every pin under the filter is closed first, so the minidriver's Close sees a filter with no
    // pins. Close's result is ignored, and the handle closes with success.
    CloseFilterPins(filter);
    const KSFILTER_DISPATCH* dispatch = filter->filter.Descriptor->Dispatch;
    if (dispatch != nullptr && dispatch->Close != nullptr) {
        dispatch->Close(&filter->filter, irp);
    }
    file->filter = nullptr;
    DestroyFilter(filter);
    return CompleteRequest(irp, STATUS_SUCCESS);
}

}  // namespace Platform::Ks::Internal

using namespace Platform::Ks::Internal;

// A request sent to a pin answers the pin's filter.
PKSFILTER KsGetFilterFromIrp(struct _IRP* irp)
{
    FileObject* file = FileObjectOf(irp);
    // A pin's file object names its filter's file object in related, so a pin request climbs one
    // level before the filter is read.
    if (file != nullptr && file->related != nullptr) {
        file = file->related;
    }
    return file != nullptr && file->filter != nullptr ? &file->filter->filter : nullptr;
}

PKSFILTERFACTORY KsFilterGetParentFilterFactory(PKSFILTER filter)
{
    return &FilterOf(filter)->factory->factory;
}
