// The device model's stream configurations, rates, buffer sizes and latencies.
#include "DeviceModel.h"
#include "ProductConfigurations.h"
#include "common/InStackLock.h"
#include "devicebase/DeviceModelRecords.h"
#include "devicebase/StreamConfiguration.h"
#include "engine/MidiConfiguration.h"
#include "engine/StreamingEngine.h"

namespace {

// The standard E_INVALIDARG and E_FAIL HRESULT values, returned as LONG by the configuration
// calls.
constexpr LONG kEInvalidArg = static_cast<LONG>(0x80070057);
constexpr LONG kEFail = static_cast<LONG>(0x80004005);
// ConfigureRouting's result when it cannot set up buffers for the requested configuration.
// SetStreamConfiguration then falls back to the empty configuration.
constexpr LONG kRoutingBuffersFailed = -3;
// Added to the requested index, so the model stores an index unlike the requested one. A later
// request for the real configuration is then not taken as already in force.
constexpr ULONG kEmptyConfigurationOffset = 0x7FFFFFFF;
constexpr ULONG kUnknownGranularity = 64;

// The configuration with no channels and no endpoints the engine falls back to when it cannot
// set up buffers for the one asked for.
StreamConfiguration EmptyConfiguration(const StreamConfiguration& from)
{
    StreamConfiguration empty = from;
    // Rates and every other field are kept from the requested configuration. Only the channel
    // counts, endpoint counts and layout counts are cleared.
    empty.index = from.index + kEmptyConfigurationOffset;
    empty.deviceOutputChannels = 0;
    empty.outputChannels = 0;
    empty.outputEndpointCount = 0;
    empty.outputLayouts.count = 0;
    empty.deviceInputChannels = 0;
    empty.inputChannels = 0;
    empty.inputEndpointCount = 0;
    empty.inputLayouts.count = 0;
    return empty;
}

}  // namespace

// Returns the index of the configured rate closest to rate and stores that rate in *nearest,
// treating the rates as ascending. Ties go to the lower rate, and an empty or missing table gives
// 0 for both. With rates 44100 and 48000, a rate of 46050 is 1950 from each, so 44100 at index 0
// wins.
ULONG FindNearestRate(ULONG rate, ULONG* nearest, const StreamConfiguration& configuration)
{
    const ULONG count = configuration.rateCount;
    if (count == 0 || configuration.rates == nullptr) {
        *nearest = 0;
        return 0;
    }
    const ULONG* rates = configuration.rates;
    // A rate at or above the top rate follows the top rate, so the loop below always meets a
    // larger rate.
    if (rate >= rates[count - 1]) {
        *nearest = rates[count - 1];
        return count - 1;
    }
    for (ULONG i = 0; i < count; ++i) {
        if (rates[i] == rate) {
            *nearest = rate;
            return i;
        }
        if (rates[i] > rate) {
            // lower equals i only when i is 0, meaning rate lies below the first rate. Then both
            // distances are equal and index 0 is chosen.
            const ULONG lower = i > 0 ? i - 1 : 0;
            const ULONG below = rate > rates[lower] ? rate - rates[lower] : rates[lower] - rate;
            const ULONG above = rates[i] - rate;
            const ULONG index = below <= above ? lower : i;
            *nearest = rates[index];
            return index;
        }
    }
    *nearest = rates[count - 1];  // not reached: the last rate is above rate
    return count - 1;
}

LONG DeviceModel::GetConfiguration(ULONG index, StreamConfiguration* record)
{
    // An unknown index still fills the record with configuration 0, so the caller gets a usable
    // record, but the result is E_INVALIDARG.
    if (CopyProductConfiguration(index, record)) {
        return 0;
    }
    CopyProductConfiguration(0, record);
    return kEInvalidArg;
}

LONG DeviceModel::SetStreamConfiguration(const StreamConfiguration* record, LONG rateIndex)
{
    // The rate count is checked before the lock, so an oversized rate table never reaches the
    // engine.
    if (record->rateCount > kMaxConfigurationRates) {
        return kEInvalidArg;
    }
    InStackLock lock(&configurationLock);
    // Returns 1, not 0, when the configuration is already in force. Nothing is reconfigured, and
    // no change is notified.
    if (static_cast<LONG>(record->index) == configurationIndex) {
        return 1;
    }
    // One step of history is kept, so a refused change can put back both the current and the
    // previous index.
    const LONG previousBefore = previousConfigurationIndex;
    previousConfigurationIndex = configurationIndex;
    configurationIndex = static_cast<LONG>(record->index);
    StreamConfiguration copy = *record;
    const LONG result = GetEngine()->ConfigureRouting(&copy, rateIndex);
    // The engine is reset to the empty configuration with rate index -1, and the model records its
    // offset index. result stays -3, so there is no restore and no notification.
    if (result == kRoutingBuffersFailed) {
        copy = EmptyConfiguration(*record);
        configurationIndex = static_cast<LONG>(copy.index);
        GetEngine()->ConfigureRouting(&copy, -1);
    }
    if (result == kEFail || result == kEInvalidArg) {
        // Refused before anything changed (the device streams): the stream set keeps the
        // configuration in force, and so must the model, or the same change asked again later
        // would be taken as done.
        configurationIndex = previousConfigurationIndex;
        previousConfigurationIndex = previousBefore;
    }
    if (result >= 0 && owner != nullptr) {
        // Still under the lock: the renaming always goes through its work item.
        owner->generalSink->OnConfigurationChanged();
    }
    return result;
}

