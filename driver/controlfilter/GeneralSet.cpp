// The general property set: device information, versions, clock, output mode and the other
// settings the device model answers, passed through as they are.
#include <iterator>

#include "CallerLayout.h"
#include "ControlFilterRequest.h"
#include "ControlFilterSets.h"
#include "ControlFilterWire.h"
#include "GeneralSetParts.h"
#include "control/ControlClient.h"
#include "device/DeviceModel.h"
#include "devicebase/DeviceModelRecords.h"

namespace {

// Writes bytewise through RtlCopyMemory, so the answer buffer need not be ULONG-aligned.
void WriteU32(void* answer, ULONG value)
{
    RtlCopyMemory(answer, &value, sizeof value);
}

// Reads the ULONG starting at byte offset at of the caller's data; for example, at = 8 reads bytes
// 8 to 11.
ULONG ReadU32(const void* data, ULONG at = 0)
{
    ULONG value;
    RtlCopyMemory(&value, static_cast<const UCHAR*>(data) + at, sizeof value);
    return value;
}

// Copies at most kDeviceInfoTagSlots kinds. A null kinds table copies none, and slots past count
// keep their old contents.
void CopyKinds(ULONG* out, const ULONG* kinds, ULONG count)
{
    for (ULONG i = 0; kinds != nullptr && i < count && i < kDeviceInfoTagSlots; ++i) {
        out[i] = kinds[i];
    }
}

NTSTATUS FillDeviceInfo(const ControlRequest& request, void* answer, const void*)
{
    auto* info = static_cast<DeviceInfoBlock*>(answer);
    StreamConfiguration configuration = {};
    request.model->GetCurrentConfiguration(&configuration);
    info->inputChannels = configuration.inputChannels;
    info->outputChannels = configuration.outputChannels;
    info->productId = request.model->GetProductId();
    info->one = 1;
    info->defaultBufferSize = request.model->GetDefaultBufferSize();
    PCSTR name = request.model->GetProductNameNarrow();
    // At most kProductNameBytes - 1 characters are copied and no terminator is written, so the
    // last byte is never touched. A null name copies nothing.
    for (ULONG i = 0; name != nullptr && i + 1 < kProductNameBytes && name[i] != 0; ++i) {
        info->productName[i] = name[i];
    }
    CopyKinds(info->inputKinds, configuration.inputChannelKinds, configuration.inputChannels);
    CopyKinds(info->outputKinds, configuration.outputChannelKinds, configuration.outputChannels);
    info->maxRateKilohertz = request.model->GetMaxRateKilohertz();
    return STATUS_SUCCESS;
}

NTSTATUS FillVersions(const ControlRequest& request, void* answer, const void*)
{
    auto* versions = static_cast<VersionsBlock*>(answer);
    versions->driver[0] = 7;
    versions->driver[3] = 3505;
    // The model fills the four firmware parts in order. driver[1] and driver[2] are not written
    // here.
    request.model->GetFirmwareVersion(&versions->firmware[0], &versions->firmware[1],
                                      &versions->firmware[2], &versions->firmware[3]);
    return STATUS_SUCCESS;
}

NTSTATUS FillSampleRate(const ControlRequest& request, void* answer, const void*)
{
    WriteU32(answer, request.model->GetCurrentRate());
    return STATUS_SUCCESS;
}

NTSTATUS FillBufferSize(const ControlRequest& request, void* answer, const void*)
{
    const ULONG own = request.client->BufferSize();
    // The handle's own size is used only when its client has an owner and the size is nonzero.
    // Otherwise the shared ControlBufferSize answers, read without a fence.
    WriteU32(answer, request.client->HasOwner() && own != 0 ? own : ReadULongNoFence(&ControlBufferSize));
    return STATUS_SUCCESS;
}

NTSTATUS FillStreaming(const ControlRequest& request, void* answer, const void*)
{
    WriteU32(answer, IsAnyStreamRunningOn(request.device) ? 1 : 0);
    return STATUS_SUCCESS;
}

NTSTATUS FillSyncStatus(const ControlRequest& request, void* answer, const void*)
{
    const LONG status = request.model->EvaluateClockStatus();
    // Only 1 and 2 pass through; every other status, negative ones included, is reported as 0.
    WriteU32(answer, status == 1 || status == 2 ? static_cast<ULONG>(status) : 0);
    return STATUS_SUCCESS;
}

NTSTATUS FillClockSource(const ControlRequest& request, void* answer, const void*)
{
    ClockSourceInfo info = {};
    // The fields are copied even when the query fails, and the query's status becomes the item's
    // status.
    const NTSTATUS status = request.model->GetClockSourceInfo(&info);
    auto* block = static_cast<ClockSourceBlock*>(answer);
    block->reserved = info.reserved;
    block->sourceCount = info.sourceCount;
    block->selectedSource = info.selectedSource;
    return status;
}

NTSTATUS FillClockSourceId(const ControlRequest& request, void* answer, const void*)
{
    GUID guid = {};
    // PropertyIndex picks the clock source. The answer gets the GUID as the model left it, which
    // is zero if the model wrote nothing.
    const NTSTATUS status = request.model->GetClockSourceGuid(PropertyIndex(request), &guid);
    RtlCopyMemory(answer, &guid, sizeof guid);
    return status;
}

// Ids 17, 18 and 20 answer 0 with success on a device that is not started.
NTSTATUS FillOutputModeActive(const ControlRequest& request, void* answer, const void*)
{
    // The bool result is written as 0 or 1.
    WriteU32(answer, IsStarted(request) && request.model->IsOutputModeActive());
    return STATUS_SUCCESS;
}

NTSTATUS FillHighSpeed(const ControlRequest& request, void* answer, const void*)
{
    WriteU32(answer, IsStarted(request) && request.model->IsHighSpeed());
    return STATUS_SUCCESS;
}

NTSTATUS FillControlValue(const ControlRequest& request, void* answer, const void*)
{
    ULONG value = 0;
    if (IsStarted(request)) {
        // On a device that is not started the model is not asked, and 0 is answered.
        request.model->GetControlValue(&value);
    }
    WriteU32(answer, value);
    return STATUS_SUCCESS;
}

NTSTATUS FillExtendedInfo(const ControlRequest& request, void* answer, const void*)
{
    return request.model->GetExtendedInfo(answer);
}

// The caller's block names the rectangle; the answer carries it back with the rectangle's cells.
NTSTATUS FillMixer(const ControlRequest& request, void* answer, const void* data)
{
    // Only the header before gains is copied from the request. The model then fills the rest
    // within kMixerBlockBytes.
    RtlCopyMemory(answer, data, offsetof(MixerBlock, gains));
    return request.model->GetMixer(static_cast<MixerBlock*>(answer), kMixerBlockBytes);
}

NTSTATUS FillInputPeaks(const ControlRequest& request, void* answer, const void*)
{
    return request.model->GetInputPeaks(static_cast<ULONG*>(answer));
}

NTSTATUS FillOutputPeaks(const ControlRequest& request, void* answer, const void*)
{
    return request.model->GetOutputPeaks(static_cast<ULONG*>(answer));
}

NTSTATUS FillKeepRunning(const ControlRequest& request, void* answer, const void*)
{
    UCHAR on = 0;
    const NTSTATUS status = request.model->GetKeepRunning(&on);
    // Any nonzero byte becomes 1. The answer is written even when the model fails, and the model's
    // status is returned.
    WriteU32(answer, on != 0 ? 1 : 0);
    return status;
}

// ---- SET -------------------------------------------------------------------------------------

NTSTATUS Accept(const ControlRequest&, void*)
{
    // Accepts the item without changing anything.
    return STATUS_SUCCESS;
}

NTSTATUS ApplyBufferSize(const ControlRequest& request, void* data)
{
    return request.client->SetBufferSize(ReadU32(data));
}

NTSTATUS ApplyRemovalEvent(const ControlRequest& request, void* data)
{
    // The handle is read in the caller's layout, as request.narrow selects, and registered against
    // this request's file object.
    const HANDLE handle = ReadUserHandle(data, 0, request.narrow);
    return request.client->RegisterRemovalEvent(handle, RequestFileObject(request));
}

NTSTATUS ApplyReleaseRemovalEvent(const ControlRequest& request, void*)
{
    return request.client->ReleaseRemovalEvent();
}

NTSTATUS ApplyControlSwitch(const ControlRequest& request, void* data)
{
    USHORT on;
    USHORT value;
    RtlCopyMemory(&on, data, sizeof on);
    // The data holds two USHORTs: the switch at byte 0, turned on by any nonzero value, and its
    // value at byte 2. The model's result is not checked, so this always answers success.
    RtlCopyMemory(&value, static_cast<const UCHAR*>(data) + 2, sizeof value);
    request.model->SetControlSwitch(on != 0, value);
    return STATUS_SUCCESS;
}

NTSTATUS ApplyClockSource(const ControlRequest& request, void* data)
{
    ClockSourceInfo info = {};
    const NTSTATUS status = request.model->GetClockSourceInfo(&info);
    // The caller's first ULONG must match the model's current reserved value. On a mismatch
    // nothing is set, and the query's status, success included, is returned.
    if (!NT_SUCCESS(status) || info.reserved != ReadU32(data, 0)) {
        return status;
    }
    // The source index is read from byte 8.
    return request.model->SetClockSource(static_cast<LONG>(ReadU32(data, 8)));
}

NTSTATUS ApplyOutputModeValue(const ControlRequest& request, void* data)
{
    return request.model->SetOutputModeValue(ReadU32(data));
}

NTSTATUS ApplyMixer(const ControlRequest& request, void* data)
{
    return request.model->SetMixer(static_cast<const MixerBlock*>(data), kMixerBlockBytes);
}

NTSTATUS ApplyKeepRunning(const ControlRequest& request, void* data)
{
    return request.model->SetKeepRunning(ReadU32(data) != 0);
}

// Each row pairs a property id with the Needs condition it requires, the answer size and the
// handler. RunGet finds the requested id here. SampleRate, BufferSize, ClockSource, Mixer and
// KeepRunning also have rows in kSetItems.
const GetItem kGetItems[] = {
    {kPropGeneralDeviceInfo, Needs::Model, sizeof(DeviceInfoBlock), FillDeviceInfo},
    {kPropGeneralVersions, Needs::Started, sizeof(VersionsBlock), FillVersions},
    {kPropGeneralSampleRate, Needs::Model, sizeof(ULONG), FillSampleRate},
    {kPropGeneralBufferSize, Needs::Handle, sizeof(ULONG), FillBufferSize},
    {kPropGeneralStreaming, Needs::StreamManager, sizeof(ULONG), FillStreaming},
    {kPropGeneralSyncStatus, Needs::Model, sizeof(ULONG), FillSyncStatus},
    {kPropGeneralClockSource, Needs::Started, sizeof(ClockSourceBlock), FillClockSource},
    {kPropGeneralClockSourceId, Needs::Started, sizeof(GUID), FillClockSourceId},
    {kPropGeneralRateStatus, Needs::Started, sizeof(RateStatusBlock), FillRateStatus},
    {kPropGeneralRateByIndex, Needs::Started, sizeof(RateByIndexBlock), FillRateByIndex},
    {kPropGeneralOutputModeActive, Needs::Handle, sizeof(ULONG), FillOutputModeActive},
    {kPropGeneralHighSpeed, Needs::Handle, sizeof(ULONG), FillHighSpeed},
    {kPropGeneralExtendedInfo, Needs::Started, kExtendedInfoBytes, FillExtendedInfo},
    {kPropGeneralControlValue, Needs::Handle, sizeof(ULONG), FillControlValue},
    {kPropGeneralMixer, Needs::Started, kMixerBlockBytes, FillMixer},
    {kPropGeneralInputPeaks, Needs::Started, kPeaksBytes, FillInputPeaks},
    {kPropGeneralOutputPeaks, Needs::Started, kPeaksBytes, FillOutputPeaks},
    {kPropGeneralKeepRunning, Needs::Started, sizeof(ULONG), FillKeepRunning},
};

// Each row carries the id, the Needs condition and the handler RunSet calls. Flag2 is accepted
// with no effect.
const SetItem kSetItems[] = {
    {kPropGeneralFlag2, Needs::Handle, Accept},
    {kPropGeneralSampleRate, Needs::Started, ApplySampleRate},
    {kPropGeneralBufferSize, Needs::Handle, ApplyBufferSize},
    {kPropGeneralRemovalEvent, Needs::Handle, ApplyRemovalEvent},
    {kPropGeneralReleaseRemovalEvent, Needs::Handle, ApplyReleaseRemovalEvent},
    {kPropGeneralControlSwitch, Needs::Started, ApplyControlSwitch},
    {kPropGeneralClockSource, Needs::Started, ApplyClockSource},
    {kPropGeneralOutputModeValue, Needs::Started, ApplyOutputModeValue},
    {kPropGeneralMixer, Needs::Started, ApplyMixer},
    {kPropGeneralKeepRunning, Needs::Started, ApplyKeepRunning},
};

}  // namespace

NTSTATUS GeneralGet(PIRP irp, PKSIDENTIFIER property, PVOID data)
{
    // The count comes from the array itself, so adding a row needs no other change.
    return RunGet(irp, property, data, kGetItems, static_cast<ULONG>(std::size(kGetItems)));
}

NTSTATUS GeneralSet(PIRP irp, PKSIDENTIFIER property, PVOID data)
{
    return RunSet(irp, property, data, kSetItems, static_cast<ULONG>(std::size(kSetItems)));
}
