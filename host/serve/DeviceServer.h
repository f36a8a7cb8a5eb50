// The driver-interface process's server: it answers the panel's client library (Ulvane) over a
// local stream socket (UlvaneWire/Wire.h) with the driver's own answers. Each client gets a handle
// of the private control filter, opened from this process as a user-mode client opens it, and an
// event on the general event set (event 0): when the driver signals it, what changed is pushed to
// that client. A write is followed by the values read back, pushed before the answer, so a value
// the driver refused shows as the driver kept it.
//
// A client is refused (its connection closed as it comes) when its event cannot be created or
// enabled: it would never hear of a change and would show stale values as current. The notes
// stream is told so once.
//
// One thread serves every client (Run): the driver is only ever asked from it. A client whose
// message is cut short, too long, of an unknown kind or left unfinished, or that does not take
// what it is sent, is dropped alone. Each turn handles at most kMostRequestsPerTurn requests of
// each client and reads its values back once, after its writes of the turn and before their
// answers, so that a client pipelining writes pays for them itself and the others are answered
// between its turns.
//
// At most 16 clients are served at once. A connection that sends no request within 2 s of
// connecting is closed; when every slot is taken, the oldest connection that never sent a request
// is closed for a new one, else the client silent longest once it has been silent for 5 s (a
// client that asked once and went quiet), and only when every slot holds a client heard within
// 5 s (a panel between its polls) is the new one closed as it comes. Each client dropped or
// refused is said on the notes stream with its cause, one line per cause per second at most.
#pragma once

#include <KernelHostApi.h>
#include <KsHostApi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ClientLog.h"
#include "HostOptions.h"
#include "ServeLimits.h"
#include "UlvaneWire/Wire.h"

namespace Host {

class DeviceServer
{
public:
    using Clock = std::chrono::steady_clock;

    // The control filter of the device, found by its reference string.
    explicit DeviceServer(Platform::Ks::Device& device);
    ~DeviceServer();  // removes the socket file
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Before Run: where a refusal of the server's own is said (stderr in the host), under the
    // name the host was started by.
    void SetNotes(std::ostream* notes, std::string program = kHostName)
    {
        notes_ = notes;
        program_ = program;
        log_.SetNotes(notes, std::move(program));
    }
    // Before Run: where the server's time comes from (the steady clock unless set); its limits
    // on silence and on unfinished messages are measured on it.
    void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
    bool Listen(const std::string& path, std::string* error);
    // Serves until Stop, then closes every client's handle; returns on the calling thread.
    void Run();
    // Any thread; Run returns soon after.
    void Stop();

    // Clients served at the moment, and dropped for breaking the wire.
    size_t ClientCount() const { return clientCount_.load(); }
    size_t DroppedCount() const { return dropped_.load(); }
    // Clients that ended their stream between messages; closed for never sending a request
    // (silent past 2 s or the oldest such when the slots were full); refused as they came.
    size_t ClosedCount() const { return closed_.load(); }
    size_t SilentCount() const { return silent_.load(); }
    // Closed for a new client after 5 s or more of silence, having sent requests before.
    size_t QuietCount() const { return quiet_.load(); }
    size_t RefusedCount() const { return refused_.load(); }
    // Requests answered, over every client.
    uint64_t AnsweredCount() const { return answered_.load(); }

private:
    struct Client;

    // Why a client's connection ends.
    enum class End
    {
        Left,  // ended its stream between messages
        Stopped,
        Broke,
        Silent,
        MadeRoom,
        Quiet,
        NoEvent,
    };

    bool Accept(Clock::time_point now);
    // A client closed for a new one: the oldest that never sent a request, else the one silent
    // longest once silent for kQuietBeforeMakingRoom; false when there is none.
    bool MakeRoom(Clock::time_point now);
    void Drop(size_t index, End end);
    // What the client sent, when it has no whole request left from before; false when it ends.
    bool Receive(Client& client, Clock::time_point now);
    // This turn's share of the client's requests; false when it is to be dropped.
    bool Serve(Client& client);
    bool Handle(Client& client, const Ulvane::Wire::Message& message);
    // An answer, held behind the read-back its client is owed.
    bool Answer(Client& client, const std::vector<uint8_t>& frame);
    // The read-back of the client's writes since the last one, then the answers held behind it.
    bool PayReadBack(Client& client);
    bool Send(Client& client, const std::vector<uint8_t>& frame);
    bool Flush(Client& client);
    // Pushes the values that differ from what the client was last sent; the ids in `always` are
    // pushed whatever they hold (a write's read-back).
    bool PushChanges(Client& client, const std::vector<int32_t>& always);

    Platform::Ks::Device& device_;
    Platform::Kernel::UserProcess process_;
    std::u16string controlLink_;
    std::string path_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<Client>> clients_;
    std::atomic<size_t> clientCount_{0};
    std::atomic<size_t> dropped_{0};
    std::atomic<size_t> closed_{0};
    std::atomic<size_t> silent_{0};
    std::atomic<size_t> quiet_{0};
    std::atomic<size_t> refused_{0};
    ClientLog log_;  // Run's thread only
    std::atomic<uint64_t> answered_{0};
    std::ostream* notes_ = nullptr;
    std::string program_ = kHostName;
    bool toldNoEvent_ = false;  // Run's thread only
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
};

}  // namespace Host
