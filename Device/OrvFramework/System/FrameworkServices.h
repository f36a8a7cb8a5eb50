#pragma once
// The few services of the running application that the layers below it use: its clock and the
// framework's own texts. The application registers itself while it is the current one; the
// renderer and the controls ask through here, so none of them includes the application.
//
// The pointer is read from any thread; the services' own threading is the application's
// (GetTimeMilliseconds on any thread, the rest on the user-interface thread).

#include <cstdint>

#include "ObjectBase/OrvResult.h"
#include "ObjectBase/StringT.h"

namespace Orv {

class IFrameworkServices
{
public:
    // An application clock in seconds, advanced at each call by the milliseconds elapsed since
    // the previous call.
    virtual double GetTimeSeconds() = 0;
    // The system's millisecond timer: 32 bits, wrapping; compare intervals as signed differences.
    virtual uint32_t GetTimeMilliseconds() const = 0;
    // The text of that id in the framework string table; false, with the text untouched, when
    // the table or the id is missing.
    virtual bool GetFrameworkText(const char16_t* id, WideString& text) const = 0;
    // The system font: face, size in points, style bits (1 bold, 2 italic, 4 underline, 8
    // strike-out). 0, or E_FAIL.
    virtual ORVRESULT GetSystemFont(WideString& face, float& size, int32_t& style) = 0;

protected:
    ~IFrameworkServices() = default;
};

// Set by the application when it becomes the current one; null again once it is gone.
void SetFrameworkServices(IFrameworkServices* services);
// Clears them only when they are still those services.
void ClearFrameworkServices(IFrameworkServices* services);
IFrameworkServices* GetFrameworkServices();

// The services' answers, or 0, 0.0 and empty texts while no application is there (a control
// or a renderer made by a test, or one outliving the application).
double FrameworkTimeSeconds();
uint32_t FrameworkTimeMilliseconds();
WideString FrameworkText(const char16_t* id);
// The system font's face name, empty while no application is there or it has none.
WideString FrameworkSystemFontFace();

}  // namespace Orv
