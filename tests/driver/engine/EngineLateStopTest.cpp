// The engine's stop when the bus holds transfers back past the stop's wait, in virtual time: the
// stop gives up on them and leaves the streaming settings selected, since their pipes' records
// are still the bus's. What follows must wait for them: the settings go to 0 once they are back,
// no rate goes to the device before, and a start asked meanwhile comes once they are back.
//
// A device with an input: the IN pipe paces the OUT pipe, whose transfers a stop does not cancel
// but waits for, so the bus can hold them as long as a test likes.
#include <chrono>

#include "UsbTestOwner.h"
#include "engine/EngineStreaming.h"
#include "engine/RoutingStandIn.h"

namespace {

using namespace Platform::Kernel;
using namespace std::chrono_literals;

constexpr ULONG kRates[] = {44100, 48000, 96000};
constexpr ULONG kFramesPerMs[] = {45, 49, 97};
const ChannelLayout kLine[] = {{kSampleInt24LE, 2, 0, 0}};
constexpr uint32_t kStopWaitFrames = 5000;  // the stop waits 5 s per pipe

class StandInHost : public EngineHost
{
public:
    bool IsExternalClockSelected() override { return false; }
    void StoreTransfersAhead(ULONG) override {}
};

class EngineLateStopTest : public UsbTransportTest
{
protected:
    void SetUp() override
    {
        UsbTransportTest::SetUp();
        Plug(UsbSim::BuildProductDescriptors({.audioClass = 1, .inChannels = 2}));
        engine.emplace(&context, &*transport, &routing, &host);
    }
    void TearDown() override
    {
        engine->StopEngine();
        RunPending();
        engine.reset();
        UsbTransportTest::TearDown();
    }
    // Playback and capture at 48000, past the stop guard.
    void StartStreaming()
    {
        StreamConfiguration record{};
        record.deviceOutputChannels = 2;
        record.deviceInputChannels = 2;
        record.outputLayouts = {1, kLine};
        record.inputLayouts = {1, kLine};
        record.rateCount = 3;
        record.rates = kRates;
        record.framesPerMs = kFramesPerMs;
        engine->ApplyStreamConfiguration(&record, 1);
        UsbConfigRecord usb{};
        usb.alternateSettings[1] = 1;
        usb.alternateSettings[2] = 1;
        ASSERT_EQ(engine->InitializeEngine(usb), STATUS_SUCCESS);
        ASSERT_EQ(engine->RunControl(1), kChangeDone);
        RunPending();
        ASSERT_TRUE(transport->IsStreaming());
        AdvanceTime(150ms);
    }
    // From now on the bus holds `count` transfers back `frames` frames past their last one, and
    // streaming runs until every transfer out is one of them.
    void HoldTransfers(uint32_t frames, int count)
    {
        bus->DelayIsoCompletions(frames, count);
        AdvanceTime(30ms);
    }
    bool StreamingSettingsSelected() const
    {
        return device->AlternateSetting(1) != 0 || device->AlternateSetting(2) != 0;
    }
    size_t RateRequests() const
    {
        size_t count = 0;
        for (const UsbSim::ClassRequestRecord& request : device->ClassRequests()) {
            count += request.setup.bmRequestType == 0x22 && request.setup.bRequest == 0x01;
        }
        return count;
    }

