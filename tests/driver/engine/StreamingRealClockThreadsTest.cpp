// The engine, the USB transport and the simulated device on the wall clock: the layer's timer
// and worker threads carry the USB frames, completions and work items while a second thread
// starts, stops and re-rates streams. Built for ThreadSanitizer, which watches the flags the
// engine and the transport share across those threads. The run's length comes from
// QUORVEL_THREADS_STREAMING_SECONDS (default 10).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "../common/SoakRun.h"
#include "EndToEndFixture.h"
#include "InputDeviceModel.h"
#include "StreamTestSupport.h"
#include "common/InStackLock.h"
#include "engine/StreamManagerParts.h"
#include "engine/StreamNode.h"
#include "engine/UsbStreamingEngine.h"

namespace {

using namespace std::chrono_literals;
using Platform::Kernel::SetTimeMode;
using Platform::Kernel::TimeMode;

class StreamingRealClock : public EndToEndTest
{
};

// A device model whose configuration reads the feedback endpoint.
class FedBackRealClock : public StreamingRealClock
{
protected:
    FedBackRealClock() : parts(InputDeviceUsbRecord(true, true)) {}
    void SetUp() override
    {
        StreamingRealClock::SetUp();
        SetDeviceParts(&parts);
    }

    InputDeviceParts parts;
};

// A render pin that hands over silent blocks. Kernel streaming serialises a pin's processing;
// here the control thread and the completions both submit, so a submission already under way
// makes the other one step back.
class SilentPin : public PinStreamSink
{
public:
    explicit SilentPin(StreamManager* owner) : manager(owner), pointers{samples}
    {
        node = manager->AddPinStream(this);
        StreamConfiguration configuration{};
        manager->GetConfiguration(&configuration);
        InStackLock hold(&node->lock);
        node->configurationIndex = static_cast<LONG>(configuration.index);
        node->format = kSampleInt32LE;
        node->interleavedChannels = 2;
        node->interleaved = 1;
        node->startChannel = 0;
    }
    ~SilentPin() { manager->RemovePinStream(node); }
    void Submit()
    {
        if (busy.exchange(true)) {
            return;
        }
        manager->SetNodeBuffers(node, pointers, 64);
        manager->ServicePinStream(node);
        busy = false;
    }
    void Stop() { manager->StopPinStream(node); }

    void OnNodePeriod(StreamNode*) override { Submit(); }
    void OnNodeConfigurationChanged(StreamNode*, LONG) override {}
    void OnNodeLate(StreamNode*, ULONG) override {}
    void OnNodeStreamingChanged(LONG) override {}

private:
    StreamManager* manager;
    StreamNode* node = nullptr;
    int32_t samples[64 * 2] = {};  // silence, never written
    PVOID pointers[1];
    std::atomic<bool> busy{false};
};

// One round of the control thread: a stream starts, plays a while, the rate changes under it,
// and it stops and goes.
void StreamRound(StreamManager* manager, int round)
{
    SilentPin pin(manager);
    pin.Submit();
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + round % 5 * 15));
    ApplyRateIndex(manager, round % 2 == 0 ? 0 : 1);  // 44100 and 48000 in turn
    std::this_thread::sleep_for(10ms);
    pin.Stop();
}

TEST_F(StreamingRealClock, StreamsStartStopAndReRateFromASecondThread)
{
    PlugInAndStart(UsbSim::BuildProductDescriptors({.audioClass = 1}));
    StreamManager* manager = Manager();
    StreamingEngine* engine = Engine();
    SetTimeMode(TimeMode::Real);

    const auto length =
        std::chrono::seconds(SoakRun::Seconds("QUORVEL_THREADS_STREAMING_SECONDS", 10));
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread control([&] {
        while (!done.load()) {
            StreamRound(manager, rounds.load());
            rounds.fetch_add(1);
        }
    });
    int streamingSeen = 0;
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        streamingSeen += engine->IsStreaming() ? 1 : 0;  // the flag, read from a third thread
        std::this_thread::sleep_for(5ms);
    }
    done = true;
    control.join();
    SetTimeMode(TimeMode::Virtual);
    Run(500ms);

    EXPECT_GT(rounds.load(), 10) << "the control thread kept going";
    EXPECT_GT(streamingSeen, 0) << "streaming ran at some point";
    EXPECT_FALSE(Platform::Kernel::TakeSystemThreadBugCheck().has_value());
}

// Playback to a device with a feedback endpoint: the feedback completions write the rate and the
// playback completions count the sync pipe's samples while another thread reads them, each under
// the lock the capture completions take for the same values (ThreadSanitizer reported both
// writes, made without it). What the reader sees holds together: the count never goes back and
// the rate stays within the bounds feedback is accepted in.
TEST_F(FedBackRealClock, TheFedBackRateAndTheSampleCountAreReadWhilePlaybackRuns)
{
    PlugInAndStart(
        UsbSim::BuildProductDescriptors({.audioClass = 2, .inChannels = 2, .feedback = true}));
    UsbDevice().SetClockOffsetPpm(300);
    StreamManager* manager = Manager();
    UsbTransport* transport = static_cast<UsbStreamingEngine*>(Engine())->Transport();
    ASSERT_EQ(ApplyRateIndex(manager, 1), 48000u);
    SetTimeMode(TimeMode::Real);
    SilentPin pin(manager);
    pin.Submit();

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> backwards{0};
    std::atomic<int> outOfBounds{0};
    std::thread reader([&] {
        ULONGLONG last = 0;
        while (!done.load()) {
            const ULONGLONG total = transport->TotalSamples();
            const ULONG rate = transport->EffectiveRate();
            const ULONG fraction = transport->Fraction();
            backwards.fetch_add(total < last ? 1 : 0);
            last = total;
            outOfBounds.fetch_add(
                rate < 48000 * 96 / 100 || rate > 48000 * 105 / 100 || fraction >= 1000 ? 1 : 0);
            reads.fetch_add(1);
            std::this_thread::sleep_for(100us);
        }
    });
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    const bool fedBack = transport->FeedbackValid();
    const ULONGLONG total = transport->TotalSamples();
    done = true;
    reader.join();
    pin.Stop();
    SetTimeMode(TimeMode::Virtual);
    Run(500ms);

    EXPECT_TRUE(fedBack) << "the feedback endpoint was read";
    EXPECT_GT(total, 48000u / 2) << "playback ran";
    EXPECT_GT(reads.load(), 100);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(outOfBounds.load(), 0);
    EXPECT_FALSE(Platform::Kernel::TakeSystemThreadBugCheck().has_value());
}

}  // namespace
