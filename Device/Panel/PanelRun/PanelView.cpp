#include "PanelView.h"

#include <atomic>

namespace PanelRun {

namespace {

std::mutex lock;
PanelView latest;  // guarded by lock
std::atomic<bool> closed{false};

}  // namespace

PanelView ReadView()
{
    const std::lock_guard<std::mutex> guard(lock);
    return latest;
}

void PublishView(const PanelView& view)
{
    const std::lock_guard<std::mutex> guard(lock);
    latest = view;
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
