/*
 * Wraps the core's remove lock and device pointer: acquiring succeeds only on STATUS_SUCCESS, both
 * calls use the zero tag, and without a device the result is null.
 */
#include "DeviceCore.h"

bool TryAcquireRemoveLock(DeviceCore* core, PCSTR file, ULONG line)
{
    return IoAcquireRemoveLockEx(&core->removeLock, nullptr, file, line, sizeof(IO_REMOVE_LOCK)) ==
           STATUS_SUCCESS;
}

void ReleaseRemoveLock(DeviceCore* core)
{
    IoReleaseRemoveLockEx(&core->removeLock, nullptr, sizeof(IO_REMOVE_LOCK));
}

PDEVICE_OBJECT FunctionalDeviceObject(DeviceCore* core)
{
    return core->device != nullptr ? core->device->FunctionalDeviceObject : nullptr;
}
