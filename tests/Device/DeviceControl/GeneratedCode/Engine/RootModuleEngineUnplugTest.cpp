// The engine when the connected device goes away, and when the library cannot list devices: the
// connection state follows an unplug within two engine cycles (one change to 0, one -2 = false),
// while a device list that cannot be read is no unplug.
//
// The engine's cycles run on the virtual sleep clock behind a gate: the engine thread parks in a
// sleep that would take the clock past the test's budget, so the test changes the world between
// two known sleeps and then lets exactly so many milliseconds of cycles run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "ControlBase/ControlFactory.h"
#include "EngineTestClient.h"
#include "EngineTestSupport.h"
#include "ParamIds.h"
#include "Win32Test/SleepClock.h"

namespace {

using Orv::Variant;

constexpr uint64_t kCycle = LRootModuleEngine::kCycleMilliseconds;

// Parks every thread but the test's in a sleep that ends past the budget.
class SleepGate
{
public:
    void Hook(uint64_t clockAfter)
    {
        if (std::this_thread::get_id() == testThread) {
            return;
        }
        std::unique_lock<std::mutex> guard(lock);
        if (clockAfter <= budget) {
            return;
        }
        ++parks;
        parkedAt = clockAfter;
        changed.notify_all();
        changed.wait(guard, [&] { return clockAfter <= budget; });
    }

    // The clock may run up to `limit`; the number of parks so far.
    uint64_t RunUpTo(uint64_t limit)
    {
        const std::lock_guard<std::mutex> guard(lock);
        budget = limit;
        changed.notify_all();
        return parks;
    }

    void Open() { RunUpTo(std::numeric_limits<uint64_t>::max()); }

    // Waits (wall clock) until a park after `since`, or until the pass has ended; where the
    // parked sleep ends, or 0 when the pass ended.
    uint64_t WaitForPark(uint64_t since, LRootModuleEngine& engine)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                const std::lock_guard<std::mutex> guard(lock);
                if (parks > since) {
                    return parkedAt;
                }
            }
            if (!engine.IsEngineThreadRunning()) {
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the engine thread neither parked nor ended";
        return 0;
    }

private:
    const std::thread::id testThread = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable changed;
    uint64_t budget = std::numeric_limits<uint64_t>::max();
    uint64_t parks = 0;
    uint64_t parkedAt = 0;
};

class EngineUnplugTest : public testing::Test
{
protected:
    EngineUnplugTest() : registry(nullptr, nullptr) {}

