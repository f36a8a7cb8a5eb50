/*
 * Keeps the registered panel host in one process-wide atomic pointer, through which panels reach
 * the application's engine without including the application.
 */
#include "UI/Common/PanelHost.h"

#include <atomic>

namespace Orv {

namespace {

std::atomic<IPanelHost*> theHost{nullptr};

}  // namespace

void SetPanelHost(IPanelHost* host)
{
    theHost.store(host, std::memory_order_release);
}

void ClearPanelHost(IPanelHost* host)
{
    // Clears the pointer only while it still equals host, so a host registered later stays in
    // place.
    theHost.compare_exchange_strong(host, nullptr, std::memory_order_acq_rel);
}

IPanelHost* GetPanelHost()
{
    return theHost.load(std::memory_order_acquire);
}

RCPtr<LRootModuleEngine> GetRootModuleEngine()
{
    const IPanelHost* host = GetPanelHost();
    return host != nullptr ? host->GetRootModuleEngine() : RCPtr<LRootModuleEngine>();
}

}  // namespace Orv
