// The filters a device serves, as the driver that assembles it makes them: the private control
// filter (the device descriptor's one filter), the wave and MIDI filters of its endpoints with
// their names, the display names of the pin-name GUIDs and the formats Windows stored for the
// endpoints. They stand on the floors above the device; the driver installs the product's before
// it loads, tests install stand-ins. Every call runs at PASSIVE_LEVEL or moves its work to a work
// item that holds the remove lock.
#pragma once

#include <ks.h>
#include <wdm.h>

struct DeviceContext;

class DeviceFilters
{
public:
    // Read once, when the driver loads; null fails the load.
    virtual const KSFILTER_DESCRIPTOR* ControlFilterDescriptor() = 0;
    // Names the endpoints and creates the wave and MIDI filter factories; always success.
    virtual NTSTATUS CreateFilterFactories(DeviceContext* context) = 0;
    // Rebuilds the endpoint set after a change of the stream configuration.
    virtual NTSTATUS NameEndpoints(DeviceContext* context) = 0;
    // Writes the display names of the pin-name GUIDs (Windows Vista and later).
    virtual NTSTATUS RegisterMediaCategories(DeviceContext* context) = 0;
    // Puts the rate into the formats Windows stored for this device's endpoints.
    virtual NTSTATUS RenameMmDeviceEndpoints(DeviceContext* context, ULONG rate) = 0;

protected:
    ~DeviceFilters() = default;
};

// Installed while no driver is loaded; without filters the driver does not load.
void SetDeviceFilters(DeviceFilters* filters);
DeviceFilters* GetDeviceFilters();
