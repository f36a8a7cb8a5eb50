// CWnd: handle maps, creation through the thread's creation hook, message routing.

#include "mfc/Wnd.h"

#include <map>
#include <memory>

#include "mfc/WinApp.h"

namespace {

// Per thread, as windows are.
thread_local std::map<HWND, CWnd*> permanent;
// Wrappers that FromHandle makes for handles with no permanent object; this map owns them until
// DeleteTemporaryWindows.
thread_local std::map<HWND, std::unique_ptr<CWnd>> temporary;
// The object whose window CreateEx is making. The hook takes it at the first creation event and
// clears it, so a window created later on this thread is not attached to it too.
thread_local CWnd* creating = nullptr;
// Installed at this thread's first CreateEx and reused by later calls.
thread_local HHOOK creationHook = nullptr;
// The message AfxWndProc is dispatching, read by Default and AfxGetCurrentMessage.
thread_local MSG current{};

}  // namespace

namespace AfxDetail {

void DeleteTemporaryWindows()
{
    for (auto& [handle, window] : temporary) {
        // Any pointer FromHandle handed out for these handles is invalid once the map is cleared.
        window->m_hWnd = nullptr;  // not ours to destroy
    }
    temporary.clear();
}

void SetCurrentMessage(const MSG& message)
{
    current = message;
}

}  // namespace AfxDetail

LRESULT CALLBACK AfxCreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && creating != nullptr) {
        CWnd* window = creating;
        creating = nullptr;
        const auto handle = reinterpret_cast<HWND>(wParam);
        // HCBT_CREATEWND comes before WM_NCCREATE, so the object is in the permanent map before
        // the window's first message reaches AfxWndProc.
        window->Attach(handle);
        // Subclassed: the class's procedure becomes the one Default passes messages to.
        window->m_pfnSuper = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    }
    return CallNextHookEx(creationHook, code, wParam, lParam);
}

LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* object = CWnd::FromHandlePermanent(window);
    if (object == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // Handlers may send messages that re-enter this procedure; restoring the saved message
    // afterwards lets Default in an outer handler still see its own message.
    const MSG saved = current;
    current = MSG{window, message, wParam, lParam, 0, POINT{0, 0}};
    if (message == WM_NCDESTROY) {
        // The application's main window pointer must not outlive the window.
        if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == object) {
            app->m_pMainWnd = nullptr;
        }
    }
    // The handler may delete the object; from here on it is only compared, not used, until the map
    // confirms it is still attached.
    const LRESULT result = object->WindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The handler may have deleted the object already; only a still attached one is told.
        if (CWnd* still = CWnd::FromHandlePermanent(window); still == object) {
            object->Detach();
            // Called after Detach, so an override may delete the object.
            object->PostNcDestroy();
        }
    }
    current = saved;
    return result;
}

const MSG* AfxGetCurrentMessage()
{
    return &current;
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
    }
    // Only a window this object is permanently attached to is destroyed; a temporary wrapper is
    // not in the map and leaves its handle alone.
    if (m_hWnd != nullptr && permanent.count(m_hWnd) != 0 && permanent[m_hWnd] == this) {
        HWND handle = Detach();
        ::DestroyWindow(handle);
    }
}

CWnd* CWnd::FromHandle(HWND window)
{
    if (window == nullptr) {
        return nullptr;
    }
    if (CWnd* found = FromHandlePermanent(window)) {
        return found;
    }
    // operator[] inserts an empty slot on first lookup; later calls for the same handle return the
    // same wrapper until DeleteTemporaryWindows.
    auto& slot = temporary[window];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = window;
    }
    return slot.get();
}

CWnd* CWnd::FromHandlePermanent(HWND window)
{
    auto it = permanent.find(window);
    return it != permanent.end() ? it->second : nullptr;
}

