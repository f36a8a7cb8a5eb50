#pragma once
// The "-DEBUG_CONSOLE" switch of the command line (already upper-cased): alone it opens the
// debug console; as "-DEBUG_CONSOLE:port[:host]" it aims the debug output at that UDP port (and
// host). A port that is not all digits or outside 1..65535 sets nothing.

#include <cstdint>
#include <string>
#include <string_view>

namespace Orv {

struct DebugConsoleSwitch
{
    bool openConsole = false;
    bool setTarget = false;
    int32_t port = -1;
    std::string host;  // empty: keep the target's host
};

DebugConsoleSwitch ParseDebugConsoleSwitch(std::string_view upperCommandLine);

}  // namespace Orv
