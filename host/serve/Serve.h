// quorvel-host serve: the driver-interface process. The driver is loaded with the device in real
// time, the machine registry gets what an installation leaves there, and the panel's client
// library is served over a socket in the machine root's run folder, named in the driver key as
// "DeviceInterfaceEndpoint" while the host listens. It runs until SIGTERM (or SIGINT) or the end
// of its standard input when that is a terminal, pipe or socket, then tells the control filter's
// state and the device's rate, unplugs and checks that the driver left nothing behind.
#pragma once

#include <ostream>

#include "HostOptions.h"

namespace Host {

// The socket's file name in the run folder, and the run folder under the machine root.
inline constexpr char kServeRunFolder[] = "run";
inline constexpr char kServeSocketName[] = "quorvel-host.sock";

int RunServe(const HostOptions& options, std::ostream& out, std::ostream& err);

}  // namespace Host
