// The driver served to the panel's client library: the server of quorvel-host serve on a thread,
// with the driver loaded on the kernel layer in real time, and the client library loaded as the
// panel loads it, called through its exports as the panel's engine calls them. What the library
// reads and writes must be what the driver's control filter holds; a write the driver refuses
// must fail and leave the driver's value pushed; the server going away, or never answering, must
// fail the library's lists in bounded time; a hostile peer on either end loses its connection
// alone.
#include <KernelTestApi.h>
#include <KernelTestFixture.h>
#include <gtest/gtest.h>
#include <ksmedia.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "ClientLog.h"
#include "ControlFilterParameters.h"
#include "ControlRequester.h"
#include "DeviceServer.h"
#include "HostMachine.h"
#include "ServeClientLibrary.h"
#include "UlvaneWire/ParamItems.h"
#include "UlvaneWire/Wire.h"
#include "UlvaneWire/WireSocket.h"
#include "device/DeviceLifecycle.h"

namespace {

using namespace ServeTest;
using Clock = std::chrono::steady_clock;
namespace Wire = Ulvane::Wire;

const auto* const kRoot = ::testing::AddGlobalTestEnvironment(new ServedRoot);

const Exports& Library()
{
    return ServedRoot::Get().Library();
}

Ulvane::ParamDescriptor Parameter(int32_t id)
{
    Ulvane::ParamDescriptor descriptor;
    descriptor.id = id;
    return descriptor;
}

std::vector<uint8_t> LittleU32(uint32_t number)
{
    return {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
            static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
}

// A frame of any items, shaped or not as the wire wants.
std::vector<uint8_t> RawFrame(const std::vector<Value>& items)
{
    const Value list = List(items);
    int32_t size = 0;
    const auto* block = static_cast<const uint8_t*>(list.GetData(size));
    std::vector<uint8_t> frame = LittleU32(static_cast<uint32_t>(size));
    frame.insert(frame.end(), block, block + size);
    return frame;
}

Value UInt32(uint32_t number)
{
    Value value;
    value.Set(Ulvane::kValueUInt32, &number, sizeof number);
    return value;
}

// Reads until the peer closes; false when it is still open after `within`.
bool ClosedByPeer(int fd, std::chrono::milliseconds within)
{
    const auto deadline = Clock::now() + within;
    uint8_t buffer[4096];
    while (Clock::now() < deadline) {
        pollfd readable = {fd, POLLIN, 0};
        if (poll(&readable, 1, 50) > 0) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) {
                return true;
            }
        }
    }
    return false;
}

// Sends a request for the ids and waits for its answer; false when none comes within `within`.
bool AnsweredWithin(int fd, uint32_t serial, std::chrono::milliseconds within)
{
    if (!Wire::SendAll(fd, Wire::Encode(Wire::Kind::Ids, serial, {}), within)) {
        return false;
    }
    const auto deadline = Clock::now() + within;
    Wire::MessageReader reader(Wire::Side::Library);
    uint8_t buffer[4096];
    while (Clock::now() < deadline) {
        Wire::Message message;
        while (reader.Next(message)) {
            if (message.kind == Wire::Kind::Answer && message.serial == serial) {
                return true;
            }
        }
        pollfd readable = {fd, POLLIN, 0};
        if (poll(&readable, 1, 50) > 0) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !reader.Feed(buffer, static_cast<size_t>(n))) {
                return false;
            }
        }
    }
    return false;
}

// Raw connections that send nothing, each opened once the one before is served, so that they are
// served in the order opened.
std::vector<int> ConnectSilent(const Host::DeviceServer& server, size_t count)
{
    std::vector<int> opened;
    for (size_t i = 0; i < count; ++i) {
        const size_t before = server.ClientCount();
        const int fd = Wire::ConnectStream(ServedRoot::Get().Endpoint());
        if (fd < 0) {
            break;
        }
        opened.push_back(fd);
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        while (server.ClientCount() == before && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return opened;
}

class HostServe : public Platform::Kernel::Testing::KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        std::string error;
        ASSERT_TRUE(machine.Start(*Host::FindDevice("product"), &error)) << error;
        machine.BeginStreaming();
        StartServer();
    }

    void TearDown() override
    {
        if (connected.has_value()) {
            Library().disconnectDevice(&*connected);
        }
        StopServer();
        machine.EndStreaming();
        EXPECT_TRUE(machine.Unplug().Nothing());
        EXPECT_FALSE(Platform::Kernel::TakeSystemThreadBugCheck().has_value());
        KernelTest::TearDown();
    }

    void StartServer(std::ostream* notes = nullptr)
    {
        server = std::make_unique<Host::DeviceServer>(machine.Device());
        server->SetNotes(notes);
        server->SetClock([this] { return Clock::now() + ahead.load(); });
        std::string error;
        ASSERT_TRUE(server->Listen(ServedRoot::Get().Endpoint(), &error)) << error;
        serving = std::thread([this] { server->Run(); });
    }

    void StopServer()
    {
        if (server == nullptr) {
            return;
        }
        server->Stop();
        serving.join();
        server.reset();
    }

    // The one device the library lists, connected to the recorder.
    Value Connect()
    {
        Value ids;
        EXPECT_EQ(Library().findDevices(nullptr, 0, &ids), kUlvaneOk);
        const std::vector<Value> listed = Items(ids);
        EXPECT_EQ(listed.size(), 1u);
        if (listed.empty()) {
            return Value();
        }
        EXPECT_EQ(Library().connectDevice(&listed[0], &Recorder::Receive, &recorder), kUlvaneOk);
        connected = listed[0];
        return listed[0];
    }

    // The host's answer to one write: through the list export, which waits for it (the single
    // value's export only sends).
    int32_t WriteAndWait(const Value& id, int32_t parameter, const Value& value)
    {
        Value values;
        values.SetList({Ulvane::MakeValueItem(Parameter(parameter), value)});
        return Library().setParamValues(&id, &values);
    }

    Value Read(const Value& id, int32_t parameter, int32_t expectedResult = kUlvaneOk)
    {
        Value value;
        const Ulvane::ParamDescriptor descriptor = Parameter(parameter);
        EXPECT_EQ(Library().getParamValue(&id, &descriptor, &value), expectedResult)
            << "parameter " << parameter;
        return value;
    }

    // A user-mode client of the driver's own, beside the library's server.
    std::unique_ptr<ControlRequester> OpenControl()
    {
        const std::u16string link = machine.Device().FindInterface(
            KSCATEGORY_TOPOLOGY, Platform::Ks::GuidText(kControlFilterReference));
        auto handle = Platform::Ks::FilterHandle::Open(machine.Process(), machine.Device(), link);
        return handle == nullptr
                   ? nullptr
                   : std::make_unique<ControlRequester>(machine.Process(), std::move(handle));
    }

    // The server's clock runs this far ahead of the steady clock: silence is made, not waited.
    std::atomic<std::chrono::milliseconds> ahead{std::chrono::milliseconds(0)};
    void Advance(std::chrono::milliseconds by) { ahead = ahead.load() + by; }

    Host::HostMachine machine{false};
    std::unique_ptr<Host::DeviceServer> server;
    std::thread serving;
    Recorder recorder;
    std::optional<Value> connected;
};

