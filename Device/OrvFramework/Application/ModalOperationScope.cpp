/*
 * Sets the wait cursor on one root window and shows a status text while the object lives. The
 * destructor gives that window back the cursor it had before and resets the status text.
 */
#include "Application/ModalOperationScope.h"

#include "Application/FrameworkApp.h"

namespace Orv {

CModalOperationScope::CModalOperationScope(const WideString& statusText)
{
    LFrameworkApp* app = GetFrameworkApp();
    // Without an application, nothing is set and window stays null, so the destructor restores no
    // cursor.
    if (!app) {
        return;
    }
    window = app->GetActiveRootWindow();
    if (!window) {
        window = app->GetRootWindow(0);
    }
    if (window) {
        previousCursor = window->SetCursor(app->GetCursor(u"UI_CURSOR_WAIT"));
    }
    app->SetStatusText(statusText, true);
    app->OnIdle(true);
}

CModalOperationScope::~CModalOperationScope()
{
    if (window) {
        window->SetCursor(previousCursor);
    }
    if (LFrameworkApp* app = GetFrameworkApp()) {
        app->ResetStatusText(false);
    }
}

}  // namespace Orv
