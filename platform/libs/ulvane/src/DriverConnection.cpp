#include "DriverConnection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "UlvaneWire/WireSocket.h"

namespace Ulvane {

namespace {

constexpr size_t kReceiveBytes = 16 * 1024;

// A request refused as Behind leaves the queue holding something the reader still sends, after
// which the refused one is told of the room.
static_assert(2 * size_t{Wire::kMaxMessageBytes} <= DriverConnection::kMostQueuedBytes);

int MillisecondsUntil(std::chrono::steady_clock::time_point due)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 24 * 3600 * 1000));
}

// Bytes the socket holds that have not been read yet.
size_t BytesWaiting(int fd)
{
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? static_cast<size_t>(count) : 0;
}

}  // namespace

std::unique_ptr<DriverConnection> DriverConnection::Open(const std::string& path,
                                                         PushHandler onPush, ClosedHandler onClosed,
                                                         std::chrono::milliseconds answerWithin,
                                                         RoomHandler onRoom)
{
    const int fd = Wire::ConnectStream(path);
    if (fd < 0) {
        return nullptr;
    }
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<DriverConnection>(new DriverConnection(
        fd, wake, std::move(onPush), std::move(onClosed), answerWithin, std::move(onRoom)));
}

DriverConnection::DriverConnection(int fd, int wake, PushHandler onPush, ClosedHandler onClosed,
                                   std::chrono::milliseconds answerWithin, RoomHandler onRoom)
    : fd(fd),
      wake(wake),
      onPush(std::move(onPush)),
      onClosed(std::move(onClosed)),
      answerWithin(answerWithin),
      onRoom(std::move(onRoom))
{
    reader = std::thread([this] { ReadLoop(); });
}

DriverConnection::~DriverConnection()
{
    Close();
    if (reader.joinable()) {
        reader.join();
    }
    close(fd);
    close(wake);
}

bool DriverConnection::IsOpen() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return open;
}

uint64_t DriverConnection::GetDueEntriesVisited() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return dueVisits;
}

void DriverConnection::Close()
{
    // The reader, asleep on the socket, sees the end of the stream and finishes the close.
    shutdown(fd, SHUT_RDWR);
}

void DriverConnection::Finish()
{
    Close();
    std::unique_lock<std::mutex> guard(lock);
    answered.wait(guard, [this] { return finished; });
}

void DriverConnection::WakeReader()
{
    const uint64_t one = 1;
    (void)!write(wake, &one, sizeof one);
}

bool DriverConnection::FlushLocked()
{
    while (!queued.empty()) {
        const std::vector<uint8_t>& frame = queued.front();
        const ssize_t n = send(fd, frame.data() + queuedOffset, frame.size() - queuedOffset,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        queuedOffset += static_cast<size_t>(n);
        queuedBytes -= static_cast<size_t>(n);
        if (queuedOffset == frame.size()) {
            queued.pop_front();
            queuedOffset = 0;
        }
    }
    return true;
}

DriverConnection::Outcome DriverConnection::Send(Wire::Kind kind,
                                                 const std::vector<Value>& arguments,
                                                 AnswerHandler onAnswer, uint32_t& serial)
{
    bool sent = false;
    bool readerMustSend = false;
    bool firstDue = false;
    {
        // Numbered, registered and queued under the send lock: requests go out in the order they
        // are made, and an answer never finds its request missing.
        const std::lock_guard<std::mutex> sending(sendLock);
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (!open) {
                return Outcome::Closed;
            }
            serial = nextSerial++;
            if (nextSerial == 0) {
                nextSerial = 1;  // 0 is the pushes' serial
            }
        }
        std::vector<uint8_t> frame = Wire::Encode(kind, serial, arguments);
        if (frame.empty()) {
            return Outcome::TooLarge;
        }
        if (queuedBytes + frame.size() > kMostQueuedBytes) {
            // The queue holds more than a message here: the reader sends from it again, and
            // tells of the room then.
            refused = true;
            return Outcome::Behind;
        }
        {
            const std::lock_guard<std::mutex> guard(lock);
            // The reader may have closed the connection since the serial was taken: a request
            // registered after its close would never be answered nor timed out.
            if (!open) {
                return Outcome::Closed;
            }
            firstDue = !EarliestDueLocked().has_value();
            const Clock::time_point due = Clock::now() + answerWithin;
            waiting[serial] = Pending{kind, due, std::nullopt, std::move(onAnswer)};
            dueOrder.emplace_back(due, serial);
        }
        const bool idle = queued.empty();
        queuedBytes += frame.size();
        queued.push_back(std::move(frame));
        sent = !idle || FlushLocked();
        readerMustSend = idle && !queued.empty();
    }
    if (!sent) {
        {
            const std::lock_guard<std::mutex> guard(lock);
            waiting.erase(serial);
        }
        Close();
        return Outcome::Closed;
    }
    // Asleep without a time-out, the reader learns of its first deadline here (a later request's
    // is never earlier), and of bytes the socket would not take.
    if (firstDue || readerMustSend) {
        WakeReader();
    }
    return Outcome::Done;
}

