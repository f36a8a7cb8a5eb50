#include "DriverConnection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "UlvaneWire/WireSocket.h"

namespace Ulvane {

namespace {

constexpr size_t kReceiveBytes = 16 * 1024;

int MillisecondsUntil(std::chrono::steady_clock::time_point due)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 24 * 3600 * 1000));
}

}  // namespace

std::unique_ptr<DriverConnection> DriverConnection::Open(const std::string& path,
                                                         PushHandler onPush, ClosedHandler onClosed,
                                                         std::chrono::milliseconds answerWithin)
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
    return std::unique_ptr<DriverConnection>(
        new DriverConnection(fd, wake, std::move(onPush), std::move(onClosed), answerWithin));
}

DriverConnection::DriverConnection(int fd, int wake, PushHandler onPush, ClosedHandler onClosed,
                                   std::chrono::milliseconds answerWithin)
    : fd(fd),
      wake(wake),
      onPush(std::move(onPush)),
      onClosed(std::move(onClosed)),
      answerWithin(answerWithin)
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

uint32_t DriverConnection::Send(Wire::Kind kind, const std::vector<Value>& arguments,
                                AnswerHandler onAnswer)
{
    uint32_t serial = 0;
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
                return 0;
            }
            serial = nextSerial++;
            if (nextSerial == 0) {
                nextSerial = 1;  // 0 is the pushes' serial
            }
        }
        std::vector<uint8_t> frame = Wire::Encode(kind, serial, arguments);
        if (frame.empty() || queuedBytes + frame.size() > kMostQueuedBytes) {
            return 0;
        }
        {
            const std::lock_guard<std::mutex> guard(lock);
            // The reader may have closed the connection since the serial was taken: a request
            // registered after its close would never be answered nor timed out.
            if (!open) {
                return 0;
            }
            firstDue = !EarliestDueLocked().has_value();
            waiting[serial] =
                Pending{kind, Clock::now() + answerWithin, std::nullopt, std::move(onAnswer)};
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
        return 0;
    }
    // Asleep without a time-out, the reader learns of its first deadline here (a later request's
    // is never earlier), and of bytes the socket would not take.
    if (firstDue || readerMustSend) {
        WakeReader();
    }
    return serial;
}

bool DriverConnection::Request(Wire::Kind kind, const std::vector<Value>& arguments,
                               std::vector<Value>& answer)
{
    const uint32_t serial = Send(kind, arguments, nullptr);
    if (serial == 0) {
        return false;
    }
    std::unique_lock<std::mutex> guard(lock);
    const bool came = answered.wait_for(guard, answerWithin, [&] {
        const auto found = waiting.find(serial);
        return !open || (found != waiting.end() && found->second.answer.has_value());
    });
    std::optional<std::vector<Value>> values;
    if (const auto found = waiting.find(serial); found != waiting.end()) {
        values = std::move(found->second.answer);
        waiting.erase(found);
    }
    guard.unlock();
    if (!came || !values.has_value()) {
        // A process that does not answer in time is not trusted with another request.
        Close();
        return false;
    }
    if (!Wire::AnswerFits(kind, *values)) {
        // Nothing else the process says can be trusted; its devices are gone when this fails.
        Finish();
        return false;
    }
    answer = std::move(*values);
    return true;
}

bool DriverConnection::Post(Wire::Kind kind, const std::vector<Value>& arguments,
                            AnswerHandler onAnswer)
{
    if (!onAnswer) {
        onAnswer = [](const std::vector<Value>&) {};
    }
    return Send(kind, arguments, std::move(onAnswer)) != 0;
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

std::optional<DriverConnection::Clock::time_point> DriverConnection::EarliestDueLocked() const
{
    std::optional<Clock::time_point> earliest;
    for (const auto& [serial, pending] : waiting) {
        if (!pending.answer.has_value() && (!earliest || pending.due < *earliest)) {
            earliest = pending.due;
        }
    }
    return earliest;
}

void DriverConnection::ReadLoop()
{
    Wire::MessageReader wire(Wire::Side::Library);
    std::vector<uint8_t> buffer(kReceiveBytes);
    std::optional<Clock::time_point> partDue;  // the end of the message begun
    for (;;) {
        std::optional<Clock::time_point> due;
        {
            const std::lock_guard<std::mutex> guard(lock);
            due = EarliestDueLocked();
        }
        if (partDue && (!due || *partDue < *due)) {
            due = partDue;
        }
        if (due && Clock::now() >= *due) {
            break;  // a request unanswered, or a message left unfinished, past the limit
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
            const std::lock_guard<std::mutex> guard(sendLock);
            if (!FlushLocked()) {
                break;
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
