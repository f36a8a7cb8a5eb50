// Values from the library's callback thread through the receive queue and thread to the
// receiver: in order, never after receiving is disabled, and nothing left behind when the channel
// and the library go.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "DeviceCommunicationInterface.h"
#include "EngineTestSupport.h"
#include "ParamIds.h"
#include "ReceivePath.h"
#include "UlvaneInterface.h"

#if defined(__SANITIZE_ADDRESS__)
// Defined under GCC's address-sanitizer macro or clang's feature test. It turns on the leak check
// at the end of the load/unload cycle test.
#define ENGINE_TEST_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_TEST_HAS_LSAN 1
#endif
#endif
#ifdef ENGINE_TEST_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using Orv::Variant;

// Used as a parameter id in the pushes below, not as a size.
constexpr int32_t kBufferSize = ParamIds::kAsioPreferredBufferSize;

// Counts the entries in /proc/self/task, which are this process's threads, skipping names that
// start with a dot. It returns 0 when the directory cannot be opened.
size_t ThreadCount()
{
    size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(tasks);
    }
    return count;
}

// The count before a test's own threads: a sanitizer runtime starts a helper thread of its own
// with the first thread of the program, so one is made and joined first.
size_t ThreadCountBefore()
{
    std::thread([] {}).join();
    return ThreadCount();
}

class ReceivePathTest : public testing::Test
{
protected:
    // A registry with no driver key, so the library's location comes from no registry entry.
    ReceivePathTest() : registry(nullptr, nullptr) {}

    // Initialised, receiving into `receiver` and connected to the device "Desk".
    Orv::RCPtr<LDeviceCommunicationInterface> ConnectedChannel()
    {
        // The receiver is set and enabled before connecting, so the library's first batch (-2,
        // true) reaches it. TakeFirstCommunicationState removes that batch, so the batches a test
        // then reads start with device values.
        auto channel = LDeviceCommunicationInterface::Create();
        EXPECT_EQ(channel->Initialize(), 0);
        channel->SetReceiver(&receiver);
        channel->SetReceiveEnabled(true);
        EXPECT_EQ(channel->ConnectDevice(world.AddDevice("Desk")), 0);
        // The library's first word on the connection: the device can be reached.
        const Variant communicates = receiver.TakeFirstCommunicationState();
        EXPECT_EQ(communicates.GetType(), Orv::kVariantBool);
        EXPECT_TRUE(communicates.GetBool());
        return channel;
    }

    EngineRegistry registry;
    UlvaneWorld world;
    RecordingReceiver receiver;
};

// The receive thread is held inside its first delivery while 1000 values queue behind it. After
// Release, batch i must hold the single value i+1 under the buffer-size id.
TEST_F(ReceivePathTest, AThousandCallbacksArriveInOrderWhileTheReceiverIsBusy)
{
    auto channel = ConnectedChannel();
    receiver.Hold();  // the receive thread stops inside its first delivery
    constexpr int32_t kCount = 1000;
    for (int32_t i = 1; i <= kCount; ++i) {
        ASSERT_TRUE(world.PushValue("Desk", kBufferSize, Int32Value(i)));
    }
    world->WaitForCallbacks();  // every callback has returned: the queue holds the rest
    receiver.Release();

    const auto batches = receiver.WaitFor(kCount);
    ASSERT_EQ(batches.size(), static_cast<size_t>(kCount));
    for (int32_t i = 0; i < kCount; ++i) {
        int32_t id = 0;
        const Variant value = OnlyValue(batches[static_cast<size_t>(i)], id);
        ASSERT_EQ(id, kBufferSize) << i;
        ASSERT_EQ(value.GetInt32(), i + 1) << "out of order at " << i;
    }
}

// Values keep streaming from another thread across the disable call. The count taken right after
// disabling must stay the same through 50 ms of further pushing and the library's last callbacks.
TEST_F(ReceivePathTest, NothingArrivesOnceDisablingHasReturned)
{
    auto channel = ConnectedChannel();
    std::atomic<bool> pushing{true};
    std::thread device([this, &pushing] {
        for (int32_t i = 0; pushing.load(); ++i) {
            world.PushValue("Desk", kBufferSize, Int32Value(i));
        }
    });
    receiver.WaitFor(50);
    channel->SetReceiveEnabled(false);
    const size_t seen = receiver.Batches().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pushing = false;
    device.join();
    world->WaitForCallbacks();
    channel->SetReceiveEnabled(false);  // waits for a drain that may still run
    EXPECT_EQ(receiver.Batches().size(), seen);
}

