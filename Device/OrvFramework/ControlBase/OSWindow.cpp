// The host window's life: renderer and root window, placement, class, the platform services the
// root window asks for, and the modal run.

#include "ControlBase/OSWindow.h"

#include <windows.h>

#include "ControlBase/ControlHost.h"
#include "ControlBase/RootWindow.h"
#include "Renderer/RenderContextInfo.h"
#include "win32/InputContext.h"

namespace Orv {

namespace {

// Redraws the whole window when its width or height changes, delivers double-click messages and
// gives each window its own device context; the assert pins the combined value.
constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;  // 0x2B
static_assert(kClassStyle == 0x2B);

// One cursor for the whole process: windows share the pointer.
HCURSOR cachedCursor = nullptr;

bool IsClassName(LPCWSTR className, const char16_t* wanted)
{
    // A class given as an atom is not a name.
    if (reinterpret_cast<ULONG_PTR>(className) < 0x10000) {
        return false;
    }
    return WideString(className) == WideString(wanted);
}

}  // namespace

OSWindow::OSWindow() = default;

// Pushes the watch onto the window's stack of watches. They must end in reverse order, because the
// destructor puts back the link that was on top when the watch began.
OSWindow::DeletionWatch::DeletionWatch(OSWindow* window) : window(window), outer(window->watches)
{
    window->watches = this;
}

OSWindow::DeletionWatch::~DeletionWatch()
{
    // Once the window is deleted its memory is gone, so the watch leaves the stack alone.
    if (!deleted) {
        window->watches = outer;
    }
}

OSWindow::~OSWindow()
{
    // The modal run and every open watch are flagged before any teardown. Loops still on the stack
    // then see that the object is gone as soon as the handler that deleted it returns.
    if (modalRun != nullptr) {
        modalRun->deleted = true;
    }
    for (DeletionWatch* watch = watches; watch != nullptr; watch = watch->outer) {
        watch->deleted = true;
    }
    if (rootWindow) {
        if (IControlHost* app = GetControlHost()) {
            app->RemoveRootWindow(rootWindow);
        }
        // Whoever still holds the root window must not reach this object through it.
        rootWindow->DropBackReferences();
    }
    // Drops the render context, then the renderer, then the root window.
    renderContext = nullptr;
    renderer = nullptr;
    rootWindow = nullptr;
}

BOOL OSWindow::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    return CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo);
}

// The main window is the one whose root window is the host's root window 0.
bool OSWindow::IsMainWindow() const
{
    IControlHost* app = GetControlHost();
    return app != nullptr && rootWindow && app->GetRootWindow(0) == rootWindow;
}

// If GetClientRect fails, the renderer is created for a 0 x 0 area. The frame timer starts before
// the renderer is attached.
ORVRESULT OSWindow::CreateRenderer(RendererType type)
{
    RectL client{0, 0, 0, 0};
    GetClientRect(client);
    const RCPtr<LRenderer> created = LRenderer::Create(type, client, m_hWnd);
    SetTimer(kFrameTimerId, kFramePeriodMs, nullptr);
    return AttachRenderer(created);
}

// Builds render context info only when there is a renderer, yet creates and registers a new root
// window on every call, even a null one. It always returns S_OK.
ORVRESULT OSWindow::AttachRenderer(const RCPtr<LRenderer>& attached)
{
    renderer = attached;
    RectL client{0, 0, 0, 0};
    GetClientRect(client);
    RCPtr<LRenderContextInfo> context;
    if (renderer) {
        renderer->InitRenderContextInfo(client, m_hWnd, 0, context);
    }
    renderContext = context;
    rootWindow = LRootWindow::Create(renderer, this);
    if (IControlHost* app = GetControlHost()) {
        app->AddRootWindow(rootWindow);
    }
    return S_OK;
}

BOOL OSWindow::DestroyWindow()
{
    // This MFC subset has no frame windows: a host window never has a parent frame.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    CWinApp* app = nullptr;
    // The placement is kept only for the main window with a live handle and a placement that could
    // be read; a non-null app marks that it must be written.
    if (m_hWnd != nullptr && IsMainWindow() && GetWindowPlacement(&placement)) {
        app = AfxGetApp();
    }
    const BOOL destroyed = CWnd::DestroyWindow();
    // The placement is read while the window is there and written once it has gone: a write
    // costs as much as the registry file is large, and the user who closed the window sees it
    // go at once.
    if (app != nullptr) {
        // Stores the raw WINDOWPLACEMENT bytes under the main window class's name with the entry
        // "WP".
        app->WriteProfileBinary(MainWindowClassName(), u"WP",
                                reinterpret_cast<const BYTE*>(&placement), sizeof placement);
    }
    return destroyed;
}

