// The control client's streaming against the stream manager's configuration changes on another
// thread, as an engine that applies a configuration meets a user thread's buffer-done.
#include <gtest/gtest.h>

#include <KernelTestApi.h>
#include <TestThread.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "ControlTestDevice.h"
#include "UserStreamer.h"
#include "engine/StreamManager.h"

namespace {

using namespace std::chrono_literals;
using Platform::Kernel::Testing::TestThread;

constexpr ULONG kHalfSamples = 480;  // 10 ms at 48 kHz

class ControlClientThreadsTest : public ControlClientFixture
{
};

// Under ThreadSanitizer (the preset the threads label runs in) a change that rewrites the stored
// configuration and the periods per half under the manager's list lock alone is reported at every
// run: the buffer-done that catches up missed periods reads them under the period lock.
TEST_F(ControlClientThreadsTest, ConfigurationChangesMeetBufferDonesCatchingUpMissedPeriods)
{
    PlugIn();
    ControlClient* client = OpenClient();
    UserStreamer user(client, process, 2, kHalfSamples);
    ASSERT_EQ(user.Start(), STATUS_SUCCESS);
    StreamManager* manager = Context()->streamManager;
    StreamConfiguration applied{};
    manager->GetConfiguration(&applied);
    StreamConfiguration records[2]{};
    ASSERT_GE(Context()->deviceModel->GetConfiguration(0, &records[0]), 0);
    ASSERT_GE(Context()->deviceModel->GetConfiguration(1, &records[1]), 0);
    ASSERT_NE(records[0].index, records[1].index);

    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    TestThread changer(
        [&] {
            for (int i = 0; !done.load(); ++i) {
                manager->OnConfigurationApplied(&records[i % 2]);
                changes.fetch_add(1);
            }
        },
        [&] { done = true; });
    // Every fourth buffer-done comes after more than a half: the periods it missed are sent by
    // the buffer-done itself.
    int dones = 0;
    for (int i = 0; (i < 200 || changes.load() < 20) && !changer.Failed(); ++i) {
        Run(i % 4 == 0 ? 12ms : 2ms);
        client->BufferDone();
        ++dones;
    }
    changer.Join();
    ASSERT_FALSE(changer.Failed());
    manager->OnConfigurationApplied(&applied);
    // A change met at DISPATCH_LEVEL restarts the stream from a work item: the restart the last
    // change queued is done before the handle is looked at, as user mode learns of it only by
    // the restarted flag that comes after it.
    Platform::Kernel::RunPending();
    EXPECT_GE(dones, 200);
    EXPECT_NE(client->TakeChangeFlags() & kChangeRestarted, 0u) << "the changes restarted it";

    // Back on the configuration the engine runs, the handle streams on.
    ASSERT_TRUE(client->IsRunning());
    client->TakeChangeFlags();
    for (int i = 0; i < 50; ++i) {
        Run(2ms);
        user.Serve();
    }
    ULONGLONG position = 0;
    ULONGLONG time = 0;
    client->GetPosition(&position, &time);
    EXPECT_GT(position, 0u);
}

// A second output table mapped while periods run on another thread (the engine reading the
// first table's halves into the device's packets, user mode serving its events): the map answers
// as it does between periods and puts nothing under the stream, which plays the first table on.
// A table of guard bytes mapped 200 times: the device never receives one of its samples (the
// ramp's left channel is never negative; the guard's 0xA5A5A5 is), nothing of it stays locked,
// and the mapped length stays the first table's.
TEST_F(ControlClientThreadsTest, ASecondOutputTableMappedWhilePeriodsRunIsNeverPlayed)
{
    PlugIn();
    ControlClient* client = OpenClient();
    UserStreamer user(client, process, 2, kHalfSamples);
    ASSERT_EQ(user.Start(), STATUS_SUCCESS);
    ASSERT_TRUE(client->IsRunning());
    const ULONG mapped = client->MappedLength();
    auto lockedPages = [] {
        size_t count = 0;
        for (const auto& block : Platform::Kernel::OutstandingPool()) {
            count += block.tag == Platform::Kernel::MakeTag("Mdl ") ? 1 : 0;
        }
        return count;
    };
    const size_t mdls = lockedPages();

    constexpr ULONG kGuardBytes = 256;
    uint8_t* guard = static_cast<uint8_t*>(process.Allocate(kGuardBytes * 4));
    std::memset(guard, 0xA5, kGuardBytes * 4);
    PVOID second[kControlChannels][kControlHalves] = {};
    for (ULONG c = 0; c < 2; ++c) {
        for (ULONG h = 0; h < kControlHalves; ++h) {
            second[c][h] = guard + (c * 2 + h) * kGuardBytes;
        }
    }

    std::atomic<bool> done{false};
    std::atomic<int> served{0};
    TestThread periods(
        [&] {
            pthread_setname_np(pthread_self(), "periods");  // named in sanitizer reports
            while (!done.load()) {
                Run(2ms);
                served.fetch_add(user.Serve());
            }
        },
        [&] { done = true; });
    int maps = 0;
    for (; maps < 200; ++maps) {
        ASSERT_EQ(client->MapClientBuffers(kControlOutput, second, kGuardBytes, UserMode),
                  STATUS_SUCCESS);
        // Each map meets a different moment of the periods.
        const int seen = served.load();
        while (maps % 4 == 0 && served.load() == seen && !periods.Failed()) {
            std::this_thread::yield();
        }
        ASSERT_FALSE(periods.Failed());
    }
    periods.Join();

    EXPECT_GT(served.load(), 10) << "the stream was served while the maps came";
    EXPECT_TRUE(client->IsRunning());
    EXPECT_EQ(client->MappedLength(), mapped);
    EXPECT_EQ(lockedPages(), mdls) << "pages of the second table stayed locked";
    for (ULONG i = 0; i < kGuardBytes * 4; ++i) {
        ASSERT_EQ(guard[i], 0xA5) << "the second table was written at byte " << i;
    }
    const UsbSim::OutSampleArray received = UsbDevice().OutSamples(0x01);
    ASSERT_GT(received.size(), 0u);
    for (size_t i = 0; i < received.size(); ++i) {
        ASSERT_GE(received.Sample(i, 0), 0) << "frame " << i << " came from the second table";
    }
    process.Free(guard);
}

// A configuration change stops and starts a running stream under the control mutex, as the
// client's own requests do, so a stop the client makes while a change is under way is not undone
// by the change's restart. The changes come as the engine makes them, on another thread, under
// the manager's list lock at DISPATCH_LEVEL, where the restart is queued as a work item. Each try
// starts the stream, has the changer make a change while it runs (the change sees it running and
// queues the restart), stops it, and only then lets the queued restart run, which must leave the
// stream stopped.
TEST_F(ControlClientThreadsTest, AConfigurationChangeNeverRestartsAStreamTheClientStopped)
{
    PlugIn();
    ControlClient* client = OpenClient();
    UserStreamer user(client, process, 2, kHalfSamples);
    ASSERT_EQ(user.Start(), STATUS_SUCCESS);
    StreamManager* manager = Context()->streamManager;
    StreamConfiguration applied{};
    manager->GetConfiguration(&applied);
    StreamConfiguration records[2]{};
    ASSERT_GE(Context()->deviceModel->GetConfiguration(0, &records[0]), 0);
    ASSERT_GE(Context()->deviceModel->GetConfiguration(1, &records[1]), 0);
    ASSERT_NE(records[0].index, records[1].index);

    // The changer makes change n once asked for it and says when it is made.
    std::atomic<bool> done{false};
    std::atomic<int> asked{0};
    std::atomic<int> made{0};
    TestThread changer(
        [&] {
            pthread_setname_np(pthread_self(), "changer");  // named in sanitizer reports
            for (int n = 1;; ++n) {
                while (asked.load() < n && !done.load()) {
                    std::this_thread::yield();
                }
                if (done.load()) {
                    return;
                }
                manager->OnConfigurationApplied(&records[n % 2]);
                made = n;
            }
        },
        [&] { done = true; });
    constexpr int kTries = 100;
    int restarted = 0;
    for (int n = 1; n <= kTries; ++n) {
        ASSERT_EQ(client->StartStreaming(), STATUS_SUCCESS);
        ASSERT_TRUE(client->IsRunning());
        asked = n;
        while (made.load() < n && !changer.Failed()) {
            std::this_thread::yield();
        }
        ASSERT_FALSE(changer.Failed());
        ASSERT_EQ(client->StopStreaming(), STATUS_SUCCESS);
        Platform::Kernel::RunPending();  // the change's restart
        restarted += client->IsRunning() ? 1 : 0;
    }
    changer.Join();
    manager->OnConfigurationApplied(&applied);
    Run(2ms);
    EXPECT_EQ(restarted, 0) << "of " << kTries << " stops";
    EXPECT_FALSE(client->IsRunning());

    // The handle starts again on the configuration in force and streams.
    ASSERT_EQ(client->StartStreaming(), STATUS_SUCCESS);
    ASSERT_TRUE(client->IsRunning());
    for (int i = 0; i < 50; ++i) {
        Run(2ms);
        user.Serve();
    }
    ULONGLONG position = 0;
    ULONGLONG time = 0;
    client->GetPosition(&position, &time);
    EXPECT_GT(position, 0u);
}

// The manager signals a change to running streams only, so one made while a change's restart has
// the stream stopped reaches nobody: once the restart started the stream on the configuration it
// read before that change (the engine's), periods skip it (the manager's configuration is not the
// engine's), the engine stops for want of a stream, and the change back to the engine's
// configuration finds the stream already on it and restarts nothing: the handle counts as running
// and hears nothing. Each round queues a restart, holds it where its start clears the half events
// (after it read the configuration, before the stream counts as running again), has the changer
// thread move the manager to the other configuration meanwhile, lets the periods run, then goes
// back to the engine's configuration.
TEST_F(ControlClientThreadsTest, AChangeMadeWhileARestartHasTheStreamStoppedStillReachesIt)
{
    PlugIn();
    ControlClient* client = OpenClient();
    UserStreamer user(client, process, 2, kHalfSamples);
    ASSERT_EQ(user.Start(), STATUS_SUCCESS);
    StreamManager* manager = Context()->streamManager;
    StreamConfiguration applied{};
    manager->GetConfiguration(&applied);
    StreamConfiguration records[2]{};
    ASSERT_GE(Context()->deviceModel->GetConfiguration(0, &records[0]), 0);
    ASSERT_GE(Context()->deviceModel->GetConfiguration(1, &records[1]), 0);
    ASSERT_NE(records[0].index, records[1].index);
    const StreamConfiguration& other = records[0].index != applied.index ? records[0] : records[1];
    ASSERT_NE(other.index, applied.index);

    PVOID halfEvent = nullptr;
    ASSERT_EQ(ObReferenceObjectByHandle(user.Event(0), EVENT_MODIFY_STATE, *ExEventObjectType,
                                        UserMode, &halfEvent, nullptr),
              STATUS_SUCCESS);
    ObDereferenceObject(halfEvent);  // the user's handle keeps it; only its address is compared

    // The changer makes change n once asked for it: whether the stream was stopped, then the
    // change to the other configuration.
    std::atomic<bool> done{false};
    std::atomic<int> asked{0};
    std::atomic<int> made{0};
    std::atomic<int> changesWhileStopped{0};
    TestThread changer(
        [&] {
            pthread_setname_np(pthread_self(), "changer");  // named in sanitizer reports
            for (int n = 1;; ++n) {
                while (asked.load() < n && !done.load()) {
                    std::this_thread::yield();
                }
                if (done.load()) {
                    return;
                }
                // The running count is the stream's own state, read under the lock it changes
                // under.
                changesWhileStopped += manager->RunningCount() == 0 ? 1 : 0;
                manager->OnConfigurationApplied(&other);
                made = n;
            }
        },
        [&] { done = true; });
    // Armed for the restart of one round: holds the first clear of a half event on this thread
    // until the changer made its change.
    const std::thread::id restarter = std::this_thread::get_id();
    std::atomic<bool> armed{false};
    int held = 0;
    struct HookRemoved
    {
        ~HookRemoved() { Platform::Kernel::SetClearEventHook(nullptr); }
    } hookRemoved;
    Platform::Kernel::SetClearEventHook([&](PRKEVENT event) {
        if (event != halfEvent || std::this_thread::get_id() != restarter ||
            !armed.exchange(false)) {
            return;
        }
        asked = ++held;
        while (made.load() < held && !changer.Failed()) {
            std::this_thread::yield();
        }
    });

    constexpr int kRounds = 20;
    int silentRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The stream runs on the engine's configuration: the first change queues a restart, which
        // reads the second, the engine's.
        manager->OnConfigurationApplied(&other);
        manager->OnConfigurationApplied(&applied);
        armed = true;
        Platform::Kernel::RunPending();
        ASSERT_FALSE(armed.load()) << "round " << round << ": no restart cleared the half events";
        ASSERT_FALSE(changer.Failed());
        Platform::Kernel::RunPending();
        Run(30ms);  // past the engine's start-up: an idle period would stop it
        manager->OnConfigurationApplied(&applied);
        Platform::Kernel::RunPending();
        int served = 0;
        for (int i = 0; i < 10; ++i) {
            Run(5ms);
            served += user.Serve();
        }
        silentRounds += served == 0 ? 1 : 0;
        ASSERT_TRUE(client->IsRunning()) << "round " << round;
    }
    changer.Join();
    EXPECT_EQ(silentRounds, 0) << "of " << kRounds << " rounds";
    EXPECT_EQ(changesWhileStopped.load(), kRounds)
        << "changes made while the restart had the stream stopped";
}

}  // namespace
