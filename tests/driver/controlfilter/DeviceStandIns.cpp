// What the device serves besides the control filter, for the tests that drive the real control
// filter on a device of the tests: no wave or MIDI filters, naming that does nothing.
#include "ControlTestDevice.h"
#include "product/ProductDeviceParts.h"

namespace {

class RealControlFilterOnly final : public DeviceFilters
{
public:
    const KSFILTER_DESCRIPTOR* ControlFilterDescriptor() override
    {
        return &::ControlFilterDescriptor;
    }
    NTSTATUS CreateFilterFactories(DeviceContext*) override { return STATUS_SUCCESS; }
    NTSTATUS NameEndpoints(DeviceContext*) override { return STATUS_SUCCESS; }
    NTSTATUS RegisterMediaCategories(DeviceContext*) override { return STATUS_SUCCESS; }
    NTSTATUS RenameMmDeviceEndpoints(DeviceContext*, ULONG) override { return STATUS_SUCCESS; }
};

}  // namespace

DeviceFilters& ControlFixtureFilters()
{
    static RealControlFilterOnly filters;
    return filters;
}
