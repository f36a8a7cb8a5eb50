// The driver's devices as the library's device side sees them, against a scripted process at the
// endpoint: a device a later list leaves out is gone; an answer of the wrong shape (an id that is
// no integer, a positive result, a read, write or information record with too few or too many
// values, a record of the wrong size) ends its connection as any malformed message does, and a
// list whose parameter ids never come fails with it; a sink may ask the side while a closed
// connection finishes; a request in flight keeps the side alive, so a side dropped meanwhile is
// never touched after it is freed (the address sanitizer watches); a request a stopped process
// has no room for, or one too large for the wire, is refused with the device still present.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DriverDeviceSide.h"
#include "Ulvane.h"
#include "UlvaneWire/ParamItems.h"
#include "UlvaneWire/Wire.h"
#include "UlvaneWire/WireSocket.h"

namespace {

using Ulvane::Value;
namespace Wire = Ulvane::Wire;
using Clock = std::chrono::steady_clock;
using Frames = std::vector<std::vector<uint8_t>>;

Value Int32(int32_t number)
{
    Value value;
    value.SetInt32(number);
    return value;
}

Value UInt32(uint32_t number)
{
    Value value;
    value.Set(Ulvane::kValueUInt32, &number, sizeof number);
    return value;
}

Value Text(const char* text)
{
    Value value;
    value.SetText(text);
    return value;
}

Value Blob(size_t size)
{
    const std::vector<uint8_t> bytes(size, 0x5A);
    Value value;
    value.SetBlob(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return value;
}

Value List(const std::vector<Value>& items)
{
    Value list;
    list.SetList(items);
    return list;
}

Ulvane::ParamDescriptor Parameter(int32_t id)
{
    Ulvane::ParamDescriptor descriptor;
    descriptor.id = id;
    return descriptor;
}

std::vector<uint8_t> Answer(const Wire::Message& request, const std::vector<Value>& values)
{
    return Wire::Encode(Wire::Kind::Answer, request.serial, values);
}

std::vector<uint8_t> Push(int32_t id, const Value& value)
{
    return Wire::Encode(Wire::Kind::Push, 0, {List({Ulvane::MakeValueItem(Parameter(id), value)})});
}

// A process at the endpoint: it serves one connection at a time, in the order they come, and
// sends back what the script gives for each request (nothing: no answer). The script runs on the
// process's thread and may block it.
class ScriptedProcess
{
public:
    using Script = std::function<Frames(const Wire::Message& request)>;

    ScriptedProcess(const std::string& path, Script script) : script(std::move(script))
    {
        std::string error;
        listening = Wire::ListenStream(path, &error);
        EXPECT_GE(listening, 0) << error;
        thread = std::thread([this] { Serve(); });
    }
    ~ScriptedProcess()
    {
        stopping = true;
        thread.join();
        if (client >= 0) {
            close(client);
        }
        close(listening);
    }

    // Ends the connection being served, as a process that goes away does.
    void CloseClient()
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (client >= 0) {
            shutdown(client, SHUT_RDWR);
        }
    }
    // Connections the library ended (or that CloseClient ended), waiting up to `within` for
    // `count` of them.
    size_t WaitForEnded(size_t count, std::chrono::milliseconds within = std::chrono::seconds(3))
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, within, [&] { return ended >= count; });
        return ended;
    }

private:
    void Serve()
    {
        // A reader for each connection: a fault on one says nothing of the next.
        auto reader = std::make_unique<Wire::MessageReader>(Wire::Side::Process);
        while (!stopping) {
            int fd = -1;
            {
                const std::lock_guard<std::mutex> guard(lock);
                fd = client;
            }
            pollfd waiting = {fd >= 0 ? fd : listening, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0) {
                continue;
            }
            if (fd < 0) {
                const int accepted = accept(listening, nullptr, nullptr);
                const std::lock_guard<std::mutex> guard(lock);
                client = accepted;
                reader = std::make_unique<Wire::MessageReader>(Wire::Side::Process);
                continue;
            }
            uint8_t buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !reader->Feed(buffer, static_cast<size_t>(n))) {
                const std::lock_guard<std::mutex> guard(lock);
                close(client);
                client = -1;
                ++ended;
                changed.notify_all();
                continue;
            }
            Wire::Message request;
            while (reader->Next(request)) {
                for (const auto& frame : script(request)) {
                    Wire::SendAll(fd, frame, std::chrono::seconds(1));
                }
            }
        }
    }

    const Script script;
    int listening = -1;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::condition_variable changed;
    int client = -1;   // guarded by lock
    size_t ended = 0;  // guarded by lock
    std::thread thread;
};

// Records what a device sends; `onValues` runs inside the device's call, as a sink's work does.
class Sink : public Ulvane::IValueSink
{
public:
    void OnDeviceValues(const Value& values) override
    {
        std::vector<Value> items;
        values.ReadList(items);
        for (const Value& item : items) {
            Ulvane::ParamDescriptor descriptor;
            Value value;
            if (Ulvane::ReadValueItem(item, descriptor, value) && descriptor.id == -2 &&
                value.IsEmpty()) {
                const std::lock_guard<std::mutex> guard(lock);
                ++lost;
            }
        }
        if (onValues) {
            onValues(values);
        }
    }
    size_t Lost()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return lost;
    }

    std::function<void(const Value&)> onValues;

private:
    std::mutex lock;
    size_t lost = 0;
};

