#pragma once
// Tests and hosts: the run folder where named mutexes and published windows live, and the
// cross-process requests of published windows.

#include <string>

namespace Win32Test {

// The run folder as a host path: <QUORVEL_ROOT>/run when QUORVEL_ROOT is set, else
// <XDG_RUNTIME_DIR>/quorvel, else /tmp/quorvel-<uid>.
std::string GetRunFolder();
// The socket path a window class is published on (a short hashed name when the plain one would
// not fit a socket address).
std::string GetPublishedSocketPath(const std::u16string& className);
// How long a request on another process's window waits for its answer (5000 ms by default).
void SetRemoteRequestTimeout(int milliseconds);

}  // namespace Win32Test
