/*
 * Holds the installed filters in one pointer, written with release and read with acquire, so a
 * reader that sees the pointer also sees its contents.
 */
#include "DeviceFilters.h"

namespace {

DeviceFilters* installedFilters = nullptr;

}  // namespace

void SetDeviceFilters(DeviceFilters* filters)
{
    WritePointerRelease(reinterpret_cast<PVOID volatile*>(&installedFilters), filters);
}

DeviceFilters* GetDeviceFilters()
{
    return static_cast<DeviceFilters*>(
        ReadPointerAcquire(reinterpret_cast<PVOID const volatile*>(&installedFilters)));
}
