#pragma once
// LApplicationBase<T>: the Windows side of the framework's application object for the
// application class T. Names come from the program's version resource (read again on every
// call), folders and the language from the MFC host, the settings from the settings store it
// loads; it creates the main window with its style and remembered place, opens further root
// windows (dialogs), runs the class library's message loop and turns the exit request into
// WM_CLOSE and WM_QUIT. The timer resolution is 1 ms from the start-up until Shutdown.
//
// The work is done by LApplicationBaseWin, which does not depend on T; the template binds the
// product's class and adds nothing to the slots.
//
// UI thread only.

#include <cstdint>

#include <afxwin.h>

#include "Application/FrameworkApp.h"
#include "ObjectBase/RCPtr.h"

namespace Orv {

class LPraxen;
class OSWindow;

class LApplicationBaseWin : public LFrameworkApp
{
public:
    LApplicationBaseWin(const RCPtr<LControlFactory>& factory,
                        const RCPtr<LStringTable>& frameworkStrings, const WideString& commandLine);
    ~LApplicationBaseWin() override;

    // The exit request, when CanExit agrees: the framework's part, then WM_CLOSE to the main
    // window and WM_QUIT.
    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    WideString GetCompanyName() override;
    WideString GetProductName() override;
    WideString GetProductVersion() override;
    WideString GetApplicationName() override;
    HCURSOR GetCursor(const WideString& name) override;
    uint32_t GetLanguageId() override;
    ORVRESULT GetSystemFont(WideString& face, float& size, int32_t& style) override;
    RectL GetWorkArea() override;
    WideString GetFolder(int32_t id) override;
    double GetTimeSeconds() override;
    uint32_t GetTimeMilliseconds() const override;
    ORVRESULT GetSystemTime(SystemTimeRecord& record) override;
    ORVRESULT GetKeyState(int32_t virtualKey, bool& down, bool& toggled) override;
    int32_t ShowMessageBox(const WideString& text, const WideString& caption,
                           uint32_t flags) override;
    IPraxen* GetSettingsManager() override;
    RCPtr<LControl> CreateControl(const WideString& name) override;
    ORVRESULT RunModalRootWindow(const RCPtr<LControl>& control, bool caption) override;
    int32_t OpenRootWindow(const RCPtr<LControl>& control, bool a, bool b, bool c) override;
    int32_t ShowCursor(bool show) override;
    ORVRESULT SetCursorPos(int32_t x, int32_t y) override;
    LRESULT OnPowerBroadcast(WPARAM wParam, LPARAM lParam) override;
    ORVRESULT CreateMainWindow(int32_t rendererType) override;
    // timeBeginPeriod(1), the framework's start-up, the exit request and its Alt+F4 key.
    ORVRESULT RunApplicationStartup() override;
    void RunMessageLoop() override;
    ORVRESULT Shutdown() override;
    // Whether the application may close now.
    virtual bool CanExit() = 0;
    // The program's icon group 128.
    virtual HICON GetIcon();

    // A root window for the source control (or, with a host parent, for the current skin's
    // control of that name): its index, or E_FAIL with no window left behind.
    int32_t CreateRootWindow(const RCPtr<LControl>& source, bool modeless, bool a, bool b, bool c,
                             HWND hostParent, const WideString& name);
    // Places the main window as remembered ("WP"), then onto the desktop.
    void RestoreWindowPlacement();
    // The main window while it exists; null before it is created and after it is closed.
    OSWindow* GetMainWindow() const;

    // The process exit code the host returns: 0 after a normal exit, 1 after a failed start-up.
    // The product may set its own.
    static int32_t GetExitCode();
    static void SetExitCode(int32_t code);

private:
    void SetIcons(OSWindow& window);

    OSWindow* mainWindow = nullptr;
    RCPtr<LPraxen> settings;
    uint32_t lastMilliseconds;
    double seconds = 0.0;
    bool periodBegun = false;
};

template <class T>
class LApplicationBase : public LApplicationBaseWin
{
public:
    using LApplicationBaseWin::LApplicationBaseWin;
};

}  // namespace Orv
