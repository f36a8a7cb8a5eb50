// Streams started, stopped and re-rated for a long run in virtual time while, after start-up,
// 1 % of all pool allocations fail at random (seeded, so a failing run repeats). The run ends
// with no crash, no leak and no device violation, and every round of it ends one of three ways:
// a failure answered to the caller that asked (a refused call, streaming stopped under a playing
// stream, a rate not applied), success with the stream's samples reaching the device, or a
// request the driver may drop when its work item cannot be allocated, counted on its own. A
// round that answered success and moved nothing fails the run. Length in virtual seconds from
// QUORVEL_LOWRES_SOAK_SECONDS (default 60; the full run is 600).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "../common/SoakRun.h"
#include "EndToEndFixture.h"
#include "StreamTestSupport.h"
#include "common/InStackLock.h"
#include "engine/StreamManagerParts.h"
#include "engine/StreamNode.h"

namespace {

using namespace std::chrono_literals;
using namespace Platform::Kernel;

// The engine's deferred requests ("Queu") and their work items ("IoWk") are made once, with the
// engine: a request at DISPATCH_LEVEL must never be lost to a failed allocation, so none of
// these may be asked of the pool while streams come and go.
constexpr ULONG kDeferredRequestTags[] = {MakeTag("Queu"), MakeTag("IoWk")};

// Where a request may be dropped when its work item cannot be allocated: the work item itself and
// the packets that carry one (a periodic timer's expiry, the engine's deferred requests).
constexpr ULONG kWorkItemTags[] = {MakeTag("IoWk"), MakeTag("PTwk"), MakeTag("Queu")};

constexpr ULONG kRates[] = {44100, 48000, 96000};

// Every sample the soak's pin plays: never silence, so the device shows whether it arrived.
constexpr int32_t kPlayedSample = 0x12345600;

// A render pin that copes with being refused: it counts what its calls answered.
class SoakPin : public PinStreamSink
{
public:
    explicit SoakPin(StreamManager* owner) : manager(owner), pointers{samples}
    {
        std::fill(std::begin(samples), std::end(samples), kPlayedSample);
        node = manager->AddPinStream(this);
    }
    ~SoakPin()
    {
        if (node != nullptr) {
            manager->RemovePinStream(node);
        }
    }
    bool Added() const { return node != nullptr; }
    void Submit()
    {
        StreamConfiguration configuration{};
        manager->GetConfiguration(&configuration);
        {
            InStackLock hold(&node->lock);
            node->configurationIndex = static_cast<LONG>(configuration.index);
            node->format = kSampleInt32LE;
            node->interleavedChannels = 2;
            node->interleaved = 1;
            node->startChannel = 0;
        }
        manager->SetNodeBuffers(node, pointers, 64);
        const LONG answer = manager->ServicePinStream(node);
        refused += answer < 0 && answer != kStreamPending ? 1 : 0;
        playing = true;
    }
    void Stop()
    {
        playing = false;
        manager->StopPinStream(node);
    }
    void OnNodePeriod(StreamNode*) override
    {
        ++periods;
        manager->SetNodeBuffers(node, pointers, 64);
        manager->ServicePinStream(node);
    }
    void OnNodeConfigurationChanged(StreamNode*, LONG) override {}
    void OnNodeLate(StreamNode*, ULONG) override {}
    // Streaming that stops while the pin still plays: the device could not start (or keep) it.
    void OnNodeStreamingChanged(LONG state) override { refused += state == 0 && playing ? 1 : 0; }

    StreamManager* manager;
    StreamNode* node = nullptr;
    int32_t samples[64 * 2] = {};
    PVOID pointers[1];
    int refused = 0;  // failures the pin's calls and notifications answered
    int periods = 0;  // periods that asked the pin for samples
    bool playing = false;
};

// How one round ended.
struct RoundOutcome
{
    int answered = 0;        // failures answered to the round's calls
    bool moved = false;      // the pin was asked for samples and the device received them
    uint64_t failed = 0;     // allocations that failed during the round
    uint64_t workItems = 0;  // of them, work items and the packets that carry one
    std::string tags;        // what failed, for a round that fails the run
};

uint64_t WorkItemFailures()
{
    uint64_t failed = 0;
    for (ULONG tag : kWorkItemTags) {
        failed += LowResourcesFailures(tag);
    }
    return failed;
}

std::string FailureDelta(const std::map<ULONG, uint64_t>& before)
{
    std::string text;
    for (const auto& [tag, count] : LowResourcesFailuresByTag()) {
        const auto was = before.find(tag);
        const uint64_t added = count - (was == before.end() ? 0 : was->second);
        if (added != 0) {
            text += " '" + TagText(tag) + "' " + std::to_string(added);
        }
    }
    return text;
}

class LowResourcesSoak : public EndToEndTest
{
protected:
    // Whether the device received a played sample since the packets were last cleared.
    bool DeviceHeardThePin()
    {
        for (const UsbSim::OutPacketRecord& packet : UsbDevice().OutPackets()) {
            for (size_t at = 0; at + 4 <= packet.bytes.size(); ++at) {
                if (packet.bytes[at] != 0 || packet.bytes[at + 1] != 0 ||
                    packet.bytes[at + 2] != 0 || packet.bytes[at + 3] != 0) {
                    return true;
                }
            }
        }
        return false;
    }

