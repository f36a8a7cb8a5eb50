// Writes the machine registry behind the host's answers: a change (a rate the panel set, the
// driver's persisted setting) is made in memory and answered at once, and this writer writes the
// changes together with the locked merge, at most once each interval and at the stop, so that a
// pick costs no write of the whole file and three changes of one pick cost one.
//
// Between changes it looks once an interval whether another process set the file aside, which
// the registry then writes back whole.
//
// A write that fails keeps the changes in memory and is tried again, each time after twice the
// wait of the last, up to kRetryAtMost; the notes stream hears of it once for each cause (the
// registry's text), and again when a write succeeds, with how many tries failed.
#pragma once

#include <Registry/MachineRegistry.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "HostOptions.h"

namespace Host {

class RegistryWriter
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kEvery = std::chrono::seconds(1);
    static constexpr Clock::duration kRetryAtMost = std::chrono::seconds(30);

    // now gives the time (a test gives its virtual clock).
    explicit RegistryWriter(Platform::Registry::MachineRegistry& registry,
                            std::function<Clock::time_point()> now = Clock::now,
                            Clock::duration every = kEvery);
    ~RegistryWriter();  // stops as Stop does
    RegistryWriter(const RegistryWriter&) = delete;
    RegistryWriter& operator=(const RegistryWriter&) = delete;

    // Before Start: where a failed write is said (stderr in the host, which the server's thread
    // writes too: each line goes out whole), under the name the host was started by.
    void SetNotes(std::ostream* notes, std::string program = kHostName);

    // Defers the registry's writes to this writer: from now on a change is kept until Write, the
    // thread, Step or Stop writes it. The host keeps them from before the driver starts.
    void Keep();
    // Keeps as Keep does; with thread, its own thread writes them when due, else the caller calls
    // Step (a test on a virtual clock).
    void Start(bool thread = true);
    // Writes every change kept so far, now (StoreError: they stay kept for the next write).
    Platform::Registry::Result Write();
    // Writes what is due at now(), a file set aside since counted as a change; answers when to
    // call again (none: nothing waits).
    std::optional<Clock::time_point> Step();
    // Ends the thread, writes every change left and lets the registry write at once again. The
    // result of that last write (StoreError: the changes are still in memory, not in the file).
    Platform::Registry::Result Stop();

    size_t Writes() const;        // files written so far
    size_t FailedWrites() const;  // writes failed so far

private:
    void Changed();  // from the registry, after each change
    void Run();
    // When the changes kept are due: an interval after the first of them, and an interval after
    // the last write (after a failed one, the wait of its retry).
    std::optional<Clock::time_point> DueLocked() const;
    Platform::Registry::Result WriteNow();
    // The notes of a write's result: the first failure of a cause, a success after failures.
    void Tell(Platform::Registry::Result result, const std::string& why);

    Platform::Registry::MachineRegistry& registry_;
    const std::function<Clock::time_point()> now_;
    const Clock::duration every_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Clock::time_point> firstUnwritten_;
    std::optional<Clock::time_point> lastWrite_;
    size_t writes_ = 0;
    size_t failedWrites_ = 0;
    Clock::duration retryWait_{};  // after the last write, when it failed
    std::string failure_;          // the cause told, while writes fail
    size_t failedInRow_ = 0;       // writes failed since the last success
    std::ostream* notes_ = nullptr;
    std::string program_ = kHostName;
    bool started_ = false;  // the registry's writes are deferred to this writer
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace Host