BOOL OSWindow::PreCreateWindow(CREATESTRUCTW& create)
{
    if (!CWnd::PreCreateWindow(create)) {
        return FALSE;
    }
    // Clipping keeps this window's painting off its sibling and child windows.
    create.style |= static_cast<LONG>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    const char16_t* mainClass = MainWindowClassName();
    // The main class is registered once per process and found through GetClassInfoW afterwards.
    // Every other window gets a class from AfxRegisterWndClass with the same style and the arrow
    // cursor.
    if (IsClassName(create.lpszClass, mainClass)) {
        WNDCLASSW windowClass{};
        if (!GetClassInfoW(GetProgramModuleHandle(), mainClass, &windowClass)) {
            // Starts from a zeroed class so nothing is kept from the failed lookup.
            windowClass = WNDCLASSW{};
            windowClass.style = kClassStyle;
            windowClass.lpfnWndProc = ::DefWindowProcW;
            windowClass.hInstance = GetProgramModuleHandle();
            windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            windowClass.lpszClassName = mainClass;
            // If the class cannot be registered, a resource exception is thrown and the window is
            // not created.
            if (RegisterClassW(&windowClass) == 0) {
                AfxThrowResourceException();
            }
        }
        create.lpszClass = mainClass;
    } else {
        create.lpszClass = AfxRegisterWndClass(kClassStyle, LoadCursorW(nullptr, IDC_ARROW));
    }
    return TRUE;
}

void OSWindow::BeginModalState()
{
    // The modal state only disables the window; EndModalState enables it again.
    EnableWindow(FALSE);
}

void OSWindow::EndModalState()
{
    EnableWindow(TRUE);
}

int OSWindow::ReleaseDC(HDC deviceContext)
{
    return ::ReleaseDC(m_hWnd, deviceContext);
}

HDC OSWindow::GetDC()
{
    return ::GetDC(m_hWnd);
}

void OSWindow::Show(bool show)
{
    ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// --- IWindowOSServices

ORVRESULT OSWindow::SetTitle(const WideString& text)
{
    if (m_hWnd == nullptr) {
        return E_FAIL;
    }
    SetWindowText(text.GetText());
    return S_OK;
}

ORVRESULT OSWindow::InvalidateAll()
{
    if (m_hWnd == nullptr) {
        return E_FAIL;
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return S_OK;
}

ORVRESULT OSWindow::InvalidateRect(const RectL& rect)
{
    if (m_hWnd == nullptr) {
        return E_FAIL;
    }
    // Turns x, y, width, height into left, top, right, bottom, adding in 64 bits before narrowing:
    // x 10 and width 20 give right 30. Unlike InvalidateAll, the area is not erased.
    const RECT area{rect.x, rect.y, static_cast<LONG>(int64_t{rect.x} + rect.width),
                    static_cast<LONG>(int64_t{rect.y} + rect.height)};
    ::InvalidateRect(m_hWnd, &area, FALSE);
    return S_OK;
}

ORVRESULT OSWindow::GetClientRect(RectL& rect)
{
    RECT client{0, 0, 0, 0};
    if (m_hWnd == nullptr || !::GetClientRect(m_hWnd, &client)) {
        return E_FAIL;
    }
    // An inverted client rectangle leaves rect as it was, still with S_OK.
    if (client.right >= client.left && client.bottom >= client.top) {
        rect =
            RectL{client.left, client.top, client.right - client.left, client.bottom - client.top};
    }
    return S_OK;
}

ORVRESULT OSWindow::ScreenToClient(PointL& client, const PointL& screen)
{
    POINT point{screen.x, screen.y};
    if (m_hWnd == nullptr || !::ScreenToClient(m_hWnd, &point)) {
        return E_FAIL;
    }
    client = PointL{point.x, point.y};
    return S_OK;
}

ORVRESULT OSWindow::ClientToScreen(PointL& screen, const PointL& client)
{
    POINT point{client.x, client.y};
    if (m_hWnd == nullptr || !::ClientToScreen(m_hWnd, &point)) {
        return E_FAIL;
    }
    screen = PointL{point.x, point.y};
    return S_OK;
}

ORVRESULT OSWindow::SetClientRect(const RectL& rect)
{
    if (m_hWnd == nullptr) {
        return E_FAIL;
    }
    RECT window{};
    RECT client{};
    POINT origin{0, 0};
    ::GetWindowRect(m_hWnd, &window);
    ::GetClientRect(m_hWnd, &client);
    ::ClientToScreen(m_hWnd, &origin);
    // The rect is in screen coordinates. The deltas are its distance from the client's screen
    // origin and the change in client size.
    const LONG dx = rect.x - origin.x;
    const LONG dy = rect.y - origin.y;
    const LONG dw = rect.width - (client.right - client.left);
    const LONG dh = rect.height - (client.bottom - client.top);
    // The child is resized by the same deltas but not moved, since moving its parent carries it
    // along.
    if ((GetStyle() & WS_CHILD) != 0) {
        // A child's client area moves with its parent: the parent moves by the offset and grows
        // by the size change, and the child, where it was inside, grows by the same amount.
        const HWND parent = GetAncestor(m_hWnd, GA_PARENT);
        RECT outer{};
        if (parent == nullptr || !::GetWindowRect(parent, &outer)) {
            return E_FAIL;
        }
        ::SetWindowPos(parent, nullptr, outer.left + dx, outer.top + dy,
                       outer.right - outer.left + dw, outer.bottom - outer.top + dh, SWP_NOZORDER);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left + dw,
                       window.bottom - window.top + dh, SWP_NOZORDER | SWP_NOMOVE);
        return S_OK;
    }
    ::SetWindowPos(
        m_hWnd, nullptr, rect.x + (window.left - origin.x), rect.y + (window.top - origin.y),
        rect.width + ((window.right - window.left) - (client.right - client.left)),
        rect.height + ((window.bottom - window.top) - (client.bottom - client.top)), SWP_NOZORDER);
    return S_OK;
}

bool OSWindow::Show(int32_t showCommand)
{
    // Returns whether the window was visible before the call, as ShowWindow reports it.
    return ::ShowWindow(m_hWnd, showCommand) != 0;
}

ORVRESULT OSWindow::UpdateNow()
{
    // Invalidates and erases the whole window and paints it at once, not when the queue next gets
    // to it.
    return RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE)
               ? S_OK
               : E_FAIL;
}