// Whether `holds` comes true within two seconds.
bool Eventually(const std::function<bool()>& holds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (!holds()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class DriverDeviceSideTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ulvane-side-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        endpoint = (folder / "quorvel-host.sock").string();
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Lists and finds the device of `id`, which must be listed.
    std::shared_ptr<Ulvane::IDevice> ListAndFind(Ulvane::DriverDeviceSide& side, const Value& id)
    {
        std::vector<Value> ids;
        EXPECT_EQ(side.ListDevices(false, ids), kUlvaneOk);
        return side.FindDevice(id);
    }

    std::filesystem::path folder;
    std::string endpoint;
};

TEST_F(DriverDeviceSideTest, ADeviceALaterListLeavesOutIsGoneAndComesBackWhenListedAgain)
{
    std::mutex listLock;
    std::vector<Value> listed = {Text("QRV:A"), Text("QRV:B")};
    ScriptedProcess process(endpoint, [&](const Wire::Message& request) -> Frames {
        switch (request.kind) {
            case Wire::Kind::Devices: {
                const std::lock_guard<std::mutex> guard(listLock);
                std::vector<Value> answer = {Int32(kUlvaneOk)};
                answer.insert(answer.end(), listed.begin(), listed.end());
                return {Answer(request, answer)};
            }
            case Wire::Kind::Ids:
                return {Answer(request, {Int32(kUlvaneOk), Int32(2)})};
            case Wire::Kind::Read:
                return {Answer(request, {Int32(kUlvaneOk), Int32(256)})};
            default:
                return {};
        }
    });
    const auto side = Ulvane::DriverDeviceSide::Make(endpoint);
    std::vector<Value> ids;
    ASSERT_EQ(side->ListDevices(false, ids), kUlvaneOk);
    ASSERT_EQ(ids.size(), 2u);
    const auto a = side->FindDevice(Text("QRV:A"));
    const auto b = side->FindDevice(Text("QRV:B"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Sink sink;
    ASSERT_EQ(a->Attach(&sink), kUlvaneOk);

    {
        const std::lock_guard<std::mutex> guard(listLock);
        listed = {Text("QRV:B")};
    }
    ASSERT_EQ(side->ListDevices(false, ids), kUlvaneOk);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_FALSE(a->IsPresent());
    Value value;
    EXPECT_EQ(a->ReadValue(Parameter(2), value), kUlvaneDeviceGone);
    EXPECT_EQ(a->WriteValue(Parameter(2), Int32(512)), kUlvaneDeviceGone);
    EXPECT_EQ(sink.Lost(), 1u) << "its sink hears the communication state without a value";
    EXPECT_TRUE(b->IsPresent());
    EXPECT_EQ(b->ReadValue(Parameter(2), value), kUlvaneOk);
    EXPECT_TRUE(side->FindDevice(Text("QRV:A")) == a) << "a gone device's handle stays";

    // Nothing listed at all: every device went.
    {
        const std::lock_guard<std::mutex> guard(listLock);
        listed.clear();
    }
    ASSERT_EQ(side->ListDevices(false, ids), kUlvaneOk);
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(b->IsPresent());

    {
        const std::lock_guard<std::mutex> guard(listLock);
        listed = {Text("QRV:A")};
    }
    ASSERT_EQ(side->ListDevices(false, ids), kUlvaneOk);
    EXPECT_TRUE(a->IsPresent());
    EXPECT_EQ(a->ReadValue(Parameter(2), value), kUlvaneOk);
    EXPECT_EQ(value.GetInt32(), 256);
    a->Detach(&sink);
}

// Answers of the wrong shape end the connection they came on, as the wire's malformed frames do:
// the call fails as when no answer came, the devices are gone, and the next list connects anew.
TEST_F(DriverDeviceSideTest, AnAnswerOfTheWrongShapeEndsItsConnection)
{
    struct Case
    {
        const char* name;
        Wire::Kind kind;            // the request answered wrongly
        std::vector<Value> answer;  // its answer; none is sent when empty
        int32_t result;             // what the side's call gives
    };
    const Case cases[] = {
        {"a parameter id that is a text",
         Wire::Kind::Ids,
         {Int32(0), Int32(2), Text("4")},
         kUlvaneNoDriverInterface},
        {"a parameter id that is unsigned",
         Wire::Kind::Ids,
         {Int32(0), UInt32(4), Int32(2)},
         kUlvaneNoDriverInterface},
        {"a parameter id that is a list",
         Wire::Kind::Ids,
         {Int32(0), List({Int32(4)})},
         kUlvaneNoDriverInterface},
        {"a list of a positive result",
         Wire::Kind::Devices,
         {Int32(1), Text("QRV:A")},
         kUlvaneNoDriverInterface},
        {"a read of a positive result",
         Wire::Kind::Read,
         {Int32(1), Int32(256)},
         kUlvaneDeviceGone},
        {"a write of a positive result", Wire::Kind::Write, {Int32(1)}, kUlvaneDeviceGone},
        {"an information record of a positive result",
         Wire::Kind::Info,
         {Int32(1), Text("record")},
         kUlvaneDeviceGone},
        {"a read without its value", Wire::Kind::Read, {Int32(0)}, kUlvaneDeviceGone},
        {"a read of two values",
         Wire::Kind::Read,
         {Int32(0), Int32(256), Int32(512)},
         kUlvaneDeviceGone},
        {"an information record without its record",
         Wire::Kind::Info,
         {Int32(0)},
         kUlvaneDeviceGone},
        {"an information record that is a text",
         Wire::Kind::Info,
         {Int32(0), Text("record")},
         kUlvaneDeviceGone},
        {"an information record cut short",
         Wire::Kind::Info,
         {Int32(0), Blob(kUlvaneDeviceInfoSize - 1)},
         kUlvaneDeviceGone},
        {"an information record too long",
         Wire::Kind::Info,
         {Int32(0), Blob(kUlvaneDeviceInfoSize + 1)},
         kUlvaneDeviceGone},
        {"a write with a value after its result",
         Wire::Kind::Write,
         {Int32(0), Int32(512)},
         kUlvaneDeviceGone},
        // Not answered at all: given up after the wire's limit, and no device of the connection
        // may be listed present after it.
        {"parameter ids never answered", Wire::Kind::Ids, {}, kUlvaneNoDriverInterface},
    };
    std::mutex caseLock;
    const Case* current = nullptr;
    ScriptedProcess process(endpoint, [&](const Wire::Message& request) -> Frames {
        const std::lock_guard<std::mutex> guard(caseLock);
        if (current != nullptr && request.kind == current->kind) {
            return current->answer.empty() ? Frames{} : Frames{Answer(request, current->answer)};
        }
        switch (request.kind) {
            case Wire::Kind::Devices:
                return {Answer(request, {Int32(kUlvaneOk), Text("QRV:A")})};
            case Wire::Kind::Ids:
                return {Answer(request, {Int32(kUlvaneOk), Int32(2)})};
            default:
                return {Answer(request, {Int32(kUlvaneUnknownParameter)})};
        }
    });
    const auto side = Ulvane::DriverDeviceSide::Make(endpoint);
    size_t ended = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Value> ids;
        // Well answered first, so the call below runs on an open connection with the device.
        ASSERT_EQ(side->ListDevices(false, ids), kUlvaneOk);
        const auto device = side->FindDevice(Text("QRV:A"));
        ASSERT_NE(device, nullptr);
        {
            const std::lock_guard<std::mutex> guard(caseLock);
            current = &c;
        }
        int32_t result = 0;
        Value value;
        uint8_t record[kUlvaneDeviceInfoSize] = {};
        switch (c.kind) {
            case Wire::Kind::Read:
                result = device->ReadValue(Parameter(2), value);
                break;
            case Wire::Kind::Write:
                result = device->WriteValue(Parameter(2), Int32(512));
                break;
            case Wire::Kind::Info:
                result = device->ReadInfo(record);
                break;
            default:
                result = side->ListDevices(false, ids);
                break;
        }
        EXPECT_EQ(result, c.result);
        const size_t expected = ended + 1;
        ended = process.WaitForEnded(expected);
        EXPECT_EQ(ended, expected) << "the connection ended";
        // The reader tells the devices just after the waiting call has failed.
        EXPECT_TRUE(Eventually([&] { return !side->IsReachable() && !device->IsPresent(); }));
        const std::lock_guard<std::mutex> guard(caseLock);
        current = nullptr;
    }
}

// The closed handler tells the sinks; a sink that asks the side from there (here whether it is
// reachable) must not wait for a list that is itself waiting for that handler to finish.
TEST_F(DriverDeviceSideTest, ASinkMayAskTheSideWhileAClosedConnectionFinishes)
{
    ScriptedProcess process(endpoint, [](const Wire::Message& request) -> Frames {
        switch (request.kind) {
            case Wire::Kind::Devices:
                return {Answer(request, {Int32(kUlvaneOk), Text("QRV:A")})};
            case Wire::Kind::Ids:
                return {Answer(request, {Int32(kUlvaneOk), Int32(2)})};
            default:
                return {Answer(request, {Int32(kUlvaneUnknownParameter)})};
        }
    });
    const auto side = Ulvane::DriverDeviceSide::Make(endpoint);
    const auto device = ListAndFind(*side, Text("QRV:A"));
    ASSERT_NE(device, nullptr);

    std::mutex lock;
    std::condition_variable changed;
    bool heardLost = false;
    bool listing = false;
    std::optional<bool> reachable;
    Sink sink;
    sink.onValues = [&](const Value&) {
        std::unique_lock<std::mutex> guard(lock);
        if (heardLost) {
            return;
        }
        heardLost = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(2), [&] { return listing; });
        guard.unlock();
        // Long enough for the list to be waiting for this handler to finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const bool answer = side->IsReachable();
        guard.lock();
        reachable = answer;
    };
    ASSERT_EQ(device->Attach(&sink), kUlvaneOk);
    process.CloseClient();
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(3), [&] { return heardLost; }));
    }
    std::packaged_task<int32_t()> list([&] {
        {
            const std::lock_guard<std::mutex> guard(lock);
            listing = true;
            changed.notify_all();
        }
        std::vector<Value> ids;
        return side->ListDevices(false, ids);
    });
    std::future<int32_t> listed = list.get_future();
    std::thread lister(std::move(list));
    if (listed.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Both threads wait for each other: nothing can end them but the end of the program.
        std::fprintf(stderr, "FAILED: the list and the sink's question deadlocked\n");
        std::abort();
    }
    lister.join();
    EXPECT_EQ(listed.get(), kUlvaneOk) << "the list connects anew";
    EXPECT_TRUE(device->IsPresent());
    // Before the test's lock is taken: the sink takes it under the device's lock.
    device->Detach(&sink);
    const std::lock_guard<std::mutex> guard(lock);
    ASSERT_TRUE(reachable.has_value());
    EXPECT_FALSE(*reachable) << "asked while the old connection was closing";
}

