// What the serve socket allows its clients; the server enforces these and its log names them.
#pragma once

#include <chrono>
#include <cstddef>

namespace Host {

// Each client holds a handle of the control filter; a peer that opens connection after
// connection gets no more than these.
inline constexpr size_t kMostClients = 16;
// A panel sends its first request as it connects; a connection that does not holds a slot and a
// filter handle for nothing.
inline constexpr std::chrono::seconds kFirstRequestWithin{2};

}  // namespace Host