ORVRESULT OSWindow::BringToTop()
{
    if (m_hWnd == nullptr) {
        return E_FAIL;
    }
    BringWindowToTop(m_hWnd);
    return S_OK;
}

ORVRESULT OSWindow::SetTopmost(bool topmost)
{
    if (m_hWnd == nullptr) {
        return E_FAIL;
    }
    ::SetWindowPos(m_hWnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE);
    return S_OK;
}

ORVRESULT OSWindow::EndModal(int32_t result)
{
    // In a modal run the loop is told to end. The result is also written to the run on RunModal's
    // stack, so it survives even if the window is deleted before RunModal returns.
    if (modal != 0) {
        EndModalLoop(result);
        modal = 0;
        if (modalRun != nullptr) {
            modalRun->result = result;
        }
        return S_OK;
    }
    // Outside a modal run the window is destroyed and deleted, so the caller must not touch it
    // afterwards.
    DestroyAndDelete();
    return S_OK;
}

bool OSWindow::IsModal()
{
    return modal != 0;
}

bool OSWindow::IsActive()
{
    const HWND active = GetActiveWindow();
    if (m_hWnd == nullptr || active == nullptr) {
        return false;
    }
    // The main window also counts as active when its parent window is the active one.
    return active == m_hWnd || (IsMainWindow() && active == ::GetParent(m_hWnd));
}

bool OSWindow::HasFocus()
{
    return m_hWnd != nullptr && ::GetFocus() == m_hWnd;
}

ORVRESULT OSWindow::SetFocus()
{
    if (m_hWnd == nullptr) {
        return E_FAIL;
    }
    CWnd::SetFocus();
    return S_OK;
}

// The cache is process-wide, so the value returned is the cursor last set through any window, not
// the system's previous cursor. Nothing is called when the cursor is the same.
HCURSOR OSWindow::SetCursor(HCURSOR cursor)
{
    const HCURSOR previous = cachedCursor;
    if (cursor != cachedCursor) {
        if (m_hWnd != nullptr) {
            // Cursors are small handles: they pass through the class's LONG.
            SetClassLongW(m_hWnd, GCL_HCURSOR,
                          static_cast<LONG>(reinterpret_cast<ULONG_PTR>(cursor)));
        }
        ::SetCursor(cursor);
        cachedCursor = cursor;
    }
    return previous;
}

ORVRESULT OSWindow::GetCursorPosition(PointL& point)
{
    // While capture is held, and whenever the query fails, the last stored position is returned;
    // the result is always S_OK.
    if (captureHeld == 0) {
        POINT screen{0, 0};
        if (::GetCursorPos(&screen) && m_hWnd != nullptr && ::ScreenToClient(m_hWnd, &screen)) {
            lastPointX = screen.x;
            lastPointY = screen.y;
        }
    }
    point = PointL{lastPointX, lastPointY};
    return S_OK;
}

int32_t OSWindow::GetMouseButtons()
{
    // During capture the flags stored at the last poll are returned unchanged.
    if (captureHeld != 0) {
        return buttonFlags;
    }
    int32_t buttons = 0;
    const struct
    {
        int key;
        int32_t bit;
    } kButtons[] = {{VK_LBUTTON, 1}, {VK_MBUTTON, 2}, {VK_RBUTTON, 4}};
    for (const auto& entry : kButtons) {
        // The key state's high bit means pressed. Left and right pressed together give 1 | 4 = 5.
        if ((static_cast<uint16_t>(::GetKeyState(entry.key)) & 0x8000) != 0) {
            buttons |= entry.bit;
        }
    }
    buttonFlags = buttons;
    return buttons;
}

