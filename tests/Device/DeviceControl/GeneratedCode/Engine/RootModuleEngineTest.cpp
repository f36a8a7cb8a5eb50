// A headless panel core: the application starts the engine, which finds the stand-in's device,
// connects, publishes, forwards the panel's writes, retries failed connects, scans, stops its
// thread when idle and goes away cleanly. The engine's cycles run on the virtual sleep clock.
#include <gtest/gtest.h>

#include <atomic>

#include "Application.h"
#include "ControlBase/ControlFactory.h"
#include "EngineTestClient.h"
#include "EngineTestSupport.h"
#include "ParamIds.h"
#include "Win32Test/SleepClock.h"

namespace {

using Orv::ParamDescriptor;
using Orv::Variant;

// Each test builds an application over a control factory, listens with a test client, runs the
// start-up, and then drives idle passes until the published notifications or the engine's state
// match. SetUp checks the simulated world and hooks the virtual sleep clock. From then on, every
// engine sleep of exactly one cycle length adds to cycleSleeps, which the tests read as a count of
// engine cycles. TearDown releases the client, then the application, and only after both restores
// the sleep clock.
class RootModuleEngineTest : public testing::Test
{
protected:
    RootModuleEngineTest() : registry(nullptr, nullptr) {}

    void SetUp() override
    {
        ASSERT_TRUE(world.IsReady());
        // Every engine sleep counts on the virtual clock; a short real pause keeps a spinning
        // pass from starving the test.
        Win32Test::UseVirtualSleepClock([this](DWORD milliseconds, uint64_t) {
            // Only sleeps of the cycle length count; sleeps of any other length pass through the
            // hook without touching cycleSleeps.
            if (milliseconds == LRootModuleEngine::kCycleMilliseconds) {
                ++cycleSleeps;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
    }

    void TearDown() override
    {
        // The client goes before the application; releasing the application also removes the
        // global engine, as the last test checks.
        client = nullptr;
        application = nullptr;
        Win32Test::ResetSleepClock();
    }

    LRootModuleEngine& Start()
    {
        application = Orv::RCPtr<LApplication>(new LApplication(
            Orv::RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"))));
        // The client listens before the start-up runs, so it receives the value list that the
        // start-up publishes.
        client = EngineTestClient::Listen();
        EXPECT_EQ(application->RunApplicationStartup(), 0);
        EXPECT_TRUE(Orv::GetRootModuleEngine());
        // The reference stays valid only while application holds the application.
        return *application->GetRootModuleEngine();
    }

    bool IdleUntil(const std::function<bool()>& condition)
    {
        // The global qualifier calls the free helper, not this member, which would otherwise call
        // itself without end.
        return ::IdleUntil(*application, condition);
    }

    EngineRegistry registry;
    UlvaneWorld world;
    std::atomic<uint64_t> cycleSleeps{0};
    Orv::RCPtr<LApplication> application;
    Orv::RCPtr<EngineTestClient> client;
};

TEST_F(RootModuleEngineTest, StartUpPublishesElevenValuesThenTheConnection)
{
    world.AddDevice("Desk");
    LRootModuleEngine& engine = Start();
    // The connection is made on the engine's thread: under load it may come a few idles later,
    // and the device list's count, posted from the client library's thread, may come between.
    ASSERT_TRUE(IdleUntil([&] { return !client->States().empty(); }));
    // The first delivered notification is the full list of starting values, before any connection
    // state.
    EXPECT_EQ(client->received[0].id, Orv::InternNotificationId(u"NID_PARAM_MODULE_STATE_CHANGE"));
    const auto* all =
        dynamic_cast<const LRootModuleEngine::ValueList*>(client->received[0].parameter.Get());
    ASSERT_NE(all, nullptr);
    // Eleven values, with ids 0 to 10 in that order, as the loop checks item by item.
    ASSERT_EQ(all->GetListItemCount(), 11u);
    for (uint32_t i = 0; i < 11; ++i) {
        Variant value;
        Variant subIndex;
        int32_t id = -1;
        ASSERT_EQ(all->GetParamValueItem(i, value, id, subIndex), 0);
        EXPECT_EQ(id, static_cast<int32_t>(i));
    }
    // A single state, 3, the connected state, with no intermediate state delivered before it.
    EXPECT_EQ(client->States(), (std::vector<int32_t>{3}));
    EXPECT_EQ(engine.GetConnectionState(), LRootModuleEngine::kConnected);
    EXPECT_EQ(engine.GetRootFirstParamID(), 0);
}

TEST_F(RootModuleEngineTest, WritesReachTheDeviceAndDeviceChangesReachThePanel)
{
    world.AddDevice("Desk");
    LRootModuleEngine& engine = Start();
    Variant deviceSize;
    ASSERT_TRUE(world.GetDeviceValue("Desk", ParamIds::kAsioPreferredBufferSize, deviceSize));
    // Picks a value that differs from the device's current one: 1024 if it holds 128, else 128, so
    // the write is observable.
    const Variant size = Int32Value(deviceSize.GetInt32() == 128 ? 1024 : 128);
    EXPECT_GE(engine.SetParamValue(ParamDescriptor{ParamIds::kAsioPreferredBufferSize, {}}, size),
              0);
    // The device is read right after the call, so the write must reach it before SetParamValue
    // returns.
    Variant onDevice;
    ASSERT_TRUE(world.GetDeviceValue("Desk", ParamIds::kAsioPreferredBufferSize, onDevice));
    EXPECT_TRUE(onDevice == size);

    Variant rate;
    rate.SetDouble(96000.0);
    ASSERT_TRUE(world.PushValue("Desk", ParamIds::kSampleRate, rate));
    // Both id and value are matched, because other notifications of the same name also arrive, the
    // starting value list among them.
    const auto sawRate = [this, &rate] {
        for (const auto& r : client->Of(u"NID_PARAM_MODULE_STATE_CHANGE")) {
            const auto* one =
                dynamic_cast<const LRootModuleEngine::ValueChange*>(r.parameter.Get());
            if (one != nullptr && one->first.id == ParamIds::kSampleRate && one->second == rate) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(IdleUntil(sawRate));
    Variant read;
    EXPECT_EQ(engine.GetParamValue(ParamDescriptor{ParamIds::kSampleRate, {}}, read), 0);
    EXPECT_TRUE(read == rate);
}

TEST_F(RootModuleEngineTest, ChangeRequestsCountOnlyWhileConnected)
{
    // The connect fails before the device is even added, so the start-up leaves the engine
    // disconnected.
    world->SetConnectFails(true);
    world.AddDevice("Desk");
    LRootModuleEngine& engine = Start();
    EXPECT_EQ(engine.GetConnectionState(), LRootModuleEngine::kDisconnected);
    const auto request = [] {
        Orv::RCPtr<Orv::LRefCountedObject> change(new LRootModuleEngine::ValueChange(
            ParamDescriptor{ParamIds::kClockSource, {}}, Int32Value(1)));
        GetApplicationNotificationCenter()->PostNotification(
            Orv::CreateNotification(u"NID_PARAM_MODULE_CHANGE_REQ", change));
    };
    request();
    // One idle pass delivers the posted request; while disconnected, it makes no SetParamValue
    // call to the library.
    application->OnIdle(false);
    EXPECT_EQ(world->GetCallCount(UlvaneTest::Export::SetParamValue), 0u);
    // A direct write is refused with E_FAIL while disconnected, again without a library call.
    EXPECT_EQ(engine.SetParamValue(ParamDescriptor{2, {}}, Int32Value(64)), E_FAIL);
    EXPECT_EQ(world->GetCallCount(UlvaneTest::Export::SetParamValue), 0u);

    world->SetConnectFails(false);
    Orv::Array<Orv::Variant> ids;
    ASSERT_TRUE(engine.ConnectDevice(world.AddDevice("Desk"), false) >= 0);
    request();
    application->OnIdle(false);
    // Once connected, the same posted request makes exactly one library call.
    EXPECT_EQ(world->GetCallCount(UlvaneTest::Export::SetParamValue), 1u);
}

TEST_F(RootModuleEngineTest, AFailedConnectIsRetriedByTheEngineThread)
{
    LRootModuleEngine& engine = Start();
    world->SetConnectFails(true);
    const Variant id = world.AddDevice("Desk");
    // The first attempt fails with a negative result, yet the state stays connecting and the
    // thread keeps running to retry.
    EXPECT_LT(engine.ConnectDevice(id, true), 0);
    EXPECT_EQ(engine.GetConnectionState(), LRootModuleEngine::kConnecting);
    EXPECT_TRUE(engine.IsEngineThreadRunning());
    world->SetConnectFails(false);
    EXPECT_TRUE(
        IdleUntil([&] { return engine.GetConnectionState() == LRootModuleEngine::kConnected; }));
    // The client sees the connecting state 1, then the connected state 3.
    EXPECT_TRUE(IdleUntil([&] { return client->States() == std::vector<int32_t>{1, 3}; }));
}

TEST_F(RootModuleEngineTest, TheThreadStopsWhenTheConnectedDeviceGoes)
{
    world.AddDevice("Desk");
    LRootModuleEngine& engine = Start();
    EXPECT_TRUE(engine.IsEngineThreadRunning());
    ASSERT_TRUE(world->RemoveDevice("Desk"));
    // With the connected device gone and no scan, the thread has nothing left to do and stops.
    EXPECT_TRUE(IdleUntil([&] { return !engine.IsEngineThreadRunning(); }));
}

TEST_F(RootModuleEngineTest, ScanningReportsListChangesAndPollsBetweenScans)
{
    LRootModuleEngine& engine = Start();
    world.AddDevice("Far", true);
    EXPECT_EQ(engine.EnableRemoteDeviceScan(true), 0);
    // Enabling again also returns 0 and adds no second list-change notification; the count of one
    // is checked below.
    EXPECT_EQ(engine.EnableRemoteDeviceScan(true), 0);
    // Waits for at least three engine cycles on the virtual clock.
    EXPECT_TRUE(IdleUntil([&] { return cycleSleeps.load() >= 3; }));
    Orv::Array<Orv::Variant> list;
    EXPECT_EQ(engine.GetRemoteDeviceList(list), 0);
    EXPECT_EQ(list.GetCount(), 1u);
    const auto counts = client->Of(u"NID_REMOTE_DEVICE_LIST_CHANGE");
    ASSERT_EQ(counts.size(), 1u);
    const auto* count =
        dynamic_cast<const LRootModuleEngine::DeviceCountHolder*>(counts[0].parameter.Get());
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->Get(), 1u);

    world.AddDevice("Further", true);
    EXPECT_TRUE(
        IdleUntil([&] { return client->Of(u"NID_REMOTE_DEVICE_LIST_CHANGE").size() == 2; }));
    EXPECT_EQ(engine.EnableRemoteDeviceScan(false), 0);
    EXPECT_TRUE(IdleUntil([&] { return !engine.IsEngineThreadRunning(); }));
    // Every one-shot scan follows eight waiting polls of seven library calls each.
    const uint64_t scans = cycleSleeps.load();
    const uint64_t calls = world->GetCallCount(UlvaneTest::Export::FindRemoteDevices);
    // Worked example: 3 counted cycles need at least 3 × (8 × 7 + 1) = 171 FindRemoteDevices
    // calls.
    EXPECT_GE(calls, scans * (8 * 7 + 1));
    EXPECT_EQ(engine.GetRemoteDeviceList(list), 0);
    EXPECT_EQ(list.GetCount(), 2u);
}

TEST_F(RootModuleEngineTest, ReleasingTheApplicationStopsTheThreadAndDisconnects)
{
    world.AddDevice("Desk");
    LRootModuleEngine& engine = Start();
    EXPECT_GE(engine.EnableRemoteDeviceScan(true), 0);
    EXPECT_TRUE(engine.IsEngineThreadRunning());
    client = nullptr;
    // Dropping the client and then the application, with no explicit disconnect, removes the
    // global engine and closes every open connection, even with the scan still on.
    application = nullptr;
    EXPECT_FALSE(Orv::GetRootModuleEngine());
    EXPECT_EQ(world->GetOpenConnectionCount(), 0);
}

}  // namespace
