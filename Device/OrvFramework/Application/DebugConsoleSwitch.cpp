#include "Application/DebugConsoleSwitch.h"

namespace Orv {

DebugConsoleSwitch ParseDebugConsoleSwitch(std::string_view text)
{
    DebugConsoleSwitch result;
    constexpr std::string_view kSwitch = "-DEBUG_CONSOLE";
    constexpr std::string_view kWithPort = "-DEBUG_CONSOLE:";
    if (text.find(kSwitch) == std::string_view::npos) {
        return result;
    }
    const size_t withPort = text.find(kWithPort);
    if (withPort == std::string_view::npos) {
        result.openConsole = true;
        return result;
    }
    const size_t start = withPort + kWithPort.size();
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    size_t stop = text.find(':', start);
    // A colon in a later argument is not this switch's.
    if (stop == std::string_view::npos || stop > end) {
        stop = end;
    }
    // A port of one character is no port; and one that is not a number of 1..65535 is not
    // turned into one (it would aim the output somewhere nobody asked for).
    if (stop < start + 2) {
        return result;
    }
    int32_t port = 0;
    for (size_t at = start; at < stop; ++at) {
        const char digit = text[at];
        if (digit < '0' || digit > '9') {
            return result;
        }
        port = port * 10 + (digit - '0');
        if (port > 65535) {
            return result;
        }
    }
    if (port < 1) {
        return result;
    }
    result.setTarget = true;
    result.port = port;
    if (stop < end && stop + 1 < end) {
        result.host = std::string(text.substr(stop + 1, end - stop - 1));
    }
    return result;
}

}  // namespace Orv
