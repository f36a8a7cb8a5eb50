#pragma once
// What the control tree needs of the running application: the control factory and the default
// font, the hot keys, the clipboard and the string tables, the list of root windows, the pointer,
// the key state, the work area and the cursors, the status line, and the host window's calls back
// into the application. The application implements it and registers itself while it is the
// current one, as it does with the framework services for the clock and texts, so that neither the
// control base nor the controls include the application.
//
// The pointer is read from any thread; the host itself is used on the user-interface thread.

#include <cstdint>

#include "ObjectBase/OrvResult.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/StringT.h"
#include "Utilities/Graphics/Geometry.h"
#include "win32/Window.h"

namespace Orv {

class LClipboard;
class LControlFactory;
class LFont;
class LGlobalHotKeyManager;
class LRootWindow;
class LStringTable;

class IControlHost
{
public:
    // The factory every control is built through; null without one.
    virtual const RCPtr<LControlFactory>& GetControlFactory() const = 0;
    // The base font of a control that takes no font from a parent.
    virtual ConstRCPtr<LFont> GetDefaultFont() const = 0;
    // The application's hot keys; null when there are none.
    virtual const RCPtr<LGlobalHotKeyManager>& GetHotKeyManager() const = 0;
    virtual const RCPtr<LClipboard>& GetClipboard() const = 0;
    virtual const RCPtr<LStringTable>& GetFrameworkStringTable() const = 0;
    virtual const RCPtr<LStringTable>& GetApplicationStringTable() const = 0;

    // The root windows, in the order they were added. Adding one listed already gives its index;
    // removing one not listed gives E_FAIL; an index past the end gives null.
    virtual int32_t AddRootWindow(const RCPtr<LRootWindow>& window) = 0;
    virtual ORVRESULT RemoveRootWindow(const RCPtr<LRootWindow>& window) = 0;
    virtual int32_t IndexOfRootWindow(const LRootWindow* window) const = 0;
    virtual int32_t GetRootWindowCount() const = 0;
    virtual RCPtr<LRootWindow> GetRootWindow(int32_t index) const = 0;
    // The last listed window whose host reports itself active, or null.
    virtual RCPtr<LRootWindow> GetActiveRootWindow() const = 0;

    // The cursor of a "UI_CURSOR_..." name; null for the names without a cursor.
    virtual HCURSOR GetCursor(const WideString& name) = 0;
    virtual PointL GetCursorPos() = 0;
    virtual int32_t GetMouseButtons() = 0;
    // 0; down is bit 15 of the key state, toggled bit 0.
    virtual ORVRESULT GetKeyState(int32_t virtualKey, bool& down, bool& toggled) = 0;
    // The desktop work area {x, y, width, height} in screen coordinates.
    virtual RectL GetWorkArea() = 0;

    // The status line's text, shown at once or posted for the next idle pass; Reset puts the
    // default text back. E_FAIL without a status bar.
    virtual ORVRESULT SetStatusText(const WideString& text, bool immediate) = 0;
    virtual ORVRESULT ResetStatusText(bool immediate) = 0;

    // The host window's calls: one idle pass (true while there is more work), a second
    // instance's command line, and the power broadcast's answer.
    virtual bool OnIdle(bool firstPass) = 0;
    virtual int32_t OnRemoteCommandLine(const WideString& text) = 0;
    virtual LRESULT OnPowerBroadcast(WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~IControlHost() = default;
};

// Set by the application when it becomes the current one; null again once it is gone.
void SetControlHost(IControlHost* host);
// Clears it only when it is still that host.
void ClearControlHost(IControlHost* host);
IControlHost* GetControlHost();

// "_ControlPanel" and the interface GUID: the main window's class and its profile section.
const char16_t* MainWindowClassName();

}  // namespace Orv
