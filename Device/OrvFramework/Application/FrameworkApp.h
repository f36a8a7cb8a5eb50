#pragma once
// LFrameworkApp: the framework's application object, one per process, reached through
// GetFrameworkApp. It owns the control factory, the string tables, the list of root windows and
// the global hot keys; it runs the framework start-up (control classes, hot keys, skin), switches
// skins, drives idle processing, runs the message loop behind a failure handler and reacts to
// the exit request. Whatever needs the operating system is a pure operation that the Windows
// layer (LApplicationBase<T>) implements; the product's own answers come from its application
// class.
//
// Lifetime: the constructor makes the object the current application and creates the
// notification center manager; the destructor drops every registration, releases the manager
// (a later use makes a new one) and turns notification pooling off. The root windows add and
// remove themselves as their OS windows come and go; the application holds them counted.
//
// UI thread only, except GetTimeMilliseconds.

#include <cstdint>

#include "ControlBase/ControlHost.h"
#include "Notification/NotificationClient.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/StringT.h"
#include "System/FrameworkServices.h"
#include "Utilities/Graphics/Geometry.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "win32/Window.h"

namespace Orv {

class IPraxen;
class LClipboard;
class LControl;
class LControlFactory;
class LFont;
class LGlobalHotKeyManager;
class LMeasurementRenderer;
class LRootWindow;
class LStatusBar;
class LStringTable;

// The fields of the system clock, each widened to 32 bits.
struct SystemTimeRecord
{
    int32_t year;
    int32_t month;
    int32_t dayOfWeek;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t milliseconds;
};

// Also the framework services and the control host of the layers below it, registered while it
// is the current one.
class LFrameworkApp : public LNotificationClient, public IFrameworkServices, public IControlHost
{
public:
    // Becomes the process's application object. The factory's application string table is
    // taken now; the framework table is the factory's "Framework" table the host read.
    LFrameworkApp(const RCPtr<LControlFactory>& factory,
                  const RCPtr<LStringTable>& frameworkStrings, const NarrowString& commandLine);
    ~LFrameworkApp() override;
    LFrameworkApp(const LFrameworkApp&) = delete;
    LFrameworkApp& operator=(const LFrameworkApp&) = delete;

    // --- The operations, in their slot order after the receiver's two.

    // "NID_APP_EXIT_REQ": the exit flag is set and every root window but the first leaves its
    // modal loop (last first). Other ids are ignored.
    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    // (Unregister is the notification client's.)
    // The application's own switches: 0.
    virtual int32_t ParseCommandLine(const WideString& text);
    virtual int32_t ExecuteCommandLine(const WideString& text);
    // The command line a second instance handed over: 0; the text is ignored.
    int32_t OnRemoteCommandLine(const WideString& text) override;
    // The message loop behind a failure handler, then one more idle pass; that pass's answer.
    virtual bool Run();
    virtual bool IsExitRequested() const;
    virtual WideString GetCompanyName() = 0;
    virtual WideString GetProductName() = 0;
    virtual WideString GetProductVersion() = 0;
    virtual WideString GetSettingsVersion() = 0;
    virtual WideString GetApplicationName() = 0;
    virtual WideString GetMainControlName() = 0;
    // The cursor of a "UI_CURSOR_..." name; null for the names without a cursor.
    HCURSOR GetCursor(const WideString& name) override = 0;
    // The process-wide status bar; nothing in the product fills it, so it is null there.
    virtual RCPtr<LStatusBar> GetStatusBar();
    // The language the string tables and skins were read for (an LCID).
    virtual uint32_t GetLanguageId() = 0;
    // The system font: face, size in points, style bits (1 bold, 2 italic, 4 underline, 8
    // strike-out). 0, or E_FAIL.
    ORVRESULT GetSystemFont(WideString& face, float& size, int32_t& style) override = 0;
    // The desktop work area {x, y, width, height} in screen coordinates.
    RectL GetWorkArea() override = 0;
    virtual WideString GetFolder(int32_t id) = 0;
    // The first root window's renderer; null while there is none.
    virtual RCPtr<LMeasurementRenderer> GetMeasurementRenderer();
    // "CurrentSkinIndex" of the user settings file; 0 when the file is not open.
    virtual int32_t GetSavedSkinIndex();
    // Makes the index the current skin (within the skins there are), takes the application font
    // from the system font and the skin, applies the skin to every root window and stores the
    // index. 0; throws the failed result when the system font cannot be read.
    virtual ORVRESULT SetSkin(int32_t index);
    // An application clock in seconds, advanced at each call by the milliseconds elapsed since the
    // previous call (so the timer's wrap does no harm).
    double GetTimeSeconds() override = 0;
    // The system's millisecond timer: 32 bits, wrapping; compare intervals as signed differences.
    uint32_t GetTimeMilliseconds() const override = 0;
    virtual ORVRESULT GetSystemTime(SystemTimeRecord& record) = 0;
    // 0; down is bit 15 of the key state, toggled bit 0.
    ORVRESULT GetKeyState(int32_t virtualKey, bool& down, bool& toggled) override = 0;
    virtual int32_t ShowMessageBox(const WideString& text, const WideString& caption,
                                   uint32_t flags) = 0;
    // Appends the window unless it is listed already: its index.
    int32_t AddRootWindow(const RCPtr<LRootWindow>& window) override;
    // 0, or E_FAIL when it is not listed.
    ORVRESULT RemoveRootWindow(const RCPtr<LRootWindow>& window) override;
    virtual IPraxen* GetSettingsManagerAlias();
    virtual IPraxen* GetSettingsManager() = 0;
    // The settings store's handle of file 0 (application) or 1 (user); 0 when not open.
    virtual int32_t GetSettingsFile(int32_t fileId) = 0;
    virtual RCPtr<LControl> CreateControl(const WideString& name) = 0;
    // The control in a modal root window of its own: the modal loop's result, or E_FAIL.
    virtual ORVRESULT RunModalRootWindow(const RCPtr<LControl>& control, bool caption) = 0;
    // The control in a modeless root window: its index, or E_FAIL.
    virtual int32_t OpenRootWindow(const RCPtr<LControl>& control, bool a, bool b, bool c) = 0;
    virtual int32_t ShowCursor(bool show) = 0;
    virtual ORVRESULT SetCursorPos(int32_t x, int32_t y) = 0;
    // Through the active root window when there is one, else the system's.
    PointL GetCursorPos() override;
    int32_t GetMouseButtons() override;
    // One idle pass: every center's queue, then every root window's from the last to the first;
    // true while any of them has more work.
    bool OnIdle(bool firstPass) override;
    // 0 OpenGL, 1 GDI+, 2 Direct3D 9 (the renderer's RendererType).
    virtual int32_t GetRendererType() = 0;
    LRESULT OnPowerBroadcast(WPARAM wParam, LPARAM lParam) override = 0;
    virtual ORVRESULT CreateMainWindow(int32_t rendererType) = 0;
    // Pooling on, the framework's control classes, the global hot keys, the clipboard, the saved
    // skin. 0, or E_FAIL when a step threw.
    virtual ORVRESULT RunApplicationStartup();
    virtual void OnMessageLoopStarting();
    virtual void RunMessageLoop() = 0;
    // Releases the factory, the hot keys and the clipboard. 0.
    virtual ORVRESULT Shutdown();