// The library drops its side while a request of one of the side's devices is in flight: the side
// must stay until the request is over. Freed before, the push that comes meanwhile would reach it
// through its connection's handler after it was freed.
TEST_F(DriverDeviceSideTest, ARequestInFlightKeepsTheSideUntilItIsAnswered)
{
    std::mutex lock;
    std::condition_variable changed;
    bool readArrived = false;
    bool release = false;
    ScriptedProcess process(endpoint, [&](const Wire::Message& request) -> Frames {
        switch (request.kind) {
            case Wire::Kind::Devices:
                return {Answer(request, {Int32(kUlvaneOk), Text("QRV:A")})};
            case Wire::Kind::Ids:
                return {Answer(request, {Int32(kUlvaneOk), Int32(2)})};
            case Wire::Kind::Read: {
                std::unique_lock<std::mutex> guard(lock);
                readArrived = true;
                changed.notify_all();
                changed.wait_for(guard, std::chrono::seconds(1), [&] { return release; });
                return {Push(2, Int32(512)), Answer(request, {Int32(kUlvaneOk), Int32(512)})};
            }
            default:
                return {Answer(request, {Int32(kUlvaneUnknownParameter)})};
        }
    });
    auto side = Ulvane::DriverDeviceSide::Make(endpoint);
    const auto device = ListAndFind(*side, Text("QRV:A"));
    ASSERT_NE(device, nullptr);

    int32_t result = 1;
    Value value;
    std::thread reading([&] { result = device->ReadValue(Parameter(2), value); });
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(2), [&] { return readArrived; }));
    }
    side.reset();  // the library's last hold of it
    {
        const std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
    reading.join();
    EXPECT_EQ(result, kUlvaneOk);
    EXPECT_EQ(value.GetInt32(), 512);
    // The side went with the request's end, and its connection with it.
    EXPECT_EQ(process.WaitForEnded(1), 1u);
    EXPECT_FALSE(device->IsPresent());
    EXPECT_EQ(device->ReadValue(Parameter(2), value), kUlvaneDeviceGone);
    EXPECT_EQ(device->WriteValue(Parameter(2), Int32(256)), kUlvaneDeviceGone);
}

