/*
 * Helpers behind the streaming set's items: the channel-name record, the buffer-size range and the
 * rate test for CanSampleRate. Each takes the device model from the request and reads its current
 * configuration. The range reads it through ReadSettledConfiguration, so its rate index belongs to
 * the same configuration. The rate test accepts any rate in the configuration only while this
 * handle's stream is the single running one on the internal clock.
 */
#include "ControlFilterSets.h"
#include "StreamingSetParts.h"
#include "control/ControlClient.h"
#include "device/DeviceModel.h"
#include "engine/StreamManager.h"

void CopyRecordName(NameRecord* record, PCWSTR name)
{
    // Copies at most kNameRecordCopiedBytes / 2 characters, bytewise, into text. It stops at the
    // name's terminator and writes no terminator of its own.
    constexpr ULONG kCharacters = kNameRecordCopiedBytes / sizeof(WCHAR);
    for (ULONG i = 0; name != nullptr && i < kCharacters && name[i] != 0; ++i) {
        RtlCopyMemory(record->text + i * sizeof(WCHAR), &name[i], sizeof(WCHAR));
    }
}

NTSTATUS FillChannelName(const ControlRequest& request, bool output, NameRecord* record)
{
    StreamConfiguration configuration = {};
    request.model->GetCurrentConfiguration(&configuration);
    const ULONG count = output ? configuration.outputChannels : configuration.inputChannels;
    const ULONG* kinds =
        output ? configuration.outputChannelKinds : configuration.inputChannelKinds;
    const PCWSTR* names =
        output ? configuration.outputChannelNames : configuration.inputChannelNames;
    const ULONG index = PropertyIndex(request);
    if (index >= count) {
        return STATUS_UNSUCCESSFUL;
    }
    CopyRecordName(record, names != nullptr ? names[index] : nullptr);
    LONG group = 0;
    // The value counts the changes of channel kind up to index. For example, kinds {A, A, B, B, C}
    // give group 1 at index 3 and group 2 at index 4.
    for (ULONG c = 1; kinds != nullptr && c <= index; ++c) {
        group += kinds[c] != kinds[c - 1] ? 1 : 0;
    }
    record->value = group;
    return STATUS_SUCCESS;
}

NTSTATUS FillBufferSizeRange(const ControlRequest& request, void* answer, const void*)
{
    StreamConfiguration configuration = {};
    ULONG rateIndex = 0;
    const NTSTATUS settled = ReadSettledConfiguration(request.model, &configuration, &rateIndex);
    if (!NT_SUCCESS(settled)) {
        return settled;
    }
    // With no rates, the answer is left as it was and success is returned.
    if (configuration.rateCount == 0) {
        return STATUS_SUCCESS;
    }
    auto* range = static_cast<BufferSizeRangeBlock*>(answer);
    // The minimum comes from the per-rate table only when that table exists and the rate index is
    // in range.
    if (configuration.minimumBufferSize != nullptr && rateIndex < configuration.rateCount) {
        range->minimum = configuration.minimumBufferSize[rateIndex];
    }
    range->maximum = configuration.maximumBufferSize;
    range->preferred = ReadULongNoFence(&ControlBufferSize);
    range->granularity = request.model->GetBufferGranularity(rateIndex);
    return STATUS_SUCCESS;
}

// While this handle is the only running stream on the internal clock it may switch among the
// configuration's rates; otherwise the device decides.
NTSTATUS IsRateUsableFor(const ControlRequest& request, ULONG rate)
{
    StreamManager* manager = request.device->streamManager;
    if (manager != nullptr && manager->RunningCount() == 1 && request.client->IsRunning() &&
        !request.model->IsExternalClockSelected()) {
        StreamConfiguration configuration = {};
        request.model->GetCurrentConfiguration(&configuration);
        for (ULONG i = 0; configuration.rates != nullptr && i < configuration.rateCount; ++i) {
            if (configuration.rates[i] == rate) {
                return STATUS_SUCCESS;
            }
        }
        return STATUS_UNSUCCESSFUL;
    }
    return request.model->CanUseRate(rate) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
