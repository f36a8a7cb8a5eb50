#include "RegistryWriter.h"

#include <algorithm>
#include <syncstream>

namespace Host {

namespace Registry = Platform::Registry;

RegistryWriter::RegistryWriter(Registry::MachineRegistry& registry,
                               std::function<Clock::time_point()> now, Clock::duration every)
    : registry_(registry), now_(std::move(now)), every_(every)
{
}

RegistryWriter::~RegistryWriter()
{
    Stop();
}

void RegistryWriter::SetNotes(std::ostream* notes, std::string program)
{
    const std::lock_guard lock(mutex_);
    notes_ = notes;
    program_ = std::move(program);
}

void RegistryWriter::Keep()
{
    {
        const std::lock_guard lock(mutex_);
        if (started_) {
            return;
        }
        started_ = true;
        stopping_ = false;
    }
    registry_.DeferWrites([this] { Changed(); });
}

void RegistryWriter::Start(bool thread)
{
    Keep();
    if (thread && !thread_.joinable()) {
        thread_ = std::thread([this] { Run(); });
    }
}

Registry::Result RegistryWriter::Write()
{
    return WriteNow();
}

void RegistryWriter::Changed()
{
    const std::lock_guard lock(mutex_);
    if (!firstUnwritten_) {
        firstUnwritten_ = now_();
        wake_.notify_one();
    }
}

std::optional<RegistryWriter::Clock::time_point> RegistryWriter::DueLocked() const
{
    if (!firstUnwritten_) {
        return std::nullopt;
    }
    Clock::time_point due = *firstUnwritten_ + every_;
    const Clock::duration wait = failedInRow_ != 0 ? retryWait_ : every_;
    if (lastWrite_ && *lastWrite_ + wait > due) {
        due = *lastWrite_ + wait;
    }
    return due;
}

Registry::Result RegistryWriter::WriteNow()
{
    {
        // Changes made from here on are due an interval from now: this write may not hold them.
        const std::lock_guard lock(mutex_);
        firstUnwritten_.reset();
    }
    if (!registry_.HasUnwrittenChanges()) {
        return Registry::Result::Ok;
    }
    std::string why;
    const Registry::Result result = registry_.Flush(&why);
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = now_();
    lastWrite_ = now;
    if (result == Registry::Result::Ok) {
        ++writes_;
    } else {
        ++failedWrites_;
        // A root that stays unwritable is not tried each interval for ever: the wait doubles.
        retryWait_ = failedInRow_ == 0 ? every_ : std::min(retryWait_ * 2, kRetryAtMost);
        retryWait_ = std::max(retryWait_, every_);
        if (!firstUnwritten_) {
            firstUnwritten_ = now;  // kept by the registry: tried again after the wait
        }
    }
    Tell(result, why);
    return result;
}

void RegistryWriter::Tell(Registry::Result result, const std::string& why)
{
    // Under mutex_. osyncstream: the server's thread writes its notes to the same stream.
    if (result == Registry::Result::Ok) {
        if (failedInRow_ != 0 && notes_ != nullptr) {
            std::osyncstream(*notes_)
                << program_ << ": the machine registry is written again, after " << failedInRow_
                << " failed write(s)\n"
                << std::flush;
        }
        failedInRow_ = 0;
        failure_.clear();
        return;
    }
    ++failedInRow_;
    const std::string cause = why.empty() ? "the file could not be written" : why;
    if (cause == failure_) {
        return;
    }
    if (notes_ != nullptr) {
        std::osyncstream(*notes_) << program_ << ": the machine registry could not be written ("
                                  << cause << "), failed write " << failedInRow_
                                  << ": its changes are kept in memory and tried again\n"
                                  << std::flush;
    }
    failure_ = cause;
}

std::optional<RegistryWriter::Clock::time_point> RegistryWriter::Step()
{
    registry_.CheckForReset();  // a reset learnt is a change due like any other
    std::optional<Clock::time_point> due;
    {
        const std::lock_guard lock(mutex_);
        due = DueLocked();
        if (!due || now_() < *due) {
            return due;
        }
    }
    WriteNow();
    const std::lock_guard lock(mutex_);
    return DueLocked();
}

void RegistryWriter::Run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const std::optional<Clock::time_point> due = DueLocked();
        if (!due) {
            // Idle, it still looks once an interval for a file another process set aside: the
            // host's keys go back into the file without waiting for its next change.
            if (wake_.wait_for(lock, every_) == std::cv_status::timeout && !stopping_) {
                lock.unlock();
                registry_.CheckForReset();
                lock.lock();
            }
            continue;
        }
        if (now_() < *due) {
            wake_.wait_until(lock, *due);
            continue;
        }
        lock.unlock();
        WriteNow();
        lock.lock();
    }
}

Registry::Result RegistryWriter::Stop()
{
    {
        const std::lock_guard lock(mutex_);
        if (!started_) {
            return Registry::Result::Ok;
        }
        stopping_ = true;
        wake_.notify_one();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // Writing at once again first: a change made from here on writes itself, and what was kept
    // is written below.
    registry_.DeferWrites(nullptr);
    Registry::Result result = Registry::Result::Ok;
    if (registry_.HasUnwrittenChanges()) {
        result = WriteNow();
    }
    const std::lock_guard lock(mutex_);
    started_ = false;
    firstUnwritten_.reset();
    return result;
}

size_t RegistryWriter::Writes() const
{
    const std::lock_guard lock(mutex_);
    return writes_;
}

size_t RegistryWriter::FailedWrites() const
{
    const std::lock_guard lock(mutex_);
    return failedWrites_;
}

}  // namespace Host