// The value a sink heard last of a parameter (empty when none).
Value LastHeard(const Value& values, int32_t id, Value last)
{
    std::vector<Value> items;
    values.ReadList(items);
    for (const Value& item : items) {
        Ulvane::ParamDescriptor descriptor;
        Value value;
        if (Ulvane::ReadValueItem(item, descriptor, value) && descriptor.id == id) {
            last = value;
        }
    }
    return last;
}

// The panel's UI thread sends a value and goes on: a process that never answers costs it nothing,
// and the connection still ends at the limit, on the reader's thread, the sinks hearing the loss.
TEST_F(DriverDeviceSideTest, ASentValueReturnsAtOnceAndAnUnansweredOneEndsTheConnectionAtTheLimit)
{
    constexpr auto kLimit = std::chrono::milliseconds(400);
    ScriptedProcess process(endpoint, [](const Wire::Message& request) -> Frames {
        switch (request.kind) {
            case Wire::Kind::Devices:
                return {Answer(request, {Int32(kUlvaneOk), Text("QRV:A")})};
            case Wire::Kind::Ids:
                return {Answer(request, {Int32(kUlvaneOk), Int32(2)})};
            default:
                return {};  // stopped: writes are never answered
        }
    });
    const auto side = Ulvane::DriverDeviceSide::Make(endpoint, kLimit);
    const auto device = ListAndFind(*side, Text("QRV:A"));
    ASSERT_NE(device, nullptr);
    std::mutex lock;
    std::optional<Clock::time_point> lostAt;
    std::thread::id lostOn;
    Sink sink;
    sink.onValues = [&](const Value&) {
        const std::lock_guard<std::mutex> guard(lock);
        if (!lostAt) {
            lostAt = Clock::now();
            lostOn = std::this_thread::get_id();
        }
    };
    ASSERT_EQ(device->Attach(&sink), kUlvaneOk);

    const auto start = Clock::now();
    for (int32_t size : {64, 128, 256}) {
        EXPECT_EQ(device->SendValue(Parameter(2), Int32(size)), kUlvaneOk);
    }
    // A send that waited would wait the 400 ms limit; under ThreadSanitizer beside other test
    // programs a queued one can take tens of milliseconds.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200)) << "the sends waited";
    EXPECT_EQ(process.WaitForEnded(1), 1u);
    EXPECT_TRUE(Eventually([&] { return sink.Lost() == 1; }));
    {
        const std::lock_guard<std::mutex> guard(lock);
        ASSERT_TRUE(lostAt.has_value());
        EXPECT_GE(*lostAt - start, kLimit);
        EXPECT_LT(*lostAt - start, kLimit + std::chrono::milliseconds(1500));
        EXPECT_NE(lostOn, std::this_thread::get_id());
    }
    // Gone now: a send fails at once.
    EXPECT_EQ(device->SendValue(Parameter(2), Int32(64)), kUlvaneDeviceGone);
    device->Detach(&sink);
}

