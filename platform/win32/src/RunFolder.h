#pragma once
// The machine's run folder, where named mutexes and published windows live, inside this layer
// only.

#include <string>
#include <string_view>

namespace Win32Internal {

// <QUORVEL_ROOT>/run, else <XDG_RUNTIME_DIR>/quorvel, else /tmp/quorvel-<uid>; made (0700) when
// missing. Empty when it cannot be made.
std::string RunFolder();

// A file name for an object name: letters, digits, "-", "_", "{" and "}" as they are, any other
// byte as "%XX"; "h-" and a 64-bit hash when the result, with the folder, suffix and the NUL,
// would be longer than maxPath, or the file name longer than 200 bytes, so a long name is never
// cut into another one's.
std::string RunFileName(std::string_view folder, std::string_view name, std::string_view suffix,
                        size_t maxPath);

}  // namespace Win32Internal
