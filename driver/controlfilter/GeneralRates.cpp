/*
 * Answers the rate items of the general set and applies a new sample rate.
 * ReadSettledConfiguration pairs a configuration with a rate index taken from that same
 * configuration, and FillRateStatus and FillBufferSizeRange rely on it. ApplySampleRate looks the
 * rate up in the stream manager's configuration and applies it through the device parts. When that
 * succeeds, every open control filter's client hears of it through NoteRate. A general-set control
 * event is fired whether or not the rate took.
 */
#include "ControlFilterSets.h"
#include "ControlFilterWire.h"
#include "GeneralSetParts.h"
#include "control/ControlClient.h"
#include "device/DeviceModel.h"
#include "device/DeviceParts.h"
#include "engine/StreamManager.h"

namespace {

// Tries before a configuration that keeps changing under the reader is given up.
constexpr ULONG kSettleTries = 16;
// Marks "no index". It is the locked index when no rate is locked, and what OnlyUsableRate returns
// when zero or several rates are usable.
constexpr ULONG kNoIndex = 0xFFFFFFFF;

// The locked index when nothing streams: the one rate of several that the device can use, if
// exactly one is.
ULONG OnlyUsableRate(DeviceModel* model, const StreamConfiguration& configuration)
{
    // Example: with rates {44100, 48000, 96000} and only 48000 usable, found = 1 and usable = 1,
    // so 1 is returned. With two usable rates the answer is kNoIndex.
    ULONG found = kNoIndex;
    ULONG usable = 0;
    for (ULONG i = 0; i < configuration.rateCount; ++i) {
        if (model->CanUseRate(configuration.rates[i])) {
            found = i;
            ++usable;
        }
    }
    return usable == 1 ? found : kNoIndex;
}

// Callback for ForEachOpenControlFilter. rate points at the applied ULONG rate, and a filter with
// no client is skipped.
void NoteRate(PKSFILTER filter, PVOID rate)
{
    ControlClient* client = ClientOfFilter(filter);
    if (client != nullptr) {
        client->OnControlRateChanged(*static_cast<ULONG*>(rate));
    }
}

}  // namespace

NTSTATUS ReadSettledConfiguration(DeviceModel* model, StreamConfiguration* configuration,
                                  ULONG* rateIndex)
{
    // A change between the two reads would pair the rate index with another configuration's rate
    // table. So the pair is read again until the rate index's configuration index matches the
    // configuration read first.
    for (ULONG attempt = 0; attempt < kSettleTries; ++attempt) {
        model->GetCurrentConfiguration(configuration);
        LONG configurationIndex = -1;
        *rateIndex = model->GetCurrentRateIndex(&configurationIndex);
        if (static_cast<LONG>(configuration->index) == configurationIndex) {
            return STATUS_SUCCESS;
        }
    }
    return STATUS_UNSUCCESSFUL;
}

bool IsAnyStreamRunningOn(DeviceContext* device)
{
    return device != nullptr && device->streamManager != nullptr &&
           device->streamManager->IsAnyStreamRunning();
}

NTSTATUS FillRateStatus(const ControlRequest& request, void* answer, const void*)
{
    auto* status = static_cast<RateStatusBlock*>(answer);
    StreamConfiguration configuration = {};
    ULONG current = 0;
    const NTSTATUS settled = ReadSettledConfiguration(request.model, &configuration, &current);
    if (!NT_SUCCESS(settled)) {
        return settled;
    }
    // An empty rate table answers success with only lockedIndex written; the other fields keep
    // what the answer buffer held.
    if (configuration.rateCount == 0 || configuration.rates == nullptr) {
        status->lockedIndex = kNoIndex;
        return STATUS_SUCCESS;
    }
    status->configurationIndex = configuration.index;
    status->rateCount = configuration.rateCount;
    // A running stream locks the current rate. Otherwise, when there is more than one rate, a rate
    // is locked only if it is the single one the device can use.
    status->lockedIndex = IsAnyStreamRunningOn(request.device) ? current : kNoIndex;
    if (status->lockedIndex == kNoIndex && configuration.rateCount > 1) {
        status->lockedIndex = OnlyUsableRate(request.model, configuration);
    }
    // Example: rates {44100, 48000}, current 0 and ControlSampleRate 48000. If the device can use
    // 48000, selectedIndex becomes 1; otherwise it stays 0. A wanted rate missing from the table
    // also leaves current.
    status->selectedIndex = current;
    const ULONG wanted = ReadULongNoFence(&ControlSampleRate);
    for (ULONG i = 0; i < configuration.rateCount; ++i) {
        if (configuration.rates[i] == wanted) {
            if (request.model->CanUseRate(wanted)) {
                status->selectedIndex = i;
            }
            break;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS FillRateByIndex(const ControlRequest& request, void* answer, const void*)
{
    StreamConfiguration configuration = {};
    request.model->GetCurrentConfiguration(&configuration);
    // The configuration is read once, without settling. An index past the rate table fails rather
    // than reading beyond it.
    const ULONG index = PropertyIndex(request);
    if (index >= configuration.rateCount || configuration.rates == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    auto* block = static_cast<RateByIndexBlock*>(answer);
    block->configurationIndex = configuration.index;
    block->rateIndex = index;
    block->rate = configuration.rates[index];
    return STATUS_SUCCESS;
}

NTSTATUS ApplySampleRate(const ControlRequest& request, void* data)
{
    DeviceParts* parts = GetDeviceParts();
    if (request.device->streamManager == nullptr || parts == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    ULONG rate;
    RtlCopyMemory(&rate, data, sizeof rate);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    const LONG index = parts->FindConfigurationRate(request.device->streamManager, rate);
    if (index >= 0) {
        // The client hears the requested rate as soon as the configuration holds it, before the
        // device accepts it.
        request.client->OnControlRateChanged(rate);
        // Success needs the device to call the rate usable and ApplyRateIndex to return that same
        // rate. Only then are the open control filters told.
        if (request.model->CanUseRate(rate) &&
            parts->ApplyRateIndex(request.device->streamManager, index) == rate) {
            ForEachOpenControlFilter(request.device, NoteRate, &rate);
            status = STATUS_SUCCESS;
        }
    }
    // Fired on failure too, including for a rate missing from the configuration.
    FireControlEvent(request.device, &kPropSetControlGeneral);
    return status;
}
