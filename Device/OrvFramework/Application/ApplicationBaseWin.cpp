/*
 * Implements the Windows layer of the framework application. It owns the settings store for its
 * whole lifetime, turns the exit-request notification into closing the main window and quitting,
 * and creates the main window and the root windows with their styles, placement and renderers.
 * Start-up asks for a 1 ms system timer period, registers for exit requests and binds Alt+F4
 * unless the string tables already bind that key; Shutdown ends the timer period again. The main
 * window is shared with the host's class-library app through m_pMainWnd, and the stored pointer is
 * trusted only while the two agree. Seconds are summed from the millisecond counter, on each call
 * to GetTimeSeconds.
 */
#include "Application/ApplicationBaseWin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>

#include <windows.h>

#include "Application/FrameworkHost.h"
#include "Application/SystemCursors.h"
#include "Application/WindowGeometry.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/OSWindow.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/StringTable.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "Notification/NotificationIdTexts.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/Utf.h"
#include "System/GlobalHotKeyManager.h"
#include "System/KeyCode.h"
#include "System/LPraxen.h"
#include "win32/Input.h"
#include "win32/SystemParameters.h"
#include "win32/Time.h"

namespace Orv {

namespace {

constexpr DWORD kDialogStyle = 0x80C00000;          // WS_POPUP | WS_CAPTION
constexpr DWORD kDialogMenuStyle = 0x80C80000;      // and WS_SYSMENU
constexpr DWORD kDialogMaximizeStyle = 0x80C90000;  // and WS_MAXIMIZEBOX
constexpr DWORD kMinimizeBox = 0x00020000;
constexpr DWORD kThickFrame = 0x00040000;
constexpr DWORD kModalFrame = 0x00000001;  // WS_EX_DLGMODALFRAME

// Process-wide rather than per application object; it is read and written only through GetExitCode
// and SetExitCode.
int32_t theExitCode = 0;

CWinApp* HostWinApp()
{
    IFrameworkHost* host = GetFrameworkHost();
    return host != nullptr ? host->GetWinApp() : AfxGetApp();
}

// Turns a layout coordinate into an int by truncating toward zero. NaN and infinities give 0, and
// values outside the int range are clamped, because a plain cast of such a double is undefined.
// For example, 3.9 gives 3, -3.9 gives -3 and 1e10 gives 2147483647.
int Truncate(double value)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return 2147483647;
    }
    if (value <= -2147483648.0) {
        // Written as an expression because the literal 2147483648 does not fit in int.
        return -2147483647 - 1;
    }
    return static_cast<int>(value);
}

}  // namespace

LApplicationBaseWin::LApplicationBaseWin(const RCPtr<LControlFactory>& factory,
                                         const RCPtr<LStringTable>& frameworkStrings,
                                         const WideString& commandLine)
    : LFrameworkApp(factory, frameworkStrings, NarrowString(commandLine)),
      settings(LPraxen::Create()),
      lastMilliseconds(timeGetTime())
{
    // LPraxen::Create may yield null; the constructor and the destructor check for it, and
    // GetSettingsManager then returns null.
    if (settings) {
        settings->Load(WideString());
    }
}

LApplicationBaseWin::~LApplicationBaseWin()
{
    if (settings) {
        settings->Unload();
    }
    settings = nullptr;
}

int LApplicationBaseWin::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                        const RCPtr<LNotification>& notification)
{
    // Every notification other than the exit request goes to the base unchanged.
    if (!notification || notification->id != InternNotificationId(NID_APP_EXIT_REQ)) {
        return LFrameworkApp::OnNotification(sender, notification);
    }
    // A refused exit consumes the request, so the base never sees it.
    if (!CanExit()) {
        return 0;
    }
    // The base handles the request first; then the main window is asked to close and the message
    // loop to end.
    LFrameworkApp::OnNotification(sender, notification);
    CWinApp* app = HostWinApp();
    if (app != nullptr && app->m_pMainWnd != nullptr && app->m_pMainWnd->m_hWnd != nullptr) {
        ::PostMessageW(app->m_pMainWnd->m_hWnd, WM_CLOSE, 0, 0);
    }
    ::PostQuitMessage(0);
    return 0;
}

