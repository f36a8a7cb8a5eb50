// The periodic timer: the owner's callback at PASSIVE_LEVEL from a work item, tied to the
// device's state and remove lock.
#include "devicebase/PeriodicTimer.h"

#include <gtest/gtest.h>

#include <vector>

#include "DeviceFixture.h"

namespace {

using namespace Platform::Kernel;
using namespace std::chrono_literals;

// Per-callback record shared by the timer's callback and the test; the test reads it after
// AdvanceTime returns.
struct Calls
{
    int count = 0;
    // IRQL seen on each call, in call order; the tests expect PASSIVE_LEVEL because the callback
    // runs from a work item.
    std::vector<KIRQL> irqls;
    // Interrupt time of each call in 100 ns units; 750 ms periods give 7,500,000, 15,000,000 and
    // so on.
    std::vector<LONGLONG> times;
    LONGLONG busyFor100ns = 0;  // how long each call blocks
    // Largest count of queued work items seen at the end of any call, after the optional delay.
    size_t mostWorkItemsSeen = 0;
    // Largest count of remove-lock holders seen at the end of any call.
    size_t mostHoldersSeen = 0;
    // The remove lock whose holders OnPeriod counts; it must be set before the first call.
    PIO_REMOVE_LOCK lock = nullptr;
};

// Callback given to the timer: counts the call, records IRQL and time, then optionally blocks
// before sampling the queued work items and remove-lock holders, so expiries during the block show
// in the samples.
void OnPeriod(PVOID argument)
{
    auto* calls = static_cast<Calls*>(argument);
    ++calls->count;
    calls->irqls.push_back(KeGetCurrentIrql());
    calls->times.push_back(InterruptTime100ns());
    if (calls->busyFor100ns != 0) {
        LARGE_INTEGER delay;
        // A negative QuadPart makes KeDelayExecutionThread wait a relative interval in 100 ns
        // units, here busyFor100ns.
        delay.QuadPart = -calls->busyFor100ns;
        KeDelayExecutionThread(KernelMode, FALSE, &delay);  // timers keep firing meanwhile
    }
    calls->mostWorkItemsSeen = std::max(calls->mostWorkItemsSeen, PendingWorkItemCount());
    calls->mostHoldersSeen =
        std::max(calls->mostHoldersSeen, RemoveLockHolders(calls->lock).size());
}

class PeriodicTimerTest : public DeviceFixture
{
protected:
    // Builds the device first so Link() and the remove lock exist, then a 750 ms timer that calls
    // OnPeriod with calls_.
    void SetUp() override
    {
        DeviceFixture::SetUp();
        calls_.lock = &context_.removeLock;
        ConstructPeriodicTimer(&timer_, Link(), 750, OnPeriod, &calls_);
    }

    void TearDown() override
    {
        // Stops before the device is torn down, so the armed timer's remove-lock reference is
        // given back and no expiry reaches calls_.
        timer_.StopTimer();
        DeviceFixture::TearDown();
    }

