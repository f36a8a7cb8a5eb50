#pragma once
// The local stream sockets the wire runs on (a path in the file system). Descriptors are opened
// close-on-exec; a send never raises SIGPIPE.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Ulvane::Wire {

// A connected socket, or -1 when nothing listens at the path (or the path is too long), or when
// the listener's queue stays full for as long as an answer may take.
int ConnectStream(const std::string& path);
// A listening, non-blocking socket at the path, or -1 with the reason. A socket file nobody
// listens on any more (a process that was killed) is replaced; a live one is refused.
int ListenStream(const std::string& path, std::string* error);
// Sends every byte within the time given; false when the peer is gone or too slow.
bool SendAll(int fd, const std::vector<uint8_t>& bytes, std::chrono::milliseconds within);

}  // namespace Ulvane::Wire