LONG DeviceModel::SetMidiConfiguration(const MidiConfiguration* record)
{
    InStackLock lock(&configurationLock);
    // The index is recorded before the engine call and kept even when ConfigureMidiPorts fails.
    midiConfigurationIndex = static_cast<LONG>(record->index);
    return GetEngine()->ConfigureMidiPorts(record);
}

ULONG DeviceModel::GetCurrentRate()
{
    return GetEngine()->ReadCurrentRate();
}

ULONG DeviceModel::GetCurrentRateIndex(LONG* configuration)
{
    ULONG rateIndex = 0;
    ULONG rate = 0;
    GetEngine()->GetRoutingState(configuration, &rateIndex, &rate);
    return rateIndex;
}

bool DeviceModel::CanUseRate(ULONG rate)
{
    // While streams run or an external clock is selected, only the rate in force counts as usable.
    if (GetEngine()->HasActiveStreams() || IsExternalClockSelected()) {
        return rate == GetCurrentRate();
    }
    StreamConfiguration current;
    GetEngine()->GetEngineConfiguration(&current);
    for (ULONG i = 0; i < current.rateCount && current.rates != nullptr; ++i) {
        if (current.rates[i] == rate) {
            return true;
        }
    }
    return false;
}

ULONG DeviceModel::GetNearestRateIndex(ULONG rate, LONG* configuration)
{
    StreamConfiguration current;
    GetEngine()->GetEngineConfiguration(&current);
    *configuration = static_cast<LONG>(current.index);
    // An empty rate table or a rate at or below the lowest rate gives index 0. The configuration
    // index is reported either way.
    if (current.rateCount == 0 || rate <= current.rates[0]) {
        return 0;
    }
    ULONG nearest = 0;
    return FindNearestRate(rate, &nearest, current);
}

ULONG DeviceModel::GetBufferGranularity(ULONG rateIndex)
{
    // A configuration index of -1 becomes the largest ULONG in the cast below, so it fails the
    // table bound.
    LONG index = -1;
    ULONG current = 0;
    ULONG rate = 0;
    GetEngine()->GetRoutingState(&index, &current, &rate);
    // A rate index past the table's three entries is as unknown as the configuration -1.
    if (static_cast<ULONG>(index) >= kProductConfigurationCount ||
        rateIndex >= kMaxConfigurationRates) {
        return kUnknownGranularity;
    }
    return ProductBufferGranularity(static_cast<ULONG>(index), rateIndex);
}

NTSTATUS DeviceModel::GetLatencies(ULONG rate, ULONG bufferSize, ULONG* first, ULONG* second)
{
    ULONG transfersAhead = 0;
    const NTSTATUS status = GetEngine()->GetCallbackDelay(&transfersAhead);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    // The transfer in progress is not counted among the queued ones, and zero stays zero.
    const ULONGLONG queued = transfersAhead > 0 ? transfersAhead - 1 : 0;
    // Fallback frames per millisecond when the table does not apply. For example, 48000 Hz gives
    // 48 + 2 = 50.
    ULONGLONG perMs = rate / 1000 + 2;
    StreamConfiguration current;
    GetEngine()->GetEngineConfiguration(&current);
    if (current.rateCount > 0) {
        LONG index = -1;
        const ULONG rateIndex = GetNearestRateIndex(rate, &index);
        // framesPerMs is used only when the nearest-rate lookup saw the same configuration as this
        // read.
        if (static_cast<ULONG>(index) == current.index && rateIndex < current.rateCount) {
            perMs = current.framesPerMs[rateIndex];
        }
    }
    // half is one and a half milliseconds of frames. With perMs 48, three transfers ahead and a
    // buffer of 256: half is 72, ahead is 2 × 48 + 72 = 168, first is 424 and second is 328,
    // before the table's extras.
    const ULONGLONG half = perMs + perMs / 2;
    const ULONGLONG ahead = queued * perMs + half;
    ULONGLONG firstFrames = static_cast<ULONGLONG>(bufferSize) + ahead;
    ULONGLONG secondFrames = static_cast<ULONGLONG>(bufferSize) + half;
    ULONG rows = 0;
    const LatencyRow* table = ProductLatencyTable(&rows);
    // The table is walked from its last row, so when a rate appears twice the later row wins.
    for (ULONG i = rows; i-- > 0;) {
        if (table[i].rate == rate) {
            firstFrames += table[i].first;
            secondFrames += table[i].second;
            break;
        }
    }
    // A caller's buffer size near the top of the range must not wrap to a small latency.
    constexpr ULONGLONG kMax = 0xFFFFFFFFull;
    *first = static_cast<ULONG>(firstFrames > kMax ? kMax : firstFrames);
    *second = static_cast<ULONG>(secondFrames > kMax ? kMax : secondFrames);
    return STATUS_SUCCESS;
}
