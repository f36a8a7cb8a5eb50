/*
 * Keeps the current application in one atomic pointer. Setting it also registers the same object
 * as the framework services and the control host, and clearing it undoes the three steps in the
 * reverse order.
 */
#include "Application/CurrentApplication.h"

#include <atomic>

#include "Application/FrameworkApp.h"

namespace Orv {

namespace {

std::atomic<LFrameworkApp*> theApplication{nullptr};

}  // namespace

void SetCurrentApplication(LFrameworkApp* application)
{
    theApplication.store(application, std::memory_order_release);
    SetFrameworkServices(application);
    SetControlHost(application);
}

void ClearCurrentApplication(LFrameworkApp* application)
{
    ClearControlHost(application);
    ClearFrameworkServices(application);
    // On a mismatch the compare-exchange only writes the stored pointer into the local copy, and
    // nothing is cleared.
    theApplication.compare_exchange_strong(application, nullptr, std::memory_order_acq_rel);
}

LFrameworkApp* GetFrameworkApp()
{
    return theApplication.load(std::memory_order_acquire);
}

const char16_t* LFrameworkApp::GetMainWindowClassName()
{
    return MainWindowClassName();
}

}  // namespace Orv
