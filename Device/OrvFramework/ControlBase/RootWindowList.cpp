// The application's list of root windows, kept with the control tree's library since it holds
// them, and the idle pass that runs their queues.

#include <vector>

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/WindowOSServices.h"
#include "Renderer/MeasurementRendererSource.h"
#include "System/ClipBoard.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "win32/SystemParameters.h"

namespace Orv {

// Holds the application's counted references to its root windows, in the order they were added.
struct LFrameworkApp::RootWindowList
{
    RCPtrArray<LRootWindow> windows;

    static void Drop(RootWindowList* list)
    {
        // The provider installed by Windows() reaches this list through GetMeasurementRenderer, so
        // it is reset to an empty one before the list is freed.
        SetMeasurementRendererProvider(MeasurementRendererProvider());
        delete list;
    }

    // Last to first over a counted copy: a window's queue may remove windows from the list.
    static bool Process(RootWindowList* list, bool sendIdle)
    {
        // The copy holds a reference to each window, so one taken off the list during the pass
        // stays alive until its own turn is over.
        std::vector<RCPtr<LRootWindow>> copy;
        for (uint32_t index = 0; index < list->windows.GetCount(); ++index) {
            copy.push_back(list->windows.GetData()[index]);
        }
        bool more = false;
        for (auto at = copy.rbegin(); at != copy.rend(); ++at) {
            // Null entries are skipped; the result is true when any window's pass reported more.
            if (*at && (*at)->ProcessNotifications(sendIdle)) {
                more = true;
            }
        }
        return more;
    }
};

LFrameworkApp::RootWindowList& LFrameworkApp::Windows()
{
    // Built on first use, installing the drop and process hooks, the measurement provider and the
    // clipboard services once; the lookups below never create it, AddRootWindow does.
    if (rootWindows == nullptr) {
        rootWindows = new RootWindowList();
        dropRootWindows = &RootWindowList::Drop;
        processRootWindows = &RootWindowList::Process;
        SetMeasurementRendererProvider([this] { return GetMeasurementRenderer(); });
        InstallClipboardWindowServices();
    }
    return *rootWindows;
}

// Linear search by pointer identity; -1 without a list or a window, or when the window is not
// listed.
int32_t LFrameworkApp::IndexOfRootWindow(const LRootWindow* window) const
{
    if (rootWindows == nullptr || window == nullptr) {
        return -1;
    }
    const RCPtrArray<LRootWindow>& windows = rootWindows->windows;
    for (uint32_t index = 0; index < windows.GetCount(); ++index) {
        if (windows.GetData()[index].Get() == window) {
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}

int32_t LFrameworkApp::AddRootWindow(const RCPtr<LRootWindow>& window)
{
    if (!window) {
        return -1;
    }
    // A window already listed is not added twice and its existing index comes back; otherwise it
    // goes last, so with two windows listed the new one gets index 2.
    const int32_t found = IndexOfRootWindow(window.Get());
    if (found >= 0) {
        return found;
    }
    RCPtrArray<LRootWindow>& windows = Windows().windows;
    windows.InsertItem(windows.GetCount(), window);
    return static_cast<int32_t>(windows.GetCount()) - 1;
}

ORVRESULT LFrameworkApp::RemoveRootWindow(const RCPtr<LRootWindow>& window)
{
    // E_FAIL for a null or unlisted window, which also covers a list never created.
    const int32_t found = IndexOfRootWindow(window.Get());
    if (found < 0) {
        return E_FAIL;
    }
    RCPtr<LRootWindow> removed;
    rootWindows->windows.RemoveItem(static_cast<uint32_t>(found), removed);
    return S_OK;
}

int32_t LFrameworkApp::GetRootWindowCount() const
{
    return rootWindows == nullptr ? 0 : static_cast<int32_t>(rootWindows->windows.GetCount());
}

RCPtr<LRootWindow> LFrameworkApp::GetRootWindow(int32_t index) const
{
    // Out of range, including any index before the list exists, gives null.
    if (index < 0 || index >= GetRootWindowCount()) {
        return RCPtr<LRootWindow>();
    }
    return rootWindows->windows.GetData()[index];
}

RCPtr<LRootWindow> LFrameworkApp::GetActiveRootWindow() const
{
    // Searched from the last added, so of several active windows the newest wins.
    for (int32_t index = GetRootWindowCount() - 1; index >= 0; --index) {
        const RCPtr<LRootWindow> window = GetRootWindow(index);
        IWindowOSServices* services = window ? window->GetOSServices() : nullptr;
        if (services && services->IsActive()) {
            return window;
        }
    }
    return RCPtr<LRootWindow>();
}

RCPtr<LMeasurementRenderer> LFrameworkApp::GetMeasurementRenderer() const
{
    // The first listed window's renderer serves measurement; null when no window is listed.
    const RCPtr<LRootWindow> first = GetRootWindow(0);
    return first ? RCPtr<LMeasurementRenderer>(first->GetRenderer().Get())
                 : RCPtr<LMeasurementRenderer>();
}

RectL LFrameworkApp::GetWorkArea() const
{
    RECT area{0, 0, 0, 0};
    // SPI_GETWORKAREA gives the primary monitor's work area; edges become origin and size, so
    // 0,0,1920,1040 gives width 1920 and height 1040; all zeros on failure.
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        return RectL{0, 0, 0, 0};
    }
    return RectL{static_cast<int32_t>(area.left), static_cast<int32_t>(area.top),
                 static_cast<int32_t>(area.right - area.left),
                 static_cast<int32_t>(area.bottom - area.top)};
}

PointL LFrameworkApp::GetCursorPos()
{
    if (const RCPtr<LRootWindow> active = GetActiveRootWindow()) {
        IWindowOSServices* services = active->GetOSServices();
        PointL client{0, 0};
        PointL screen{0, 0};
        // The active window's client cursor position is converted to screen coordinates; if either
        // host call fails, or no window is active, the system position is used.
        if (services->GetCursorPosition(client) >= 0 &&
            services->ClientToScreen(screen, client) >= 0) {
            return screen;
        }
    }
    return GetSystemCursorPos();
}

int32_t LFrameworkApp::GetMouseButtons()
{
    if (const RCPtr<LRootWindow> active = GetActiveRootWindow()) {
        // The active window's host answers first; otherwise the system does.
        return active->GetOSServices()->GetMouseButtons();
    }
    return GetSystemMouseButtons();
}

}  // namespace Orv
