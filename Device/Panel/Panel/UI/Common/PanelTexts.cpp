/*
 * Tries the control's string table, then the application's, and falls back to the given English
 * when both lookups come back empty.
 */
#include "UI/Common/PanelTexts.h"

#include "ControlBase/Control.h"
#include "UI/Common/ApplicationStrings.h"

namespace Orv {

WideString FindPanelText(const LControl& control, const char16_t* id, const char16_t* english)
{
    WideString found = control.GetLocalizedString(id);
    if (found.IsEmpty()) {
        found = GetApplicationString(id);
    }
    return found.IsEmpty() ? WideString(english) : found;
}

}  // namespace Orv