TEST_F(HostServe, TheLibraryNamesTheDriversParametersAsThePanelKnowsThem)
{
    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    EXPECT_STREQ(Read(id, 0).GetString(), "7.0.0.3505");
    EXPECT_EQ(Read(id, 1).GetType(), Ulvane::kValueText);
    EXPECT_EQ(Read(id, 2).GetInt32(), static_cast<int32_t>(ControlBufferSize));

    const std::vector<Value> range = Items(Read(id, 3));
    ASSERT_EQ(range.size(), 3u);
    for (const Value& item : range) {
        EXPECT_EQ(item.GetType(), Ulvane::kValueInt32);
    }
    EXPECT_LT(range[0].GetInt32(), range[1].GetInt32());
    EXPECT_TRUE(range[2].GetInt32() > 0 || range[2].GetInt32() == -1);

    EXPECT_EQ(Read(id, 4).GetType(), Ulvane::kValueDouble);
    EXPECT_EQ(Read(id, 4).GetDouble(), static_cast<double>(machine.UsbDevice().SampleRate()));
    // [selected, locked, rates...]: the device's rates, and nothing locked while nothing streams.
    const std::vector<Value> rates = Items(Read(id, 5));
    ASSERT_EQ(rates.size(), 2 + machine.Rates().size());
    EXPECT_EQ(rates[1].GetInt32(), -1);
    for (size_t i = 0; i < machine.Rates().size(); ++i) {
        EXPECT_EQ(rates[2 + i].GetType(), Ulvane::kValueDouble);
        EXPECT_EQ(rates[2 + i].GetDouble(), static_cast<double>(machine.Rates()[i]));
    }
    EXPECT_EQ(rates[2 + static_cast<size_t>(rates[0].GetInt32())].GetDouble(),
              Read(id, 4).GetDouble());

    EXPECT_EQ(Read(id, 6).GetInt32(), 0);
    const std::vector<Value> clocks = Items(Read(id, 7));
    ASSERT_EQ(clocks.size(), 1u);
    ASSERT_EQ(Items(clocks[0]).size(), 1u);
    EXPECT_EQ(Items(clocks[0])[0].GetInt32(), 0) << "the internal clock";
    EXPECT_EQ(Read(id, 8).GetType(), Ulvane::kValueInt32);
    EXPECT_EQ(Read(id, 9).GetType(), Ulvane::kValueBool);
    EXPECT_FALSE(Read(id, 9).GetBool());
    EXPECT_EQ(Read(id, 10).GetType(), Ulvane::kValueBool);
    EXPECT_GT(std::string(Read(id, -8).GetString()).size(), 0u);
    // The product's name as the driver's model gives it.
    EXPECT_EQ(Read(id, -10).GetType(), Ulvane::kValueText);
    EXPECT_STREQ(Read(id, -10).GetString(), "Quorvel");
    const Value latencies = Read(id, -244);
    EXPECT_EQ(latencies.GetType(), Ulvane::kValueBlob);
    EXPECT_EQ(latencies.GetSize(), 8u);
    Read(id, 11, kUlvaneUnknownParameter);

    // The eleven parameters through a range, as the engine asks for them.
    const Value ranges = List({List({Int32(0), Int32(11)})});
    Value values;
    ASSERT_EQ(Library().getParamRanges(&id, &ranges, &values), kUlvaneOk);
    EXPECT_EQ(Items(values).size(), 11u);

    std::array<uint8_t, kUlvaneDeviceInfoSize> info{};
    ASSERT_EQ(Library().getDeviceInfo(&id, info.data()), kUlvaneOk);
    EXPECT_EQ(info[kUlvaneDeviceInfoPresentOffset], 1) << "the device is started";
    EXPECT_STREQ(reinterpret_cast<const char*>(info.data()), Read(id, -8).GetString());
    EXPECT_EQ(Library().isDeviceConnected(&id), 0);
}