// A callback with null values or a null context delivers nothing, so only two batches arrive. Both
// are the list of plain scalars, which is not a parameter list. One comes through the library and
// one through the direct call, and each arrives unchanged.
TEST_F(ReceivePathTest, OddCallbacksAreIgnoredOrPassedOnAsTheyCame)
{
    auto channel = ConnectedChannel();
    UlvaneReceiveCallback(channel.Get(), 0, nullptr);
    UlvaneReceiveCallback(nullptr, 0, &static_cast<const Variant&>(Int32Value(1)));

    Variant scalars[2];
    scalars[0].SetString("not");
    scalars[1].SetDouble(2.5);
    Variant notValues;
    notValues.SetList(scalars, 2);
    ASSERT_TRUE(world.PushList("Desk", notValues));
    // The integer argument changes nothing.
    UlvaneReceiveCallback(channel.Get(), 12345, &notValues);

    const auto batches = receiver.WaitFor(2);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_TRUE(batches[0] == notValues);
    EXPECT_TRUE(batches[1] == notValues);
}

// Requests do not return values: the replies arrive as batches at the receiver, here in request
// order. The full range gives one batch of kParamCount items, and latencies gives an 8-byte blob.
TEST_F(ReceivePathTest, RequestedValuesComeBackThroughTheReceiveThread)
{
    auto channel = ConnectedChannel();
    const Orv::ParamRange all{0, ParamIds::kParamCount};
    Orv::ParamRanges ranges;
    ranges.SetRanges(&all, 1);
    ASSERT_EQ(channel->RequestParamRanges(ranges), 0);
    Orv::ParamDescriptor latencies;
    latencies.id = ParamIds::kLatencies;
    ASSERT_EQ(channel->RequestParamValue(latencies), 0);

    const auto batches = receiver.WaitFor(2);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].GetListItemCount(), static_cast<uint32_t>(ParamIds::kParamCount));
    Variant clockValid;
    Orv::ParamDescriptor clock;
    clock.id = ParamIds::kClockValid;
    ASSERT_EQ(batches[0].GetValue(clock, clockValid), 0);
    EXPECT_TRUE(clockValid.GetBool());
    int32_t id = 0;
    const Variant blob = OnlyValue(batches[1], id);
    EXPECT_EQ(id, ParamIds::kLatencies);
    EXPECT_EQ(blob.GetType(), Orv::kVariantBlob);
    EXPECT_EQ(blob.GetSize(), 8u);
}

// A receiver that takes its store lock, as the root module does; the root's store operation calls
// the channel with that lock held.
class StoreLockedReceiver : public DeviceCommunicationReceiver
{
public:
    // Takes the same lock that the main loop of the deadlock test holds around its requests, so a
    // delivery waits while a request is in progress.
    void OnParamValuesReceived(const Orv::ParamValues&) override
    {
        const std::lock_guard<std::recursive_mutex> guard(storeLock);
        ++received;
    }
    Orv::ORVRESULT ReceiveOther(int32_t, const Orv::Variant*, void*) override { return E_FAIL; }

    std::recursive_mutex storeLock;
    std::atomic<int> received{0};
};

// Status values are injected from one thread while the main thread requests values with the
// receiver's store lock held. The receive thread needs that lock to deliver, so the test only
// finishes if neither call path waits on the other in a cycle. Deliveries from both sources are
// counted, so at least kRounds are expected.
TEST_F(ReceivePathTest, StatusInjectionAndStoreCallsDoNotDeadlock)
{
    auto channel = LDeviceCommunicationInterface::Create();
    ASSERT_EQ(channel->Initialize(), 0);
    StoreLockedReceiver store;
    channel->SetReceiver(&store);
    channel->SetReceiveEnabled(true);
    ASSERT_EQ(channel->ConnectDevice(world.AddDevice("Desk")), 0);

    constexpr int kRounds = 2000;
    std::thread injector([&channel] {
        for (int i = 0; i < kRounds; ++i) {
            channel->InjectStatusValue(i);
        }
    });
    Orv::ParamDescriptor name;
    name.id = ParamIds::kDeviceName;
    for (int i = 0; i < kRounds; ++i) {
        const std::lock_guard<std::recursive_mutex> guard(store.storeLock);
        channel->RequestParamValue(name);
    }
    injector.join();
    world->WaitForCallbacks();
    channel->SetReceiveEnabled(false);
    EXPECT_GE(store.received.load(), kRounds);
}