DriverConnection::Outcome DriverConnection::Request(Wire::Kind kind,
                                                    const std::vector<Value>& arguments,
                                                    std::vector<Value>& answer)
{
    uint32_t serial = 0;
    if (const Outcome sent = Send(kind, arguments, nullptr, serial); sent != Outcome::Done) {
        return sent;
    }
    std::unique_lock<std::mutex> guard(lock);
    // No limit of its own: the reader gives the request up at its deadline, closing the
    // connection, only once it has taken what had come by then. A waiter woken at the deadline
    // by itself would give up an answer lying in the socket for a reader not yet run.
    answered.wait(guard, [&] {
        const auto found = waiting.find(serial);
        return !open || (found != waiting.end() && found->second.answer.has_value());
    });
    std::optional<std::vector<Value>> values;
    if (const auto found = waiting.find(serial); found != waiting.end()) {
        values = std::move(found->second.answer);
        waiting.erase(found);
    }
    guard.unlock();
    if (!values.has_value()) {
        return Outcome::Closed;
    }
    if (!Wire::AnswerFits(kind, *values)) {
        // Nothing else the process says can be trusted; its devices are gone when this fails.
        Finish();
        return Outcome::Closed;
    }
    answer = std::move(*values);
    return Outcome::Done;
}

DriverConnection::Outcome DriverConnection::Post(Wire::Kind kind,
                                                 const std::vector<Value>& arguments,
                                                 AnswerHandler onAnswer)
{
    if (!onAnswer) {
        onAnswer = [](const std::vector<Value>&) {};
    }
    uint32_t serial = 0;
    return Send(kind, arguments, std::move(onAnswer), serial);
}

bool DriverConnection::Deliver(Wire::Message& message)
{
    if (message.kind == Wire::Kind::Push) {
        if (onPush) {
            onPush(message.arguments[0]);
        }
        return true;
    }
    AnswerHandler handler;
    Wire::Kind kind = Wire::Kind::Devices;
    {
        const std::lock_guard<std::mutex> guard(lock);
        const auto found = waiting.find(message.serial);
        if (found == waiting.end() || found->second.answer.has_value()) {
            return true;  // an answer nobody waits for (its request gave up) is dropped
        }
        if (!found->second.onAnswer) {
            found->second.answer = std::move(message.arguments);
            answered.notify_all();
            return true;
        }
        handler = std::move(found->second.onAnswer);
        kind = found->second.kind;
        waiting.erase(found);
    }
    if (!Wire::AnswerFits(kind, message.arguments)) {
        return false;
    }
    handler(message.arguments);
    return true;
}

std::optional<DriverConnection::Clock::time_point> DriverConnection::EarliestDueLocked()
{
    // An answered request never waits again: once at the front it is dropped for good.
    while (!dueOrder.empty()) {
        ++dueVisits;
        const auto [due, serial] = dueOrder.front();
        const auto found = waiting.find(serial);
        if (found != waiting.end() && !found->second.answer.has_value()) {
            return due;
        }
        dueOrder.pop_front();
    }
    return std::nullopt;
}

void DriverConnection::ReadLoop()
{
    Wire::MessageReader wire(Wire::Side::Library);
    std::vector<uint8_t> buffer(kReceiveBytes);
    std::optional<Clock::time_point> partDue;  // the end of the message begun
    // What the socket held when a deadline was found passed: it came in time, if the reader did
    // not (a loaded machine), and may hold the very answer. Read before the deadline is judged
    // again; what comes after it buys no more time.
    bool late = false;
    size_t lateBytes = 0;
    for (;;) {
        std::optional<Clock::time_point> due;
        {
            const std::lock_guard<std::mutex> guard(lock);
            due = EarliestDueLocked();
        }
        if (partDue && (!due || *partDue < *due)) {
            due = partDue;
        }
        if (!due || Clock::now() < *due) {
            late = false;
        } else {
            if (!late) {
                late = true;
                lateBytes = BytesWaiting(fd);
            }
            if (lateBytes == 0) {
                break;  // a request unanswered, or a message left unfinished, past the limit
            }
        }
        bool sending = false;
        {
            const std::lock_guard<std::mutex> guard(sendLock);
            sending = !queued.empty();
        }
        pollfd waits[2] = {{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0},
                           {wake, POLLIN, 0}};
        const int ready = poll(waits, 2, due ? MillisecondsUntil(*due) : -1);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        if ((waits[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            (void)!read(wake, &count, sizeof count);
        }
        if ((waits[0].revents & POLLOUT) != 0) {
            bool room = false;
            {
                const std::lock_guard<std::mutex> guard(sendLock);
                const size_t before = queuedBytes;
                if (!FlushLocked()) {
                    break;
                }
                room = refused && queuedBytes < before;
                refused = refused && !room;
            }
            // Without the send lock: the handler posts what was refused.
            if (room && onRoom) {
                onRoom(*this);
            }
        }
        if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (n <= 0 || !wire.Feed(buffer.data(), static_cast<size_t>(n))) {
            break;
        }
        if (late) {
            lateBytes -= std::min(lateBytes, static_cast<size_t>(n));
        }
        bool trusted = true;
        Wire::Message message;
        while (trusted && wire.Next(message)) {
            trusted = Deliver(message);
            partDue.reset();  // the limit is on one message: the next part is timed anew
        }
        if (!trusted || wire.GetFault() != Wire::Fault::None) {
            break;
        }
        if (!wire.HoldsPart()) {
            partDue.reset();
        } else if (!partDue) {
            partDue = Clock::now() + answerWithin;
        }
    }
    shutdown(fd, SHUT_RDWR);
    MarkClosed();
}

void DriverConnection::MarkClosed()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        open = false;
        dueOrder.clear();
        // Posted requests get no answer now; their handlers go with them.
        for (auto it = waiting.begin(); it != waiting.end();) {
            it = it->second.onAnswer ? waiting.erase(it) : std::next(it);
        }
        answered.notify_all();
    }
    if (onClosed) {
        onClosed();
    }
    const std::lock_guard<std::mutex> guard(lock);
    finished = true;
    answered.notify_all();
}

}  // namespace Ulvane
