// The control client's streaming against the stream manager's configuration changes on another
// thread, as an engine that applies a configuration meets a user thread's buffer-done.
#include <gtest/gtest.h>

#include <KernelTestApi.h>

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
    std::thread changer([&] {
        for (int i = 0; !done.load(); ++i) {
            manager->OnConfigurationApplied(&records[i % 2]);
            changes.fetch_add(1);
        }
    });
    // Every fourth buffer-done comes after more than a half: the periods it missed are sent by
    // the buffer-done itself.
    int dones = 0;
    for (int i = 0; i < 200 || changes.load() < 20; ++i) {
        Run(i % 4 == 0 ? 12ms : 2ms);
        client->BufferDone();
        ++dones;
    }
    done = true;
    changer.join();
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
    std::thread periods([&] {
        pthread_setname_np(pthread_self(), "periods");  // named in sanitizer reports
        while (!done.load()) {
            Run(2ms);
            served.fetch_add(user.Serve());
        }
    });
    int maps = 0;
    for (; maps < 200; ++maps) {
        ASSERT_EQ(client->MapClientBuffers(kControlOutput, second, kGuardBytes, UserMode),
                  STATUS_SUCCESS);
        // Each map meets a different moment of the periods.
        const int seen = served.load();
        while (maps % 4 == 0 && served.load() == seen && !done.load()) {
            std::this_thread::yield();
        }
    }
    done = true;
    periods.join();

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
// by the change's start (without the mutex, a change that had seen the stream running started it
// again after the client's stop had returned, 1 to 4 times in these 10,000 tries). The changes come
// as the engine makes them, under the manager's list lock at DISPATCH_LEVEL.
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

    std::atomic<bool> done{false};
    std::atomic<uint64_t> changes{0};
    std::thread changer([&] {
        for (int i = 0; !done.load(); ++i) {
            manager->OnConfigurationApplied(&records[i % 2]);
            changes.fetch_add(1);
        }
    });
    int tries = 0;
    int restarted = 0;
    for (; tries < 10000; ++tries) {
        client->StartStreaming();
        ASSERT_EQ(client->StopStreaming(), STATUS_SUCCESS);
        // A change under way when the stop returned has ended two changes on.
        const uint64_t seen = changes.load();
        while (changes.load() < seen + 2) {
            std::this_thread::yield();
        }
        Platform::Kernel::RunPending();  // a change's work item, if one was queued
        restarted += client->IsRunning() ? 1 : 0;
    }
    done = true;
    changer.join();
    manager->OnConfigurationApplied(&applied);
    Run(2ms);
    EXPECT_EQ(restarted, 0) << "of " << tries << " stops";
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
// read before that change, periods skip it (the manager's configuration is not the engine's), the
// engine stops for want of a stream, and the change back to the engine's configuration finds the
// stream already on it and restarts nothing: the handle counts as running and hears nothing. Each
// round makes its changes only while the stream is stopped by a restart, up to the restart's
// start, lets the periods run, then goes back to the engine's configuration.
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

    // Rounds go on until enough of them had their changes made in a restart's stop (most do; a
    // loaded machine or ThreadSanitizer lets fewer changers see the stop in time).
    constexpr int kRoundsWithChanges = 100;
    constexpr int kMaxRounds = 2000;
    int silentRounds = 0;
    int roundsWithChanges = 0;
    int round = 0;
    for (; round < kMaxRounds && roundsWithChanges < kRoundsWithChanges; ++round) {
        std::atomic<bool> restartDone{false};
        std::atomic<int> changesWhileStopped{0};
        std::atomic<bool> watching{false};
        std::thread changer([&] {
            watching = true;
            // The running count is the stream's own state, read under the lock it changes under.
            while (!restartDone.load() && manager->RunningCount() != 0) {
                std::this_thread::yield();
            }
            for (int i = round; !restartDone.load() && manager->RunningCount() == 0; ++i) {
                manager->OnConfigurationApplied(&records[i % 2]);
                changesWhileStopped.fetch_add(1);
            }
        });
        // Of the two, at least one differs from the stream's configuration: a restart is queued.
        manager->OnConfigurationApplied(&records[0]);
        manager->OnConfigurationApplied(&records[1]);
        while (!watching.load()) {
            std::this_thread::yield();
        }
        Platform::Kernel::RunPending();
        restartDone = true;
        changer.join();
        roundsWithChanges += changesWhileStopped.load() > 0 ? 1 : 0;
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
    EXPECT_EQ(silentRounds, 0) << "of " << round << " rounds";
    EXPECT_EQ(roundsWithChanges, kRoundsWithChanges) << "rounds with changes in " << round;
}

}  // namespace
