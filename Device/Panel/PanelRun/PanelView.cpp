/*
 * Keeps one view shared by the UI and clicking threads: PublishView copies each view in under the
 * lock and stamps the first one the watched condition accepts, while readers copy out under the
 * same lock; the closed flag is atomic instead.
 */
#include "PanelView.h"

#include <atomic>

namespace PanelRun {

namespace {

std::mutex lock;
PanelView latest;  // guarded by lock, as the two below
std::function<bool(const PanelView&)> watched;
std::optional<std::chrono::steady_clock::time_point> watchedSeen;
std::atomic<bool> closed{false};

}  // namespace

PanelView ReadView()
{
    const std::lock_guard<std::mutex> guard(lock);
    return latest;
}

void PublishView(const PanelView& view)
{
    // Taken before locking, so time spent waiting for a reader's lock is not added to the stamp.
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> guard(lock);
    latest = view;
    // Only the first match is kept until WatchView resets it.
    if (watched && !watchedSeen && watched(latest)) {
        watchedSeen = now;
    }
}

void WatchView(std::function<bool(const PanelView&)> condition)
{
    const std::lock_guard<std::mutex> guard(lock);
    watched = std::move(condition);
    watchedSeen.reset();
}

std::optional<std::chrono::steady_clock::time_point> WatchedViewSeen()
{
    const std::lock_guard<std::mutex> guard(lock);
    return watchedSeen;
}

void SetPanelClosed()
{
    closed.store(true);
}

bool IsPanelClosed()
{
    return closed.load();
}

}  // namespace PanelRun
