/*
 * RunLowLatency finds the driver's control filter among the device's topology interfaces, opens it
 * and hands it to a LowLatencyClient, which describes the device and then configures the rate and
 * half size; only a refused configuration yields BadInput, and other failures yield Failed. Stream
 * then runs the client's loop on the machine's clock: wait a poll step, note how late the round
 * came back, serve the client's events, and feed the meter from the tap's recent peaks. The
 * DeviceTap passes what the device received into a RampCheck for the whole stream. After the tap
 * is gone and the client unmapped, Fill copies the client's counters and the check's findings into
 * the report.
 */
#include "LowLatency.h"

#include <KsHostApi.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "DeviceTap.h"
#include "Interrupt.h"
#include "LowLatencyClient.h"
#include "Meter.h"

namespace Host {
namespace {

// Waited after the client stops and before streaming ends and the tap stops, so output still on
// its way can reach the check.
constexpr auto kTail = std::chrono::milliseconds(20);

// A few looks per half, so that an event is served well before the half ends.
std::chrono::microseconds PollStep(const LowLatencyOptions& options)
{
    // Example: 480 frames at 48000 Hz is 10000 us, a quarter is 2500, clamped to 1000 us; 64
    // frames is 1333 us, a quarter 333 us, kept. The rate must not be zero, since it divides here.
    const uint64_t halfMicros = static_cast<uint64_t>(options.frames) * 1000000 / options.rate;
    return std::chrono::microseconds(std::clamp<uint64_t>(halfMicros / 4, 100, 1000));
}

void Fill(LowLatencyReport* report, const LowLatencyClient& client, const RampCheck& check)
{
    report->underruns = check.Underruns();
    report->productName = client.ProductName();
    report->inputs = client.Inputs();
    report->outputs = client.Outputs();
    report->halves = client.served;
    report->missed = client.missed;
    report->failedDones = client.failedDones;
    report->changeFlags = client.changeFlags;
    report->written = client.written;
    report->received = check.RampFrames();
    report->gaps = check.Gaps();
    report->gapFrames = check.GapFrames();
    report->lostFrames = check.LostFrames();
    // Two halves of the buffer plus the client's latency; BitExact lets the written count exceed
    // the received count by at most this much.
    report->inFlight = 2 * static_cast<uint64_t>(client.BufferFrames()) + client.Latency();
    report->failure = check.Failure();
    report->peaks = check.Peaks();
}

// In real time, how much later than its wait asked the client came round to look at its events
// again: the wait, what the last look cost (property requests, the meter) and whatever the machine
// took in between. `last` is where the previous wait ended.
class LoopWatch
{
public:
    LoopWatch(bool virtualTime, uint64_t start) : virtual_(virtualTime), start_(start) {}

    // Lateness is measured in real time against the end of the previous round, minus the step the
    // wait asked for. It is skipped in virtual time and on the first round. Every late round is
    // counted, but only the first kKeptLateWakes are kept, each stamped with the previous round's
    // time on the machine's clock.
    void Note(std::chrono::microseconds step, LowLatencyReport* report)
    {
        const auto now = std::chrono::steady_clock::now();
        const uint64_t nowMs = HostMachine::NowMs() - start_;
        if (!virtual_ && looked_) {
            const auto late =
                std::chrono::duration_cast<std::chrono::microseconds>(now - last_ - step).count();
            if (late > static_cast<int64_t>(LowLatencyReport::kLateWakeUs)) {
                ++report->lateWakeCount;
                if (report->lateWakes.size() < LowLatencyReport::kKeptLateWakes) {
                    report->lateWakes.push_back({lastMs_, static_cast<uint64_t>(late)});
                }
            }
        }
        looked_ = true;
        last_ = now;
        lastMs_ = nowMs;
    }

private:
    bool virtual_;
    uint64_t start_;
    bool looked_ = false;
    std::chrono::steady_clock::time_point last_;
    uint64_t lastMs_ = 0;
};

bool Stream(HostMachine& machine, LowLatencyClient& client, DeviceTap& tap,
            const LowLatencyOptions& options, LowLatencyReport* report, std::string* error)
{
    std::unique_ptr<Meter> meter;
    if (options.meterOut != nullptr) {
        meter = std::make_unique<Meter>(*options.meterOut, options.terminal, "low latency");
    }
    const auto step = PollStep(options);
    // Streaming begins on the machine before the client starts, and the run's start is taken only
    // after Start, so the requested milliseconds count from the client's start.
    machine.BeginStreaming();
    bool ok = client.Start(error);
    const uint64_t start = HostMachine::NowMs();
    LoopWatch watch(machine.VirtualTime(), start);
    // A failed Start leaves ok false, so the loop never runs. `done` is recomputed after each
    // round, so the last round may end a little past options.milliseconds.
    for (uint64_t done = 0; ok && done < options.milliseconds && !Interrupted();
         done = HostMachine::NowMs() - start) {
        machine.Wait(step);
        watch.Note(step, report);
        const uint64_t at = HostMachine::NowMs() - start;
        // Test hold: the round skips Serve and the meter, as a thread kept off the processor
        // would, but the watch above still notes the round.
        if (options.holdForMs != 0 && at >= options.holdAtMs &&
            at < uint64_t{options.holdAtMs} + options.holdForMs) {
            continue;
        }
        client.Serve();
        if (meter != nullptr) {
            // `done` was measured before this round's wait; the min keeps the meter's progress
            // within the run's length.
            meter->Update(std::min<uint64_t>(done, options.milliseconds), options.milliseconds,
                          tap.With([](OutputCheck& c) { return c.TakeRecentPeaks(); }));
        }
    }
    // Stop is tried only after a successful start, and its failure also fails the run; an
    // interrupted run still stops as a client would.
    ok = ok && client.Stop(error);
    machine.Wait(kTail);
    machine.EndStreaming();
    tap.Stop();
    if (meter != nullptr) {
        meter->Finish();
    }
    return ok;
}

}  // namespace

LowLatencyResult RunLowLatency(HostMachine& machine, const LowLatencyOptions& options,
                               LowLatencyReport* report, std::string* error)
{
    *report = LowLatencyReport{};
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // An empty link skips the open, so the message reports the initial STATUS_UNSUCCESSFUL.
    const std::u16string link = machine.Device().FindInterface(
        KSCATEGORY_TOPOLOGY, Platform::Ks::GuidText(kControlFilterReference));
    auto handle = link.empty() ? nullptr
                               : Platform::Ks::FilterHandle::Open(machine.Process(),
                                                                  machine.Device(), link, &status);
    if (handle == nullptr) {
        *error = "the driver's control filter did not open: status " + StatusText(status);
        return LowLatencyResult::Failed;
    }
    ControlRequester control(machine.Process(), std::move(handle));
    LowLatencyClient client(control);
    if (!client.Describe(error)) {
        return LowLatencyResult::Failed;
    }
    // Only a refused rate or buffer size yields BadInput; the client's error names what the device
    // takes.
    if (!client.Configure(options.rate, options.frames, error)) {
        return LowLatencyResult::BadInput;
    }
    // Called only after Configure succeeded, so an announced run is one the device accepted.
    if (options.configured) {
        options.configured();
    }
    RampCheck check(client.Outputs());
    bool ok = false;
    {
        DeviceTap tap(machine.UsbDevice(), check);
        ok = Stream(machine, client, tap, options, report, error);
    }
    client.Unmap();
    Fill(report, client, check);
    return ok ? LowLatencyResult::Done : LowLatencyResult::Failed;
}

}  // namespace Host
