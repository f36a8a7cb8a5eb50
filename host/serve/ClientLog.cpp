/*
 * Tallies closed or refused clients by cause and writes at most one line per cause per second.
 * Each line carries how many ends were held since that cause's last line. Add writes at once when
 * the cause has never been written or a second has passed. Flush writes held counts that are due,
 * or all of them when final.
 */
#include "ClientLog.h"

#include <syncstream>

#include "ServeLimits.h"

namespace Host {
namespace {

constexpr std::chrono::seconds kLineEvery{1};

std::string Describe(ClientEnd cause)
{
    switch (cause) {
        case ClientEnd::Silent:
            return "closed: no request within " + std::to_string(kFirstRequestWithin.count()) +
                   " s of connecting";
        case ClientEnd::MadeRoom:
            return "closed to make room for a new client: the oldest that never sent a request";
        case ClientEnd::Quiet:
            return "closed to make room for a new client: the one silent longest, " +
                   std::to_string(kQuietBeforeMakingRoom.count()) + " s or more";
        case ClientEnd::Full:
            return "refused: all " + std::to_string(kMostClients) +
                   " slots are held by clients that have sent requests";
        case ClientEnd::Broke:
            return "dropped: broke the wire or did not take what it was sent";
        case ClientEnd::NoEvent:
            return "refused: the driver's general event could not be had for it";
        // ClientEnd::Count names no cause and gets the generic text.
        case ClientEnd::Count:
            break;
    }
    return "ended";
}

}  // namespace

void ClientLog::Add(ClientEnd cause, Clock::time_point now)
{
    Cause& entry = causes_[Index(cause)];
    ++entry.total;
    ++entry.held;
    // Three Broke ends within half a second write "1 client(s)" at once and hold the other two.
    // Flush, or an Add a second later, then writes "2 client(s)".
    if (!entry.written || now - entry.lastLine >= kLineEvery) {
        Write(cause, now);
    }
}

void ClientLog::Flush(Clock::time_point now, bool final)
{
    for (size_t i = 0; i < causes_.size(); ++i) {
        const Cause& entry = causes_[i];
        if (entry.held != 0 && (final || now - entry.lastLine >= kLineEvery)) {
            Write(static_cast<ClientEnd>(i), now);
        }
    }
}

void ClientLog::Write(ClientEnd cause, Clock::time_point now)
{
    Cause& entry = causes_[Index(cause)];
    if (notes_ != nullptr) {
        // Whole: the registry writer's thread writes its notes to the same stream.
        std::osyncstream(*notes_) << program_ << ": " << entry.held << " client(s) "
                                  << Describe(cause) << "\n"
                                  << std::flush;
    }
    // The state is reset even when there is no stream, so held counts are dropped rather than
    // kept.
    entry.written = true;
    entry.lastLine = now;
    entry.held = 0;
}

}  // namespace Host