    RoutingStandIn routing{2, 3, true};
    StandInHost host;
    std::optional<EngineStreaming> engine;
};

// With the bus running and nothing held, the stop waits only for the transfers in flight: the OUT
// pipe's retire within the frames queued ahead, and the stop is done, settings and all. The
// give-up below is a device's doing, never the stop's own.
TEST_F(EngineLateStopTest, AStopWithTheBusRunningWaitsOnlyForTheFramesInFlight)
{
    StartStreaming();
    const LONGLONG before = InterruptTime100ns();
    ASSERT_EQ(engine->RunControl(0), kChangeDone);
    const LONGLONG waited = InterruptTime100ns() - before;
    EXPECT_LE(waited, 20 * 10'000) << "100 ns units the stop waited";
    EXPECT_EQ(bus->PendingRequests(), 0u);
    EXPECT_FALSE(StreamingSettingsSelected());
    EXPECT_FALSE(transport->AlternateSettingsActive());
    EXPECT_FALSE(engine->IsStreaming());
}

// However the held transfers come back (all late, or a few late behind others that overtook
// them), the stop that gave up on them is finished once the last one is back: the device's
// streaming interfaces go back to 0 without anyone asking. The stop's answer is as ever.
TEST_F(EngineLateStopTest, TheStreamingSettingsGoOnceTheTransfersAStopGaveUpOnAreBack)
{
    struct Case
    {
        const char* name;
        int held;  // transfers held back, from the next one submitted
    };
    const Case cases[] = {{"every transfer late", 1000}, {"two late, the others overtaking", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartStreaming();
        HoldTransfers(kStopWaitFrames + 1000, c.held);
        ASSERT_EQ(engine->RunControl(0), kChangeDone);
        bus->DelayIsoCompletions(0, 0);
        EXPECT_FALSE(engine->IsStreaming());
        ASSERT_GT(bus->PendingRequests(), 0u) << "the stop gave up";
        EXPECT_TRUE(StreamingSettingsSelected()) << "their records are the bus's";

        AdvanceTime(1500ms);
        RunPending();
        EXPECT_EQ(bus->PendingRequests(), 0u);
        EXPECT_FALSE(bus->TakeHeldCompletions().empty());
        EXPECT_FALSE(StreamingSettingsSelected()) << "left once they are back";
        EXPECT_FALSE(transport->AlternateSettingsActive());
        EXPECT_EQ(PendingWorkItemCount(), 0u);
        EXPECT_TRUE(device->Violations().empty()) << device->Violations().front();
        engine->StopEngine();
        RunPending();
        EXPECT_TRUE(RemoveLockHolders(&context.removeLock).empty());
    }
}

// A rate asked while the transfers of a stop that gave up are out is refused busy and not sent
// (the device would be asked to change its rate with its streaming interfaces active), whether
// the stop came first or was the rate change's own. The stream set keeps its index. Streams that
// ran go on at the old rate once the transfers are back, however long that takes, and the rate
// asked again then goes to the device.
TEST_F(EngineLateStopTest, ARateWaitsUntilTheStopThatGaveUpHasFinished)
{
    struct Case
    {
        const char* name;
        bool stopFirst;  // else the rate change stops streaming itself
    };
    const Case cases[] = {{"after a stop", true}, {"while streaming", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartStreaming();
        HoldTransfers(kStopWaitFrames + 1000, 1000);
        if (c.stopFirst) {
            ASSERT_EQ(engine->RunControl(0), kChangeDone);
        }
        const size_t requestsBefore = RateRequests();
        EXPECT_EQ(engine->SetRate(0, 2), STATUS_DEVICE_BUSY);
        bus->DelayIsoCompletions(0, 0);
        EXPECT_EQ(RateRequests(), requestsBefore) << "no rate while the settings are held";
        EXPECT_EQ(device->SampleRate(), 48000u);
        EXPECT_EQ(engine->RateIndex(), 1u);
        EXPECT_EQ(transport->CurrentRate(), 48000u);
        EXPECT_FALSE(transport->IsStreaming());

        // Back well after the start's tries (200 ms) would have run out.
        AdvanceTime(1500ms);
        RunPending();
        EXPECT_EQ(transport->IsStreaming(), !c.stopFirst) << "streams that ran go on";
        EXPECT_EQ(engine->IsStreaming(), !c.stopFirst);
        if (c.stopFirst) {
            EXPECT_EQ(bus->PendingRequests(), 0u);
            EXPECT_FALSE(StreamingSettingsSelected());
        }
        AdvanceTime(150ms);
        EXPECT_EQ(engine->SetRate(0, 2), STATUS_SUCCESS);
        EXPECT_EQ(device->SampleRate(), 96000u);
        EXPECT_GT(RateRequests(), requestsBefore);
        EXPECT_EQ(transport->IsStreaming(), !c.stopFirst);
        EXPECT_TRUE(device->Violations().empty()) << device->Violations().front();
        engine->RunControl(0);
        engine->StopEngine();
        RunPending();
        EXPECT_TRUE(RemoveLockHolders(&context.removeLock).empty());
    }
}

// Transfers the bus never gives back keep the stop unfinished: no rate and no start in the
// meantime, and no work item or timer spinning. When the device goes, they come back (device
// gone) and the stop is finished as they do.
TEST_F(EngineLateStopTest, TransfersNeverBackKeepTheStopUnfinishedUntilTheDeviceGoes)
{
    StartStreaming();
    HoldTransfers(10 * kStopWaitFrames, 1000);
    ASSERT_EQ(engine->RunControl(0), kChangeDone);
    bus->DelayIsoCompletions(0, 0);
    AdvanceTime(10s);
    RunPending();
    EXPECT_GT(bus->PendingRequests(), 0u);
    EXPECT_TRUE(StreamingSettingsSelected());
    const size_t requestsBefore = RateRequests();
    EXPECT_EQ(engine->SetRate(0, 2), STATUS_DEVICE_BUSY);
    EXPECT_EQ(RateRequests(), requestsBefore);
    EXPECT_EQ(engine->RunControl(1), kChangeImpossible) << "a start is refused";
    EXPECT_FALSE(transport->IsStreaming());
    EXPECT_EQ(PendingWorkItemCount(), 0u);
    EXPECT_EQ(ArmedTimerCount(), 1u) << "only the bus's frame timer";

    bus->Detach();
    RunPending();
    EXPECT_EQ(bus->PendingRequests(), 0u);
    EXPECT_FALSE(transport->AlternateSettingsActive());
    SetPnpState(&context, kPnpSurpriseRemoved);
    engine->StopEngine();
    RunPending();
    EXPECT_TRUE(RemoveLockHolders(&context.removeLock).empty());
}

}  // namespace