// The process refuses a value and says nothing else: the sinks hear the value the device kept,
// which is how the panel learns of a refusal now that the send does not wait for it. An answer of
// the wrong shape to a sent value ends the connection as a waited answer's does.
TEST_F(DriverDeviceSideTest, ARefusedSentValueIsConfirmedWithTheValueKept)
{
    ScriptedProcess process(endpoint, [](const Wire::Message& request) -> Frames {
        switch (request.kind) {
            case Wire::Kind::Devices:
                return {Answer(request, {Int32(kUlvaneOk), Text("QRV:A")})};
            case Wire::Kind::Ids:
                return {Answer(request, {Int32(kUlvaneOk), Int32(2)})};
            case Wire::Kind::Read:
                return {Answer(request, {Int32(kUlvaneOk), Int32(256)})};
            case Wire::Kind::Write:
                return {Answer(
                    request, {Int32(request.arguments[0].GetInt32() == 1 ? 1  // of the wrong shape
                                                                         : kUlvaneReadOnly)})};
            default:
                return {};
        }
    });
    const auto side = Ulvane::DriverDeviceSide::Make(endpoint);
    const auto device = ListAndFind(*side, Text("QRV:A"));
    ASSERT_NE(device, nullptr);
    Value read;
    ASSERT_EQ(device->ReadValue(Parameter(2), read), kUlvaneOk);
    std::mutex lock;
    Value heard;
    Sink sink;
    sink.onValues = [&](const Value& values) {
        const std::lock_guard<std::mutex> guard(lock);
        heard = LastHeard(values, 2, heard);
    };
    ASSERT_EQ(device->Attach(&sink), kUlvaneOk);
    EXPECT_EQ(device->SendValue(Parameter(2), Int32(512)), kUlvaneOk);
    EXPECT_TRUE(Eventually([&] {
        const std::lock_guard<std::mutex> guard(lock);
        return heard.GetType() == Ulvane::kValueInt32 && heard.GetInt32() == 256;
    }));
    EXPECT_TRUE(device->IsPresent());

    EXPECT_EQ(device->SendValue(Parameter(2), Int32(1)), kUlvaneOk);
    EXPECT_EQ(process.WaitForEnded(1), 1u);
    EXPECT_TRUE(Eventually([&] { return sink.Lost() == 1; }));
    device->Detach(&sink);
}

// Refused before anything of the parameter was heard: the sinks still learn the value the device
// kept, asked of the process, rather than go on showing the refused one.
TEST_F(DriverDeviceSideTest, ARefusedSentValueWithNothingHeardIsConfirmedByAsking)
{
    ScriptedProcess process(endpoint, [](const Wire::Message& request) -> Frames {
        switch (request.kind) {
            case Wire::Kind::Devices:
                return {Answer(request, {Int32(kUlvaneOk), Text("QRV:A")})};
            case Wire::Kind::Ids:
                return {Answer(request, {Int32(kUlvaneOk), Int32(2)})};
            case Wire::Kind::Read:
                return {Answer(request, {Int32(kUlvaneOk), Int32(256)})};
            case Wire::Kind::Write:
                return {Answer(request, {Int32(kUlvaneReadOnly)})};
            default:
                return {};
        }
    });
    const auto side = Ulvane::DriverDeviceSide::Make(endpoint);
    const auto device = ListAndFind(*side, Text("QRV:A"));
    ASSERT_NE(device, nullptr);
    std::mutex lock;
    Value heard;
    Sink sink;
    sink.onValues = [&](const Value& values) {
        const std::lock_guard<std::mutex> guard(lock);
        heard = LastHeard(values, 2, heard);
    };
    ASSERT_EQ(device->Attach(&sink), kUlvaneOk);
    EXPECT_EQ(device->SendValue(Parameter(2), Int32(512)), kUlvaneOk);
    EXPECT_TRUE(Eventually([&] {
        const std::lock_guard<std::mutex> guard(lock);
        return heard.GetType() == Ulvane::kValueInt32 && heard.GetInt32() == 256;
    }));
    EXPECT_TRUE(device->IsPresent());
    device->Detach(&sink);
}

// A process that stops reading: the socket fills, the sends still return at once (queued, then
// refused when the queue holds its most), and what was queued goes out in order once it reads.
TEST_F(DriverDeviceSideTest, SentValuesNeverWaitOnAFullSocketAndKeepTheirOrder)
{
    std::mutex lock;
    std::condition_variable changed;
    bool reading = false;
    std::vector<int32_t> order;
    ScriptedProcess process(endpoint, [&](const Wire::Message& request) -> Frames {
        switch (request.kind) {
            case Wire::Kind::Devices:
                return {Answer(request, {Int32(kUlvaneOk), Text("QRV:A")})};
            case Wire::Kind::Ids:
                return {Answer(request, {Int32(kUlvaneOk), Int32(2)})};
            case Wire::Kind::Write: {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait_for(guard, std::chrono::seconds(2), [&] { return reading; });
                order.push_back(request.arguments[1].GetInt32());
                return {Answer(request, {Int32(kUlvaneOk)})};
            }
            default:
                return {};
        }
    });
    const auto side = Ulvane::DriverDeviceSide::Make(endpoint);
    const auto device = ListAndFind(*side, Text("QRV:A"));
    ASSERT_NE(device, nullptr);

    // Values of 48 KiB: a few fill the socket's buffer, some twenty the library's queue.
    const Value big = Blob(48 * 1024);
    int32_t sent = 0;
    Clock::duration slowest{};
    for (int32_t id = 0; id < 200; ++id) {
        const auto start = Clock::now();
        const int32_t result = device->SendValue(Parameter(1000 + id), big);
        slowest = std::max(slowest, Clock::now() - start);
        if (result != kUlvaneOk) {
            break;
        }
        ++sent;
    }
    // A send that waited for the socket would wait the reader's 2 s; a queued one takes a copy of
    // 48 KiB and a lock, which under ThreadSanitizer beside other test programs was seen at 84 ms.
    EXPECT_LT(slowest, std::chrono::milliseconds(500)) << "a send waited for the socket";
    EXPECT_GT(sent, 4);
    EXPECT_LT(sent, 200) << "the queue is bounded";
    {
        const std::lock_guard<std::mutex> guard(lock);
        reading = true;
        changed.notify_all();
    }
    EXPECT_TRUE(Eventually([&] {
        const std::lock_guard<std::mutex> guard(lock);
        return order.size() == static_cast<size_t>(sent);
    }));
    const std::lock_guard<std::mutex> guard(lock);
    for (size_t index = 0; index < order.size(); ++index) {
        EXPECT_EQ(order[index], 1000 + static_cast<int32_t>(index));
    }
}

