// The host window's messages: what each one asks of the root window.

#include <windows.h>

#include <algorithm>

#include "ControlBase/Control.h"
#include "ControlBase/ControlHost.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/OSWindow.h"
#include "ControlBase/RemoteCommandLine.h"
#include "ControlBase/RootWindow.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "Notification/Notification.h"
#include "Notification/NotificationIdTexts.h"
#include "Renderer/RenderContextInfo.h"
#include "System/ClipBoard.h"
#include "System/KeyCode.h"

namespace Orv {

namespace {

// The key flags as a key message's handler gets them (the high word of lParam).
constexpr UINT kContextCode = 0x2000;    // Alt was down
constexpr UINT kPreviousState = 0x4000;  // the key was down before

// Tests bit 15 of GetKeyState, which reports the key as of the message being handled rather than
// the live hardware state. The cast to uint16_t keeps the sign bit of the SHORT from mattering.
bool IsDown(int virtualKey)
{
    return (static_cast<uint16_t>(::GetKeyState(virtualKey)) & 0x8000) != 0;
}

// True while any of the three pointer buttons is down. The capture logic uses it so that capture
// is never dropped in the middle of a drag.
bool AnyButtonDown()
{
    return IsDown(VK_LBUTTON) || IsDown(VK_MBUTTON) || IsDown(VK_RBUTTON);
}

// Uses the half-open RECT convention, so right and bottom lie outside. Example: with client
// {0,0,100,50}, the point (100,10) is outside.
bool Contains(const RECT& rect, LONG x, LONG y)
{
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

}  // namespace

// clang-format off
BEGIN_MESSAGE_MAP(OSWindow, CWnd)
    ON_WM_PAINT()
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_WM_SYSKEYDOWN()
    ON_WM_SYSKEYUP()
    ON_WM_CHAR()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MBUTTONDOWN()
    ON_WM_MBUTTONUP()
    ON_WM_MBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_WM_RBUTTONDBLCLK()
    AFX_POINTER(WM_NCLBUTTONDOWN, OnNcButtonDown)
    AFX_POINTER(WM_NCMBUTTONDOWN, OnNcButtonDown)
    AFX_POINTER(WM_NCRBUTTONDOWN, OnNcButtonDown)
    ON_WM_SIZING()
    ON_WM_GETMINMAXINFO()
    ON_WM_SIZE()
    ON_WM_MOVE()
    ON_WM_CLOSE()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEWHEEL()
    ON_WM_MOUSEHWHEEL()
    ON_WM_CAPTURECHANGED()
    ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_SYSCOMMAND()
    ON_WM_COPYDATA()
    ON_WM_DESTROYCLIPBOARD()
    ON_WM_RENDERFORMAT()
    ON_WM_RENDERALLFORMATS()
    ON_MESSAGE(WM_DISPLAYCHANGE, OnDisplayChange)
    ON_WM_POWERBROADCAST()
END_MESSAGE_MAP()
// clang-format on

int32_t OSWindow::PointerModifiers(UINT keys)
{
    // Ctrl and Shift come from the message's MK_ flags. Pointer messages carry no Alt flag, so Alt
    // is read from the key state instead.
    int32_t modifiers = 0;
    if ((keys & MK_CONTROL) != 0) {
        modifiers |= KeyModifier::kCtrl;
    }
    if ((keys & MK_SHIFT) != 0) {
        modifiers |= KeyModifier::kShift;
    }
    if (IsDown(VK_MENU)) {
        modifiers |= KeyModifier::kAlt;
    }
    return modifiers;
}

// Sets the general bit whenever either side is down, and the side bits only for the side that is
// down. The Windows keys map to Cmd. Alt counts only when the message's context code says Alt was
// down, so a Ctrl+Alt read from key state alone never sets it here.
int32_t OSWindow::KeyModifiers(UINT flags)
{
    int32_t modifiers = 0;
    const bool leftShift = IsDown(VK_LSHIFT);
    const bool rightShift = IsDown(VK_RSHIFT);
    if (IsDown(VK_SHIFT) || leftShift || rightShift) {
        modifiers |= KeyModifier::kShift | (leftShift ? KeyModifier::kLeftShift : 0) |
                     (rightShift ? KeyModifier::kRightShift : 0);
    }
    const bool leftCtrl = IsDown(VK_LCONTROL);
    const bool rightCtrl = IsDown(VK_RCONTROL);
    if (IsDown(VK_CONTROL) || leftCtrl || rightCtrl) {
        modifiers |= KeyModifier::kCtrl | (leftCtrl ? KeyModifier::kLeftCtrl : 0) |
                     (rightCtrl ? KeyModifier::kRightCtrl : 0);
    }
    if (IsDown(VK_LWIN)) {
        modifiers |= KeyModifier::kCmd | KeyModifier::kLeftCmd;
    }
    if (IsDown(VK_RWIN)) {
        modifiers |= KeyModifier::kCmd | KeyModifier::kRightCmd;
    }
    if ((flags & kContextCode) != 0) {
        modifiers |= KeyModifier::kAlt | (IsDown(VK_LMENU) ? KeyModifier::kLeftAlt : 0) |
                     (IsDown(VK_RMENU) ? KeyModifier::kRightAlt : 0);
    }
    return modifiers;
}

// --- Paint

void OSWindow::OnPaint()
{
    // Takes a local handle so the root used below stays the same one even if the member is reset
    // during the call.
    const RCPtr<LRootWindow> root = rootWindow;
    if (!root) {
        // Validates: an update region left behind would bring WM_PAINT back for ever.
        Default();
        return;
    }
    RECT update{0, 0, 0, 0};
    // The update rectangle must be read before ValidateRect empties the region. Validation happens
    // before the early returns, so a skipped paint does not come back as another WM_PAINT.
    GetUpdateRect(m_hWnd, &update, FALSE);
    ValidateRect(m_hWnd, nullptr);
    RECT client{0, 0, 0, 0};
    ::GetClientRect(m_hWnd, &client);
    if (client.right <= client.left || client.bottom <= client.top || !renderContext) {
        // Minimised: nothing to draw on. The restore repaints the whole window.
        return;
    }
    const RCPtr<LRenderContextInfo> context = renderContext;
    // Converts the RECT's edges to x, y, width and height. Example: update {10,20,110,70} becomes
    // {10,20,100,50}.
    root->PaintContext(context, RectL{update.left, update.top, update.right - update.left,
                                      update.bottom - update.top});
}

// --- Keys and characters

void OSWindow::Key(UINT virtualKey, UINT flags, bool down, bool system)
{
    const RCPtr<LRootWindow> root = rootWindow;
    if (!root) {
        return;
    }
    const int32_t modifiers = KeyModifiers(flags);
    KeyCode key;
    // A real key is the usual case. With no virtual key, only a system message or a Ctrl+Alt chord
    // still produces an event; anything else is dropped.
    if (virtualKey != 0) {
        // Key-up events are always marked as repeats. A key-down is a repeat only when the
        // previous-state bit shows that auto-repeat generated it: a first press gives false, and a
        // held key's later WM_KEYDOWNs give true.
        const bool repeat = down ? (flags & kPreviousState) != 0 : true;
        key = KeyCode(static_cast<uint32_t>(virtualKey), down, repeat, modifiers);
    } else if (system) {
        // No key, only the modifiers held.
        key = KeyCode(uint32_t{0}, false, false, modifiers);
    } else if ((modifiers & KeyModifier::kCtrl) != 0 && (modifiers & KeyModifier::kAlt) != 0) {
        // A Ctrl+Alt chord with no key reaches the root as character 0 carrying only the
        // modifiers.
        key = KeyCode(char16_t{0}, modifiers);
    } else {
        return;
    }
    // Each message becomes one key parameter with a count of 1. The message's repeat count is not
    // used.
    root->HandleKey(RCPtr<LKeyParam>(new LKeyParam(key, 1)));
    // Not passed on: the system's own handling of system keys (Alt+F4 closing, Alt+Space, F10)
    // must not take place; Alt+F4 reaches the application as a key only.
}

// The four key handlers differ only in the down and system flags they pass to Key.
void OSWindow::OnKeyDown(UINT virtualKey, UINT, UINT flags)
{
    Key(virtualKey, flags, true, false);
}

void OSWindow::OnKeyUp(UINT virtualKey, UINT, UINT flags)
{
    Key(virtualKey, flags, false, false);
}

void OSWindow::OnSysKeyDown(UINT virtualKey, UINT, UINT flags)
{
    Key(virtualKey, flags, true, true);
}

void OSWindow::OnSysKeyUp(UINT virtualKey, UINT, UINT flags)
{
    Key(virtualKey, flags, false, true);
}

void OSWindow::OnChar(UINT character, UINT, UINT flags)
{
    // HandleKey can close this window, and Default must then be skipped.
    DeletionWatch watch(this);
    // Characters typed while a Windows key is held never reach the root, but they still go to
    // default handling.
    if (!IsDown(VK_LWIN) && !IsDown(VK_RWIN)) {
        if (const RCPtr<LRootWindow> root = rootWindow) {
            // Only the general Shift, Ctrl and Alt bits are set here, not the side-specific ones
            // that KeyModifiers adds.
            int32_t modifiers = 0;
            if (IsDown(VK_SHIFT)) {
                modifiers |= KeyModifier::kShift;
            }
            if (IsDown(VK_CONTROL)) {
                modifiers |= KeyModifier::kCtrl;
            }
            // The context code: lParam's bit 29 is bit 13 of the handler's flags.
            if ((flags & kContextCode) != 0) {
                modifiers |= KeyModifier::kAlt;
            }
            root->HandleKey(RCPtr<LKeyParam>(
                new LKeyParam(KeyCode(static_cast<char16_t>(character), modifiers), 1)));
        }
    }
    if (!watch.deleted) {
        Default();
    }
}

// --- Pointer buttons

void OSWindow::ButtonPress(int32_t button, bool doubleClick, UINT keys, CPoint point)
{
    DeletionWatch watch(this);
    lastPointX = point.x;
    lastPointY = point.y;
    // Keyboard focus is taken only when no control in the root has it. SetFocus sends WM_SETFOCUS
    // at once, and that handler calls into the root, which may delete this window, hence the
    // check.
    if (rootWindow && !rootWindow->GetFocusControl()) {
        CWnd::SetFocus();
        if (watch.deleted) {
            return;
        }
    }
    // Records which button is down, as a mask with 1 left, 2 middle and 4 right.
    buttonFlags |= button;
    if (const RCPtr<LRootWindow> root = rootWindow) {
        // Capture is taken on the first press only, and not again if the hover capture from
        // OnMouseMove already holds it. Example: left down takes pressCount from 0 to 1 and
        // captures; right down while left is held takes it from 1 to 2 and does nothing more.
        if (pressCount++ == 0 && captureHeld == 0) {
            CWnd::SetCapture();
            captureHeld = 1;
        }
        // The first argument is the event code: 2 for a double click and 0 for a press.
        // ButtonRelease passes 1.
        root->HandleMouseButton(doubleClick ? 2 : 0, button, PointerModifiers(keys),
                                PointL{lastPointX, lastPointY}, 0);
    }
    if (!watch.deleted) {
        Default();
    }
}

void OSWindow::ButtonRelease(int32_t button, UINT keys, CPoint point)
{
    DeletionWatch watch(this);
    buttonFlags &= ~button;
    lastPointX = point.x;
    lastPointY = point.y;
    if (const RCPtr<LRootWindow> root = rootWindow) {
        POINT screen{point.x, point.y};
        ::ClientToScreen(m_hWnd, &screen);
        const PointL at{lastPointX, lastPointY};
        // Capture is released only when the button comes up over another window, no button is
        // still down, and a press was counted. In every other case the capture is kept, including
        // the hover capture.
        if (WindowFromPoint(screen) != m_hWnd && !AnyButtonDown() && pressCount != 0) {
            // The counters are reset before the root hears the release. ReleaseCapture comes after
            // it, so the root gets the release before the WM_CAPTURECHANGED it causes makes
            // OnCaptureChanged cancel the root's capture.
            pressCount = 0;
            captureHeld = 0;
            root->HandleMouseButton(1, button, PointerModifiers(keys), at, 0);
            if (watch.deleted) {
                return;
            }
            ReleaseCapture();
        } else {
            root->HandleMouseButton(1, button, PointerModifiers(keys), at, 0);
        }
    }
    if (!watch.deleted) {
        Default();
    }
}

void OSWindow::OnLButtonDown(UINT keys, CPoint point)
{
    ButtonPress(1, false, keys, point);
}

void OSWindow::OnLButtonUp(UINT keys, CPoint point)
{
    ButtonRelease(1, keys, point);
}

void OSWindow::OnLButtonDblClk(UINT keys, CPoint point)
{
    ButtonPress(1, true, keys, point);
}

void OSWindow::OnMButtonDown(UINT keys, CPoint point)
{
    ButtonPress(2, false, keys, point);
}

void OSWindow::OnMButtonUp(UINT keys, CPoint point)
{
    ButtonRelease(2, keys, point);
}

void OSWindow::OnMButtonDblClk(UINT keys, CPoint point)
{
    ButtonPress(2, true, keys, point);
}

void OSWindow::OnRButtonDown(UINT keys, CPoint point)
{
    ButtonPress(4, false, keys, point);
}

void OSWindow::OnRButtonUp(UINT keys, CPoint point)
{
    ButtonRelease(4, keys, point);
}

void OSWindow::OnRButtonDblClk(UINT keys, CPoint point)
{
    ButtonPress(4, true, keys, point);
}

// Clicks on the title bar or frame tell the root that the window is gaining focus, before default
// handling starts the move, size or menu.
void OSWindow::OnNcButtonDown(UINT, CPoint)
{
    DeletionWatch watch(this);
    if (const RCPtr<LRootWindow> root = rootWindow) {
        root->OnWindowFocusGained();
    }
    if (!watch.deleted) {
        Default();
    }
}

// --- Pointer movement, wheel and capture

void OSWindow::OnMouseMove(UINT keys, CPoint point)
{
    DeletionWatch watch(this);
    if (const RCPtr<LRootWindow> root = rootWindow) {
        POINT screen{point.x, point.y};
        ::ClientToScreen(m_hWnd, &screen);
        RECT client{0, 0, 0, 0};
        ::GetClientRect(m_hWnd, &client);
        const bool inClient = Contains(client, point.x, point.y);
        // While capture is held, it is dropped once no button is down and the pointer has moved
        // onto another window or onto this window's own frame. Dropping it then lets those areas
        // receive their own messages.
        if (captureHeld != 0) {
            RECT frame{0, 0, 0, 0};
            ::GetWindowRect(m_hWnd, &frame);
            const bool overNonClient = !inClient && Contains(frame, screen.x, screen.y);
            if (!AnyButtonDown() && (WindowFromPoint(screen) != m_hWnd || overNonClient)) {
                captureHeld = 0;
                ReleaseCapture();
                if (watch.deleted) {
                    return;
                }
            }
        } else if (GetForegroundWindow() == m_hWnd && inClient) {
            // Held while the pointer is over the client area, so the window hears it leave.
            CWnd::SetCapture();
            captureHeld = 1;
        }
        // The position is stored in client coordinates, and the root is told of every move,
        // captured or not.
        lastPointX = point.x;
        lastPointY = point.y;
        root->HandleMouseMove(PointL{lastPointX, lastPointY}, PointerModifiers(keys), 0);
    }
    if (!watch.deleted) {
        Default();
    }
}

void OSWindow::Wheel(int axis, short delta, CPoint screenPoint, UINT keys)
{
    const RCPtr<LRootWindow> root = rootWindow;
    if (!root) {
        return;
    }
    // Partial wheel deltas add up per axis until a whole WHEEL_DELTA (120) step is reached.
    // Example: two vertical messages of +60 each give nothing and then code 1 with a remainder of
    // 0; -150 gives code 0 and leaves -30.
    int32_t& accumulated = wheelAccumulators[axis];
    accumulated += delta;
    int32_t code = 0;
    if (accumulated >= WHEEL_DELTA) {
        accumulated %= WHEEL_DELTA;
        // The codes are 1 and 0 for vertical up and down, and 3 and 2 for horizontal.
        code = axis == 0 ? 1 : 3;
    } else if (accumulated <= -WHEEL_DELTA) {
        accumulated = -(-accumulated % WHEEL_DELTA);
        code = axis == 0 ? 0 : 2;
    } else {
        return;
    }
    // Wheel messages carry screen coordinates, unlike the button and move messages.
    POINT point{screenPoint.x, screenPoint.y};
    ::ScreenToClient(m_hWnd, &point);
    lastPointX = point.x;
    lastPointY = point.y;
    // One event per message, however many notches it carried.
    root->HandleMouseWheel(PointL{lastPointX, lastPointY}, PointerModifiers(keys), code);
}

BOOL OSWindow::OnMouseWheel(UINT keys, short delta, CPoint point)
{
    DeletionWatch watch(this);
    Wheel(0, delta, point, keys);
    // If the handler deleted the window, the message is reported as handled; otherwise default
    // handling's result is returned. Horizontal wheel messages skip default handling.
    return watch.deleted ? TRUE : static_cast<BOOL>(Default());
}

void OSWindow::OnMouseHWheel(UINT keys, short delta, CPoint point)
{
    Wheel(1, delta, point, keys);
}

void OSWindow::OnCaptureChanged(CWnd* window)
{
    // Capture moving to this same window changes nothing. Losing it to another window, or to none
    // through ReleaseCapture, resets the press bookkeeping and cancels any capture inside the
    // root.
    if (window != nullptr && window->m_hWnd == m_hWnd) {
        return;
    }
    pressCount = 0;
    captureHeld = 0;
    if (const RCPtr<LRootWindow> root = rootWindow) {
        root->CancelCapture();
    }
}

// --- Focus and idle

LRESULT OSWindow::OnKickIdle(WPARAM, LPARAM idleCount)
{
    // WM_KICKIDLE is MFC's message sent while a modal loop is idle. With no control host there is
    // nothing to run, and the loop stops asking.
    IControlHost* app = GetControlHost();
    if (app == nullptr) {
        return 0;
    }
    // The idle pass may close this window: nothing of it is touched afterwards.
    const bool more = app->OnIdle(idleCount == 0);
    // A nonzero result asks for another idle pass. Passes 0 and 1 can ask for more; from pass 2 on
    // the answer is 0 even if the host has more to do.
    return more && idleCount < 2 ? 1 : 0;
}

void OSWindow::OnSetFocus(CWnd* oldWindow)
{
    DeletionWatch watch(this);
    if (const RCPtr<LRootWindow> root = rootWindow) {
        root->OnWindowFocusGained();
    }
    if (!watch.deleted) {
        CWnd::OnSetFocus(oldWindow);
    }
}

void OSWindow::OnKillFocus(CWnd*)
{
    DeletionWatch watch(this);
    // The capture is released before the root hears of the focus loss. The WM_CAPTURECHANGED that
    // this sends already cancels the root's capture and may delete the window.
    if (captureHeld != 0) {
        captureHeld = 0;
        ReleaseCapture();
        if (watch.deleted) {
            return;
        }
    }
    if (const RCPtr<LRootWindow> root = rootWindow) {
        root->OnWindowFocusLost();
    }
    if (!watch.deleted) {
        Default();
    }
}

// --- Frame: size, move, sizing, close, system command

void OSWindow::ConstrainSizing(RECT* proposed)
{
    // Turns the proposed frame into a client size by subtracting the current frame-to-client
    // margins, then asks the root to constrain that size. Only a result of 1 writes the size back,
    // with left and top kept. Example: with an 816x639 frame, an 800x600 client and a 500x400
    // proposal, the margins are 16x39 and the client size asked for is 484x361.
    const RCPtr<LRootWindow> root = rootWindow;
    if (!root || proposed == nullptr) {
        return;
    }
    RECT frame{0, 0, 0, 0};
    RECT client{0, 0, 0, 0};
    ::GetWindowRect(m_hWnd, &frame);
    ::GetClientRect(m_hWnd, &client);
    const LONG marginX = (frame.right - frame.left) - (client.right - client.left);
    const LONG marginY = (frame.bottom - frame.top) - (client.bottom - client.top);
    PointL size{proposed->right - proposed->left - marginX,
                proposed->bottom - proposed->top - marginY};
    if (root->ConstrainClientSize(size) == 1) {
        proposed->right = proposed->left + size.x + marginX;
        proposed->bottom = proposed->top + size.y + marginY;
    }
}

// The layout's smallest and largest client sizes, told before any sizing: a window manager then
// keeps the frame within them instead of cutting the controls.
void OSWindow::OnGetMinMaxInfo(MINMAXINFO* bounds)
{
    DeletionWatch watch(this);
    const RCPtr<LRootWindow> root = rootWindow;
    if (root && bounds != nullptr) {
        RECT frame{0, 0, 0, 0};
        RECT client{0, 0, 0, 0};
        ::GetWindowRect(m_hWnd, &frame);
        ::GetClientRect(m_hWnd, &client);
        const LONG marginX = (frame.right - frame.left) - (client.right - client.left);
        const LONG marginY = (frame.bottom - frame.top) - (client.bottom - client.top);
        // Asking for a 1x1 client yields the root's smallest allowed size. It only ever raises the
        // system's minimum track size.
        PointL least{1, 1};
        root->ConstrainClientSize(least);
        bounds->ptMinTrackSize.x = std::max(bounds->ptMinTrackSize.x, least.x + marginX);
        bounds->ptMinTrackSize.y = std::max(bounds->ptMinTrackSize.y, least.y + marginY);
        // The system's maximum, less the margins, is offered to the root. The maximum is lowered
        // only if the root shrinks it, and never below the minimum just set.
        const PointL largest{bounds->ptMaxTrackSize.x - marginX,
                             bounds->ptMaxTrackSize.y - marginY};
        PointL most = largest;
        root->ConstrainClientSize(most);
        if (most.x < largest.x) {
            bounds->ptMaxTrackSize.x = std::max(most.x + marginX, bounds->ptMinTrackSize.x);
        }
        if (most.y < largest.y) {
            bounds->ptMaxTrackSize.y = std::max(most.y + marginY, bounds->ptMinTrackSize.y);
        }
    }
    if (!watch.deleted) {
        Default();
    }
}

void OSWindow::OnSizing(UINT, RECT* proposed)
{
    DeletionWatch watch(this);
    ConstrainSizing(proposed);
    if (!watch.deleted) {
        Default();
    }
}

void OSWindow::OnSize(UINT type, int width, int height)
{
    DeletionWatch watch(this);
    if (const RCPtr<LRootWindow> root = rootWindow) {
        // A minimised window's zero size is not given to the root. The viewport below follows
        // every size change, minimise included.
        if (type == SIZE_RESTORED || type == SIZE_MAXIMIZED) {
            root->OnClientSizeChanged(PointL{width, height});
            root->SetFullRepaintPending();
        }
        if (!watch.deleted && renderContext) {
            renderContext->SetViewport(RectL{0, 0, width, height});
        }
    }
    if (!watch.deleted) {
        Default();
    }
}

void OSWindow::OnMove(int, int)
{
    if (const RCPtr<LRootWindow> root = rootWindow) {
        // The flag records that the previous position put the frame partly outside the work area,
        // so the move that follows repaints everything once.
        if (wasOutsideWorkArea != 0) {
            root->SetFullRepaintPending();
            wasOutsideWorkArea = 0;
        }
        if (IControlHost* app = GetControlHost()) {
            const RectL work = app->GetWorkArea();
            RECT frame{0, 0, 0, 0};
            ::GetWindowRect(m_hWnd, &frame);
            // The right and bottom edges are compared in 64 bits so that x plus width cannot
            // overflow. Example: a work area {0,0,1920,1040} and a frame right edge of 1930 set
            // the flag.
            if (frame.left < work.x || frame.top < work.y ||
                int64_t{frame.right} > int64_t{work.x} + work.width ||
                int64_t{frame.bottom} > int64_t{work.y} + work.height) {
                wasOutsideWorkArea = 1;
            }
        }
    }
    Default();
}

void OSWindow::OnClose()
{
    // Closing runs in this order: destroy the window, hand the message to default handling, then
    // delete the object last, with nothing of it touched after.
    DestroyWindow();
    Default();
    delete this;
}

void OSWindow::OnSysCommand(UINT command, LPARAM)
{
    // SC_ command values keep their low four bits for the system's own use, so the value is masked
    // before comparing. Any command other than close takes the default path.
    if ((command & 0xFFF0) != SC_CLOSE) {
        Default();
        return;
    }
    const RCPtr<LRootWindow> root = rootWindow;
    if (!root) {
        return;
    }
    // A close from the title bar or system menu never goes to default handling. The main window
    // posts an exit request, other windows ask their root to close, and with no root the request
    // is ignored.
    if (IsMainWindow()) {
        // The application decides; the window stays until it does.
        if (const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter()) {
            center->PostNotification(CreateNotification(NID_APP_EXIT_REQ));
        }
        return;
    }
    root->RequestClose();
}

// --- Other processes and the system

BOOL OSWindow::OnCopyData(CWnd*, COPYDATASTRUCT* data)
{
    DeletionWatch watch(this);
    // Only messages with the remote command-line code and a payload are decoded. A disabled
    // window, for example one under a modal run, drops the command line.
    if (data != nullptr && data->dwData == kRemoteCommandLine && data->lpData != nullptr) {
        const WideString text = DecodeRemoteCommandLine(data->lpData, data->cbData);
        if (IControlHost* app = GetControlHost(); app != nullptr && IsWindowEnabled()) {
            app->OnRemoteCommandLine(text);
        }
    }
    return watch.deleted ? TRUE : static_cast<BOOL>(Default());
}

void OSWindow::OnDestroyClipboard()
{
    // Another owner took the system clipboard (or ours is being emptied to be filled again):
    // what the application cached of it is stale.
    if (IControlHost* app = GetControlHost(); app != nullptr && app->GetClipboard()) {
        app->GetClipboard()->SetData(RCPtr<LRefCountedObject>());
    }
}

// Delayed-rendering requests are consumed with no data.
void OSWindow::OnRenderFormat(UINT) {}

void OSWindow::OnRenderAllFormats() {}

LRESULT OSWindow::OnDisplayChange(WPARAM, LPARAM)
{
    // A display change invalidates the whole root, in the root's own coordinates. Returning 1
    // marks the message as handled.
    if (const RCPtr<LRootWindow> root = rootWindow) {
        const RectL window = root->GetWindowRect();
        root->InvalidateRect(RectL{0, 0, window.width, window.height});
    }
    return 1;
}

UINT OSWindow::OnPowerBroadcast(UINT event, LPARAM data)
{
    // Windows other than the main one answer 1, which grants the request. Only the main window
    // lets the host decide, and every window repaints whatever the answer.
    UINT result = 1;
    IControlHost* app = GetControlHost();
    if (app != nullptr && IsMainWindow()) {
        result = static_cast<UINT>(app->OnPowerBroadcast(event, data));
    }
    if (const RCPtr<LRootWindow> root = rootWindow) {
        const RectL window = root->GetWindowRect();
        root->InvalidateRect(RectL{0, 0, window.width, window.height});
    }
    return result;
}

}  // namespace Orv
