// The last transfer of a pipe retiring on one processor while a stop on another waits for the
// pipe to drain and then frees it: once the stop sees the pipe drained, the retiring side touches
// the pipe no more (its all-done signal included), so freeing it at once is safe.
#include <KernelTestApi.h>
#include <TestThread.h>
#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <thread>

#include "KernelTestFixture.h"
#include "usb/UsbPipe.h"

namespace {

class PipeOutstandingThreadsTest : public Platform::Kernel::Testing::KernelTest
{
};

UsbPipe* NewPipe()
{
    auto* pipe =
        static_cast<UsbPipe*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(UsbPipe), kTagPipe));
    RtlZeroMemory(pipe, sizeof(*pipe));
    InitializePipeOutstanding(pipe);
    return pipe;
}

// Each side looks for the other a while and then sleeps until the other wakes it: two threads
// polling each other without end on a loaded machine spent whole time slices waiting for a side
// that was not running (one run took minutes, and yielding instead handed each slice to the load).
// While both run, both are looking, so the completer's retirement and the stop's look still meet
// as often as before (the moment the completer finishes is the one the test is after).
TEST_F(PipeOutstandingThreadsTest, AStopThatSeesThePipeDrainedMayFreeIt)
{
    constexpr int kRounds = 20000;
    // A look at a count is a load, a look at the drain takes the pipe's lock: each side looks
    // for some tens of microseconds, the stop at the drain only once the retirement has begun.
    constexpr int kCompleterLooks = 20000;
    constexpr int kStopLooks = 100;
    std::atomic<int> retiring{0};
    std::atomic<UsbPipe*> handed{nullptr};
    std::atomic<int> handedCount{0};
    std::atomic<int> retired{0};
    std::atomic<bool> done{false};
    // The completion side: retires the one outstanding transfer of each pipe it is handed.
    Platform::Kernel::Testing::TestThread completer(
        [&] {
            // A bug check here ends the thread: the stop must not sleep on it for ever.
            struct WakeTheStop
            {
                std::atomic<int>& retired;
                ~WakeTheStop()
                {
                    if (std::uncaught_exceptions() > 0) {
                        retired.fetch_add(kRounds + 1);
                        retired.notify_all();
                    }
                }
            } wake{retired};
            for (int seen = 0;;) {
                for (int looks = 0; handedCount.load() == seen; ++looks) {
                    if (looks == kCompleterLooks) {
                        handedCount.wait(seen);
                    }
                }
                seen = handedCount.load();
                if (done.load()) {
                    return;
                }
                UsbPipe* pipe = handed.exchange(nullptr);
                retiring.fetch_add(1);
                KIRQL old;
                KeRaiseIrql(DISPATCH_LEVEL, &old);
                ReleasePipeOutstanding(pipe);
                KeLowerIrql(old);
                retired.fetch_add(1);
                retired.notify_one();
            }
        },
        [&] {
            done = true;
            handedCount.fetch_add(1);
            handedCount.notify_one();
        });
    for (int round = 0; round < kRounds; ++round) {
        UsbPipe* pipe = NewPipe();
        pipe->outstanding = 1;
        handed.store(pipe);
        handedCount.fetch_add(1);
        handedCount.notify_one();
        // The stop: drained, then the pipe's memory goes at once.
        for (int looks = 0; retiring.load() <= round && !completer.Failed(); ++looks) {
            if (looks == kCompleterLooks) {
                retired.wait(round);
            }
        }
        for (int looks = 0; !PipeDrained(pipe) && !completer.Failed(); ++looks) {
            if (looks == kStopLooks) {
                retired.wait(round);
            }
        }
        ExFreePoolWithTag(pipe, kTagPipe);
        ASSERT_FALSE(completer.Failed()) << "round " << round;
    }
    completer.Join();
    EXPECT_EQ(retired.load(), kRounds);
    EXPECT_TRUE(Platform::Kernel::OutstandingPool().empty());
}

}  // namespace