// A process that stops reading while the library's queue holds its most: a request that cannot
// be sent is refused as the process not keeping up, not as the device gone; the device stays
// present, a sent value's sinks hear the value the device kept, and once the process reads again
// everything works as before.
TEST_F(DriverDeviceSideTest, ARequestAStoppedProcessCannotTakeIsRefusedAsNotKeepingUpNotAsGone)
{
    std::mutex lock;
    std::condition_variable changed;
    bool reading = false;
    ScriptedProcess process(endpoint, [&](const Wire::Message& request) -> Frames {
        switch (request.kind) {
            case Wire::Kind::Devices:
                return {Answer(request, {Int32(kUlvaneOk), Text("QRV:A")})};
            case Wire::Kind::Ids:
                return {Answer(request, {Int32(kUlvaneOk), Int32(2)})};
            case Wire::Kind::Read:
                return {Answer(request, {Int32(kUlvaneOk), Int32(256)})};
            case Wire::Kind::Info:
                return {Answer(request, {Int32(kUlvaneOk), Blob(kUlvaneDeviceInfoSize)})};
            case Wire::Kind::Write: {
                // Stopped at the first write: nothing more is read until the test lets it go.
                std::unique_lock<std::mutex> guard(lock);
                changed.wait_for(guard, std::chrono::seconds(10), [&] { return reading; });
                return {Answer(request, {Int32(kUlvaneOk)})};
            }
            default:
                return {};
        }
    });
    // Nothing is due while the test fills the queue.
    const auto side = Ulvane::DriverDeviceSide::Make(endpoint, std::chrono::seconds(20));
    const auto device = ListAndFind(*side, Text("QRV:A"));
    ASSERT_NE(device, nullptr);
    Value read;
    ASSERT_EQ(device->ReadValue(Parameter(2), read), kUlvaneOk);
    std::mutex heardLock;
    Value heard;
    size_t confirmations = 0;
    Sink sink;
    sink.onValues = [&](const Value& values) {
        const std::lock_guard<std::mutex> guard(heardLock);
        heard = LastHeard(values, 2, Value());
        confirmations += heard.IsEmpty() ? 0 : 1;
    };
    ASSERT_EQ(device->Attach(&sink), kUlvaneOk);

    const Value big = Blob(48 * 1024);
    int32_t refused = kUlvaneOk;
    int32_t sent = 0;
    while (refused == kUlvaneOk && sent < 200) {
        refused = device->SendValue(Parameter(2), big);
        sent += refused == kUlvaneOk ? 1 : 0;
    }
    ASSERT_LT(sent, 200) << "the queue is bounded";
    EXPECT_EQ(refused, kUlvaneNoDriverInterface);
    {
        const std::lock_guard<std::mutex> guard(heardLock);
        EXPECT_EQ(confirmations, 1u) << "the refused value's sinks hear the value kept";
        EXPECT_EQ(heard.GetType(), Ulvane::kValueInt32);
        EXPECT_EQ(heard.GetInt32(), 256);
    }
    // A waited request is refused alike, at once (smaller ones may still fit in the queue).
    EXPECT_EQ(device->WriteValue(Parameter(2), big), kUlvaneNoDriverInterface);
    EXPECT_TRUE(device->IsPresent());
    EXPECT_TRUE(side->IsReachable());
    EXPECT_EQ(sink.Lost(), 0u);

    {
        const std::lock_guard<std::mutex> guard(lock);
        reading = true;
        changed.notify_all();
    }
    // The queue drains as the process reads; then requests go through again.
    Value value;
    uint8_t record[kUlvaneDeviceInfoSize] = {};
    EXPECT_TRUE(Eventually([&] { return device->ReadValue(Parameter(2), value) == kUlvaneOk; }));
    EXPECT_EQ(value.GetInt32(), 256);
    EXPECT_EQ(device->SendValue(Parameter(2), Int32(512)), kUlvaneOk);
    EXPECT_EQ(device->ReadInfo(record), kUlvaneOk);
    EXPECT_TRUE(device->IsPresent());
    EXPECT_EQ(sink.Lost(), 0u);
    device->Detach(&sink);
}

