// One connection to the driver-interface process, against a peer the test drives by hand on its
// own thread: an answer already waiting in the socket when the reader comes late to its deadline
// is taken, not timed out, while a deadline with no answer behind it still ends the connection;
// a queue that sends again after refusing a request says so once; and keeping the deadlines of
// many posted requests costs each request the same little work.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DriverConnection.h"
#include "Ulvane.h"
#include "UlvaneWire/ParamItems.h"
#include "UlvaneWire/Wire.h"
#include "UlvaneWire/WireSocket.h"

namespace {

using Ulvane::DriverConnection;
using Outcome = Ulvane::DriverConnection::Outcome;
using Ulvane::Value;
namespace Wire = Ulvane::Wire;

Value Int32(int32_t number)
{
    Value value;
    value.SetInt32(number);
    return value;
}

std::vector<uint8_t> Push(int32_t id, int32_t number)
{
    Ulvane::ParamDescriptor descriptor;
    descriptor.id = id;
    Value list;
    list.SetList({Ulvane::MakeValueItem(descriptor, Int32(number))});
    return Wire::Encode(Wire::Kind::Push, 0, {list});
}

// The process's end of one connection, driven step by step from the test's thread: what it sends
// is in the library's socket when Send returns.
class Peer
{
public:
    explicit Peer(const std::string& path)
    {
        std::string error;
        listening = Wire::ListenStream(path, &error);
        EXPECT_GE(listening, 0) << error;
    }
    ~Peer()
    {
        if (client >= 0) {
            close(client);
        }
        if (listening >= 0) {
            close(listening);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Accept()
    {
        pollfd waiting = {listening, POLLIN, 0};
        if (poll(&waiting, 1, 2000) != 1) {
            return false;
        }
        client = accept(listening, nullptr, nullptr);
        return client >= 0;
    }
    bool Send(const std::vector<uint8_t>& frame)
    {
        return Wire::SendAll(client, frame, std::chrono::seconds(1));
    }
    // The next request the library sent; false when none came within two seconds.
    bool Receive(Wire::Message& request)
    {
        while (!reader.Next(request)) {
            pollfd waiting = {client, POLLIN, 0};
            uint8_t buffer[4096];
            if (poll(&waiting, 1, 2000) != 1) {
                return false;
            }
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0 || !reader.Feed(buffer, static_cast<size_t>(n))) {
                return false;
            }
        }
        return true;
    }

private:
    int listening = -1;
    int client = -1;
    Wire::MessageReader reader{Wire::Side::Process};
};

class DriverConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ulvane-connection-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        endpoint = (folder / "quorvel-host.sock").string();
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::string endpoint;
};

// The reader is held in a push's handler (a loaded machine that does not run it) while a request
// is made with no time to be answered in and the process's next message is written to the socket.
// Let go, the reader finds the request past its deadline: an answer waiting behind it is taken,
// whether the request was posted or is waited for, and the connection stays; a push alone is taken
// too, and then the request is given up.
TEST_F(DriverConnectionTest, AnAnswerWaitingWhenTheReaderWakesLateIsTakenBeforeTheDeadlineIsJudged)
{
    struct Case
    {
        const char* name;
        bool waited;    // Request, or Post
        bool answered;  // the process answers the request, or only pushes
    };
    const Case cases[] = {
        {"posted, the answer waits", false, true},
        {"posted, only a push waits", false, false},
        {"waited for, the answer waits", true, true},
        {"waited for, only a push waits", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex lock;
        std::condition_variable changed;
        bool held = false;
        bool release = false;
        std::vector<int32_t> pushed;
        std::optional<int32_t> answer;
        std::optional<Outcome> outcome;
        bool closed = false;
        Peer peer(endpoint);
        const auto connection = DriverConnection::Open(
            endpoint,
            [&](const Value& values) {
                std::vector<Value> items;
                values.ReadList(items);
                Ulvane::ParamDescriptor descriptor;
                Value value;
                ASSERT_TRUE(Ulvane::ReadValueItem(items.at(0), descriptor, value));
                std::unique_lock<std::mutex> guard(lock);
                pushed.push_back(value.GetInt32());
                held = true;
                changed.notify_all();
                changed.wait(guard, [&] { return release; });
            },
            [&] {
                const std::lock_guard<std::mutex> guard(lock);
                closed = true;
                changed.notify_all();
            },
            std::chrono::milliseconds(0));
        ASSERT_NE(connection, nullptr);
        std::jthread requester;
        // Whatever fails below, the reader is let go before the requester is joined.
        const auto letGo = [&] {
            const std::lock_guard<std::mutex> guard(lock);
            release = true;
            changed.notify_all();
        };
        const std::unique_ptr<void, std::function<void(void*)>> releasing(&lock,
                                                                          [&](void*) { letGo(); });
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(peer.Send(Push(2, 64)));
        {
            std::unique_lock<std::mutex> guard(lock);
            ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(2), [&] { return held; }));
        }

        if (c.waited) {
            requester = std::jthread([&] {
                std::vector<Value> values;
                const Outcome result = connection->Request(Wire::Kind::Read, {Int32(2)}, values);
                const std::lock_guard<std::mutex> guard(lock);
                outcome = result;
                if (result == Outcome::Done) {
                    answer = values.at(1).GetInt32();
                }
                changed.notify_all();
            });
        } else {
            outcome = connection->Post(Wire::Kind::Read, {Int32(2)},
                                       [&](const std::vector<Value>& values) {
                                           const std::lock_guard<std::mutex> guard(lock);
                                           answer = values.at(1).GetInt32();
                                           changed.notify_all();
                                       });
            ASSERT_EQ(outcome, Outcome::Done);
        }
        Wire::Message request;
        ASSERT_TRUE(peer.Receive(request));
        ASSERT_EQ(request.kind, Wire::Kind::Read);
        // Into the library's socket, whether it is still open or not.
        (void)peer.Send(c.answered ? Wire::Encode(Wire::Kind::Answer, request.serial,
                                                  {Int32(kUlvaneOk), Int32(512)})
                                   : Push(2, 128));
        letGo();
        if (requester.joinable()) {
            requester.join();
        }
        {
            std::unique_lock<std::mutex> guard(lock);
            ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(2),
                                         [&] { return answer.has_value() || closed; }));
        }
        if (c.answered) {
            const std::lock_guard<std::mutex> guard(lock);
            EXPECT_EQ(outcome, Outcome::Done);
            EXPECT_EQ(answer, 512);
            EXPECT_FALSE(closed) << "an answer that had come was timed out";
        } else {
            connection->Finish();
            const std::lock_guard<std::mutex> guard(lock);
            EXPECT_EQ(outcome, c.waited ? Outcome::Closed : Outcome::Done);
            EXPECT_TRUE(closed);
            EXPECT_FALSE(answer.has_value());
            EXPECT_EQ(pushed, (std::vector<int32_t>{64, 128})) << "what had come was taken first";
        }
        EXPECT_EQ(connection->IsOpen(), c.answered);
        connection->Finish();
    }
}