    PeriodicTimer timer_;
    Calls calls_;
};

TEST_F(PeriodicTimerTest, TheCallbackRunsAtPassiveLevelFromAWorkItemEachPeriod)
{
    // Period 0 uses the stored 750 ms; the one holder is the armed timer's reference.
    EXPECT_FALSE(timer_.StartTimer(0));  // answers KeSetTimerEx: not set before
    EXPECT_EQ(Holders(), 1u);
    // 3000 ms at 750 ms gives expiries at 750, 1500, 2250 and 3000 ms, so four calls with times (i
    // + 1) * 7,500,000.
    AdvanceTime(3000ms);
    ASSERT_EQ(calls_.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(calls_.irqls[i], PASSIVE_LEVEL);
        EXPECT_EQ(calls_.times[i], (i + 1) * 7'500'000LL);
    }
    EXPECT_EQ(Holders(), 1u);
    timer_.StopTimer();
    EXPECT_EQ(Holders(), 0u);
    AdvanceTime(3000ms);
    EXPECT_EQ(calls_.count, 4);
}

// Re-arming a set timer keeps one reference; the later period of 20 ms gives 100 / 20 = 5 calls,
// and a later start with 0 reuses 20 ms: 40 ms adds 2, making 7.
TEST_F(PeriodicTimerTest, StartingWithAPeriodReplacesItAndStartingARunningTimerReArmsIt)
{
    timer_.StartTimer(10);
    EXPECT_TRUE(timer_.StartTimer(20));  // already set
    EXPECT_EQ(Holders(), 1u);
    AdvanceTime(100ms);
    EXPECT_EQ(calls_.count, 5);
    timer_.StopTimer();
    timer_.StartTimer(0);  // the stored period: 20 ms
    AdvanceTime(40ms);
    EXPECT_EQ(calls_.count, 7);
}

// The new argument gets all three calls of the 1 ms period in 3 ms, and the old one none.
TEST_F(PeriodicTimerTest, SetTimerCallbackReplacesCallbackAndArgument)
{
    Calls other;
    other.lock = &context_.removeLock;
    timer_.SetTimerCallback(OnPeriod, &other);
    timer_.StartTimer(1);
    AdvanceTime(3ms);
    EXPECT_EQ(calls_.count, 0);
    EXPECT_EQ(other.count, 3);
}

TEST_F(PeriodicTimerTest, StopOnAStoppedTimerDoesNothingAndReleasesNothing)
{
    // This reference belongs to the test, so two stops on a timer never started must leave exactly
    // one holder.
    ASSERT_TRUE(TryAcquireRemoveLock(&context_));  // someone else's reference
    timer_.StopTimer();
    timer_.StopTimer();
    EXPECT_EQ(Holders(), 1u);
    ReleaseRemoveLock(&context_);
}

// While a stop is pending, both 750 ms expiries in 1500 ms allocate nothing and call nothing; the
// one holder is still the armed timer's reference.
TEST_F(PeriodicTimerTest, AnExpiryWhileStopPendingQueuesNoWorkItem)
{
    timer_.StartTimer(0);
    SetPnpState(&context_, kPnpStopPending);
    const uint64_t allocations = AllocationCount();
    AdvanceTime(1500ms);
    EXPECT_EQ(AllocationCount(), allocations);  // neither packet nor work item
    EXPECT_EQ(calls_.count, 0);
    EXPECT_EQ(Holders(), 1u);
}

// DPC routine that stops the timer given as its context, at DISPATCH_LEVEL.
void StopTimerDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    static_cast<PeriodicTimer*>(context)->StopTimer();
}

// Stop lands after the expiry queued its work item; the work item must skip the callback yet
// release its reference, leaving no holders.
TEST_F(PeriodicTimerTest, AWorkItemRunningAfterStopDoesNotCallTheOwnerButReleasesItsReference)
{
    timer_.StartTimer(10);
    // A second timer due at the same instant, set later, so its DPC runs after the periodic
    // timer's DPC queued the work item and before that work item runs.
    KTIMER stopper;
    KDPC stopperDpc;
    RunDpcIn(&stopper, &stopperDpc, StopTimerDpc, &timer_, 10);
    AdvanceTime(10ms);
    EXPECT_EQ(calls_.count, 0);
    EXPECT_EQ(Holders(), 0u);
    EXPECT_EQ(PendingWorkItemCount(), 0u);
}

TEST_F(PeriodicTimerTest, StartFailsAndStaysUnarmedOnceRemovalBegan)
{
    // Acquiring then releasing and waiting marks the lock removed, after which a start must fail
    // without arming.
    ASSERT_TRUE(TryAcquireRemoveLock(&context_));
    IoReleaseRemoveLockAndWait(&context_.removeLock, nullptr);
    EXPECT_FALSE(timer_.StartTimer(10));
    EXPECT_EQ(ArmedTimerCount(), 0u);
}

TEST_F(PeriodicTimerTest, ACallbackSlowerThanThePeriodLeavesAtMostOneWorkItemInFlight)
{
    // Each call blocks 5 ms against a 1 ms period, so 100 ms yields between 10 and 20 calls, never
    // one per period.
    calls_.busyFor100ns = 5 * 10'000;  // 5 ms per call, period 1 ms
    timer_.StartTimer(1);
    AdvanceTime(100ms);
    EXPECT_GT(calls_.count, 10);
    EXPECT_LE(calls_.count, 20);
    EXPECT_EQ(calls_.mostWorkItemsSeen, 0u);  // nothing queued behind the running one
    EXPECT_LE(calls_.mostHoldersSeen, 2u);    // the armed timer and the running work item
}

// One allocation failure case: its printed name and the pool tag whose allocations fail.
struct Failure
{
    const char* name;
    ULONG tag;
};

