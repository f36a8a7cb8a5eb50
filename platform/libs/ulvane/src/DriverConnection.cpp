#include "DriverConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "UlvaneWire/WireSocket.h"

namespace Ulvane {

namespace {

// How often the reader looks at a message left unfinished.
constexpr int kReaderLookMs = 100;
constexpr size_t kReceiveBytes = 16 * 1024;

}  // namespace

std::unique_ptr<DriverConnection> DriverConnection::Open(const std::string& path,
                                                         PushHandler onPush, ClosedHandler onClosed)
{
    const int fd = Wire::ConnectStream(path);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<DriverConnection>(
        new DriverConnection(fd, std::move(onPush), std::move(onClosed)));
}

DriverConnection::DriverConnection(int fd, PushHandler onPush, ClosedHandler onClosed)
    : fd(fd), onPush(std::move(onPush)), onClosed(std::move(onClosed))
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
}

bool DriverConnection::IsOpen() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return open;
}

void DriverConnection::Close()
{
    // The reader sees the end of the stream and finishes the close.
    shutdown(fd, SHUT_RDWR);
}

void DriverConnection::Finish()
{
    Close();
    std::unique_lock<std::mutex> guard(lock);
    answered.wait(guard, [this] { return finished; });
}

bool DriverConnection::Request(Wire::Kind kind, const std::vector<Value>& arguments,
                               std::vector<Value>& answer)
{
    uint32_t serial = 0;
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (!open) {
            return false;
        }
        serial = nextSerial++;
        if (nextSerial == 0) {
            nextSerial = 1;  // 0 is the pushes' serial
        }
        waiting[serial];
    }
    const std::vector<uint8_t> frame = Wire::Encode(kind, serial, arguments);
    bool sent = false;
    if (!frame.empty()) {
        const std::lock_guard<std::mutex> guard(sendLock);
        sent = Wire::SendAll(fd, frame, Wire::kAnswerWithin);
    }
    std::unique_lock<std::mutex> guard(lock);
    const bool came = sent && answered.wait_for(guard, Wire::kAnswerWithin, [&] {
        return !open || waiting[serial].has_value();
    });
    std::optional<std::vector<Value>> values = std::move(waiting[serial]);
    waiting.erase(serial);
    guard.unlock();
    if (!came || !values.has_value()) {
        // A process that does not answer in time is not trusted with another request.
        if (!frame.empty()) {
            Close();
        }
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

void DriverConnection::Deliver(Wire::Message& message)
{
    if (message.kind == Wire::Kind::Push) {
        if (onPush) {
            onPush(message.arguments[0]);
        }
        return;
    }
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = waiting.find(message.serial);
    if (found != waiting.end() && !found->second.has_value()) {
        found->second = std::move(message.arguments);
        answered.notify_all();
    }
    // An answer nobody waits for (its request gave up) is dropped.
}

void DriverConnection::ReadLoop()
{
    Wire::MessageReader wire(Wire::Side::Library);
    std::vector<uint8_t> buffer(kReceiveBytes);
    auto partSince = std::chrono::steady_clock::now();
    bool heldPart = false;
    for (;;) {
        pollfd readable = {fd, POLLIN, 0};
        const int ready = poll(&readable, 1, kReaderLookMs);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0) {
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0 || !wire.Feed(buffer.data(), static_cast<size_t>(n))) {
                break;
            }
            Wire::Message message;
            while (wire.Next(message)) {
                Deliver(message);
                heldPart = false;  // the limit is on one message: the next part is timed anew
            }
            if (wire.GetFault() != Wire::Fault::None) {
                break;
            }
        }
        if (!wire.HoldsPart()) {
            heldPart = false;
        } else if (!heldPart) {
            heldPart = true;
            partSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - partSince > Wire::kAnswerWithin) {
            break;  // a message begun and never finished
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
