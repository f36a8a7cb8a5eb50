// Ctrl-C during a command. The handler only notes it; the streaming loops look at the note every
// round and stop their stream as a client would, and the command unplugs the device and ends with
// kExitInterrupted and one line saying what the driver left. A second Ctrl-C ends the process at
// once, as the terminal's default would.
#pragma once

namespace Host {

// SIGINT noted from now on, unless the process was started with it ignored (a background job of
// a script): it stays ignored.
void CatchInterrupt();
bool Interrupted();
// What the handler does; tests call it.
void Interrupt();
void ClearInterrupt();

}  // namespace Host
