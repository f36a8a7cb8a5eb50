// A stop of isochronous streaming on one thread while another thread runs the bus's frames and
// completes a transfer of the sync pipe: the completion is held up on its thread (as on a busy
// processor) until the stop has given up waiting for it, so the two meet in the same order every
// run.
#include <KernelTestApi.h>
#include <TestThread.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>

#include "UsbStreamingOwner.h"

namespace {

size_t BlocksWithTag(ULONG tag)
{
    size_t count = 0;
    for (const Platform::Kernel::PoolBlock& block : Platform::Kernel::OutstandingPool()) {
        count += block.tag == tag ? 1 : 0;
    }
    return count;
}

class IsoStopThreadsTest : public UsbStreamingTest
{
protected:
    void TearDown() override
    {
        Platform::Kernel::SetCompletionHook(nullptr);
        UsbStreamingTest::TearDown();
    }
};

// The stop gives up on a transfer whose completion has not run yet: its object and URB are the
// bus's until it retires, and its retirement gives them back. The stop says so rather than
// success. A start while it is still out is refused at once rather than taking it into the new
// ring; once it is back, the stop can be finished, the pipe streams again, and a stop with
// nothing held succeeds.
TEST_F(IsoStopThreadsTest, ATransferRetiringAfterTheStopGaveUpIsGivenBack)
{
    Start(UsbSim::ProductUac1());
    ASSERT_EQ(StartStreaming(48000), STATUS_SUCCESS);
    Run(100);
    const size_t ring = BlocksWithTag(kTagTrOb);
    ASSERT_GE(ring, 2u);

    enum Stage : int
    {
        kRunning,
        kHeld,
        kReleased,
    };
    std::atomic<int> stage{kRunning};
    std::atomic<std::thread::id> completerId{};
    Platform::Kernel::SetCompletionHook([&](PIRP) {
        if (std::this_thread::get_id() != completerId.load()) {
            return;
        }
        int expected = kRunning;
        if (!stage.compare_exchange_strong(expected, kHeld)) {
            return;
        }
        while (stage.load() != kReleased) {
            std::this_thread::yield();
        }
    });
    // Let go however the test ends: a bug check on this thread while the completion is held
    // unwinds past the join below.
    Platform::Kernel::Testing::TestThread completer(
        [&] {
            completerId = std::this_thread::get_id();
            pthread_setname_np(pthread_self(), "usb-completer");  // named in sanitizer reports
            while (stage.load() == kRunning) {
                Run(1);
            }
        },
        [&] { stage = kReleased; });
    while (stage.load() != kHeld && !completer.Failed()) {
        std::this_thread::yield();
    }
    ASSERT_EQ(stage.load(), kHeld) << "the completer stopped before a completion was held";

    EXPECT_EQ(transport->StopIsoStreaming(), STATUS_DEVICE_BUSY) << "a stop that gave up";
    EXPECT_FALSE(transport->IsStreaming());
    // Only the held transfer is still the bus's.
    EXPECT_EQ(BlocksWithTag(kTagTrOb), 1u);
    // Refused at once: the engine's retry does the waiting.
    const LONGLONG beforeStart = Platform::Kernel::InterruptTime100ns();
    EXPECT_EQ(StartStreaming(48000), STATUS_DEVICE_BUSY) << "a start with a transfer still out";
    EXPECT_LT(Platform::Kernel::InterruptTime100ns() - beforeStart, 10000000LL);
    EXPECT_EQ(BlocksWithTag(kTagTrOb), 1u);

    completer.Join();
    Platform::Kernel::SetCompletionHook(nullptr);
    EXPECT_EQ(BlocksWithTag(kTagTrOb), 0u);
    EXPECT_EQ(BlocksWithTag(kTagUrb), 0u);
    // The last one out, on its thread: it asked for the stop to be finished, which takes the
    // streaming setting the stop left back to 0.
    EXPECT_EQ(transfersBack, 1);
    EXPECT_EQ(device->AlternateSetting(1), 1);
    EXPECT_EQ(transport->FinishStop(), STATUS_SUCCESS);
    EXPECT_EQ(device->AlternateSetting(1), 0);

    ASSERT_EQ(StartStreaming(48000), STATUS_SUCCESS);
    const size_t before = periods.size();
    Run(200);
    EXPECT_GE(periods.size() - before, 150u);
    StopStreaming();
    EXPECT_EQ(BlocksWithTag(kTagTrOb), 0u);
}

}  // namespace
