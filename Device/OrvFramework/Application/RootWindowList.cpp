// The application's list of root windows and what is asked of them: the control host's root-window
// list, the pointer and the measurement renderer.

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/WindowOSServices.h"
#include "Renderer/Text/MeasurementRendererSource.h"
#include "System/ClipBoard.h"
#include "win32/Input.h"

namespace Orv {

// Compares pointers one by one, so the same window always gives the same index; a null or unlisted
// window gives -1.
int32_t LFrameworkApp::IndexOfRootWindow(const LRootWindow* window) const
{
    if (window == nullptr) {
        return -1;
    }
    for (uint32_t index = 0; index < rootWindows.GetCount(); ++index) {
        if (rootWindows.GetData()[index].Get() == window) {
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}

// A window already in the list keeps its index and is not added twice. A new one is appended, so
// the indices of earlier windows do not change.
int32_t LFrameworkApp::AddRootWindow(const RCPtr<LRootWindow>& window)
{
    if (!window) {
        return -1;
    }
    const int32_t found = IndexOfRootWindow(window.Get());
    if (found >= 0) {
        return found;
    }
    // Runs only when the list goes from empty to one window, so emptying the list and filling it
    // again installs the services again.
    if (rootWindows.GetCount() == 0) {
        // The clipboard finds its edit target and owner among these windows.
        InstallClipboardWindowServices();
    }
    rootWindows.InsertItem(rootWindows.GetCount(), window);
    return static_cast<int32_t>(rootWindows.GetCount()) - 1;
}

// A null or unlisted window gives E_FAIL. Removing a window moves each later window down one
// index.
ORVRESULT LFrameworkApp::RemoveRootWindow(const RCPtr<LRootWindow>& window)
{
    const int32_t found = IndexOfRootWindow(window.Get());
    if (found < 0) {
        return E_FAIL;
    }
    RCPtr<LRootWindow> removed;
    rootWindows.RemoveItem(static_cast<uint32_t>(found), removed);
    return S_OK;
}

int32_t LFrameworkApp::GetRootWindowCount() const
{
    return static_cast<int32_t>(rootWindows.GetCount());
}

RCPtr<LRootWindow> LFrameworkApp::GetRootWindow(int32_t index) const
{
    // Negative and too-large indices both give an empty pointer, so GetRootWindow(0) on an empty
    // list is empty rather than an error.
    if (index < 0 || index >= GetRootWindowCount()) {
        return RCPtr<LRootWindow>();
    }
    return rootWindows.GetData()[index];
}

RCPtr<LRootWindow> LFrameworkApp::GetActiveRootWindow() const
{
    // Searches from the last window added, so if several report being active, the one added most
    // recently wins.
    for (int32_t index = GetRootWindowCount() - 1; index >= 0; --index) {
        const RCPtr<LRootWindow> window = GetRootWindow(index);
        IWindowOSServices* services = window ? window->GetOSServices() : nullptr;
        if (services && services->IsActive()) {
            return window;
        }
    }
    return RCPtr<LRootWindow>();
}

RCPtr<LMeasurementRenderer> LFrameworkApp::GetMeasurementRenderer()
{
    const RCPtr<LRootWindow> first = GetRootWindow(0);
    // The first window's renderer serves for measuring; with no windows the result is empty.
    return first ? RCPtr<LMeasurementRenderer>(first->GetRenderer().Get())
                 : RCPtr<LMeasurementRenderer>();
}

PointL LFrameworkApp::GetCursorPos()
{
    // The active window's client position is turned into screen coordinates. If there is no active
    // window, or either call gives a negative result, the Win32 cursor position is used instead.
    if (const RCPtr<LRootWindow> active = GetActiveRootWindow()) {
        IWindowOSServices* services = active->GetOSServices();
        PointL client{0, 0};
        PointL screen{0, 0};
        if (services->GetCursorPosition(client) >= 0 &&
            services->ClientToScreen(screen, client) >= 0) {
            return screen;
        }
    }
    POINT point{0, 0};
    ::GetCursorPos(&point);
    return PointL{static_cast<int32_t>(point.x), static_cast<int32_t>(point.y)};
}

int32_t LFrameworkApp::GetMouseButtons()
{
    // With an active window its own mask is returned. Otherwise the application's GetKeyState
    // builds one: left 1, middle 2, right 4, so left and right down give 5.
    if (const RCPtr<LRootWindow> active = GetActiveRootWindow()) {
        return active->GetOSServices()->GetMouseButtons();
    }
    struct Button
    {
        int32_t key;
        int32_t bit;
    };
    static constexpr Button kButtons[] = {{VK_LBUTTON, 1}, {VK_MBUTTON, 2}, {VK_RBUTTON, 4}};
    int32_t mask = 0;
    for (const Button& button : kButtons) {
        bool down = false;
        bool toggled = false;
        if (GetKeyState(button.key, down, toggled) >= 0 && down) {
            mask |= button.bit;
        }
    }
    return mask;
}

}  // namespace Orv