HWND OSWindow::GetNativeHandle()
{
    return m_hWnd;
}

ORVRESULT OSWindow::SetTextInputActive(bool active, void*)
{
    // Text still arrives as WM_CHAR; the input method composes it only while a text control has
    // the focus.
    return ::ImmAssociateContextEx(m_hWnd, nullptr, active ? IACE_DEFAULT : 0) ? S_OK : E_FAIL;
}

// After this call the object is gone; each caller returns right away.
void OSWindow::DestroyAndDelete()
{
    DestroyWindow();
    delete this;
}

// --- The modal run

int32_t OSWindow::RunModal()
{
    // The run lives on this stack frame, so the destructor can flag it through modalRun and the
    // loop can read it even after the window is deleted.
    ModalRun run;
    modalRun = &run;
    modal = 1;
    const HWND self = m_hWnd;
    HWND parent = ::GetParent(self);
    bool parentDisabled = false;
    // Only a real, enabled parent that is not the desktop is disabled, and the run remembers this
    // so it re-enables only what it disabled.
    if (parent != nullptr && parent != GetDesktopWindow() && ::IsWindowEnabled(parent)) {
        ::EnableWindow(parent, FALSE);
        parentDisabled = true;
    }
    EnableWindow(TRUE);
    // These flags keep ContinueModal true until EndModalLoop clears them.
    m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;

    bool idle = true;
    LONG idleCount = 0;
    // A window created hidden is shown at the first idle pass, or at the first WM_SYSTIMER or
    // WM_SYSKEYDOWN.
    bool showOnIdle = (GetStyle() & WS_VISIBLE) == 0;
    bool quit = false;
    MSG peeked;
    // `run.deleted` is checked after every call that may run a handler: a handler may have
    // destroyed and deleted this window.
    while (!run.deleted && !quit && ContinueModal()) {
        // The idle phase sends WM_KICKIDLE with a rising count while the queue stays empty, and
        // ends when a handler answers 0.
        while (idle && !PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE)) {
            if (showOnIdle) {
                ShowWindow(SW_SHOWNORMAL);
                UpdateWindow();
                showOnIdle = false;
            }
            // The parent hears WM_ENTERIDLE only at the start of each idle phase, while the count
            // is still 0.
            if (parent != nullptr && idleCount == 0) {
                ::SendMessageW(parent, WM_ENTERIDLE, MSGF_DIALOGBOX,
                               reinterpret_cast<LPARAM>(self));
            }
            const LRESULT more = ::SendMessageW(self, WM_KICKIDLE, MSGF_DIALOGBOX, idleCount++);
            if (run.deleted) {
                break;
            }
            if (more == 0) {
                idle = false;
            }
        }
        if (run.deleted) {
            break;
        }
        do {
            // AfxPumpMessage fails when it takes WM_QUIT. The quit is posted again so the outer
            // loop sees it too, and the run ends with -1.
            if (!AfxPumpMessage()) {
                AfxPostQuitMessage(0);
                quit = true;
                break;
            }
            if (run.deleted) {
                break;
            }
            const MSG handled = *AfxGetCurrentMessage();
            if (showOnIdle &&
                (handled.message == WM_SYSTIMER || handled.message == WM_SYSKEYDOWN)) {
                ShowWindow(SW_SHOWNORMAL);
                UpdateWindow();
                showOnIdle = false;
            }
            if (!ContinueModal()) {
                break;
            }
            // After an idle-worthy message the idle phase starts again with its count back at 0.
            if (AfxIsIdleMessage(&handled)) {
                idle = true;
                idleCount = 0;
            }
        } while (PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE));
    }

    // The parent is enabled again however the run ended: left disabled, the application could
    // never be used again.
    if (parentDisabled && ::IsWindow(parent)) {
        ::EnableWindow(parent, TRUE);
    }
    // The members are gone when the window was deleted, so only the stack run's result is used and
    // none of the cleanup below runs.
    if (run.deleted) {
        return quit ? -1 : run.result;
    }
    modalRun = nullptr;
    modal = 0;
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
    // While the window is still active, activation is handed to the parent before the window is
    // destroyed.
    if (parent != nullptr && parent != GetDesktopWindow() && GetActiveWindow() == self) {
        SetActiveWindow(parent);
    }
    // Here the result comes from m_nModalResult rather than from the run; a quit still gives -1.
    const int32_t result = quit ? -1 : m_nModalResult;
    // The window is destroyed and deleted once its run ends, so the caller keeps only the result.
    DestroyAndDelete();
    return result;
}

}  // namespace Orv
