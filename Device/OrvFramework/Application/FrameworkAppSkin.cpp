// The application's control factory and the default font controls fall back on.

#include "Application/FrameworkApp.h"

#include <cmath>
#include "ControlBase/ControlFactory.h"
#include "ControlBase/StringTable.h"
#include "Utilities/Graphics/Font.h"

namespace Orv {

void LFrameworkApp::SetControlFactory(const RCPtr<LControlFactory>& factory)
{
    controlFactory = factory;
    applicationStrings = factory ? factory->GetApplicationStringTable() : RCPtr<LStringTable>();
}

void LFrameworkApp::SetDefaultFont(const ConstRCPtr<LFont>& font)
{
    applicationFont = font;
}

ConstRCPtr<LFont> LFrameworkApp::GetDefaultFont() const
{
    if (applicationFont) {
        return applicationFont;
    }
    WideString name(u"Arial");
    float size = 9.0f;
    int32_t style = 0;
    if (controlFactory) {
        controlFactory->GetSkinFont(name, size, style);
    }
    // A skin's size is any float of 1 or more; renderers turn it into pixels.
    constexpr float kMaxFontSize = 1000.0f;
    if (!std::isfinite(size) || size > kMaxFontSize) {
        size = kMaxFontSize;
    }
    return GetFont(name, size, style);
}

}  // namespace Orv
