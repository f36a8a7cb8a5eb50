#pragma once
// IPanelHost: what the panels need of the running application, the device parameter engine. The
// application implements it and registers itself while it exists, as the framework's application
// does with IControlHost, so that no panel includes the application.
//
// The pointer is read from any thread; the engine is used on the user-interface thread.

#include "ObjectBase/RCPtr.h"
#include "RootModuleEngine.h"

namespace Orv {

class IPanelHost
{
public:
    // Null before the application's start-up made it and after the application let it go.
    virtual RCPtr<LRootModuleEngine> GetRootModuleEngine() const = 0;

protected:
    ~IPanelHost() = default;
};

// Set by the application when it is made; null again once it is gone.
void SetPanelHost(IPanelHost* host);
// Clears it only when it is still that host.
void ClearPanelHost(IPanelHost* host);
IPanelHost* GetPanelHost();

// The registered host's engine; null without a host or before it has one.
RCPtr<LRootModuleEngine> GetRootModuleEngine();

}  // namespace Orv
