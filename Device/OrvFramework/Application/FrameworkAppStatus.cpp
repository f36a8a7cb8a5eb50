// The application's status line: the process-wide status bar and the texts sent to it. Nothing
// in the product fills the bar, so the status texts answer E_FAIL there; tests put a bar of
// their own in through the application's test interface, which sets the slot.

#include "Application/FrameworkApp.h"
#include "Application/ProcessStatusBar.h"
#include "Controls/StatusBar.h"

namespace Orv {

namespace {

RCPtr<LStatusBar>& ProcessStatusBar()
{
    static RCPtr<LStatusBar> bar;
    return bar;
}

}  // namespace

RCPtr<LStatusBar> GetProcessStatusBar()
{
    return ProcessStatusBar();
}

void SetProcessStatusBar(const RCPtr<LStatusBar>& bar)
{
    ProcessStatusBar() = bar;
}

RCPtr<LStatusBar> LFrameworkApp::GetStatusBar()
{
    return ProcessStatusBar();
}

ORVRESULT LFrameworkApp::SetStatusText(const WideString& text, bool immediate)
{
    const RCPtr<LStatusBar> bar = GetStatusBar();
    if (GetRootWindowCount() == 0 || !bar) {
        return E_FAIL;
    }
    return immediate ? bar->SetStatusText(text) : bar->PostStatusText(text);
}

ORVRESULT LFrameworkApp::ResetStatusText(bool immediate)
{
    const RCPtr<LStatusBar> bar = GetStatusBar();
    if (!bar) {
        return E_FAIL;
    }
    return SetStatusText(bar->GetDefaultText(), immediate);
}

}  // namespace Orv
