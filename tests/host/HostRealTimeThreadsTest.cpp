// The host's play on the wall clock, as scripts/run shows it: the kernel layer's timer thread
// carries the bus's frames, the driver's DPCs and the host's tap on the device, while the main
// thread submits and collects blocks and reads the tap's summary. ThreadSanitizer runs it with the
// other threading tests. On the wall clock a starved timer thread (a loaded machine, the
// sanitizers) lets the device play silence where a period came too late, so the samples are not
// held to bit-exactness here (the virtual-time tests are); every block must still come back, the
// device must reach the signal's peaks, and nothing may be left.
//
// Whatever a command streams, it ends within a second of its length with the driver's stop done:
// the device's streaming interfaces back at their zero-bandwidth settings before the clock that
// drives the bus stops. A stop that waited out its limit for transfers the bus never got to
// retire (the clock stopped under it) ends seconds late with the settings still selected.
#include <KernelTestApi.h>
#include <KernelTestFixture.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "HostMachine.h"
#include "LowLatency.h"
#include "Player.h"
#include "Recorder.h"

namespace {

class HostRealTime : public Platform::Kernel::Testing::KernelTest
{
};

TEST_F(HostRealTime, PlayOnTheWallClockReachesTheDeviceAndLeavesNothing)
{
    Host::HostMachine machine(false);
    std::string error;
    ASSERT_TRUE(machine.Start(*Host::FindDevice("product"), &error)) << error;
    const std::vector<Host::EndpointInfo> endpoints = machine.Endpoints();
    ASSERT_FALSE(endpoints.empty());
    Host::PlayReport report;
    ASSERT_TRUE(
        Host::Play(machine, endpoints.front(), Host::TestSignal(48000, 1000), {}, &report, &error))
        << error;
    const Host::WavAudio signal = Host::TestSignal(48000, 1000);
    EXPECT_EQ(report.framesPlayed, signal.Frames());
    std::vector<int32_t> peaks(2, 0);
    for (size_t i = 0; i < signal.samples.size(); ++i) {
        peaks[i % 2] = std::max(peaks[i % 2], std::abs(signal.samples[i]));
    }
    EXPECT_EQ(report.peaks, peaks);
    EXPECT_TRUE(machine.Unplug().Nothing());
    EXPECT_FALSE(Platform::Kernel::TakeSystemThreadBugCheck().has_value());
}

// The interfaces the device has left on a setting other than 0 (a streaming one).
std::vector<int> StreamingInterfaces(Host::HostMachine& machine)
{
    std::vector<int> selected;
    const UsbSim::ConfigurationModel* configuration = machine.UsbDevice().ActiveConfiguration();
    if (configuration == nullptr) {
        return selected;
    }
    for (const auto& [number, model] : configuration->interfaces) {
        if (machine.UsbDevice().AlternateSetting(number) != 0) {
            selected.push_back(number);
        }
    }
    return selected;
}

struct StreamEndCase
{
    const char* name;
    const char* command;  // record, play or lowlatency
    const char* device;
    bool virtualTime;
    uint32_t seconds;
};

void PrintTo(const StreamEndCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostStreamEnd : public Platform::Kernel::Testing::KernelTest,
                      public ::testing::WithParamInterface<StreamEndCase>
{
};

TEST_P(HostStreamEnd, EndsWithinASecondOfItsLengthWithTheDriversStopDone)
{
    const StreamEndCase& c = GetParam();
    Host::HostMachine machine(c.virtualTime);
    std::string error;
    ASSERT_TRUE(machine.Start(*Host::FindDevice(c.device), &error)) << error;
    const std::vector<Host::EndpointInfo> endpoints = machine.Endpoints();
    auto endpoint = [&](bool capture) {
        const auto found =
            std::find_if(endpoints.begin(), endpoints.end(), [&](const Host::EndpointInfo& e) {
                return e.capture == capture && e.maxChannels != 0;
            });
        return found != endpoints.end() ? &*found : nullptr;
    };
    const uint32_t milliseconds = c.seconds * 1000;
    const auto wallStart = std::chrono::steady_clock::now();
    const uint64_t clockStart = Host::HostMachine::NowMs();
    bool ran = false;
    if (std::string(c.command) == "record") {
        ASSERT_NE(endpoint(true), nullptr);
        Host::RecordOptions options;
        options.milliseconds = milliseconds;
        Host::WavAudio recording;
        Host::RecordReport report;
        ran = Host::Record(machine, *endpoint(true), options, &recording, &report, &error);
        EXPECT_EQ(recording.Frames(), uint64_t{48} * milliseconds);
    } else if (std::string(c.command) == "play") {
        ASSERT_NE(endpoint(false), nullptr);
        Host::PlayReport report;
        ran = Host::Play(machine, *endpoint(false), Host::TestSignal(48000, milliseconds), {},
                         &report, &error);
    } else {
        Host::LowLatencyOptions options;
        options.frames = 256;
        options.milliseconds = milliseconds;
        Host::LowLatencyReport report;
        ran =
            Host::RunLowLatency(machine, options, &report, &error) == Host::LowLatencyResult::Done;
    }
    const uint64_t took =
        c.virtualTime ? Host::HostMachine::NowMs() - clockStart
                      : static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - wallStart)
                                                  .count());
    EXPECT_TRUE(ran) << error;
    EXPECT_LE(took, milliseconds + 1000) << "ms from the start to the end";
    EXPECT_EQ(StreamingInterfaces(machine), std::vector<int>{})
        << "the driver's stop gave up: the streaming settings are still selected";
    EXPECT_TRUE(machine.Unplug().Nothing());
    EXPECT_FALSE(Platform::Kernel::TakeSystemThreadBugCheck().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HostStreamEnd,
    ::testing::Values(StreamEndCase{"RecordOnTheWallClock", "record", "inputs", false, 1},
                      StreamEndCase{"RecordInVirtualTime", "record", "inputs", true, 3},
                      StreamEndCase{"PlayBesideInputsOnTheWallClock", "play", "inputs", false, 1},
                      StreamEndCase{"PlayOnTheWallClock", "play", "product", false, 1},
                      StreamEndCase{"LowLatencyBesideInputsOnTheWallClock", "lowlatency", "inputs",
                                    false, 1},
                      StreamEndCase{"LowLatencyInVirtualTime", "lowlatency", "inputs", true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