WideString LApplicationBaseWin::GetApplicationName()
{
    return GetProductName();
}

HCURSOR LApplicationBaseWin::GetCursor(const WideString& name)
{
    return LoadNamedSystemCursor(name);
}

uint32_t LApplicationBaseWin::GetLanguageId()
{
    IFrameworkHost* host = GetFrameworkHost();
    // The language id is 0 when there is no host.
    return host != nullptr ? host->GetHostLanguageId() : 0;
}

RectL LApplicationBaseWin::GetWorkArea()
{
    RECT area{0, 0, 0, 0};
    // A failed query gives an empty rectangle at the origin.
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        return RectL{0, 0, 0, 0};
    }
    // Converts edges into an origin plus a size: a work area of 0,0 to 1920,1040 gives x 0, y 0,
    // width 1920 and height 1040.
    return RectL{static_cast<int32_t>(area.left), static_cast<int32_t>(area.top),
                 static_cast<int32_t>(area.right - area.left),
                 static_cast<int32_t>(area.bottom - area.top)};
}

WideString LApplicationBaseWin::GetFolder(int32_t id)
{
    // Without a host (an application object made by a test) no folder is known.
    IFrameworkHost* host = GetFrameworkHost();
    return host != nullptr ? host->GetFolder(id) : WideString();
}

double LApplicationBaseWin::GetTimeSeconds()
{
    const uint32_t now = timeGetTime();
    // A signed difference, so the counter's wrap after 49.7 days does not disturb the clock.
    seconds += static_cast<int32_t>(now - lastMilliseconds) / 1000.0;
    lastMilliseconds = now;
    return seconds;
}

uint32_t LApplicationBaseWin::GetTimeMilliseconds() const
{
    return timeGetTime();
}

ORVRESULT LApplicationBaseWin::GetKeyState(int32_t virtualKey, bool& down, bool& toggled)
{
    // The high bit of the key state means the key is down, and the low bit means a toggle key is
    // on.
    const auto state = static_cast<uint16_t>(::GetKeyState(virtualKey));
    down = (state & 0x8000) != 0;
    toggled = (state & 1) != 0;
    return S_OK;
}

IPraxen* LApplicationBaseWin::GetSettingsManager()
{
    return settings.Get();
}

RCPtr<LControl> LApplicationBaseWin::CreateControl(const WideString& name)
{
    const RCPtr<LControlFactory>& factory = GetControlFactory();
    // Gives an empty control when there is no factory; no parent is passed.
    return factory ? factory->CreateControlByName(name, nullptr) : RCPtr<LControl>();
}

ORVRESULT LApplicationBaseWin::RunModalRootWindow(const RCPtr<LControl>& control, bool caption)
{
    // Modal and with no host parent, so CreateRootWindow takes the title and position from the
    // control itself.
    const int32_t index =
        CreateRootWindow(control, false, caption, false, false, nullptr, WideString());
    if (index < 0) {
        return E_FAIL;
    }
    const RCPtr<LRootWindow> window = GetRootWindow(index);
    IWindowOSServices* services = window ? window->GetOSServices() : nullptr;
    // Gives E_FAIL when the new root window has no OS services; otherwise it gives RunModal's
    // result.
    return services != nullptr ? services->RunModal() : E_FAIL;
}

int32_t LApplicationBaseWin::OpenRootWindow(const RCPtr<LControl>& control, bool a, bool b, bool c)
{
    // Modeless; a, b and c pass straight through to the style choice in CreateRootWindow.
    return CreateRootWindow(control, true, a, b, c, nullptr, WideString());
}

ORVRESULT LApplicationBaseWin::SetCursorPos(int32_t x, int32_t y)
{
    return ::SetCursorPos(x, y) ? S_OK : E_FAIL;
}

LRESULT LApplicationBaseWin::OnPowerBroadcast(WPARAM, LPARAM)
{
    // Returns 1 (TRUE) for every power broadcast, whatever its kind.
    return 1;
}

