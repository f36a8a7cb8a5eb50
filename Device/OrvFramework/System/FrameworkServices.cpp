/*
 * Keeps the one registered services pointer in an atomic and answers the clock, text and font
 * queries through it, giving 0, 0.0 or an empty string while none is registered. The release store
 * and acquire load make an object built before SetFrameworkServices fully visible to a reader on
 * another thread.
 */
#include "System/FrameworkServices.h"

#include <atomic>

namespace Orv {

namespace {

std::atomic<IFrameworkServices*> theServices{nullptr};

}  // namespace

void SetFrameworkServices(IFrameworkServices* services)
{
    theServices.store(services, std::memory_order_release);
}

void ClearFrameworkServices(IFrameworkServices* services)
{
    // The compare-exchange leaves a newer registration alone, so an application that goes away
    // after another one has set its own services does not clear them.
    theServices.compare_exchange_strong(services, nullptr, std::memory_order_acq_rel);
}

IFrameworkServices* GetFrameworkServices()
{
    return theServices.load(std::memory_order_acquire);
}

double FrameworkTimeSeconds()
{
    IFrameworkServices* services = GetFrameworkServices();
    return services != nullptr ? services->GetTimeSeconds() : 0.0;
}

uint32_t FrameworkTimeMilliseconds()
{
    IFrameworkServices* services = GetFrameworkServices();
    return services != nullptr ? services->GetTimeMilliseconds() : 0;
}

WideString FrameworkText(const char16_t* id)
{
    WideString text;
    if (IFrameworkServices* services = GetFrameworkServices()) {
        services->GetFrameworkText(id, text);
    }
    return text;
}

WideString FrameworkSystemFontFace()
{
    WideString face;
    float size = 0;
    int32_t style = 0;
    IFrameworkServices* services = GetFrameworkServices();
    // A failed answer gives an empty face, even if the call had already written part of one.
    if (services == nullptr || services->GetSystemFont(face, size, style) < 0) {
        return WideString();
    }
    return face;
}

}  // namespace Orv
