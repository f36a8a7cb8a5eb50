#pragma once
// Files of this process that a stop signal must not leave behind, inside this layer only.

#include <string>

namespace Win32Internal {

// Removes the file when SIGINT, SIGTERM or SIGHUP ends the process, as a normal exit does; the
// signal then ends the process as it would have. A signal the program handles or ignores itself
// is left alone. Paths longer than a socket's address are not kept (none is published).
void RemoveOnStopSignal(const std::string& path);
// The file's owner has removed it (or is about to): a stop signal leaves the name alone from now
// on, and its slot is free for another file.
void ForgetOnStopSignal(const std::string& path);

}  // namespace Win32Internal