ORVRESULT LApplicationBaseWin::CreateMainWindow(int32_t rendererType)
{
    const RCPtr<LControlFactory>& factory = GetControlFactory();
    // The company name from the version resource is the window title.
    const WideString title = GetCompanyName();
    const RCPtr<LControlDescriptor> descriptor =
        factory ? factory->FindSubControlDescriptor(GetMainControlName()) : nullptr;
    // Throws when there is no factory or the factory has no descriptor for the main control's
    // name.
    if (!descriptor) {
        ORV_THROW_NULL_POINTER("Invalid Control Name");
    }
    const LayoutValues layout =
        descriptor->layout ? LayoutValues(*descriptor->layout) : LayoutValues();
    // mainWindow is set before creation and cleared again if CreateEx fails, so a failed create
    // leaves it null.
    auto* window = new OSWindow();
    mainWindow = window;
    // The position and size come from the layout's absolute values, truncated to int.
    if (!window->CreateEx(0, GetMainWindowClassName(), title.GetText(), MainWindowStyle(layout),
                          Truncate(layout.xPosition.abs), Truncate(layout.yPosition.abs),
                          Truncate(layout.xSize.abs), Truncate(layout.ySize.abs), nullptr,
                          nullptr)) {
        delete window;
        mainWindow = nullptr;
        return E_FAIL;
    }
    SetIcons(*window);
    if (CWinApp* app = HostWinApp()) {
        // This makes the window the class library's main window, which GetMainWindow compares
        // against.
        app->m_pMainWnd = window;
    }
    // Placement is restored after the renderer is created, and the renderer's result is returned
    // whatever placement does.
    const ORVRESULT result = window->CreateRenderer(rendererType);
    RestoreWindowPlacement();
    return result;
}

OSWindow* LApplicationBaseWin::GetMainWindow() const
{
    // The window deletes itself when it is closed; the class library forgets it then.
    CWinApp* app = HostWinApp();
    // When the class library's main window is another window or none, the stored pointer may refer
    // to a deleted window, so null is returned.
    return app != nullptr && app->m_pMainWnd == mainWindow ? mainWindow : nullptr;
}

void LApplicationBaseWin::RestoreWindowPlacement()
{
    OSWindow* window = GetMainWindow();
    if (window == nullptr || window->m_hWnd == nullptr) {
        return;
    }
    if (CWinApp* app = HostWinApp()) {
        BYTE* data = nullptr;
        UINT bytes = 0;
        // The profile entry "WP", kept under the main window class's name, holds the saved
        // placement as raw bytes. The class library allocates the buffer with new[], which is why
        // unique_ptr<BYTE[]> frees it.
        if (app->GetProfileBinary(GetMainWindowClassName(), u"WP", &data, &bytes)) {
            // Owned at once: SetWindowPlacement may throw.
            const std::unique_ptr<BYTE[]> owned(data);
            // An entry of another size or with a broken rectangle is not a placement this
            // window stored: applying it would read past it or place the window nowhere.
            if (IsUsablePlacement(owned.get(), bytes)) {
                WINDOWPLACEMENT placement;
                std::memcpy(&placement, owned.get(), sizeof placement);
                window->SetWindowPlacement(&placement);
            }
        }
    }
    // A minimized window is restored first, so the rectangle read below is its normal one.
    if (::IsIconic(window->m_hWnd)) {
        window->ShowWindow(SW_RESTORE);
    }
    RECT rect{0, 0, 0, 0};
    window->GetWindowRect(&rect);
    RECT desk{0, 0, 0, 0};
    ::GetClientRect(::GetDesktopWindow(), &desk);
    // Sizes in 64 bits: the edges of a window are any 32-bit numbers.
    const int64_t deskWidth = int64_t{desk.right} - desk.left;
    const int64_t deskHeight = int64_t{desk.bottom} - desk.top;
    // A window wider than the desktop is cut to the desktop's width: left 0 and right 3000 on a
    // 1920-wide desk give right 1920. The clamp keeps the result within LONG.
    if (int64_t{rect.right} - rect.left > deskWidth) {
        rect.right = static_cast<LONG>(std::clamp<int64_t>(rect.left + deskWidth,
                                                           std::numeric_limits<LONG>::min(),
                                                           std::numeric_limits<LONG>::max()));
    }
    if (int64_t{rect.bottom} - rect.top > deskHeight) {
        rect.bottom = static_cast<LONG>(std::clamp<int64_t>(rect.top + deskHeight,
                                                            std::numeric_limits<LONG>::min(),
                                                            std::numeric_limits<LONG>::max()));
    }
    // The window may adjust the rectangle to its own size limits; FitOntoDesk then receives that
    // adjusted size.
    window->ConstrainSizing(&rect);
    rect = FitOntoDesk(rect, desk, rect.right - rect.left, rect.bottom - rect.top);
    ::MoveWindow(window->m_hWnd, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, TRUE);
}