    void SetUp() override
    {
        ASSERT_TRUE(world.IsReady());
        Win32Test::UseVirtualSleepClock([this](DWORD, uint64_t clockAfter) {
            gate.Hook(clockAfter);
            // A short real pause keeps a spinning pass from starving the test.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
    }

    void TearDown() override
    {
        gate.Open();
        client = nullptr;
        application = nullptr;
        Win32Test::ResetSleepClock();
    }

    LRootModuleEngine& Start()
    {
        application = Orv::RCPtr<LApplication>(new LApplication(
            Orv::RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"))));
        client = EngineTestClient::Listen();
        EXPECT_EQ(application->RunApplicationStartup(), 0);
        return *application->GetRootModuleEngine();
    }

    // The engine thread parked in its next sleep; where that sleep ends.
    uint64_t Park(LRootModuleEngine& engine)
    {
        const uint64_t parks = gate.RunUpTo(0);
        const uint64_t at = gate.WaitForPark(parks, engine);
        EXPECT_NE(at, 0u) << "the pass ended";
        return at;
    }

    // Lets the engine run `cycles` more cycles from where it parked; 0 when its pass ended
    // meanwhile, else where it parked again.
    uint64_t RunCycles(LRootModuleEngine& engine, uint64_t parkedAt, uint64_t cycles)
    {
        const uint64_t parks = gate.RunUpTo(parkedAt + cycles * kCycle - 1);
        return gate.WaitForPark(parks, engine);
    }

    // What the idle passes delivered: every connection state, and the -2 = false values.
    void Deliver()
    {
        application->OnIdle(false);
        application->OnIdle(false);
    }
    // The -2 values published as false (a lost connection) or without a value (the library
    // cannot answer); the library's true on a new connection is neither.
    size_t CommunicationCount(bool withValue) const
    {
        size_t count = 0;
        for (const auto& r : client->Of(u"NID_PARAM_MODULE_STATE_CHANGE")) {
            const auto* one =
                dynamic_cast<const LRootModuleEngine::ValueChange*>(r.parameter.Get());
            if (one != nullptr && one->first.id == ParamIds::kCommunicationState &&
                one->second.IsEmpty() != withValue && !one->second.GetBool()) {
                ++count;
            }
        }
        return count;
    }
    // Every -2 value delivered, in order: "true", "false" or "none".
    std::vector<std::string> CommunicationStates() const
    {
        std::vector<std::string> states;
        for (const auto& r : client->Of(u"NID_PARAM_MODULE_STATE_CHANGE")) {
            const auto* one =
                dynamic_cast<const LRootModuleEngine::ValueChange*>(r.parameter.Get());
            if (one != nullptr && one->first.id == ParamIds::kCommunicationState) {
                states.push_back(one->second.IsEmpty()   ? "none"
                                 : one->second.GetBool() ? "true"
                                                         : "false");
            }
        }
        return states;
    }
    size_t CommunicationLostCount() const { return CommunicationCount(true); }
    size_t CommunicationUnknownCount() const { return CommunicationCount(false); }
    std::vector<uint32_t> DeviceCounts() const
    {
        std::vector<uint32_t> counts;
        for (const auto& r : client->Of(u"NID_REMOTE_DEVICE_LIST_CHANGE")) {
            const auto* count =
                dynamic_cast<const LRootModuleEngine::DeviceCountHolder*>(r.parameter.Get());
            counts.push_back(count != nullptr ? count->Get() : 0xFFFFFFFFu);
        }
        return counts;
    }

    EngineRegistry registry;
    UlvaneWorld world;
    SleepGate gate;
    Orv::RCPtr<LApplication> application;
    Orv::RCPtr<EngineTestClient> client;
};

// The connected device is unplugged, with the scan off and on: within two cycles the state goes
// to 0 once and -2 = false is published once; later cycles repeat neither. With the scan off the
// pass then ends; with it on the pass runs until the scan is switched off.
TEST_F(EngineUnplugTest, UnpluggingTheConnectedDeviceDisconnectsWithinTwoCycles)
{
    for (const bool scanning : {false, true}) {
        SCOPED_TRACE(scanning ? "scanning" : "not scanning");
        world->Reset();
        world.AddDevice("Desk");
        LRootModuleEngine& engine = Start();
        ASSERT_TRUE(IdleUntil(*application, [&] { return client->States().size() == 1; }));
        ASSERT_EQ(client->States(), (std::vector<int32_t>{3}));
        if (scanning) {
            ASSERT_GE(engine.EnableRemoteDeviceScan(true), 0);
        }
        const uint64_t parkedAt = Park(engine);
        ASSERT_NE(parkedAt, 0u);

        ASSERT_TRUE(world->RemoveDevice("Desk"));
        const uint64_t after = RunCycles(engine, parkedAt, 2);
        Deliver();
        EXPECT_EQ(engine.GetConnectionState(), LRootModuleEngine::kDisconnected);
        EXPECT_EQ(client->States(), (std::vector<int32_t>{3, 0}));
        EXPECT_EQ(CommunicationLostCount(), 1u);
        EXPECT_EQ(CommunicationUnknownCount(), 0u) << "the library answered from the start";
        if (!scanning) {
            EXPECT_EQ(after, 0u) << "with nothing left to watch the pass ends";
        } else {
            ASSERT_NE(after, 0u) << "the scan keeps the pass running";
            EXPECT_NE(RunCycles(engine, after, 3), 0u);
            Deliver();
            EXPECT_EQ(client->States(), (std::vector<int32_t>{3, 0}));
            EXPECT_EQ(CommunicationLostCount(), 1u);
            gate.Open();
            EXPECT_EQ(engine.EnableRemoteDeviceScan(false), 0);
            EXPECT_TRUE(IdleUntil(*application, [&] { return !engine.IsEngineThreadRunning(); }));
        }
        gate.Open();
        client = nullptr;
        application = nullptr;
    }
}

// The library cannot list devices from the start: nothing is connected, the state stays 0 without
// a change, and nothing says a connection was lost; switching the scan on (its first poll fails)
// publishes one -2 without a value, after the starting values: the library cannot answer, so the
// panels check the device list. Asked again, the scan publishes nothing more.
TEST_F(EngineUnplugTest, NoDriverInterfaceAtStartUpLeavesStateZeroWithoutALoss)
{
    world.AddDevice("Desk");
    world->SetDriverInterfaceMissing(true);
    LRootModuleEngine& engine = Start();
    EXPECT_LT(engine.EnableRemoteDeviceScan(true), 0);
    EXPECT_LT(engine.EnableRemoteDeviceScan(true), 0);
    Orv::Array<Variant> list;
    EXPECT_LT(engine.GetRemoteDeviceList(list), 0);
    Deliver();
    EXPECT_EQ(engine.GetConnectionState(), LRootModuleEngine::kDisconnected);
    EXPECT_FALSE(engine.IsEngineThreadRunning());
    EXPECT_TRUE(client->States().empty());
    EXPECT_EQ(CommunicationLostCount(), 0u);
    EXPECT_EQ(CommunicationUnknownCount(), 1u);
    const auto published = client->Of(u"NID_PARAM_MODULE_STATE_CHANGE");
    ASSERT_EQ(published.size(), 2u);
    EXPECT_NE(dynamic_cast<const LRootModuleEngine::ValueList*>(published[0].parameter.Get()),
              nullptr)
        << "the starting values come first";
    EXPECT_EQ(world->GetCallCount(UlvaneTest::Export::ConnectDevice), 0u);
}

// The library stops listing devices while the device is connected and a remote one is known: the
// failed lists are no unplug and no empty list; the state stays 3 cycle after cycle. The library
// reports once, on the connection, that it cannot answer.
TEST_F(EngineUnplugTest, ListsFailingWhileConnectedKeepTheConnection)
{
    world.AddDevice("Desk");
    world.AddDevice("Far", true);
    LRootModuleEngine& engine = Start();
    ASSERT_EQ(engine.EnableRemoteDeviceScan(true), 0);
    ASSERT_TRUE(IdleUntil(*application, [&] { return DeviceCounts().size() == 1; }));
    const uint64_t parkedAt = Park(engine);
    ASSERT_NE(parkedAt, 0u);
    const uint64_t findsBefore = world->GetCallCount(UlvaneTest::Export::FindRemoteDevices);

    world->SetDriverInterfaceMissing(true);
    EXPECT_NE(RunCycles(engine, parkedAt, 3), 0u);
    Deliver();
    EXPECT_GT(world->GetCallCount(UlvaneTest::Export::FindRemoteDevices), findsBefore)
        << "the lists were asked for and failed";
    EXPECT_EQ(engine.GetConnectionState(), LRootModuleEngine::kConnected);
    EXPECT_EQ(client->States(), (std::vector<int32_t>{3}));
    EXPECT_EQ(CommunicationLostCount(), 0u);
    // The library's word passes through its callback and the receive thread.
    EXPECT_TRUE(IdleUntil(*application, [&] { return CommunicationUnknownCount() != 0; }));
    EXPECT_EQ(CommunicationUnknownCount(), 1u) << "the library says once that it cannot answer";
    EXPECT_EQ(DeviceCounts(), (std::vector<uint32_t>{1}));
    gate.Open();
}

// With the scan on, the engine answers the list its scan keeps, but not once the library cannot
// list devices (its driver-interface process gone): the panel asks on a -2 without a value and must
// learn that nobody can answer. Back again, the kept list is answered.
TEST_F(EngineUnplugTest, TheKeptListDoesNotHideALibraryThatCannotList)
{
    world.AddDevice("Desk");
    world.AddDevice("Far", true);
    LRootModuleEngine& engine = Start();
    ASSERT_EQ(engine.EnableRemoteDeviceScan(true), 0);
    ASSERT_TRUE(IdleUntil(*application, [&] { return DeviceCounts().size() == 1; }));
    const uint64_t parkedAt = Park(engine);
    ASSERT_NE(parkedAt, 0u);
    Orv::Array<Variant> list;
    ASSERT_EQ(engine.GetRemoteDeviceList(list), 0);
    EXPECT_EQ(list.GetCount(), 1u);

    world->SetDriverInterfaceMissing(true);
    Orv::Array<Variant> failed;
    EXPECT_LT(engine.GetRemoteDeviceList(failed), 0);
    EXPECT_EQ(failed.GetCount(), 0u);

    world->SetDriverInterfaceMissing(false);
    Orv::Array<Variant> again;
    EXPECT_EQ(engine.GetRemoteDeviceList(again), 0);
    EXPECT_EQ(again.GetCount(), 1u);
    gate.Open();
}

// Switching the scan on is when the panel has begun to listen (what the start-up published went
// to nobody): the engine tells it the communication state. True for a connected device (after the
// library's own word on the connection), no value when the library cannot list its devices,
// nothing without a device; switching it on again adds nothing.
struct FirstScanRow
{
    const char* name;
    bool device;
    bool driverInterfaceMissing;
    std::vector<std::string> libraryStates;  // the library's, before the scan
    std::vector<std::string> scanStates;     // the engine's, when the scan is switched on

    friend void PrintTo(const FirstScanRow& row, std::ostream* out) { *out << row.name; }
};

class FirstScanTest : public EngineUnplugTest, public testing::WithParamInterface<FirstScanRow>
{
};

TEST_P(FirstScanTest, TellsTheCommunicationStateOnce)
{
    const FirstScanRow& row = GetParam();
    if (row.device) {
        world.AddDevice("Desk");
    }
    world->SetDriverInterfaceMissing(row.driverInterfaceMissing);
    LRootModuleEngine& engine = Start();
    world->WaitForCallbacks();
    IdleUntil(*application,
              [&] { return CommunicationStates().size() >= row.libraryStates.size(); });
    Deliver();
    EXPECT_EQ(CommunicationStates(), row.libraryStates);

    // Its results are not the point here: on, on again, off and on once more.
    engine.EnableRemoteDeviceScan(true);
    engine.EnableRemoteDeviceScan(true);
    engine.EnableRemoteDeviceScan(false);
    engine.EnableRemoteDeviceScan(true);
    Deliver();
    std::vector<std::string> expected = row.libraryStates;
    expected.insert(expected.end(), row.scanStates.begin(), row.scanStates.end());
    EXPECT_EQ(CommunicationStates(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FirstScanTest,
    testing::Values(FirstScanRow{"connected", true, false, {"true"}, {"true"}},
                    FirstScanRow{"noDriverInterface", true, true, {}, {"none"}},
                    FirstScanRow{"noDevice", false, false, {}, {}}),
    [](const testing::TestParamInfo<FirstScanRow>& info) { return std::string(info.param.name); });

}  // namespace
