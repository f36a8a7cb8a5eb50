/*
 * Provides the two filter sets the end-to-end fixtures install, each a function-local static
 * shared by every test. Both give a pinless, nodeless control filter in the topology category, and
 * both only record each rename's rate in RenamedRates. The set built with true hands filter
 * factories, endpoint naming and media categories to the driver's own functions. The set built
 * with false returns success without doing any of them.
 */
#include "EndToEndStandIns.h"

#include <ks.h>

#include "product/EndpointNaming.h"

std::vector<ULONG>& RenamedRates()
{
    // It lives for the whole program, and EndToEndTest empties it in SetUp.
    static std::vector<ULONG> rates;
    return rates;
}

namespace {

const KSFILTER_DESCRIPTOR kBareControlFilter = {
    .Dispatch = nullptr,
    .AutomationTable = nullptr,
    .Version = KSFILTER_DESCRIPTOR_VERSION,
    .Flags = 0,
    .ReferenceGuid = nullptr,
    .PinDescriptorsCount = 0,
    .PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX),
    .PinDescriptors = nullptr,
    .CategoriesCount = 1,
    .Categories = &KSCATEGORY_TOPOLOGY,
    .NodeDescriptorsCount = 0,
    .NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR),
    .NodeDescriptors = nullptr,
    .ConnectionsCount = 0,
    .Connections = nullptr,
    .ComponentId = nullptr,
};

class StandInFilters final : public DeviceFilters
{
public:
    explicit StandInFilters(bool names) : namesEndpoints(names) {}

    const KSFILTER_DESCRIPTOR* ControlFilterDescriptor() override { return &kBareControlFilter; }
    NTSTATUS CreateFilterFactories(DeviceContext* context) override
    {
        // With naming off, no filter factories are made, yet the call still succeeds.
        return namesEndpoints ? ::CreateFilterFactories(context) : STATUS_SUCCESS;
    }
    NTSTATUS NameEndpoints(DeviceContext* context) override
    {
        return namesEndpoints ? ::NameEndpoints(context) : STATUS_SUCCESS;
    }
    NTSTATUS RegisterMediaCategories(DeviceContext* context) override
    {
        return namesEndpoints ? ::RegisterMediaCategories(context) : STATUS_SUCCESS;
    }
    NTSTATUS RenameMmDeviceEndpoints(DeviceContext*, ULONG rate) override
    {
        // Only the rate is noted; the context is ignored and the device is left as it was.
        RenamedRates().push_back(rate);
        return STATUS_SUCCESS;
    }

private:
    bool namesEndpoints;
};

}  // namespace

DeviceFilters& EndToEndFilters()
{
    static StandInFilters filters(true);
    return filters;
}

DeviceFilters& SilentNamingFilters()
{
    static StandInFilters filters(false);
    return filters;
}
