// The control panel's own command-line switch: "renderer_gdi" after "-" or "/".
#include "Application.h"
#include "CommandLineSwitch.h"

int32_t LApplication::ParseCommandLine(const Orv::WideString& text)
{
    if (HasRendererGdiSwitch(std::u16string_view(text.GetText(),
                                                 static_cast<size_t>(text.GetLength())))) {
        SetRendererType(1);
    }
    return 0;
}