// A value refused as the process being behind, for a parameter nothing was heard of: the question
// of the value kept cannot be sent either, the queue being full. Once the process reads again the
// sinks hear the value kept, once however many values of it were refused meanwhile; a process
// that goes away first leaves them hearing the loss alone, and nothing is asked for them after.
// The reader is held in a second device's sink while the queue fills, so nothing of it is sent
// between the refusals.
TEST_F(DriverDeviceSideTest, AValueRefusedAsBehindIsConfirmedOnceWhenTheProcessReadsAgain)
{
    struct Case
    {
        const char* name;
        bool goesAway;  // the process goes away before it reads again
    };
    const Case cases[] = {{"the process reads again", false}, {"the process goes away", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex lock;
        std::condition_variable changed;
        bool reading = false;  // the process reads past its first large value
        bool readerHeld = false;
        bool releaseReader = false;
        size_t reads = 0;  // of the parameter refused, by the process
        size_t confirmations = 0;
        size_t lost = 0;
        Value confirmed;
        ScriptedProcess process(endpoint, [&](const Wire::Message& request) -> Frames {
            switch (request.kind) {
                case Wire::Kind::Devices:
                    return {Answer(request, {Int32(kUlvaneOk), Text("QRV:A"), Text("QRV:B")})};
                case Wire::Kind::Ids:
                    return {Answer(request, {Int32(kUlvaneOk), Int32(2), Int32(3), Int32(4)})};
                case Wire::Kind::Info:
                    return {Answer(request, {Int32(kUlvaneOk), Blob(kUlvaneDeviceInfoSize)})};
                case Wire::Kind::Read: {
                    const std::lock_guard<std::mutex> guard(lock);
                    reads += request.arguments[0].GetInt32() == 2 ? 1 : 0;
                    return {Answer(request, {Int32(kUlvaneOk), Int32(256)})};
                }
                case Wire::Kind::Write: {
                    if (request.arguments[1].GetInt32() == 3) {
                        return {Push(3, request.arguments[0]), Answer(request, {Int32(kUlvaneOk)})};
                    }
                    std::unique_lock<std::mutex> guard(lock);
                    changed.wait_for(guard, std::chrono::seconds(10), [&] { return reading; });
                    return {Answer(request, {Int32(kUlvaneOk)})};
                }
                default:
                    return {};
            }
        });
        Sink sinkA;
        sinkA.onValues = [&](const Value& values) {
            const std::lock_guard<std::mutex> guard(lock);
            const Value heard = LastHeard(values, 2, Value());
            confirmations += heard.IsEmpty() ? 0 : 1;
            confirmed = heard.IsEmpty() ? confirmed : heard;
            lost += LastHeard(values, -2, Int32(0)).IsEmpty() ? 1 : 0;
            changed.notify_all();
        };
        // Holds the reader at the first push it hears, until the test lets it go.
        Sink sinkB;
        sinkB.onValues = [&](const Value&) {
            std::unique_lock<std::mutex> guard(lock);
            if (!readerHeld) {
                readerHeld = true;
                changed.notify_all();
                changed.wait(guard, [&] { return releaseReader; });
            }
        };
        const auto letGo = [&] {
            const std::lock_guard<std::mutex> guard(lock);
            reading = true;
            releaseReader = true;
            changed.notify_all();
        };
        // Nothing is due while the test fills the queue.
        const auto side = Ulvane::DriverDeviceSide::Make(endpoint, std::chrono::seconds(20));
        const auto a = ListAndFind(*side, Text("QRV:A"));
        const auto b = side->FindDevice(Text("QRV:B"));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Whatever fails below, the reader and the process are let go before the side is closed.
        const std::unique_ptr<void, std::function<void(void*)>> releasing(&lock,
                                                                          [&](void*) { letGo(); });
        ASSERT_EQ(a->Attach(&sinkA), kUlvaneOk);
        ASSERT_EQ(b->Attach(&sinkB), kUlvaneOk);
        const std::unique_ptr<void, std::function<void(void*)>> detaching(&sinkA, [&](void*) {
            a->Detach(&sinkA);
            b->Detach(&sinkB);
        });

        EXPECT_EQ(a->SendValue(Parameter(3), Int32(1)), kUlvaneOk);
        {
            std::unique_lock<std::mutex> guard(lock);
            ASSERT_TRUE(
                changed.wait_for(guard, std::chrono::seconds(5), [&] { return readerHeld; }));
        }
        // Large values of another parameter first, then the smallest requests there are: full to
        // less than a read.
        const Value big = Blob(48 * 1024);
        int32_t sent = 0;
        while (sent < 200 && a->SendValue(Parameter(4), big) == kUlvaneOk) {
            ++sent;
        }
        ASSERT_LT(sent, 200) << "the queue is bounded";
        const auto live = side->Live();
        ASSERT_NE(live, nullptr);
        size_t posted = 0;
        while (posted <= Ulvane::DriverConnection::kMostQueuedBytes &&
               live->Post(Wire::Kind::Info, {}, nullptr) ==
                   Ulvane::DriverConnection::Outcome::Done) {
            ++posted;
        }
        EXPECT_EQ(a->SendValue(Parameter(2), Int32(512)), kUlvaneNoDriverInterface);
        EXPECT_EQ(a->SendValue(Parameter(2), Int32(768)), kUlvaneNoDriverInterface);
        if (c.goesAway) {
            process.CloseClient();
        }
        letGo();

        uint8_t record[kUlvaneDeviceInfoSize] = {};
        if (c.goesAway) {
            {
                std::unique_lock<std::mutex> guard(lock);
                EXPECT_TRUE(
                    changed.wait_for(guard, std::chrono::seconds(5), [&] { return lost > 0; }));
            }
            EXPECT_FALSE(a->IsPresent());
            // Present again on a connection of its own, where nothing of the old one is owed.
            std::vector<Value> ids;
            EXPECT_EQ(side->ListDevices(false, ids), kUlvaneOk);
            EXPECT_TRUE(a->IsPresent());
        } else {
            std::unique_lock<std::mutex> guard(lock);
            EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(5), [&] {
                return confirmations > 0;
            })) << "the sinks never heard the value kept";
        }
        // Answered after any question asked before it.
        EXPECT_EQ(a->ReadInfo(record), kUlvaneOk);
        const std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(reads, c.goesAway ? 0u : 1u) << "the value kept is asked once";
        EXPECT_EQ(confirmations, c.goesAway ? 0u : 1u);
        EXPECT_EQ(lost, c.goesAway ? 1u : 0u);
        if (!c.goesAway) {
            EXPECT_EQ(confirmed.GetType(), Ulvane::kValueInt32);
            EXPECT_EQ(confirmed.GetInt32(), 256);
        }
    }
}

