/*
 * Keeps the registered host in one atomic pointer, readable from any thread.
 */
#include "ControlBase/ControlHost.h"

#include <atomic>

namespace Orv {

namespace {

std::atomic<IControlHost*> theHost{nullptr};

}  // namespace

void SetControlHost(IControlHost* host)
{
    theHost.store(host, std::memory_order_release);
}

void ClearControlHost(IControlHost* host)
{
    // Writes null only while the stored pointer equals host, so a newer host stays registered.
    theHost.compare_exchange_strong(host, nullptr, std::memory_order_acq_rel);
}

IControlHost* GetControlHost()
{
    return theHost.load(std::memory_order_acquire);
}

const char16_t* MainWindowClassName()
{
    return u"_ControlPanel{6242F6B0-04E7-497F-AE8D-287E12D19420}";
}

}  // namespace Orv
