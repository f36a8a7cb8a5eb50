// Writes the machine registry behind the host's answers: a change (a rate the panel set, the
// driver's persisted setting) is made in memory and answered at once, and this writer writes the
// changes together with the locked merge, at most once each interval and at the stop, so that a
// pick costs no write of the whole file and three changes of one pick cost one.
#pragma once

#include <Registry/MachineRegistry.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace Host {

class RegistryWriter
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kEvery = std::chrono::seconds(1);

    // now gives the time (a test gives its virtual clock).
    explicit RegistryWriter(Platform::Registry::MachineRegistry& registry,
                            std::function<Clock::time_point()> now = Clock::now,
                            Clock::duration every = kEvery);
    ~RegistryWriter();  // stops as Stop does
    RegistryWriter(const RegistryWriter&) = delete;
    RegistryWriter& operator=(const RegistryWriter&) = delete;

    // Defers the registry's writes to this writer: from now on a change is kept until Write, the
    // thread, Step or Stop writes it. The host keeps them from before the driver starts.
    void Keep();
    // Keeps as Keep does; with thread, its own thread writes them when due, else the caller calls
    // Step (a test on a virtual clock).
    void Start(bool thread = true);
    // Writes every change kept so far, now (StoreError: they stay kept for the next write).
    Platform::Registry::Result Write();
    // Writes what is due at now(); answers when to call again (none: nothing waits).
    std::optional<Clock::time_point> Step();
    // Ends the thread, writes every change left and lets the registry write at once again. The
    // result of that last write (StoreError: the changes are still in memory, not in the file).
    Platform::Registry::Result Stop();

    size_t Writes() const;  // files written so far

private:
    void Changed();  // from the registry, after each change
    void Run();
    // When the changes kept are due: an interval after the first of them, and an interval after
    // the last write.
    std::optional<Clock::time_point> DueLocked() const;
    Platform::Registry::Result WriteNow();

    Platform::Registry::MachineRegistry& registry_;
    const std::function<Clock::time_point()> now_;
    const Clock::duration every_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Clock::time_point> firstUnwritten_;
    std::optional<Clock::time_point> lastWrite_;
    size_t writes_ = 0;
    bool started_ = false;  // the registry's writes are deferred to this writer
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace Host