TEST_F(ReceivePathTest, ReleasingTheChannelWhileValuesStreamInStopsEverything)
{
    const size_t threadsBefore = ThreadCountBefore();
    {
        auto channel = ConnectedChannel();
        std::atomic<bool> pushing{true};
        std::thread device([this, &pushing] {
            for (int32_t i = 0; pushing.load(); ++i) {
                world.PushValue("Desk", kBufferSize, Int32Value(i));
            }
        });
        receiver.WaitFor(20);
        // Drops the channel's last reference while values are still streaming in. After that no
        // batch may arrive, and the library must report no open connection.
        channel = Orv::RCPtr<LDeviceCommunicationInterface>();
        const size_t seen = receiver.Batches().size();
        pushing = false;
        device.join();
        world->WaitForCallbacks();
        EXPECT_EQ(receiver.Batches().size(), seen);
        EXPECT_EQ(world->GetOpenConnectionCount(), 0);
    }
    // The release must also stop the channel's own threads, so the thread count returns to its
    // level before the test.
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

// The library's own promise, which lets a receiver go right after disconnecting: once
// QELT_DisconnectDevice has returned, no callback of that connection runs or starts.
struct SlowInbox
{
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};

    // The 200 µs sleep keeps each callback running long enough for a disconnect to overlap one.
    // The inside flag shows whether one was still running when the disconnect returned.
    static void Receive(void* context, int32_t, const Variant*)
    {
        auto* inbox = static_cast<SlowInbox*>(context);
        inbox->inside = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++inbox->calls;
        inbox->inside = false;
    }
};

TEST(UlvaneCallbacks, NoneRunsOrStartsOnceDisconnectHasReturned)
{
    EngineRegistry registry(nullptr, nullptr);
    UlvaneWorld world;
    ASSERT_TRUE(world.IsReady());
    const Variant id = world.AddDevice("Desk");
    Orv::UlvaneInterface binding;
    SlowInbox inbox;
    ASSERT_EQ(binding.ConnectDevice(&id, &SlowInbox::Receive, &inbox), 0);
    std::atomic<bool> pushing{true};
    std::thread device([&world, &pushing] {
        for (int32_t i = 0; pushing.load(); ++i) {
            world.PushValue("Desk", kBufferSize, Int32Value(i));
        }
    });
    // Waits until the stream is well under way before disconnecting.
    while (inbox.calls.load() < 20) {
        std::this_thread::yield();
    }
    ASSERT_EQ(binding.DisconnectDevice(&id), 0);
    EXPECT_FALSE(inbox.inside.load());
    const int calls = inbox.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pushing = false;
    device.join();
    world->WaitForCallbacks();
    EXPECT_EQ(inbox.calls.load(), calls);
    EXPECT_FALSE(binding.IsDeviceConnected(&id));
}

// RTLD_NOLOAD only returns a handle for a library that is already loaded. The library must be
// absent before the cycles start and again after each cycle's world and channel are gone. The
// receiver is declared outside the inner scope, so it outlives the channel that delivers to it.
TEST(ReceivePathCycles, LoadConnectReceiveUnloadLeavesNothingBehind)
{
    EngineRegistry registry(nullptr, nullptr);
    const std::string libraryFile = std::string(PROGRAM_DIR) + "/libUlvane.so";
    ASSERT_EQ(dlopen(libraryFile.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    const size_t threadsBefore = ThreadCountBefore();
    for (int cycle = 0; cycle < 100; ++cycle) {
        RecordingReceiver receiver;
        {
            UlvaneWorld world;
            ASSERT_TRUE(world.IsReady());
            auto channel = LDeviceCommunicationInterface::Create();
            ASSERT_EQ(channel->Initialize(), 0);
            channel->SetReceiver(&receiver);
            channel->SetReceiveEnabled(true);
            ASSERT_EQ(channel->ConnectDevice(world.AddDevice("Desk")), 0);
            ASSERT_TRUE(receiver.TakeFirstCommunicationState().GetBool()) << cycle;
            ASSERT_TRUE(world.PushValue("Desk", kBufferSize, Int32Value(cycle)));
            ASSERT_EQ(receiver.WaitFor(1).size(), 1u) << cycle;
        }
        void* stillLoaded = dlopen(libraryFile.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_EQ(stillLoaded, nullptr) << "cycle " << cycle;
        // Each cycle must leave no thread behind; the count is taken against a baseline that
        // already includes the sanitizer's helper thread.
        ASSERT_EQ(ThreadCount(), threadsBefore) << "cycle " << cycle;
    }
#ifdef ENGINE_TEST_HAS_LSAN
    // The leak check returns nonzero when it finds leaks, and the process keeps running either
    // way.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
