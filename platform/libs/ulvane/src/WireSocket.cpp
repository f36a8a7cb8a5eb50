/*
 * Connects to, listens on and sends over local stream sockets named by a filesystem path.
 * MakeAddress builds the address that both ConnectStream and ListenStream use, and ListenStream
 * probes the path with ConnectStream before it unlinks it, so a path where a process still answers
 * is left alone. Sockets are made non-blocking and close-on-exec; a connected socket is switched
 * back to blocking, while SendAll sends without waiting and bounds the whole send with poll.
 * Failures come back as -1 or false, and only ListenStream says why.
 */
#include "UlvaneWire/WireSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "UlvaneWire/Wire.h"

namespace Ulvane::Wire {

namespace {

// Zeroing first keeps sun_path NUL-terminated, because at most sizeof sun_path - 1 bytes are
// copied: where sun_path holds 108 bytes, a 107-character path fits and a 108-character one is
// refused.
bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

}  // namespace

int ConnectStream(const std::string& path)
{
    sockaddr_un address;
    if (!MakeAddress(path, address)) {
        return -1;
    }
    // Without blocking: a process that stopped taking connections (its queue full) would hold a
    // blocking connect for ever. A full queue is tried again for as long as an answer may take,
    // then counts as not answering.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
    for (;;) {
        // Each try gets a fresh socket; a failed one is closed below rather than connected again.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return -1;
        }
        int result = 0;
        do {
            result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (result != 0 && errno == EINTR);
        // If clearing O_NONBLOCK fails, result is 0, so queueFull is false and the socket is
        // closed with -1 returned.
        if (result == 0) {
            const int flags = fcntl(fd, F_GETFL);
            if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
                return fd;
            }
        }
        // Read errno before close, which may overwrite it.
        const bool queueFull = result != 0 && errno == EAGAIN;
        close(fd);
        if (!queueFull || std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// error must point somewhere: every failure path writes it.
int ListenStream(const std::string& path, std::string* error)
{
    sockaddr_un address;
    if (!MakeAddress(path, address)) {
        *error = path + ": the path is too long for a local socket";
        return -1;
    }
    // Only a successful connect proves a listener. A leftover socket file with nobody behind it
    // fails at once with an error other than EAGAIN and is unlinked below.
    if (const int live = ConnectStream(path); live >= 0) {
        close(live);
        *error = path + ": another process listens there";
        return -1;
    }
    // The result is ignored: a missing file is fine, and bind reports anything else.
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = std::string("no socket: ") + std::strerror(errno);
        return -1;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        *error = path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// within bounds the whole send, not each chunk; an empty vector returns true without calling send.
// MSG_NOSIGNAL turns a closed peer into EPIPE and false instead of SIGPIPE.
bool SendAll(int fd, const std::vector<uint8_t>& bytes, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        // Rounded down to whole milliseconds: with 0.4 ms left, left is 0 and the send fails
        // rather than polling with a zero timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd waiting = {fd, POLLOUT, 0};
        // A timeout, readiness or EINTR all loop back to send; after a timeout the deadline check
        // above ends the loop.
        if (poll(&waiting, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace Ulvane::Wire