// Returns the new root window's index, which is the count before creation, or E_FAIL, which is
// negative.
int32_t LApplicationBaseWin::CreateRootWindow(const RCPtr<LControl>& source, bool modeless, bool a,
                                              bool b, bool c, HWND hostParent,
                                              const WideString& name)
{
    const RCPtr<LControlFactory>& factory = GetControlFactory();
    const int32_t before = GetRootWindowCount();
    bool resizable = false;
    // Resizability is judged only for hosted or modeless windows, so a modal dialog over a control
    // never gets a thick frame.
    if (hostParent != nullptr || modeless) {
        RCPtr<LControlDescriptor> descriptor =
            source ? source->GetDescriptor()
                   : (factory ? factory->FindSubControlDescriptor(name) : nullptr);
        if (!descriptor) {
            ORV_THROW_NULL_POINTER("Control descriptor is null");
        }
        resizable = IsResizableLayout(descriptor->layout ? LayoutValues(*descriptor->layout)
                                                         : LayoutValues());
    }
    // Any of a, b or c adds the system menu, c with the maximize box, and b adds the minimize box.
    // For example, b alone gives kDialogMenuStyle | kMinimizeBox.
    DWORD style = kDialogStyle;
    if (a || b || c) {
        style = c ? kDialogMaximizeStyle : kDialogMenuStyle;
    }
    if (b) {
        style |= kMinimizeBox;
    }
    if (resizable) {
        style |= kThickFrame;
    }
    // Only modal windows get the modal dialog frame.
    const DWORD exStyle = modeless ? 0 : kModalFrame;

    WideString title;
    RECT rect{0, 0, 0, 0};
    HWND owner = nullptr;
    // Hosted: the title is the control's LABEL string and the rectangle comes from the
    // descriptor's layout. The owner is the host parent unless the window is modeless.
    if (hostParent != nullptr) {
        const RCPtr<LControlDescriptor> descriptor =
            factory ? factory->FindSubControlDescriptor(name) : nullptr;
        if (!descriptor) {
            ORV_THROW_NULL_POINTER("Invalid Control Name");
        }
        // A missing string table leaves the title empty.
        if (const RCPtr<LStringTable> strings =
                factory->GetControlStringTable(WideString(), name)) {
            strings->GetString(u"LABEL", title);
        }
        const LayoutValues layout =
            descriptor->layout ? LayoutValues(*descriptor->layout) : LayoutValues();
        rect.left = Truncate(layout.xPosition.abs);
        rect.top = Truncate(layout.yPosition.abs);
        rect.right = rect.left + Truncate(layout.xSize.abs);
        rect.bottom = rect.top + Truncate(layout.ySize.abs);
        owner = modeless ? nullptr : hostParent;
    } else if (source) {
        title = source->GetText();
        // The control's rectangle is mapped to the screen through the active root window, or
        // through the first one. Without either a source or a host parent, the rectangle stays
        // empty.
        const RectL bounds = RoundToIntRect(source->GetRect());
        PointL origin{bounds.x, bounds.y};
        RCPtr<LRootWindow> placing = GetActiveRootWindow();
        if (!placing) {
            placing = GetRootWindow(0);
        }
        IWindowOSServices* services = placing ? placing->GetOSServices() : nullptr;
        if (services != nullptr) {
            // When no root window has services, the origin stays in control coordinates.
            services->ClientToScreen(origin, PointL{bounds.x, bounds.y});
            if (!modeless) {
                // Only a modal dialog is owned by that root window.
                owner = services->GetNativeHandle();
            }
        }
        // Width and height are the control's own: bounds at 10,20 of 80x40 mapped to 110,220 give
        // 110,220 to 190,260.
        rect = RECT{origin.x, origin.y, origin.x + bounds.width, origin.y + bounds.height};
    }

    auto* window = new OSWindow();
    // Root windows use a fixed class name, which differs from the main window's class.
    if (!window->CreateEx(exStyle, u"OrvFrameworkWindow", title.GetText(), style, rect.left,
                          rect.top, rect.right - rect.left, rect.bottom - rect.top, owner,
                          nullptr)) {
        delete window;
        return E_FAIL;
    }
    // rect is a client rectangle; CalcWindowRect grows it by the frame, and the whole window is
    // then pulled into the work area.
    RECT outer = rect;
    window->CalcWindowRect(&outer);
    outer = FitIntoWorkArea(outer, GetWorkArea());
    ::MoveWindow(window->m_hWnd, outer.left, outer.top, outer.right - outer.left,
                 outer.bottom - outer.top, TRUE);
    SetIcons(*window);

    if (hostParent != nullptr) {
        // A hosted window always draws with a new renderer of the configured type.
        window->CreateRenderer(GetRendererType());
    } else {
        // A dialog shares the renderer of the window it opens over; with none there is nothing
        // to share, and it draws with one of its own.
        const RCPtr<LRootWindow> active = GetActiveRootWindow();
        RCPtr<LRenderer> shared = active ? active->GetRenderer() : nullptr;
        if (shared) {
            window->AttachRenderer(shared);
        } else {
            window->CreateRenderer(GetRendererType());
        }
    }
    // Creating the window must have registered exactly one new root window; otherwise the window
    // is destroyed and E_FAIL is returned.
    if (GetRootWindowCount() != before + 1) {
        window->DestroyWindow();
        delete window;
        return E_FAIL;
    }
    // The new root window sits at index before, the old count.
    const RCPtr<LRootWindow> root = GetRootWindow(before);
    if (hostParent != nullptr) {
        if (CWinApp* app = HostWinApp()) {
            // The hosted window becomes the class library's main window before it is shown.
            app->m_pMainWnd = window;
        }
        root->SetRootControlByName(name);
        window->ShowWindow(SW_SHOW);
        window->UpdateWindow();
    } else {
        // A dialog's root control is the source control itself.
        root->SetRootControl(source);
    }
    return before;
}

