#pragma once
// IFrameworkHost: what the Windows application layer asks of the MFC host that created it: the
// program's module, the language, the folders, the class library's application object (its main
// window and message loop). The host registers itself while it lives.

#include <cstdint>

#include <afxwin.h>

#include "ObjectBase/StringT.h"

namespace Orv {

class IFrameworkHost
{
public:
    virtual HINSTANCE GetHostInstance() = 0;
    virtual uint32_t GetHostLanguageId() = 0;
    // 0 the program's folder, 1 "::" (the program's resources), 2 and 3 the machine's and the
    // user's application data, 4 the user's documents; any other id throws.
    virtual WideString GetFolder(int32_t id) = 0;
    virtual CWinApp* GetWinApp() = 0;

protected:
    ~IFrameworkHost() = default;
};

// The registered host, or null.
IFrameworkHost* GetFrameworkHost();
void SetFrameworkHost(IFrameworkHost* host);

}  // namespace Orv