    // One round: a stream starts, plays, stops and goes, and the device is re-rated.
    RoundOutcome StreamRound(int round)
    {
        RoundOutcome outcome;
        const uint64_t failedBefore = LowResourcesFailures();
        const uint64_t workItemsBefore = WorkItemFailures();
        const std::map<ULONG, uint64_t> tagsBefore = LowResourcesFailuresByTag();
        const auto settle = [&] {
            outcome.failed = LowResourcesFailures() - failedBefore;
            outcome.workItems = WorkItemFailures() - workItemsBefore;
            outcome.tags = FailureDelta(tagsBefore);
            UsbDevice().ClearOutPackets();
            return outcome;
        };
        {
            SoakPin pin(Manager());
            if (!pin.Added()) {
                Run(20ms);
                outcome.answered = 1;
                return settle();
            }
            UsbDevice().ClearOutPackets();
            pin.Submit();
            Run(std::chrono::milliseconds(60 + round % 7 * 20));
            outcome.moved = pin.periods != 0 && DeviceHeardThePin();
            pin.Stop();
            Run(20ms);
            outcome.answered += pin.refused;
        }
        // Re-rated between two streams: nothing holds the rate then.
        const ULONG rateIndex = static_cast<ULONG>(round % 3);
        outcome.answered +=
            ApplyRateIndex(Manager(), static_cast<LONG>(rateIndex)) != kRates[rateIndex];
        Run(20ms);
        return settle();
    }
};

TEST_F(LowResourcesSoak, StreamsStartStopAndReRateUnderOnePercentFailedAllocations)
{
    PlugInAndStart(UsbSim::BuildProductDescriptors({.audioClass = 2}));
    ASSERT_EQ(ApplyRateIndex(Manager(), 1), 48000u);
    Run(200ms);
    for (int round = 0; round < 20; ++round) {
        const RoundOutcome outcome = StreamRound(round);
        ASSERT_EQ(outcome.answered, 0) << "with memory to spare, nothing is refused: the counts "
                                          "below are the failed allocations'";
        ASSERT_TRUE(outcome.moved) << "round " << round << " with memory to spare moved nothing";
    }
    SimulateLowResources({.seed = 21, .failuresPerMillion = 10'000, .graceAllocations = 0});

    const auto length = std::chrono::seconds(SoakRun::Seconds("QUORVEL_LOWRES_SOAK_SECONDS", 60));
    const LONGLONG end = InterruptTime100ns() + length.count() * 10'000'000;
    int callerFailures = 0;
    int failedRounds = 0;
    int allowedDrops = 0;
    int movedRounds = 0;
    int absorbedRounds = 0;  // moved data though allocations failed in them (retried)
    int rounds = 0;
    while (InterruptTime100ns() < end) {
        const int round = rounds++;
        const RoundOutcome outcome = StreamRound(round);
        if (outcome.answered != 0) {
            callerFailures += outcome.answered;
            ++failedRounds;
        } else if (outcome.moved) {
            ++movedRounds;
            absorbedRounds += outcome.failed != 0 ? 1 : 0;
        } else if (outcome.workItems != 0) {
            ++allowedDrops;  // a request dropped with the work item it could not get
        } else {
            ADD_FAILURE() << "round " << round << " answered success and moved nothing; failed "
                          << "allocations in it:"
                          << (outcome.tags.empty() ? " none" : outcome.tags);
        }
    }
    ClearAllocationFailures();

    uint64_t deferred = 0;
    for (ULONG tag : kDeferredRequestTags) {
        deferred += LowResourcesFailures(tag);
    }
    const uint64_t failed = LowResourcesFailures();
    for (const auto& [tag, count] : LowResourcesFailuresByTag()) {
        std::printf("  '%s' %llu\n", TagText(tag).c_str(), static_cast<unsigned long long>(count));
    }
    RecordProperty("rounds", rounds);
    RecordProperty("failed_allocations", static_cast<int>(failed));
    RecordProperty("caller_failures", callerFailures);
    RecordProperty("allowed_drops", allowedDrops);
    EXPECT_EQ(deferred, 0u) << "a deferred request of the engine asked the pool while streaming";
    EXPECT_GT(callerFailures, 0) << "no failure reached the soak's calls";
    std::printf(
        "%d rounds (%d moved data, %d of them despite a failed allocation; %d answered a "
        "failure; %d dropped a request with its work item), %llu failed allocations, %d "
        "failures answered\n",
        rounds, movedRounds, absorbedRounds, failedRounds, allowedDrops,
        static_cast<unsigned long long>(failed), callerFailures);
    EXPECT_LE(static_cast<uint64_t>(callerFailures), failed) << "a failure without a cause";

    // The device recovers: with memory back, a stream starts and streaming runs.
    SoakPin pin(Manager());
    ASSERT_TRUE(pin.Added());
    ASSERT_EQ(ApplyRateIndex(Manager(), 1), 48000u);
    pin.Submit();
    Run(200ms);
    EXPECT_TRUE(Engine()->IsStreaming());
    pin.Stop();
    Run(200ms);
    EXPECT_TRUE(UsbDevice().Violations().empty());
}

}  // namespace