// The library's table of parameters as the host serves it: each parameter, found by its name,
// under the table's id, with the value its name says; the host serves every id of the table and
// the pseudo ids it has.
TEST_F(HostServe, TheHostServesEachParameterOfTheTableUnderItsId)
{
    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    const std::map<std::string, int32_t> typeByName = {
        {"DEVICE__VERSIONS__DRIVER_VERSION", Ulvane::kValueText},
        {"DEVICE__VERSIONS__FIRMWARE_VERSION", Ulvane::kValueText},
        {"DEVICE__DRIVER_STANDARDS_PROPS__ASIO_PREFERRED_BUFFER_SIZE", Ulvane::kValueInt32},
        {"DEVICE__DRIVER_STANDARDS_PROPS__ASIO_BUFFER_SIZES", Ulvane::kValueList},
        {"DEVICE__DRIVER_STANDARDS_PROPS__SAMPLE_RATE", Ulvane::kValueDouble},
        {"DEVICE__DRIVER_STANDARDS_PROPS__SAMPLE_RATES_AVAILABLE", Ulvane::kValueList},
        {"DEVICE__DRIVER_STANDARDS_PROPS__CLOCK_SOURCE", Ulvane::kValueInt32},
        {"DEVICE__DRIVER_STANDARDS_PROPS__CLOCK_SOURCES_AVAILABLE", Ulvane::kValueList},
        {"DEVICE__DRIVER_STANDARDS_PROPS__CLOCK_VALID", Ulvane::kValueInt32},
        {"DEVICE__AUDIO_STATUS__STREAMING_STATUS", Ulvane::kValueBool},
        {"DEVICE__AUDIO_STATUS__AC3_STATUS", Ulvane::kValueBool},
    };
    std::vector<int32_t> expected = {UlvaneParams::kLatencies, UlvaneParams::kProduct,
                                     UlvaneParams::kDeviceName};
    for (const UlvaneParams::Parameter& parameter : UlvaneParams::kParameters) {
        SCOPED_TRACE(parameter.name);
        expected.push_back(parameter.id);
        const auto type = typeByName.find(parameter.name);
        ASSERT_NE(type, typeByName.end());
        EXPECT_EQ(Read(id, parameter.id).GetType(), type->second);
    }
    EXPECT_EQ(Read(id, UlvaneParams::kAsioPreferredBufferSize).GetInt32(),
              static_cast<int32_t>(ControlBufferSize));
    EXPECT_EQ(Read(id, UlvaneParams::kSampleRate).GetDouble(),
              static_cast<double>(machine.UsbDevice().SampleRate()));
    EXPECT_EQ(Read(id, UlvaneParams::kLatencies).GetType(), Ulvane::kValueBlob);
    EXPECT_EQ(Read(id, UlvaneParams::kDeviceName).GetType(), Ulvane::kValueText);
    EXPECT_EQ(Read(id, UlvaneParams::kProduct).GetType(), Ulvane::kValueText);
    std::vector<int32_t> served = Host::ControlFilterParameters::Ids();
    std::sort(served.begin(), served.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(served, expected);
}

// Each write in order: what the host answers, and the value of the parameter afterwards, both
// pushed to the callback and read back, which is the driver's. The single value's export sends and
// returns: a refusal reaches the panel only as the callback's value, the one the driver kept.
TEST_F(HostServe, WritesReachTheDriverAndARefusedOneLeavesTheDriversValue)
{
    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    struct Case
    {
        const char* name;
        int32_t parameter;
        Value written;
        int32_t result;
        Value after;
    };
    const Case cases[] = {
        {"a buffer size the driver takes", 2, Int32(256), kUlvaneOk, Int32(256)},
        {"a buffer size it refuses", 2, Int32(1), kUlvaneBadArgument, Int32(256)},
        {"a buffer size of another type", 2, Double(512), kUlvaneBadArgument, Int32(256)},
        {"a rate the device has", 4, Double(96000), kUlvaneOk, Double(96000)},
        {"a rate the device lacks", 4, Double(22050), kUlvaneBadArgument, Double(96000)},
        {"a rate that is no number", 4, Double(std::nan("")), kUlvaneBadArgument, Double(96000)},
        {"a rate of another type", 4, Int32(48000), kUlvaneBadArgument, Double(96000)},
        {"the clock source already selected", 6, Int32(0), kUlvaneBadArgument, Int32(0)},
        {"a clock source the device lacks", 6, Int32(1), kUlvaneBadArgument, Int32(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        const Ulvane::ParamDescriptor descriptor = Parameter(c.parameter);
        EXPECT_EQ(Library().setParamValue(&id, &descriptor, &c.written), kUlvaneOk) << "sent";
        const std::optional<Value> pushed =
            recorder.WaitFor(c.parameter, [&](const Value& v) { return v == c.after; });
        ASSERT_TRUE(pushed.has_value()) << "the read-back is pushed";
        EXPECT_TRUE(*pushed == c.after);
        EXPECT_TRUE(Read(id, c.parameter) == c.after);
        EXPECT_EQ(WriteAndWait(id, c.parameter, c.written), c.result);
        EXPECT_TRUE(Read(id, c.parameter) == c.after);
    }
    // The driver holds them: the control filter's shared values and the device's own rate.
    EXPECT_EQ(ControlBufferSize, 256u);
    EXPECT_EQ(ControlSampleRate, 96000u);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (machine.UsbDevice().SampleRate() != 96000 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(machine.UsbDevice().SampleRate(), 96000u);
    const Value list = Read(id, 5);
    EXPECT_EQ(Items(list)[2 + static_cast<size_t>(Items(list)[0].GetInt32())].GetDouble(), 96000.0);
    // Written only by the device.
    for (const int32_t readOnly : {0, 3, 5, 7, 8, 9, 10, -8, -10, -244}) {
        EXPECT_EQ(WriteAndWait(id, readOnly, Int32(1)), kUlvaneReadOnly) << readOnly;
    }
}

TEST_F(HostServe, ARateAnotherClientSetsIsPushedFromTheGeneralEvent)
{
    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    const auto other = OpenControl();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->SetU32(kPropSetControlGeneral, kPropGeneralSampleRate, 48000), STATUS_SUCCESS);
    const auto pushed =
        recorder.WaitFor(4, [](const Value& v) { return v.GetDouble() == 48000.0; });
    ASSERT_TRUE(pushed.has_value());
    EXPECT_EQ(pushed->GetDouble(), 48000.0);
    // A rate it lacks fails at the driver, and the library's value stays the driver's.
    EXPECT_NE(other->SetU32(kPropSetControlGeneral, kPropGeneralSampleRate, 32000), STATUS_SUCCESS);
    EXPECT_EQ(Read(id, 4).GetDouble(), 48000.0);
    other->Close();
}

// Once the cable is pulled the driver fails every set the same way it fails a refused value:
// the library must hear that the device went, not that its value was wrong.
TEST_F(HostServe, ASetRefusedBecauseTheDeviceIsGoneAnswersDeviceGone)
{
    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    machine.PullOut();
    const struct
    {
        const char* name;
        int32_t parameter;
        Value written;
    } cases[] = {
        {"a buffer size", 2, Int32(512)},
        {"a sample rate", 4, Double(48000.0)},
        {"a clock source", 6, Int32(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteAndWait(id, c.parameter, c.written), kUlvaneDeviceGone);
    }
    // A value wrong in itself is still the caller's fault, gone or not.
    EXPECT_EQ(WriteAndWait(id, 2, Int32(-1)), kUlvaneBadArgument);
}

// A client whose event cannot be enabled would never hear of a change: it is refused, so the
// library reports the driver interface as absent instead of going stale, and the host says so
// once however many clients it refuses. Once the event can be had again, clients are served.
TEST_F(HostServe, AClientWhoseEventCannotBeEnabledIsRefusedAndTheHostSaysSoOnce)
{
    StopServer();
    std::ostringstream notes;
    StartServer(&notes);
    Platform::Ks::FailEventEnables(3);
    Value ids;
    EXPECT_EQ(Library().findDevices(nullptr, 0, &ids), kUlvaneNoDriverInterface);
    EXPECT_EQ(Library().findDevices(nullptr, 0, &ids), kUlvaneNoDriverInterface);
    const int fd = Wire::ConnectStream(ServedRoot::Get().Endpoint());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ClosedByPeer(fd, std::chrono::seconds(2))) << "a wire client is refused too";
    close(fd);
    Platform::Ks::FailEventEnables(0);
    EXPECT_EQ(server->DroppedCount(), 0u) << "a refused client broke nothing";

    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    const auto other = OpenControl();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->SetU32(kPropSetControlGeneral, kPropGeneralSampleRate, 48000), STATUS_SUCCESS);
    const auto pushed =
        recorder.WaitFor(4, [](const Value& v) { return v.GetDouble() == 48000.0; });
    EXPECT_TRUE(pushed.has_value()) << "served with its event";
    other->Close();

    Library().disconnectDevice(&id);
    connected.reset();
    StopServer();
    const std::string said = notes.str();
    const std::string refusal = "general event could not be enabled";
    const size_t first = said.find(refusal);
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(refusal, first + 1), std::string::npos) << "said once:\n" << said;
}

TEST_F(HostServe, LatenciesAreAnsweredFromTheLastValueHeardWithoutARoundTrip)
{
    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    const uint64_t answered = server->AnsweredCount();
    const Value first = Read(id, -244);
    EXPECT_EQ(server->AnsweredCount(), answered);
    ASSERT_EQ(first.GetSize(), 8u);

    // A new buffer size changes them; the write's read-back carries the new ones.
    const Ulvane::ParamDescriptor size = Parameter(2);
    const Value larger = Int32(1024);
    ASSERT_EQ(Library().setParamValue(&id, &size, &larger), kUlvaneOk);
    // The set returns once sent: the driver has the new size when the host confirms it.
    ASSERT_TRUE(recorder.WaitFor(2, [&](const Value& v) { return v == larger; }).has_value());
    const auto control = OpenControl();
    ASSERT_NE(control, nullptr);
    const auto direct = control->Get(kPropSetControlStreaming, kPropStreamingLatencies, 8);
    ASSERT_EQ(direct.status, STATUS_SUCCESS);
    Value expected;
    expected.SetBlob(direct.data.data(), 8);
    EXPECT_FALSE(expected == first) << "the latencies follow the buffer size";
    const auto pushed = recorder.WaitFor(-244, [&](const Value& v) { return v == expected; });
    EXPECT_TRUE(pushed.has_value() && *pushed == expected);
    const uint64_t before = server->AnsweredCount();
    EXPECT_TRUE(Read(id, -244) == expected);
    EXPECT_EQ(server->AnsweredCount(), before);
    control->Close();
}

TEST_F(HostServe, AServerThatGoesAwayFailsTheListsAtOnceAndComesBackWithANewOne)
{
    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    StopServer();
    // The device goes: its connection hears the communication state without a value.
    const auto lost = recorder.WaitFor(-2, [](const Value& v) { return v.IsEmpty(); });
    EXPECT_TRUE(lost.has_value() && lost->IsEmpty());
    const auto before = Clock::now();
    Value ids;
    EXPECT_EQ(Library().findDevices(nullptr, 0, &ids), kUlvaneNoDriverInterface);
    Value remote;
    EXPECT_EQ(Library().findDevices(nullptr, 0, &remote), kUlvaneNoDriverInterface);
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
    Read(id, 2, kUlvaneDeviceGone);
    Read(id, -244, kUlvaneDeviceGone);
    EXPECT_EQ(Library().isDeviceConnected(&id), 1);

    StartServer();
    EXPECT_EQ(Library().findDevices(nullptr, 0, &ids), kUlvaneOk);
    ASSERT_EQ(Items(ids).size(), 1u);
    EXPECT_TRUE(Items(ids)[0] == id);
    EXPECT_EQ(Read(id, 2).GetInt32(), static_cast<int32_t>(ControlBufferSize));
}

// A process at the endpoint that is not the server: each serves one connection as given.
class FakeServer
{
public:
    explicit FakeServer(std::function<void(int fd)> serve)
    {
        std::string error;
        listening = Wire::ListenStream(ServedRoot::Get().Endpoint(), &error);
        EXPECT_GE(listening, 0) << error;
        thread = std::thread([this, serve] {
            pollfd waiting = {listening, POLLIN, 0};
            if (poll(&waiting, 1, 5000) <= 0) {
                return;
            }
            const int fd = accept(listening, nullptr, nullptr);
            if (fd >= 0) {
                serve(fd);
                close(fd);
            }
        });
    }
    ~FakeServer()
    {
        thread.join();
        close(listening);
    }

private:
    int listening = -1;
    std::thread thread;
};

// The first request's frame, read whole.
uint32_t ReadRequestSerial(int fd)
{
    Wire::MessageReader reader(Wire::Side::Process);
    uint8_t buffer[1024];
    Wire::Message message;
    for (int tries = 0; tries < 100 && !reader.Next(message); ++tries) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return 0;
        }
        reader.Feed(buffer, static_cast<size_t>(n));
    }
    return message.serial;
}

