#pragma once
// One connection to the driver-interface process: requests sent from any thread, each waiting for
// the answer of its serial, and a reader thread that hands the process's pushes on. A request not
// answered within the wire's limit, a message the wire refuses, an answer of the wrong shape for
// its request, a message left unfinished or the process going away closes the connection for
// good: every waiting request fails and the closed handler runs once, on the reader thread.

#include <condition_variable>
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

    // Null when nothing answers at the path.
    static std::unique_ptr<DriverConnection> Open(const std::string& path, PushHandler onPush,
                                                  ClosedHandler onClosed);
    ~DriverConnection();
    DriverConnection(const DriverConnection&) = delete;
    DriverConnection& operator=(const DriverConnection&) = delete;

    // The answer's values, the result first, in the shape of the request's kind; false when the
    // connection closed before one came, or when the answer did not fit (the closed handler has
    // run by then). Not from the handlers: the reader that would bring the answer runs them.
    bool Request(Wire::Kind kind, const std::vector<Value>& arguments, std::vector<Value>& answer);
    bool IsOpen() const;
    void Close();
    // Closes and waits until the closed handler has run. Not from the handlers.
    void Finish();

private:
    DriverConnection(int fd, PushHandler onPush, ClosedHandler onClosed);
    void ReadLoop();
    void Deliver(Wire::Message& message);
    void MarkClosed();

    const int fd;
    const PushHandler onPush;
    const ClosedHandler onClosed;
    mutable std::mutex lock;
    std::condition_variable answered;
    bool open = true;         // guarded by lock
    bool finished = false;    // guarded by lock: the reader is done, its handler has run
    uint32_t nextSerial = 1;  // guarded by lock
    std::map<uint32_t, std::optional<std::vector<Value>>> waiting;  // guarded by lock
    std::mutex sendLock;  // one frame at a time on the socket
    std::thread reader;
};

}  // namespace Ulvane
