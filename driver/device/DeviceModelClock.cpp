// The device model's clock sources and the clock synchronisation status.
#include "DeviceModel.h"
#include "devicebase/DeviceModelRecords.h"
#include "devicebase/StreamConfiguration.h"
#include "engine/StreamingEngine.h"

namespace {

// Clock status values. EvaluateClockStatus returns them, caches them in clockStatus and passes
// them to OnClockStateChanged: no lock, locked at the rate in force, and locked at some other
// configured rate.
constexpr LONG kStatusNoLock = 0;
constexpr LONG kStatusInSync = 1;
constexpr LONG kStatusLockedElsewhere = 2;

}  // namespace

// The record is built from constants and the selected source, so the call cannot fail and the
// selected source always shows through it.
NTSTATUS DeviceModel::GetClockSourceInfo(ClockSourceInfo* info)
{
    *info = {0, 1, static_cast<ULONG>(selectedClockSource)};
    return STATUS_SUCCESS;
}

NTSTATUS DeviceModel::GetClockSourceGuid(ULONG index, GUID* guid)
{
    // Only source index 0 is answered, and its GUID is cleared. Any other index fails and leaves
    // the caller's GUID untouched.
    if (index != 0) {
        return STATUS_UNSUCCESSFUL;
    }
    RtlZeroMemory(guid, sizeof *guid);
    return STATUS_SUCCESS;
}

bool DeviceModel::IsExternalClockSelected()
{
    // Source 0 counts as the internal clock. Any other value makes EvaluateClockStatus read the
    // hardware, and makes CanUseRate and IsDeviceBusy treat the rate as fixed.
    return selectedClockSource != 0;
}

void DeviceModel::NotifyClockState(LONG status, ULONG rate)
{
    if (owner == nullptr) {
        return;
    }
    ClockSourceInfo info;
    GetClockSourceInfo(&info);
    owner->generalSink->OnClockStateChanged(&info, status, rate);
}

NTSTATUS DeviceModel::SetClockSource(LONG index)
{
    // A device without clock choices: only the source in force can be "selected", and nothing
    // changes.
    return index == selectedClockSource ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

LONG DeviceModel::EvaluateClockStatus()
{
    // With the internal clock the device is always in sync. The cache is set too, so
    // GetClockStatus agrees without a poll.
    if (!IsExternalClockSelected()) {
        clockStatus = kStatusInSync;
        return kStatusInSync;
    }
    // The exchange returns the old guard value. A caller that finds 1 gets the cached status at
    // once instead of running a second evaluation, and every path past this point clears the guard
    // again.
    if (InterlockedExchange(&evaluationGuard, 1) == 1) {
        return clockStatus;
    }
    LONG configuration = -1;
    ULONG rateIndex = 0;
    ULONG currentRate = 0;
    GetEngine()->GetRoutingState(&configuration, &rateIndex, &currentRate);
    ULONG deviceRate = 0;
    bool locked = false;
    // When the hardware rate cannot be read, the clock is taken as locked at the measured
    // streaming rate, or at the rate in force while idle. So a read failure never yields
    // kStatusNoLock.
    if (GetEngine()->ReadHardwareRate(&deviceRate, &locked) < 0) {
        locked = true;
        deviceRate = GetEngine()->IsStreaming() ? GetEngine()->MeasuredRate() : currentRate;
    }

    StreamConfiguration current;
    GetEngine()->GetEngineConfiguration(&current);
    ULONG nearest = currentRate;  // a configuration without rates has nothing to follow
    ULONG nearestIndex = 0;
    if (current.rateCount > 0) {
        // A rate at or below the lowest configured rate follows the lowest, at index 0. Otherwise
        // FindNearestRate picks the closer neighbour: with rates 44100, 48000 and 96000 and a
        // device rate of 47000, the distances are 2900 and 1000, so 48000 at index 1 is chosen.
        if (deviceRate <= current.rates[0]) {
            nearest = current.rates[0];
        } else {
            nearestIndex = FindNearestRate(deviceRate, &nearest, current);
        }
    }
    const LONG status = !locked                  ? kStatusNoLock
                        : nearest == currentRate ? kStatusInSync
                                                 : kStatusLockedElsewhere;

    const bool running = GetEngine()->IsStreaming();
    // Streaming stopped since the last poll: forgetting the followed rate makes the next locked
    // reading look new, so the idle rate change below can happen even if the external rate stayed
    // the same.
    if (engineWasRunning != 0 && !running) {
        lastFollowedRate = 0;
    }
    engineWasRunning = running ? 1 : 0;

    // Nothing changed in status or followed rate. Only a drift of the raw device rate is reported,
    // and that goes to OnClockRateChanged rather than to a state notification.
    if (status == clockStatus && (!locked || nearest == lastFollowedRate)) {
        if (deviceRate != lastMeasuredRate && owner != nullptr) {
            owner->generalSink->OnClockRateChanged();
        }
    } else {
        clockStatus = status;
        NotifyClockState(status, nearest);
        // The engine rate is changed only while idle, and only when the external rate is new and
        // differs from the rate in force. Streams that are already running keep their rate.
        if (locked && nearest != lastFollowedRate && !running && nearest != currentRate) {
            // The next streams start at the external clock's rate.
            LONG index = configuration;
            GetEngine()->ChangeRate(&index, nearestIndex);
        }
    }
    // Both rates are stored after every evaluation, whether or not anything was notified, so the
    // next poll compares against this reading.
    lastFollowedRate = nearest;
    lastMeasuredRate = deviceRate;
    InterlockedExchange(&evaluationGuard, 0);
    return status;
}

LONG DeviceModel::GetClockStatus()
{
    return clockStatus;
}

void DeviceModel::PollStatus()
{
    // The internal clock needs no polling, because its status is fixed at in sync.
    if (IsExternalClockSelected()) {
        EvaluateClockStatus();
    }
}