// A value too large for one message is a bad value: refused before anything is sent, the device
// present, and a sent one's sinks hearing the value kept.
TEST_F(DriverDeviceSideTest, AValueTooLargeForTheWireIsRefusedAsABadArgument)
{
    ScriptedProcess process(endpoint, [](const Wire::Message& request) -> Frames {
        switch (request.kind) {
            case Wire::Kind::Devices:
                return {Answer(request, {Int32(kUlvaneOk), Text("QRV:A")})};
            case Wire::Kind::Ids:
                return {Answer(request, {Int32(kUlvaneOk), Int32(2)})};
            case Wire::Kind::Read:
                return {Answer(request, {Int32(kUlvaneOk), Int32(256)})};
            default:
                return {Answer(request, {Int32(kUlvaneOk)})};
        }
    });
    const auto side = Ulvane::DriverDeviceSide::Make(endpoint);
    const auto device = ListAndFind(*side, Text("QRV:A"));
    ASSERT_NE(device, nullptr);
    Value read;
    ASSERT_EQ(device->ReadValue(Parameter(2), read), kUlvaneOk);
    std::mutex heardLock;
    Value heard;
    Sink sink;
    sink.onValues = [&](const Value& values) {
        const std::lock_guard<std::mutex> guard(heardLock);
        heard = LastHeard(values, 2, heard);
    };
    ASSERT_EQ(device->Attach(&sink), kUlvaneOk);

    const Value huge = Blob(Wire::kMaxMessageBytes + 1);
    EXPECT_EQ(device->WriteValue(Parameter(2), huge), kUlvaneBadArgument);
    EXPECT_EQ(device->SendValue(Parameter(2), huge), kUlvaneBadArgument);
    {
        const std::lock_guard<std::mutex> guard(heardLock);
        EXPECT_EQ(heard.GetType(), Ulvane::kValueInt32);
        EXPECT_EQ(heard.GetInt32(), 256);
    }
    EXPECT_TRUE(device->IsPresent());
    EXPECT_EQ(device->ReadValue(Parameter(2), read), kUlvaneOk);
    EXPECT_EQ(sink.Lost(), 0u);
    device->Detach(&sink);
}

// A message the process begins and never finishes ends the connection at the limit; a reader
// asleep on a quiet connection wakes at once when the connection is closed.
TEST_F(DriverDeviceSideTest, AnUnfinishedMessageEndsTheConnectionAtTheLimitAndCloseWakesTheReader)
{
    constexpr auto kLimit = std::chrono::milliseconds(400);
    // The answer whole, then half a push: nothing is pending but the message begun.
    ScriptedProcess process(endpoint, [](const Wire::Message& request) -> Frames {
        std::vector<uint8_t> half = Push(2, Int32(512));
        half.resize(half.size() / 2);
        return {Answer(request, {Int32(kUlvaneOk)}), half};
    });
    std::atomic<int> closed{0};
    std::optional<Clock::time_point> closedAt;
    auto connection = Ulvane::DriverConnection::Open(
        endpoint, nullptr,
        [&] {
            closedAt = Clock::now();
            ++closed;
        },
        kLimit);
    ASSERT_NE(connection, nullptr);
    const auto start = Clock::now();
    std::atomic<bool> answered{false};
    EXPECT_EQ(connection->Post(Wire::Kind::Devices, {},
                               [&](const std::vector<Value>&) { answered = true; }),
              Ulvane::DriverConnection::Outcome::Done);
    EXPECT_TRUE(Eventually([&] { return closed.load() == 1; }));
    EXPECT_TRUE(answered.load());
    connection->Finish();
    ASSERT_EQ(closed.load(), 1);
    EXPECT_GE(*closedAt - start, kLimit);
    EXPECT_LT(*closedAt - start, kLimit + std::chrono::milliseconds(1500));

    // Nothing pending: the reader sleeps without a time-out until the close.
    closed = 0;
    auto quiet = Ulvane::DriverConnection::Open(
        endpoint, nullptr, [&] { ++closed; }, kLimit);
    ASSERT_NE(quiet, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto closing = Clock::now();
    quiet->Finish();
    EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(100));
    EXPECT_EQ(closed.load(), 1);
}

}  // namespace
