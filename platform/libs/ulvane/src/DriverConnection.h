#pragma once
// One connection to the driver-interface process: requests sent from any thread, either waiting
// for the answer of their serial (Request) or handing it to a handler on the reader thread (Post),
// and a reader thread that hands the process's pushes on. A request not answered within the
// wire's limit, a message the wire refuses, an answer of the wrong shape for its request, a
// message left unfinished or the process going away closes the connection for good: every waiting
// request fails, posted requests not yet answered are dropped and the closed handler runs once,
// on the reader thread.
//
// Sending never waits: what the socket does not take at once is queued, in order, and the reader
// thread sends it as the socket drains. A request the queue has no room for is refused and the
// connection stays: a process behind is not a process gone, and once the queue sends again the
// room handler says so, for what was refused to be asked again. The reader sleeps on the socket
// with no time-out while nothing is due, and wakes at the earliest deadline (an unanswered request,
// a message left unfinished) otherwise. It alone judges the deadlines, a waited request's too, and
// takes what has come in the socket by then first: an answer that came in time is never given up
// for a reader late to run.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "UlvaneWire/Wire.h"

namespace Ulvane {

class DriverConnection
{
public:
    // Both run on the reader thread; neither may destroy the connection.
    using PushHandler = std::function<void(const Value& paramValues)>;
    using ClosedHandler = std::function<void()>;
    // Runs on the reader thread with the answer (result first, of the request's shape); it may
    // post, but not wait for a request.
    using AnswerHandler = std::function<void(const std::vector<Value>& answer)>;
    // Runs on the reader thread, with the connection, once the socket has taken some of the queue
    // after a request was refused as Behind: once for any number refused before. It may post, but
    // not wait for a request.
    using RoomHandler = std::function<void(DriverConnection& connection)>;

    // Bytes a connection holds back for a socket that does not take them: past this, Post and
    // Request fail at once rather than queue without bound behind a process that stopped reading.
    static constexpr size_t kMostQueuedBytes = 1024 * 1024;

    // What became of a request.
    enum class Outcome
    {
        Done,      // answered (Request), or sent or queued (Post)
        Closed,    // the connection closed, before the answer came or before it was asked
        TooLarge,  // the arguments do not fit in one message
        Behind,    // the queue has no room for it: the process is not keeping up; the connection
                   // stays
    };

    // Null when nothing answers at the path. Every request is to be answered within
    // `answerWithin`, and a message begun is to be finished within it.
    static std::unique_ptr<DriverConnection> Open(
        const std::string& path, PushHandler onPush, ClosedHandler onClosed,
        std::chrono::milliseconds answerWithin = Wire::kAnswerWithin, RoomHandler onRoom = nullptr);
    ~DriverConnection();
    DriverConnection(const DriverConnection&) = delete;
    DriverConnection& operator=(const DriverConnection&) = delete;

    // The answer's values, the result first, in the shape of the request's kind, with Done;
    // Closed when the connection closed before one came, or when the answer did not fit (the
    // closed handler has run by then); TooLarge or Behind when it was not sent. Not from the
    // handlers: the reader that would bring the answer runs them.
    Outcome Request(Wire::Kind kind, const std::vector<Value>& arguments,
                    std::vector<Value>& answer);
    // Sends and returns without waiting: Done, or why the request was not sent. The answer goes
    // to `onAnswer`; none comes when the connection closes first. Requests go out in the order
    // they are made.
    Outcome Post(Wire::Kind kind, const std::vector<Value>& arguments, AnswerHandler onAnswer);
    bool IsOpen() const;
    void Close();
    // Waiting requests the deadline keeping has looked at so far, for tests of its cost.
    uint64_t GetDueEntriesVisited() const;
    // Closes and waits until the closed handler has run. Not from the handlers.
    void Finish();

private:
    using Clock = std::chrono::steady_clock;

    struct Pending
    {
        Wire::Kind kind = Wire::Kind::Devices;
        Clock::time_point due;
        std::optional<std::vector<Value>> answer;  // for Request: set by the reader
        AnswerHandler onAnswer;                    // for Post: run by the reader
    };

    DriverConnection(int fd, int wake, PushHandler onPush, ClosedHandler onClosed,
                     std::chrono::milliseconds answerWithin, RoomHandler onRoom);
    // Registers and sends a request, setting its serial when it is Done.
    Outcome Send(Wire::Kind kind, const std::vector<Value>& arguments, AnswerHandler onAnswer,
                 uint32_t& serial);
    // Sends what the socket takes of the queue now; false on a socket error. sendLock held.
    bool FlushLocked();
    void WakeReader();
    void ReadLoop();
    // False when the message ends the connection (an answer of the wrong shape).
    bool Deliver(Wire::Message& message);
    // The earliest unanswered request's deadline; lock held. Drops the answered ones before it.
    std::optional<Clock::time_point> EarliestDueLocked();
    void MarkClosed();

    const int fd;
    const int wake;  // eventfd: the reader's deadlines or the queue to send changed
    const PushHandler onPush;
    const ClosedHandler onClosed;
    const std::chrono::milliseconds answerWithin;
    const RoomHandler onRoom;
    mutable std::mutex lock;
    std::condition_variable answered;
    bool open = true;                     // guarded by lock
    bool finished = false;                // guarded by lock: the reader is done, its handler ran
    uint32_t nextSerial = 1;              // guarded by lock
    std::map<uint32_t, Pending> waiting;  // guarded by lock
    // Guarded by lock: the requests' deadlines in the order they were sent, which is the order
    // they come due in, every request being given the same time; answered ones are dropped as
    // they reach the front.
    std::deque<std::pair<Clock::time_point, uint32_t>> dueOrder;
    uint64_t dueVisits = 0;                   // guarded by lock
    std::mutex sendLock;                      // the queue and one frame at a time on the socket
    std::deque<std::vector<uint8_t>> queued;  // guarded by sendLock: frames not yet sent whole
    size_t queuedOffset = 0;                  // guarded by sendLock: bytes of the first one sent
    size_t queuedBytes = 0;                   // guarded by sendLock
    bool refused = false;  // guarded by sendLock: refused as Behind since the room handler ran
    std::thread reader;
};

}  // namespace Ulvane