TEST_F(HostServe, AServerThatBreaksTheWireOrDoesNotAnswerFailsTheListsInBoundedTime)
{
    StopServer();
    struct Case
    {
        const char* name;
        std::function<std::vector<uint8_t>(uint32_t serial)> answer;
        bool holdOpen;  // send, then keep the connection open without a word
    };
    const Case cases[] = {
        {"no answer", [](uint32_t) { return std::vector<uint8_t>(); }, true},
        {"a length above the limit", [](uint32_t) { return LittleU32(Wire::kMaxMessageBytes + 1); },
         true},
        {"a kind nobody sends",
         [](uint32_t serial) {
             return RawFrame({UInt32(99), UInt32(serial), Int32(0)});
         },
         true},
        {"a request sent back",
         [](uint32_t serial) { return Wire::Encode(Wire::Kind::Read, serial, {Int32(2)}); }, true},
        {"a positive result",
         [](uint32_t serial) { return Wire::Encode(Wire::Kind::Answer, serial, {Int32(1)}); },
         true},
        {"a push that holds no values",
         [](uint32_t) {
             return RawFrame({UInt32(65), UInt32(0), List({Int32(7)})});
         },
         true},
        {"an answer cut short",
         [](uint32_t serial) {
             auto frame = Wire::Encode(Wire::Kind::Answer, serial, {Int32(0)});
             frame.resize(frame.size() - 3);
             return frame;
         },
         false},
        {"an answer left unfinished",
         [](uint32_t serial) {
             auto frame = Wire::Encode(Wire::Kind::Answer, serial, {Int32(0)});
             frame.resize(frame.size() - 3);
             return frame;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer fake([&c](int fd) {
            const uint32_t serial = ReadRequestSerial(fd);
            Wire::SendAll(fd, c.answer(serial), std::chrono::seconds(1));
            if (c.holdOpen) {
                ClosedByPeer(fd, std::chrono::seconds(4));
            }
        });
        const auto before = Clock::now();
        Value ids;
        EXPECT_EQ(Library().findDevices(nullptr, 0, &ids), kUlvaneNoDriverInterface);
        EXPECT_LT(Clock::now() - before, Wire::kAnswerWithin + std::chrono::milliseconds(500));
    }
}

// The library's limit too is on one message left unfinished: a process whose pushes each come
// whole within it stays connected, even when its bytes always end partway into the next push.
TEST_F(HostServe, AServerWhosePushesEachFinishInTimeStaysConnectedThoughAPartIsAlwaysHeld)
{
    StopServer();
    const auto pause = Wire::kAnswerWithin * 2 / 3;
    FakeServer fake([pause](int fd) {
        Wire::SendAll(fd, Wire::Encode(Wire::Kind::Answer, ReadRequestSerial(fd), {Int32(0)}),
                      std::chrono::seconds(1));
        std::vector<uint8_t> stream;
        for (int32_t parameter = 1; parameter <= 2; ++parameter) {
            Ulvane::ParamDescriptor descriptor;
            descriptor.id = parameter;
            Value values;
            values.SetList({Ulvane::MakeValueItem(descriptor, Int32(parameter))});
            const auto frame = Wire::Encode(Wire::Kind::Push, 0, {values});
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        const size_t frameBytes = stream.size() / 2;
        size_t at = 0;
        for (const size_t end : {frameBytes / 2, frameBytes + frameBytes / 2, stream.size()}) {
            Wire::SendAll(fd,
                          std::vector<uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                               stream.begin() + static_cast<std::ptrdiff_t>(end)),
                          std::chrono::seconds(1));
            at = end;
            std::this_thread::sleep_for(pause);
        }
        Wire::SendAll(fd, Wire::Encode(Wire::Kind::Answer, ReadRequestSerial(fd), {Int32(0)}),
                      std::chrono::seconds(1));
        ClosedByPeer(fd, std::chrono::seconds(2));
    });
    Value ids;
    ASSERT_EQ(Library().findDevices(nullptr, 0, &ids), kUlvaneOk);
    std::this_thread::sleep_for(pause * 3);
    // Over the same connection: one given up would leave this request unanswered.
    EXPECT_EQ(Library().findDevices(nullptr, 0, &ids), kUlvaneOk);
}

TEST_F(HostServe, AClientThatBreaksTheWireIsDroppedAloneAndOthersAreStillServed)
{
    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool endInput;  // the client ends its stream after the bytes
    };
    std::vector<uint8_t> cut = Wire::Encode(Wire::Kind::Read, 1, {Int32(2)});
    cut.resize(cut.size() - 2);
    // A list item whose length is below its 12-byte header.
    const std::vector<uint8_t> shortItem = {16, 0, 0, 0, 4, 0, 0, 0, 1, 0,
                                            0,  0, 7, 0, 0, 0, 1, 0, 0, 0};
    const Case cases[] = {
        {"a length above the limit", LittleU32(Wire::kMaxMessageBytes + 1), false},
        {"a length of nothing", LittleU32(0), false},
        {"a kind nobody sends", RawFrame({UInt32(99), UInt32(1)}), false},
        {"an answer sent to the server", Wire::Encode(Wire::Kind::Answer, 1, {Int32(0)}), false},
        {"a read without its id", RawFrame({UInt32(2), UInt32(1)}), false},
        {"an item shorter than its header", shortItem, false},
        {"a message cut short", cut, true},
        {"a message left unfinished", cut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t dropped = server->DroppedCount();
        const int fd = Wire::ConnectStream(ServedRoot::Get().Endpoint());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(Wire::SendAll(fd, c.bytes, std::chrono::seconds(1)));
        if (c.endInput) {
            shutdown(fd, SHUT_WR);
        }
        EXPECT_TRUE(ClosedByPeer(fd, Wire::kAnswerWithin + std::chrono::seconds(1)));
        close(fd);
        EXPECT_EQ(server->DroppedCount(), dropped + 1);
        EXPECT_EQ(Read(id, 2).GetInt32(), static_cast<int32_t>(ControlBufferSize));
    }
    // A client that leaves between messages broke nothing.
    const size_t dropped = server->DroppedCount();
    const int fd = Wire::ConnectStream(ServedRoot::Get().Endpoint());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(Wire::SendAll(fd, Wire::Encode(Wire::Kind::Ids, 1, {}), std::chrono::seconds(1)));
    shutdown(fd, SHUT_WR);
    EXPECT_TRUE(ClosedByPeer(fd, std::chrono::seconds(2)));
    close(fd);
    EXPECT_EQ(server->DroppedCount(), dropped);
}

// The limit is on one message left unfinished: a client whose messages each come whole within it
// is served, even when the bytes always end partway into the next one.
TEST_F(HostServe, AClientWhoseMessagesEachFinishInTimeIsKeptThoughAPartIsAlwaysHeld)
{
    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    const size_t dropped = server->DroppedCount();
    const int fd = Wire::ConnectStream(ServedRoot::Get().Endpoint());
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> stream;
    for (uint32_t serial = 1; serial <= 3; ++serial) {
        const auto frame = Wire::Encode(Wire::Kind::Ids, serial, {});
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const size_t frameBytes = stream.size() / 3;
    // Each piece finishes one message and begins the next: a part is held from the first piece
    // to the last, longer than the limit, though no message waits more than two thirds of it.
    const auto pause = Wire::kAnswerWithin * 2 / 3;
    size_t at = 0;
    for (const size_t end : {frameBytes / 2, frameBytes + frameBytes / 2, 2 * frameBytes + 2}) {
        const std::vector<uint8_t> piece(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                         stream.begin() + static_cast<std::ptrdiff_t>(end));
        ASSERT_TRUE(Wire::SendAll(fd, piece, std::chrono::seconds(1)));
        at = end;
        std::this_thread::sleep_for(pause);
    }
    EXPECT_FALSE(ClosedByPeer(fd, std::chrono::milliseconds(200)));
    EXPECT_EQ(server->DroppedCount(), dropped);
    close(fd);
}

// A peer that opens connection after connection gets at most one line per cause per second in the
// host's log, each with the count it stands for; nothing counted is left unsaid at the end.
TEST(ServeClientLog, OneLinePerCausePerSecondWithItsCount)
{
    using Host::ClientEnd;
    std::ostringstream notes;
    Host::ClientLog log;
    log.SetNotes(&notes);
    const auto t0 = Host::ClientLog::Clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 1000; ++i) {
        log.Add(ClientEnd::Full, t0 + std::chrono::microseconds(i * 900));  // 0.9 s in all
    }
    log.Add(ClientEnd::Broke, t0 + std::chrono::milliseconds(10));
    log.Flush(t0 + std::chrono::milliseconds(950));
    EXPECT_EQ(notes.str(),
              "quorvel-host: 1 client(s) refused: all 16 slots are held by clients that have sent "
              "requests\n"
              "quorvel-host: 1 client(s) dropped: broke the wire or did not take what it was "
              "sent\n");
    notes.str("");
    log.Flush(t0 + std::chrono::milliseconds(1000));
    EXPECT_EQ(notes.str(),
              "quorvel-host: 999 client(s) refused: all 16 slots are held by clients that have "
              "sent requests\n");
    notes.str("");
    log.Add(ClientEnd::Full, t0 + std::chrono::milliseconds(1500));
    log.Add(ClientEnd::Silent, t0 + std::chrono::milliseconds(1500));
    log.Flush(t0 + std::chrono::milliseconds(1600), true);
    EXPECT_EQ(notes.str(),
              "quorvel-host: 1 client(s) closed: no request within 2 s of connecting\n"
              "quorvel-host: 1 client(s) refused: all 16 slots are held by clients that have "
              "sent requests\n");
    EXPECT_EQ(log.Total(ClientEnd::Full), 1001u);
    EXPECT_EQ(log.Total(ClientEnd::Broke), 1u);
}

// Started under another name (scripts/run runs the host under its own), the lines carry it.
TEST(ServeClientLog, LinesCarryTheNameTheHostWasStartedBy)
{
    std::ostringstream notes;
    Host::ClientLog log;
    log.SetNotes(&notes, "scripts/run");
    log.Add(Host::ClientEnd::Silent, Host::ClientLog::Clock::time_point{} + std::chrono::hours(1));
    EXPECT_EQ(notes.str(),
              "scripts/run: 1 client(s) closed: no request within 2 s of connecting\n");
}

// Each client holds a handle of the control filter: a peer opening connection after connection
// is served up to sixteen clients in all, and the library's connection stays served. Clients that
// have sent requests keep their slots: a connection beyond them is closed as it comes.
TEST_F(HostServe, ConnectionsBeyondSixteenClientsAreClosedAsTheyCome)
{
    StopServer();
    std::ostringstream notes;
    StartServer(&notes);
    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    std::vector<int> others;
    for (int i = 0; i < 15; ++i) {
        others.push_back(Wire::ConnectStream(ServedRoot::Get().Endpoint()));
        ASSERT_GE(others.back(), 0);
        EXPECT_TRUE(AnsweredWithin(others.back(), 1, std::chrono::seconds(2)));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (server->ClientCount() < 16 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server->ClientCount(), 16u);
    const int beyond = Wire::ConnectStream(ServedRoot::Get().Endpoint());
    ASSERT_GE(beyond, 0);
    EXPECT_TRUE(ClosedByPeer(beyond, std::chrono::seconds(1)));
    close(beyond);
    EXPECT_EQ(server->ClientCount(), 16u);
    EXPECT_EQ(server->RefusedCount(), 1u);
    EXPECT_EQ(Read(id, 2).GetInt32(), static_cast<int32_t>(ControlBufferSize));
    for (const int fd : others) {
        close(fd);
    }
    Library().disconnectDevice(&id);
    connected.reset();
    StopServer();
    EXPECT_NE(notes.str().find("1 client(s) refused: all 16 slots"), std::string::npos)
        << notes.str();
}

// Sixteen connections that never send a request keep no panel out: the oldest of them goes for a
// new client, whose request is answered at once, and each is closed within 2 s of connecting.
TEST_F(HostServe, SixteenSilentConnectionsKeepNoPanelOut)
{
    StopServer();
    std::ostringstream notes;
    StartServer(&notes);
    const std::vector<int> silent = ConnectSilent(*server, 16);
    ASSERT_EQ(silent.size(), 16u);
    ASSERT_EQ(server->ClientCount(), 16u);
    const auto start = Clock::now();
    const int panel = Wire::ConnectStream(ServedRoot::Get().Endpoint());
    ASSERT_GE(panel, 0);
    EXPECT_TRUE(AnsweredWithin(panel, 7, std::chrono::seconds(3)));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(ClosedByPeer(silent.front(), std::chrono::milliseconds(500)))
        << "the oldest silent connection made room";
    // The rest are closed for their silence; the panel, which asked, stays.
    for (size_t i = 1; i < silent.size(); ++i) {
        EXPECT_TRUE(ClosedByPeer(silent[i], std::chrono::seconds(3))) << i;
    }
    EXPECT_FALSE(ClosedByPeer(panel, std::chrono::milliseconds(300)));
    EXPECT_EQ(server->ClientCount(), 1u);
    EXPECT_EQ(server->SilentCount(), 16u);
    EXPECT_EQ(server->DroppedCount(), 0u) << "a silent client broke nothing";
    for (const int fd : silent) {
        close(fd);
    }
    close(panel);
    StopServer();
    const std::string said = notes.str();
    EXPECT_NE(said.find("1 client(s) closed to make room"), std::string::npos) << said;
    EXPECT_NE(said.find("closed: no request within 2 s"), std::string::npos) << said;
    // Fifteen closed in the same moment are at most two lines: the first, then the count.
    size_t lines = 0;
    for (size_t at = said.find("no request within"); at != std::string::npos;
         at = said.find("no request within", at + 1)) {
        ++lines;
    }
    EXPECT_LE(lines, 2u) << said;
}

// Clients that asked once and went quiet keep no panel out: once every slot is taken, a new client
// takes the slot of the client silent longest, when that one has been silent for 5 s; the panel
// beside them, which polls, is never the one, however many come.
TEST_F(HostServe, AClientQuietForFiveSecondsMakesRoomAndAPollingPanelIsNeverTheOne)
{
    StopServer();
    std::ostringstream notes;
    StartServer(&notes);
    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    std::vector<int> quiet;
    for (int i = 0; i < 15; ++i) {
        quiet.push_back(Wire::ConnectStream(ServedRoot::Get().Endpoint()));
        ASSERT_GE(quiet.back(), 0);
        ASSERT_TRUE(AnsweredWithin(quiet.back(), 1, std::chrono::seconds(2)));
    }
    ASSERT_EQ(server->ClientCount(), 16u);

    // Quiet for less than the limit, they keep their slots: the new client is refused.
    Advance(Host::kQuietBeforeMakingRoom - std::chrono::seconds(1));
    EXPECT_EQ(Read(id, 2).GetInt32(), static_cast<int32_t>(ControlBufferSize));
    const int early = Wire::ConnectStream(ServedRoot::Get().Endpoint());
    ASSERT_GE(early, 0);
    EXPECT_TRUE(ClosedByPeer(early, std::chrono::seconds(1)));
    close(early);
    EXPECT_EQ(server->RefusedCount(), 1u);

    // Each round every client but the panel stays quiet past the limit while the panel polls;
    // the one heard least recently goes: the fifteen in the order they asked, then the first new.
    std::vector<int> newer;
    for (size_t round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        Advance(Host::kQuietBeforeMakingRoom + std::chrono::seconds(1));
        ASSERT_EQ(Read(id, 2).GetInt32(), static_cast<int32_t>(ControlBufferSize));
        newer.push_back(Wire::ConnectStream(ServedRoot::Get().Endpoint()));
        ASSERT_GE(newer.back(), 0);
        EXPECT_TRUE(AnsweredWithin(newer.back(), 2, std::chrono::seconds(2)));
        const int gone = round < quiet.size() ? quiet[round] : newer.front();
        EXPECT_TRUE(ClosedByPeer(gone, std::chrono::seconds(1))) << "the one silent longest";
        EXPECT_EQ(Library().isDeviceConnected(&id), 0) << "the panel keeps its host";
        EXPECT_EQ(server->ClientCount(), 16u);
    }
    EXPECT_EQ(server->QuietCount(), 16u);
    EXPECT_EQ(server->RefusedCount(), 1u);
    EXPECT_EQ(server->DroppedCount(), 0u) << "a quiet client broke nothing";
    EXPECT_EQ(Read(id, 2).GetInt32(), static_cast<int32_t>(ControlBufferSize));
    for (const int fd : quiet) {
        close(fd);
    }
    for (const int fd : newer) {
        close(fd);
    }
    Library().disconnectDevice(&id);
    connected.reset();
    StopServer();
    EXPECT_NE(notes.str().find("1 client(s) closed to make room for a new client: the one silent "
                               "longest, 5 s or more"),
              std::string::npos)
        << notes.str();
}

// A client that pipelines valid writes as fast as the socket takes them, reading its answers:
// another client's requests are answered between its turns, and the panel keeps its host.
TEST_F(HostServe, AClientFloodingWritesDelaysNoOtherClientsAnswers)
{
    const Value id = Connect();
    ASSERT_FALSE(id.IsEmpty());
    // Buffer sizes the driver takes, one after the other: each write changes the value.
    std::vector<uint8_t> pair = Wire::Encode(Wire::Kind::Write, 1, {Int32(512), Int32(2)});
    const auto second = Wire::Encode(Wire::Kind::Write, 2, {Int32(256), Int32(2)});
    pair.insert(pair.end(), second.begin(), second.end());
    std::vector<uint8_t> flood;
    for (int i = 0; i < 100000; ++i) {
        flood.insert(flood.end(), pair.begin(), pair.end());
    }
    const int flooder = Wire::ConnectStream(ServedRoot::Get().Endpoint());
    ASSERT_GE(flooder, 0);
    std::atomic<bool> stop{false};
    std::atomic<size_t> sent{0};
    std::thread flooding([&] {
        uint8_t buffer[65536];
        while (!stop && sent < flood.size()) {
            pollfd ready = {flooder, POLLIN | POLLOUT, 0};
            if (poll(&ready, 1, 50) <= 0) {
                continue;
            }
            if ((ready.revents & POLLIN) != 0 && recv(flooder, buffer, sizeof buffer, 0) <= 0) {
                return;
            }
            if ((ready.revents & POLLOUT) != 0) {
                const ssize_t n =
                    send(flooder, flood.data() + sent.load(),
                         std::min<size_t>(flood.size() - sent, 65536), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    sent += static_cast<size_t>(n);
                }
            }
        }
    });
    // The flood is under way when the server has answered a good part of a turn's bytes of it.
    const uint64_t before = server->AnsweredCount();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (server->AnsweredCount() < before + 400 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(server->AnsweredCount(), before + 400) << "the flood was not served";

    const int other = Wire::ConnectStream(ServedRoot::Get().Endpoint());
    ASSERT_GE(other, 0);
    std::vector<double> waits;
    for (uint32_t serial = 1; serial <= 20; ++serial) {
        const auto start = Clock::now();
        EXPECT_TRUE(AnsweredWithin(other, serial, Wire::kAnswerWithin));
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const auto panelStart = Clock::now();
    EXPECT_EQ(Read(id, -8).GetType(), Ulvane::kValueText);
    const double panelWait =
        std::chrono::duration<double, std::milli>(Clock::now() - panelStart).count();
    const bool flooding_still = sent < flood.size();
    stop = true;
    flooding.join();
    close(other);
    close(flooder);
    ASSERT_TRUE(flooding_still) << "the flood ended before the other client was measured";
    EXPECT_EQ(Library().isDeviceConnected(&id), 0) << "the panel keeps its host";
    std::sort(waits.begin(), waits.end());
    std::printf(
        "beside a flood of writes: answers in %.1f ms (median), %.1f ms (most); the "
        "panel's read %.1f ms\n",
        waits[waits.size() / 2], waits.back(), panelWait);
    // A turn of the flood's is a few writes and one read of every value (a few milliseconds
    // here); were it every whole message of 16 KiB, each write with its own read, the others'
    // answers would wait hundreds of milliseconds. Loose bounds, for a loaded machine.
    EXPECT_LT(waits[waits.size() / 2], 100.0);
    EXPECT_LT(waits.back(), 1000.0);
    EXPECT_LT(panelWait, 1000.0);
}

// Writes and reads pipelined in one turn: each write's answer still follows a push of the value
// the driver kept, each read answers the value the writes before it left, and nothing the client
// hears of the parameter is older than what it heard before.
TEST_F(HostServe, PipelinedWritesAndReadsHearTheValuesInTheOrderTheyWereMade)
{
    const int fd = Wire::ConnectStream(ServedRoot::Get().Endpoint());
    ASSERT_GE(fd, 0);
    const int32_t sizes[] = {512, 1024, 128};
    std::vector<uint8_t> stream;
    uint32_t serial = 0;
    for (const int32_t size : sizes) {
        for (const auto& frame :
             {Wire::Encode(Wire::Kind::Write, ++serial, {Int32(size), Int32(2)}),
              Wire::Encode(Wire::Kind::Read, ++serial, {Int32(2)})}) {
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
    }
    ASSERT_TRUE(Wire::SendAll(fd, stream, std::chrono::seconds(1)));
    Wire::MessageReader reader(Wire::Side::Library);
    std::optional<int32_t> heard;  // the last value of parameter 2 heard, push or answer
    uint32_t answers = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    uint8_t buffer[4096];
    while (answers < serial && Clock::now() < deadline) {
        Wire::Message message;
        while (answers < serial && reader.Next(message)) {
            if (message.kind == Wire::Kind::Push) {
                for (const Value& item : Items(message.arguments[0])) {
                    Ulvane::ParamDescriptor descriptor;
                    Value value;
                    if (Ulvane::ReadValueItem(item, descriptor, value) && descriptor.id == 2) {
                        heard = value.GetInt32();
                    }
                }
                continue;
            }
            ASSERT_EQ(message.kind, Wire::Kind::Answer);
            ASSERT_EQ(message.serial, ++answers) << "answers in the order asked";
            ASSERT_EQ(message.arguments[0].GetInt32(), kUlvaneOk) << message.serial;
            const int32_t size = sizes[(message.serial - 1) / 2];
            if (message.serial % 2 == 1) {
                EXPECT_EQ(heard, size) << "the write's read-back came before its answer";
            } else {
                EXPECT_EQ(message.arguments[1].GetInt32(), size) << "the read after the write";
                EXPECT_EQ(heard, size) << "nothing newer was heard before the read's answer";
                heard = message.arguments[1].GetInt32();
            }
        }
        pollfd readable = {fd, POLLIN, 0};
        if (answers < serial && poll(&readable, 1, 50) > 0) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            ASSERT_GT(n, 0);
            ASSERT_TRUE(reader.Feed(buffer, static_cast<size_t>(n)));
        }
    }
    EXPECT_EQ(answers, serial);
    EXPECT_EQ(heard, sizes[2]);
    close(fd);
}

}  // namespace
