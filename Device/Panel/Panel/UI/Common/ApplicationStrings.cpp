/*
 * Looks the id up in the running application's string table; the text stays empty when there is no
 * application, no table or no entry.
 */
#include "UI/Common/ApplicationStrings.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/StringTable.h"

namespace Orv {

WideString GetApplicationString(const char16_t* id)
{
    WideString text;
    const LFrameworkApp* application = GetFrameworkApp();
    if (application != nullptr && application->GetApplicationStringTable()) {
        application->GetApplicationStringTable()->GetString(id, text);
    }
    return text;
}

}  // namespace Orv