ORVRESULT LApplicationBaseWin::RunApplicationStartup()
{
    // timeBeginPeriod returns 0 on success, and only then does Shutdown end the 1 ms period.
    periodBegun = timeBeginPeriod(1) == 0;
    if (LFrameworkApp::RunApplicationStartup() < 0) {
        return E_FAIL;
    }
    if (const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter()) {
        // Registering is what makes OnNotification receive exit requests.
        Register(center, NID_APP_EXIT_REQ, 0);
    }
    if (const RCPtr<LGlobalHotKeyManager>& keys = GetHotKeyManager()) {
        const KeyCode exitKey = KeyCode::Parse(WideString(u"Alt+VKEY_F4"));
        // A "GHK" entry of the string tables for the same key wins.
        if (keys->GetHotKeys().FindNotificationId(exitKey) == nullptr) {
            keys->GetHotKeys().AddHotKey(exitKey, NID_APP_EXIT_REQ);
        }
    }
    return S_OK;
}

void LApplicationBaseWin::RunMessageLoop()
{
    if (CWinApp* app = HostWinApp()) {
        // The qualified call runs CWinApp's own loop and bypasses any override of Run in the app's
        // class.
        app->CWinApp::Run();
    }
}

ORVRESULT LApplicationBaseWin::Shutdown()
{
    // The base shuts down first, and the timer period is ended after it.
    LFrameworkApp::Shutdown();
    if (periodBegun) {
        timeEndPeriod(1);
        periodBegun = false;
    }
    return S_OK;
}

int32_t LApplicationBaseWin::GetExitCode()
{
    return theExitCode;
}

void LApplicationBaseWin::SetExitCode(int32_t code)
{
    theExitCode = code;
}

}  // namespace Orv
