// Endpoint naming as far as these tests need it: the product's one endpoint, filled as the
// device's endpoint naming gives it, becomes a wave filter at device start. The control filter is
// a bare one.
#include <ks.h>

#include <vector>

#include "WaveFixture.h"
#include "device/DeviceLifecycle.h"
#include "ks/WaveFilter.h"

// Function-local static, so the vector lives for the whole test process: each
// RenameMmDeviceEndpoints call below appends its rate, and nothing in this file clears it, so
// entries build up across starts until a caller clears it.
std::vector<ULONG>& RenamedRates()
{
    static std::vector<ULONG> rates;
    return rates;
}

// Built from ProductEndpoint on the first call only. A test edits the returned reference before
// plugging a device in, and the edits stay for every later start in the process. Each start copies
// it, so later edits never reach a filter that already exists.
WaveEndpoint& EndpointForNextStart()
{
    static WaveEndpoint endpoint = ProductEndpoint();
    return endpoint;
}

WaveEndpoint ProductEndpoint()
{
    WaveEndpoint endpoint{};
    const char16_t name[] = u"Corvane Quorvel Stereo Out 1-2";
    // std::size counts the terminating zero, so the terminator is copied too; endpoint.name must
    // hold at least that many elements.
    for (size_t i = 0; i < std::size(name); ++i) {
        endpoint.name[i] = name[i];
    }
    endpoint.firstChannel = 0;
    endpoint.channelCount = 2;
    endpoint.kind = kEndpointLine;
    endpoint.mainOutput = 1;
    endpoint.pinName = &kLine12PinName;
    endpoint.lowestRate = 44100;
    endpoint.highestRate = 96000;
    endpoint.interfaceState = 1;
    return endpoint;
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

class WaveStandInFilters final : public DeviceFilters
{
public:
    const KSFILTER_DESCRIPTOR* ControlFilterDescriptor() override { return &kBareControlFilter; }
    NTSTATUS CreateFilterFactories(DeviceContext* context) override
    {
        // A copy, so the per-start systemVersion is never written back into the shared endpoint.
        WaveEndpoint endpoint = EndpointForNextStart();
        endpoint.systemVersion = QueryOsVersion(context);
        const std::optional<WaveTopology>& topology = TopologyForNextStart();
        // A topology set by the test picks the overload that takes it. The created filter is
        // appended in start order, whatever the factory call returned.
        CreatedWaveFilters().push_back(topology.has_value()
                                           ? CreateWaveFilterFactory(context, &endpoint, *topology)
                                           : CreateWaveFilterFactory(context, &endpoint));
        return STATUS_SUCCESS;
    }
    // Naming and media categories do nothing and succeed, so a start builds only the one wave
    // filter.
    NTSTATUS NameEndpoints(DeviceContext*) override { return STATUS_SUCCESS; }
    NTSTATUS RegisterMediaCategories(DeviceContext*) override { return STATUS_SUCCESS; }
    // Records the rate instead of touching the stored formats.
    NTSTATUS RenameMmDeviceEndpoints(DeviceContext*, ULONG rate) override
    {
        RenamedRates().push_back(rate);
        return STATUS_SUCCESS;
    }
};

}  // namespace

DeviceFilters& EndToEndFilters()
{
    static WaveStandInFilters filters;
    return filters;
}

std::optional<WaveTopology>& TopologyForNextStart()
{
    // Empty until a test sets it, so starts use the overload without a topology.
    static std::optional<WaveTopology> topology;
    return topology;
}

std::vector<WaveFilter*>& CreatedWaveFilters()
{
    static std::vector<WaveFilter*> filters;
    return filters;
}