    // --- Besides the operations

    // The last listed window whose host reports itself active, or null.
    RCPtr<LRootWindow> GetActiveRootWindow() const override;
    // The status bar's text, shown at once or posted for the next idle pass: the bar's answer;
    // E_FAIL without a root window or status bar. Reset puts the bar's default text back.
    ORVRESULT SetStatusText(const WideString& text, bool immediate) override;
    ORVRESULT ResetStatusText(bool immediate) override;

    // Its index, or -1.
    int32_t IndexOfRootWindow(const LRootWindow* window) const override;
    int32_t GetRootWindowCount() const override;
    // Null past the end.
    RCPtr<LRootWindow> GetRootWindow(int32_t index) const override;

    // The factory every control is built through. These four come with the control tree's
    // library (OrvApplicationSkin), so the controls reach them without the application's.
    const RCPtr<LControlFactory>& GetControlFactory() const override { return controlFactory; }
    void SetControlFactory(const RCPtr<LControlFactory>& factory);
    // The base font of a control that takes no font from a parent: the application font, else
    // the current skin's font over "Arial" 9 (plain), which is also the answer without a factory.
    ConstRCPtr<LFont> GetDefaultFont() const override;
    void SetDefaultFont(const ConstRCPtr<LFont>& font);

    const RCPtr<LStringTable>& GetFrameworkStringTable() const override { return frameworkStrings; }
    // The text of that id in the framework string table; false without the table or the id.
    bool GetFrameworkText(const char16_t* id, WideString& text) const override;
    const RCPtr<LStringTable>& GetApplicationStringTable() const override
    {
        return applicationStrings;
    }
    const NarrowString& GetCommandLine() const { return commandLine; }
    // The application's hot keys: a matched key posts its notification to the "application"
    // center. Null only when the center could not be had, and after Shutdown.
    const RCPtr<LGlobalHotKeyManager>& GetHotKeyManager() const override { return hotKeyManager; }
    // The application's clipboard service: made with the application, initialised by its
    // start-up, released by Shutdown.
    const RCPtr<LClipboard>& GetClipboard() const override { return clipboard; }

    // "_ControlPanel" and the interface GUID: the main window's class and its profile section.
    static const char16_t* GetMainWindowClassName();

protected:
    // The framework's part of the exit request, for the Windows layer that extends it.
    void OnExitRequest();

private:
    RCPtr<LControlFactory> controlFactory;
    NarrowString commandLine;
    RCPtrArray<LRootWindow> rootWindows;
    RCPtr<LStringTable> frameworkStrings;
    RCPtr<LStringTable> applicationStrings;
    bool exitRequested = false;
    ConstRCPtr<LFont> applicationFont;
    RCPtr<LGlobalHotKeyManager> hotKeyManager;
    RCPtr<LClipboard> clipboard;
};

// The process's application object; null outside its lifetime.
LFrameworkApp* GetFrameworkApp();

}  // namespace Orv