// Lets gtest print the parameter as its name instead of its bytes.
void PrintTo(const Failure& c, std::ostream* out)
{
    *out << c.name;
}

class PeriodicTimerAllocationFailure : public PeriodicTimerTest,
                                       public testing::WithParamInterface<Failure>
{
};

// Each of the three 10 ms expiries in 30 ms fails to allocate and is skipped, keeping only the
// armed timer's reference; once allocations succeed the next expiry calls back.
TEST_P(PeriodicTimerAllocationFailure, SkipsTheExpiryAndGivesTheReferenceBack)
{
    timer_.StartTimer(10);
    FailAllocationsWithTag(GetParam().tag);
    AdvanceTime(30ms);
    EXPECT_EQ(calls_.count, 0);
    EXPECT_EQ(Holders(), 1u);
    ClearAllocationFailures();
    AdvanceTime(10ms);
    EXPECT_EQ(calls_.count, 1);
}

// One case fails the timer's own work packet, the other the I/O work item.
const Failure kFailures[] = {
    {"Packet", kTagTimerWork},
    {"WorkItem", MakeTag("IoWk")},
};

// Names each instance after the case, as in
// Cases/PeriodicTimerAllocationFailure.SkipsTheExpiryAndGivesTheReferenceBack/Packet.
INSTANTIATE_TEST_SUITE_P(Cases, PeriodicTimerAllocationFailure, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// State the stopping DPC hands to the Remove work item; the fields set to -1 stay -1 until
// written.
struct Removal
{
    DeviceContext* context;
    PeriodicTimer* timer;
    Calls* calls;
    PIO_WORKITEM item;
    int callsWhenRemoveReturned = -1;
    int holdersWhenRemoveReturned = -1;
};

// Acts as a Remove handler on a worker thread: takes a reference, releases it and waits for all
// others, records how many holders remain, then frees its own work item.
void RemoveWork(PDEVICE_OBJECT, PVOID argument)
{
    auto* removal = static_cast<Removal*>(argument);
    ASSERT_TRUE(TryAcquireRemoveLock(removal->context));
    IoReleaseRemoveLockAndWait(&removal->context->removeLock, nullptr);
    removal->holdersWhenRemoveReturned =
        static_cast<int>(RemoveLockHolders(&removal->context->removeLock).size());
    IoFreeWorkItem(removal->item);
}

// Stops the timer, then queues Remove on the critical queue, after the expiry's work item is
// already queued.
void StopAndQueueRemoveDpc(PKDPC, PVOID argument, PVOID, PVOID)
{
    auto* removal = static_cast<Removal*>(argument);
    removal->timer->StopTimer();
    IoQueueWorkItem(removal->item, RemoveWork, CriticalWorkQueue, removal);
}

TEST_F(PeriodicTimerTest, RemoveWaitsForTheWorkItemOfTheLastExpiry)
{
    // The work item is allocated for the device object and freed by RemoveWork itself.
    Removal removal{&context_, &timer_, &calls_, IoAllocateWorkItem(&fdo_)};
    timer_.StartTimer(10);
    KTIMER stopper;
    KDPC stopperDpc;
    RunDpcIn(&stopper, &stopperDpc, StopAndQueueRemoveDpc, &removal, 10);
    AdvanceTime(10ms);
    // The critical work item (Remove) ran first and waited; the wait ran the expiry's work item.
    EXPECT_EQ(removal.holdersWhenRemoveReturned, 0);
    EXPECT_EQ(PendingWorkItemCount(), 0u);
}

TEST_F(PeriodicTimerTest, RemoveWithTheTimerStillArmedFailsNamingTheTimer)
{
    // The release-and-wait below would block forever on the armed timer's reference; the watchdog
    // turns that wait into a bug check after 10 ms.
    SetDeadlockWatchdog(10ms);
    timer_.StartTimer(750);
    ASSERT_TRUE(TryAcquireRemoveLock(&context_));
    const auto stop =
        ExpectBugCheck([&] { IoReleaseRemoveLockAndWait(&context_.removeLock, nullptr); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->code, kDeadlockDetected);
    // The reason names the source file that took the outstanding reference, so the holder can be
    // found.
    EXPECT_NE(stop->reason.find("PeriodicTimer.cpp"), std::string::npos) << stop->reason;
    // Gives back the armed timer's reference so the device can be torn down.
    timer_.StopTimer();
}

}  // namespace
