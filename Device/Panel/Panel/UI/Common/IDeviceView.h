#pragma once
// IDeviceView: the device view as the main control uses it, the device module of its module tree
// that shows whether the hardware is attached and answers whether the panel may close. The view
// (UI/DeviceView.h) implements it, so that the main control does not include the view above it.
// UI thread only.

#include "ModuleInterfaces.h"
#include "ObjectBase/StringT.h"

namespace Orv {

class IDeviceView : public IDevice
{
public:
    virtual void SetAttachedState(bool attached) = 0;
    virtual void SetDeviceName(const WideString& name) = 0;
    virtual bool CanExit() = 0;

protected:
    IDeviceView() = default;
};

}  // namespace Orv
