// The last transfer of a pipe retiring on one processor while a stop on another waits for the
// pipe to drain and then frees it: once the stop sees the pipe drained, the retiring side touches
// the pipe no more (its all-done signal included), so freeing it at once is safe.
#include <KernelTestApi.h>
#include <TestThread.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "KernelTestFixture.h"
#include "usb/UsbPipe.h"

namespace {

class PipeOutstandingThreadsTest : public Platform::Kernel::Testing::KernelTest
{
};

// Each side polls for the other with a pause: a few quick looks first (the moment the other side
// finishes is the one the test is after), then yielding the processor. Two threads polling each
// other flat out on a loaded machine spent whole time slices waiting for a side that was not
// running (one run took minutes).
template <typename Done>
void PollUntil(Done done)
{
    for (int looks = 0; !done(); ++looks) {
        if (looks >= 64) {
            std::this_thread::yield();
        }
    }
}

UsbPipe* NewPipe()
{
    auto* pipe =
        static_cast<UsbPipe*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(UsbPipe), kTagPipe));
    RtlZeroMemory(pipe, sizeof(*pipe));
    InitializePipeOutstanding(pipe);
    return pipe;
}

TEST_F(PipeOutstandingThreadsTest, AStopThatSeesThePipeDrainedMayFreeIt)
{
    constexpr int kRounds = 20000;
    std::atomic<UsbPipe*> handed{nullptr};
    std::atomic<bool> done{false};
    // The completion side: retires the one outstanding transfer of each pipe it is handed.
    Platform::Kernel::Testing::TestThread completer(
        [&] {
            while (!done.load(std::memory_order_acquire)) {
                UsbPipe* pipe = nullptr;
                PollUntil([&] {
                    pipe = handed.exchange(nullptr, std::memory_order_acq_rel);
                    return pipe != nullptr || done.load(std::memory_order_acquire);
                });
                if (pipe == nullptr) {
                    break;
                }
                KIRQL old;
                KeRaiseIrql(DISPATCH_LEVEL, &old);
                ReleasePipeOutstanding(pipe);
                KeLowerIrql(old);
            }
        },
        [&] { done.store(true, std::memory_order_release); });
    for (int round = 0; round < kRounds; ++round) {
        UsbPipe* pipe = NewPipe();
        pipe->outstanding = 1;
        handed.store(pipe, std::memory_order_release);
        // The stop: drained, then the pipe's memory goes at once.
        PollUntil([&] { return PipeDrained(pipe) || completer.Failed(); });
        ExFreePoolWithTag(pipe, kTagPipe);
        ASSERT_FALSE(completer.Failed()) << "round " << round;
    }
    completer.Join();
    EXPECT_TRUE(Platform::Kernel::OutstandingPool().empty());
}

}  // namespace
