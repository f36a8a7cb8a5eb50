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
}

void ClearCurrentApplication(LFrameworkApp* application)
{
    ClearFrameworkServices(application);
    theApplication.compare_exchange_strong(application, nullptr, std::memory_order_acq_rel);
}

LFrameworkApp* GetFrameworkApp()
{
    return theApplication.load(std::memory_order_acquire);
}

const char16_t* LFrameworkApp::GetMainWindowClassName()
{
    return u"_ControlPanel{6242F6B0-04E7-497F-AE8D-287E12D19420}";
}

}  // namespace Orv
