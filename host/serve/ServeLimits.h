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
// When every slot is taken, a client that has asked and then gone quiet gives its slot to a new
// one once it has been silent this long, the one silent longest first. A live panel is never
// quiet for long: it polls every 250 ms inside a 1.5 s wait and, after every eighth wait, scans
// once and sleeps 1.5 s, so about 1.5 s of silence is its ordinary pause (more under load).
inline constexpr std::chrono::seconds kQuietBeforeMakingRoom{5};
// Requests of one client handled in one turn of the serving thread, and its values read back
// once per turn, however many writes it sent: a client pipelining a flood waits for its own
// answers, the others are answered between its turns.
inline constexpr size_t kMostRequestsPerTurn = 8;

}  // namespace Host