BOOL CWnd::Attach(HWND window)
{
    // Refuses a null handle, an object that already holds one, and a handle another object already
    // owns.
    if (window == nullptr || m_hWnd != nullptr || permanent.count(window) != 0) {
        return FALSE;
    }
    m_hWnd = window;
    permanent[window] = this;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND window = m_hWnd;
    if (window != nullptr) {
        auto it = permanent.find(window);
        // Erased only if this object owns the entry, so detaching never removes another object's
        // mapping.
        if (it != permanent.end() && it->second == this) {
            permanent.erase(it);
        }
    }
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, LPVOID parameter)
{
    // Aggregate order of CREATESTRUCTW: height comes before width, and y before x.
    CREATESTRUCTW create{
        parameter, GetProgramModuleHandle(), menu,       parent,    height, width, y,
        x,         static_cast<LONG>(style), windowName, className, exStyle};
    // A refused creation calls PostNcDestroy, as the destruction of a created window would.
    if (!PreCreateWindow(create)) {
        PostNcDestroy();
        return FALSE;
    }
    if (creationHook == nullptr) {
        creationHook = SetWindowsHookExW(WH_CBT, &AfxCreationHook, nullptr, GetCurrentThreadId());
    }
    creating = this;
    HWND window =
        CreateWindowExW(create.dwExStyle, create.lpszClass, create.lpszName,
                        static_cast<DWORD>(create.style), create.x, create.y, create.cx, create.cy,
                        create.hwndParent, create.hMenu, create.hInstance, create.lpCreateParams);
    // Cleared whether or not the hook took it, so a failed creation leaves no object for the next
    // window.
    creating = nullptr;
    return window != nullptr ? TRUE : FALSE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, LPVOID parameter)
{
    // A rect {10, 20, 110, 70} gives x 10, y 20, width 100, height 50. The id travels in the menu
    // parameter.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top,
                    parent != nullptr ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), parameter);
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& create)
{
    if (create.lpszClass == nullptr) {
        // With no class given, a registered class with double-click messages and the arrow cursor
        // is used.
        create.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    return ::DestroyWindow(m_hWnd);
}

void CWnd::PostNcDestroy() {}

void CWnd::CalcWindowRect(RECT* clientRect, UINT)
{
    if (clientRect == nullptr || m_hWnd == nullptr) {
        return;
    }
    // The frame is what the window has around its client area now.
    RECT outer{0, 0, 0, 0};
    RECT client{0, 0, 0, 0};
    ::GetWindowRect(m_hWnd, &outer);
    ::GetClientRect(m_hWnd, &client);
    POINT origin{0, 0};
    ::ClientToScreen(m_hWnd, &origin);
    // Example: outer {100,100,320,260}, client origin on screen (108,130), client 200x120. The
    // rect {0,0,200,120} becomes {-8,-30,212,130}.
    clientRect->left -= origin.x - outer.left;
    clientRect->top -= origin.y - outer.top;
    clientRect->right += outer.right - (origin.x + client.right);
    clientRect->bottom += outer.bottom - (origin.y + client.bottom);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        // An entry whose message is 0 ends each table.
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->nMessage != 0; ++entry) {
            if (entry->nMessage == message) {
                // The handler may delete this object: nothing of it is touched afterwards.
                const LRESULT answer = entry->invoke(this, entry->pfn, wParam, lParam);
                if (result != nullptr) {
                    *result = answer;
                }
                return TRUE;
            }
        }
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_hWnd == nullptr || !IsWindow(m_hWnd)) {
        return 0;
    }
    // m_pfnSuper is the class procedure the hook replaced, so unhandled messages still get the
    // class's own behaviour.
    if (m_pfnSuper != nullptr) {
        return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    }
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // Only the message being dispatched to this very window is passed on; a call at any other time
    // answers 0.
    if (m_hWnd == nullptr || current.hwnd != m_hWnd) {
        return 0;
    }
    return DefWindowProc(current.message, current.wParam, current.lParam);
}

BOOL CWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    return CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo);
}

void CWnd::BeginModalState() {}

void CWnd::EndModalState() {}

CWnd* CWnd::SetFocus()
{
    // The result wraps the window that had the focus before, possibly as a temporary wrapper.
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetFocus()
{
    return FromHandle(::GetFocus());
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::SetCapture()
{
    return FromHandle(::SetCapture(m_hWnd));
}

void CWnd::OnSetFocus(CWnd*)
{
    Default();
}

void CWnd::OnKillFocus(CWnd*)
{
    Default();
}
