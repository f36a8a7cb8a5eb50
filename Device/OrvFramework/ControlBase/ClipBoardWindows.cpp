// The clipboard's view of the control tree: the edit target and the owner window. Built with the
// control tree's library, which holds the windows.

#include "ControlBase/Control.h"
#include "ControlBase/ControlHost.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/WindowOSServices.h"
#include "System/ClipBoard.h"

namespace Orv {

namespace {

// The focused control of the active root window, taken to its edit target; a target that does
// not support edit commands counts as none.
RCPtr<LControl> EditTarget()
{
    IControlHost* app = GetControlHost();
    const RCPtr<LRootWindow> window = app != nullptr ? app->GetActiveRootWindow() : nullptr;
    if (!window) {
        return RCPtr<LControl>();
    }
    const RCPtr<LControl> focus = window->GetFocusControl();
    if (!focus) {
        return RCPtr<LControl>();
    }
    RCPtr<LControl> target = focus->GetEditTarget();
    if (!target || !target->SupportsEditCommands()) {
        return RCPtr<LControl>();
    }
    return target;
}

bool CanPerformEdit(int32_t editCode)
{
    const RCPtr<LControl> target = EditTarget();
    return target && target->CanPerformEdit(editCode);
}

ORVRESULT PerformEdit(int32_t editCode)
{
    const RCPtr<LControl> target = EditTarget();
    if (!target || !target->CanPerformEdit(editCode)) {
        return 1;
    }
    return target->PerformEdit(editCode);
}

HWND MainWindowHandle()
{
    IControlHost* app = GetControlHost();
    const RCPtr<LRootWindow> main = app != nullptr ? app->GetRootWindow(0) : nullptr;
    IWindowOSServices* host = main ? main->GetOSServices() : nullptr;
    return host != nullptr ? host->GetNativeHandle() : nullptr;
}

}  // namespace

void InstallClipboardWindowServices()
{
    SetClipboardWindowServices(ClipboardWindowServices{
        .canPerformEdit = &CanPerformEdit,
        .performEdit = &PerformEdit,
        .mainWindowHandle = &MainWindowHandle,
    });
}

}  // namespace Orv
