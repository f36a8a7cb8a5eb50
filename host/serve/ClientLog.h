// The lines the server writes of the clients it drops or refuses: one line per cause at most
// each second, with how many clients it covers, so that a peer opening connection after
// connection cannot flood the host's log. Times come from the caller.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

#include "HostOptions.h"

namespace Host {

enum class ClientEnd
{
    Silent,    // sent no request within its first two seconds
    MadeRoom,  // the oldest client that never sent a request, closed for a new one
    Quiet,     // the client silent longest, past kQuietBeforeMakingRoom, closed for a new one
    Full,      // refused: every slot held by a client that has sent requests and is not quiet
    Broke,     // broke the wire or did not take what it was sent
    NoEvent,   // refused: the driver's general event could not be had for it
    Count
};

class ClientLog
{
public:
    using Clock = std::chrono::steady_clock;

    // Where the lines go, each under the name the host was started by; null (the default) writes
    // nothing, the counts are still kept.
    void SetNotes(std::ostream* notes, std::string program = kHostName)
    {
        notes_ = notes;
        program_ = std::move(program);
    }

    // One client ended for cause at now: a line when the cause had none in the last second.
    void Add(ClientEnd cause, Clock::time_point now);
    // Lines for the counts held back whose second has passed; all of them when final.
    void Flush(Clock::time_point now, bool final = false);
    // Every client ended for cause since the start.
    size_t Total(ClientEnd cause) const { return causes_[Index(cause)].total; }

private:
    struct Cause
    {
        bool written = false;  // a line was written at lastLine
        Clock::time_point lastLine;
        size_t held = 0;  // ended since that line
        size_t total = 0;
    };

    static size_t Index(ClientEnd cause) { return static_cast<size_t>(cause); }
    void Write(ClientEnd cause, Clock::time_point now);

    std::ostream* notes_ = nullptr;
    std::string program_ = kHostName;
    std::array<Cause, static_cast<size_t>(ClientEnd::Count)> causes_{};
};

}  // namespace Host
