#include "RegistryWriter.h"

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
    if (lastWrite_ && *lastWrite_ + every_ > due) {
        due = *lastWrite_ + every_;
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
    const Registry::Result result = registry_.Flush();
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = now_();
    lastWrite_ = now;
    if (result == Registry::Result::Ok) {
        ++writes_;
    } else if (!firstUnwritten_) {
        firstUnwritten_ = now;  // kept by the registry: tried again an interval from now
    }
    return result;
}

std::optional<RegistryWriter::Clock::time_point> RegistryWriter::Step()
{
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
            wake_.wait(lock);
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

}  // namespace Host