// A process that stops reading: once the queue holds its most, a request is refused as the
// process being behind, at once, waited for or not, and the connection stays; as the process
// reads again, what was queued goes out and requests are taken again. A request too large for one
// message is refused as such, whatever the queue holds.
TEST_F(DriverConnectionTest, ARequestTheQueueHasNoRoomForIsRefusedAsBehindAndTheConnectionStays)
{
    Peer peer(endpoint);
    bool closed = false;
    const auto connection = DriverConnection::Open(
        endpoint, nullptr, [&] { closed = true; }, std::chrono::hours(1));
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(peer.Accept());
    std::vector<uint8_t> huge(Wire::kMaxMessageBytes);
    Value blob;
    blob.SetBlob(huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_EQ(connection->Post(Wire::Kind::Write, {blob, Int32(2)}, nullptr), Outcome::TooLarge);

    // The smallest request there is, until no more fits: every other is refused after it.
    size_t posted = 0;
    Outcome outcome = Outcome::Done;
    while (outcome == Outcome::Done && posted <= DriverConnection::kMostQueuedBytes) {
        outcome = connection->Post(Wire::Kind::Info, {}, nullptr);
        posted += outcome == Outcome::Done ? 1 : 0;
    }
    EXPECT_EQ(outcome, Outcome::Behind);
    std::vector<Value> answer;
    EXPECT_EQ(connection->Request(Wire::Kind::Read, {Int32(2)}, answer), Outcome::Behind);
    EXPECT_EQ(connection->Post(Wire::Kind::Devices, {}, nullptr), Outcome::Behind);
    EXPECT_EQ(connection->Post(Wire::Kind::Write, {blob, Int32(2)}, nullptr), Outcome::TooLarge);
    EXPECT_TRUE(connection->IsOpen());

    for (size_t i = 0; i < posted; ++i) {
        Wire::Message request;
        ASSERT_TRUE(peer.Receive(request)) << "request " << i << " of " << posted;
        ASSERT_EQ(request.kind, Wire::Kind::Info);
    }
    EXPECT_EQ(connection->Post(Wire::Kind::Devices, {}, nullptr), Outcome::Done);
    Wire::Message request;
    ASSERT_TRUE(peer.Receive(request));
    EXPECT_EQ(request.kind, Wire::Kind::Devices);
    EXPECT_TRUE(connection->IsOpen());
    connection->Finish();
    EXPECT_TRUE(closed);
}

// The room handler tells that a refused request may be made again: it runs once the socket takes
// some of the queue after any number of requests were refused, and may post from there; while
// nothing was refused it never runs, however much of the queue the reader sends. The reader is
// held in a push's handler while the queue fills, so the socket takes nothing of it meanwhile.
TEST_F(DriverConnectionTest, TheRoomHandlerRunsOnceTheQueueSendsAgainAfterARefusal)
{
    struct Case
    {
        const char* name;
        bool refused;  // the queue is filled until requests are refused, or only queued
    };
    const Case cases[] = {{"queued, none refused", false}, {"refused three times", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex lock;
        std::condition_variable changed;
        bool held = false;
        bool release = false;
        size_t rooms = 0;
        std::optional<Outcome> postedFromRoom;
        std::optional<int32_t> answer;
        Peer peer(endpoint);
        const auto connection = DriverConnection::Open(
            endpoint,
            [&](const Value&) {
                std::unique_lock<std::mutex> guard(lock);
                held = true;
                changed.notify_all();
                changed.wait(guard, [&] { return release; });
            },
            nullptr, std::chrono::hours(1),
            [&](DriverConnection& room) {
                const Outcome posted = room.Post(Wire::Kind::Devices, {}, nullptr);
                const std::lock_guard<std::mutex> guard(lock);
                ++rooms;
                postedFromRoom = posted;
            });
        ASSERT_NE(connection, nullptr);
        const auto letGo = [&] {
            const std::lock_guard<std::mutex> guard(lock);
            release = true;
            changed.notify_all();
        };
        // Whatever fails below, the reader is let go before the connection is closed.
        const std::unique_ptr<void, std::function<void(void*)>> releasing(&lock,
                                                                          [&](void*) { letGo(); });
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(peer.Send(Push(2, 64)));
        {
            std::unique_lock<std::mutex> guard(lock);
            ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(2), [&] { return held; }));
        }

        // Past what the socket takes (each small message costs it far more than its bytes).
        const size_t most = c.refused ? DriverConnection::kMostQueuedBytes : 4000;
        size_t posted = 0;
        while (posted < most && connection->Post(Wire::Kind::Info, {}, nullptr) == Outcome::Done) {
            ++posted;
        }
        if (c.refused) {
            EXPECT_EQ(connection->Post(Wire::Kind::Info, {}, nullptr), Outcome::Behind);
            EXPECT_EQ(connection->Post(Wire::Kind::Info, {}, nullptr), Outcome::Behind);
        } else {
            EXPECT_EQ(posted, most);
        }
        letGo();
        for (size_t i = 0; i < posted; ++i) {
            Wire::Message request;
            ASSERT_TRUE(peer.Receive(request)) << "request " << i << " of " << posted;
            ASSERT_EQ(request.kind, Wire::Kind::Info);
        }
        Wire::Message request;
        if (c.refused) {
            ASSERT_TRUE(peer.Receive(request));
            EXPECT_EQ(request.kind, Wire::Kind::Devices) << "posted from the room handler";
        }
        // Its answer is taken after whatever the reader sent before it was asked.
        ASSERT_EQ(connection->Post(Wire::Kind::Read, {Int32(2)},
                                   [&](const std::vector<Value>& values) {
                                       const std::lock_guard<std::mutex> guard(lock);
                                       answer = values.at(1).GetInt32();
                                       changed.notify_all();
                                   }),
                  Outcome::Done);
        ASSERT_TRUE(peer.Receive(request));
        ASSERT_EQ(request.kind, Wire::Kind::Read);
        ASSERT_TRUE(peer.Send(
            Wire::Encode(Wire::Kind::Answer, request.serial, {Int32(kUlvaneOk), Int32(512)})));
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(
            changed.wait_for(guard, std::chrono::seconds(2), [&] { return answer.has_value(); }));
        EXPECT_EQ(rooms, c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(postedFromRoom, Outcome::Done);
        }
        guard.unlock();
        connection->Finish();
    }
}

// Every request is due the same time after it is sent, so the earliest deadline is always the
// oldest unanswered request's: keeping it must not look at every waiting request again for each
// new one, or thousands posted to a slow process cost the square of their number.
TEST_F(DriverConnectionTest, PostingManyRequestsCostsTheDeadlineKeepingLittleForEach)
{
    std::map<size_t, uint64_t> visited;
    for (const size_t count : {size_t{1000}, size_t{4000}}) {
        SCOPED_TRACE(count);
        Peer peer(endpoint);
        const auto connection =
            DriverConnection::Open(endpoint, nullptr, nullptr, std::chrono::hours(1));
        ASSERT_NE(connection, nullptr);
        ASSERT_TRUE(peer.Accept());
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(connection->Post(Wire::Kind::Read, {Int32(static_cast<int32_t>(i))},
                                       [](const std::vector<Value>&) {}),
                      Outcome::Done);
        }
        visited[count] = connection->GetDueEntriesVisited();
        // A few for each request: its own entry, and now and then one answered before it.
        EXPECT_LE(visited[count], 4 * count);
        connection->Finish();
    }
    EXPECT_LE(visited[4000], 5 * visited[1000]) << "the cost grows faster than the requests";
}

}  // namespace
