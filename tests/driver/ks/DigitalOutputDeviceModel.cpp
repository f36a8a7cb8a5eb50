/*
 * Builds the digital-output test device model in tagged nonpaged pool, tears it down again, and
 * counts the output-mode switches it is asked for. A model from CreateDeviceModel goes back only
 * through DestroyDeviceModel, which runs the destructor before freeing with the same tag.
 */
#include "DigitalOutputDeviceModel.h"

#include <new>

#include "devicebase/PoolTag.h"

namespace {

constexpr ULONG kTagDigitalParts = PoolTag("TsDo");

}  // namespace

NTSTATUS DigitalOutputDeviceModel::EnableOutputMode(bool on)
{
    // Each request is counted, so a repeated on still counts; the flag keeps only the last one.
    ++(on ? switchedOn : switchedOff);
    outputModeActive = on ? 1 : 0;
    return STATUS_SUCCESS;
}

DeviceModel* DigitalOutputDeviceParts::CreateDeviceModel(DeviceLink deviceLink, PCWSTR registryPath)
{
    void* memory =
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(DigitalOutputDeviceModel), kTagDigitalParts);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* model = new (memory) DigitalOutputDeviceModel(deviceLink, registryPath, &engines);
    if (!model->CreateEngine()) {
        DestroyDeviceModel(model);
        return nullptr;
    }
    return model;
}

void DigitalOutputDeviceParts::DestroyDeviceModel(DeviceModel* model)
{
    auto* digital = static_cast<DigitalOutputDeviceModel*>(model);
    digital->~DigitalOutputDeviceModel();
    ExFreePoolWithTag(digital, kTagDigitalParts);
}
