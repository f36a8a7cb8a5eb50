// The message queue of each thread: posting, sending, taking, dispatching; timers.

#include <algorithm>
#include <chrono>

#include "RemoteWindows.h"
#include "Win32Test/Windowing.h"
#include "WindowModel.h"
#include "win32/Icons.h"
#include "win32/LastError.h"
#include "win32/Sleep.h"

using namespace Win32Detail;

namespace {

// Shorter timer periods are raised to this value, and zero is raised too.
constexpr UINT kMinimumTimer = 10;  // ms
// As a filter, matches only messages posted to the thread itself, whose hwnd is null.
#define THREAD_ONLY (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))

bool InRange(UINT message, UINT low, UINT high)
{
    // A range of 0 to 0 lets every message through, as in GetMessage and PeekMessage.
    return (low == 0 && high == 0) || (message >= low && message <= high);
}

bool ForWindow(HWND filter, HWND window)
{
    if (filter == THREAD_ONLY) {
        return window == nullptr;
    }
    // A null filter matches every window of the thread and the thread's own messages.
    return filter == nullptr || filter == window;
}

bool IsButtonDown(UINT message)
{
    return message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN ||
           message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDOWN || message == WM_MBUTTONDBLCLK;
}

// Input is flagged so that only input runs PrepareInput once it is removed.
struct Taken
{
    MSG message{};
    bool input = false;
};

// Lock held: the next message in Win32's order as of `now` (ms of the Win32 clock), or false.
bool Take(Model& model, ThreadQueue& queue, HWND filter, UINT low, UINT high, bool remove,
          uint64_t now, Taken* out)
{
    // Posted messages come first, then input, then quit, then paint, then timers; a later kind is
    // only taken when no earlier kind passes the filter.
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (ForWindow(filter, it->hwnd) && InRange(it->message, low, high)) {
            out->message = *it;
            if (remove) {
                queue.posted.erase(it);
            }
            return true;
        }
    }
    for (auto it = queue.input.begin(); it != queue.input.end(); ++it) {
        if (ForWindow(filter, it->message.hwnd) && InRange(it->message.message, low, high)) {
            out->message = it->message;
            out->input = true;
            if (remove) {
                // The key state and typed characters belong to this input message;
                // TranslateMessage reads the characters once it is the last message taken.
                queue.keys = it->keys;
                queue.lastCharacters = std::move(it->characters);
                queue.input.erase(it);
            }
            return true;
        }
    }
    const auto time = static_cast<DWORD>(now);
    // Quit is a flag, not a queued message, so it always waits until every posted and input
    // message has been taken.
    if (queue.quit) {
        out->message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode),
                           0,       time,    model.cursorPosition};
        if (remove) {
            queue.quit = false;
        }
        return true;
    }
    // Paint is made up from the update region and never removed: it comes back until the window
    // validates its region.
    if (InRange(WM_PAINT, low, high)) {
        for (const auto& [key, window] : model.windows) {
            if (window->thread == queue.thread && !window->update.Empty() &&
                ForWindow(filter, window->handle) && IsShownOnScreen(model, *window)) {
                out->message = MSG{window->handle, WM_PAINT, 0, 0, time, model.cursorPosition};
                return true;
            }
        }
    }
    if (InRange(WM_TIMER, low, high)) {
        const Timer* due =
            queue.timers.Due(now, [filter](HWND window) { return ForWindow(filter, window); });
        if (due != nullptr) {
            out->message = MSG{due->window, WM_TIMER,
                               due->id,     reinterpret_cast<LPARAM>(due->procedure),
                               time,        model.cursorPosition};
            if (remove) {
                // However late, one message: the next is a whole period away.
                queue.timers.Rearm(*due, now);
            }
            return true;
        }
    }
    return false;
}

// The earliest due time of the thread's timers that the filter lets through, or 0 for none.
uint64_t NextDue(const ThreadQueue& queue, HWND filter)
{
    // With no filter the earliest timer of the queue is used; the filter only narrows which
    // windows count.
    if (filter == nullptr) {
        return queue.timers.Earliest();
    }
    return queue.timers.NextDue([filter](HWND window) { return ForWindow(filter, window); });
}

// What happens as an input message is taken, before it is handed out: a press activates its
// window, and the pointer's window sets the cursor. False when the window did not survive it.
bool PrepareInput(const MSG& message)
{
    // Activation comes first, so any window a handler closes there is caught by the IsWindow
    // checks that follow.
    HWND window = message.hwnd;
    if (IsButtonDown(message.message)) {
        HWND top = GetAncestor(window, GA_ROOT);
        if (top != nullptr && GetActiveWindow() != top) {
            Activate(top, WA_CLICKACTIVE);
        }
    }
    if (message.message >= WM_MOUSEFIRST && message.message <= WM_MBUTTONDBLCLK &&
        GetCapture() == nullptr && IsWindow(window)) {
        SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                     MAKELPARAM(HTCLIENT, message.message));
    }
    // False makes TakeMessage drop the message and look again.
    return IsWindow(window) != FALSE;
}

BOOL TakeMessage(MSG* message, HWND filter, UINT low, UINT high, UINT remove, bool wait)
{
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // GetMessage's error value, which also comes back from PeekMessage.
        return -1;
    }
    Model& model = TheModel();
    const DWORD self = GetCurrentThreadId();
    // Each look takes the lock once and reads the clock once: an idle loop looks several times
    // per frame, and finds nothing most times.
    for (;;) {
        // The backend is pumped without waiting on every pass, so display events become queued
        // input before the queue is read.
        Backend* backend = model.backendToPump.load(std::memory_order_acquire);
        if (backend != nullptr) {
            backend->Pump(0);
        }
        Taken taken;
        bool found = false;
        uint64_t next = 0;
        uint64_t now = 0;
        {
            std::unique_lock guard(model.lock);
            if (!QueueOf(model, self).deliveries.empty()) {
                // Deliveries run without the lock, since they may call back into functions that
                // take it.
                guard.unlock();
                RunDeliveries();
                guard.lock();
            }
            ThreadQueue& queue = QueueOf(model, self);
            now = Now();
            found = Take(model, queue, filter, low, high, (remove & PM_REMOVE) != 0, now, &taken);
            if (found) {
                if ((remove & PM_REMOVE) != 0) {
                    queue.last = taken.message;
                }
            } else if (!wait) {
                return FALSE;
            } else {
                next = NextDue(queue, filter);
                // New deliveries came while taking: loop back to run them before waiting.
                if (!queue.deliveries.empty()) {
                    continue;
                }
                // With no backend to block in, the thread waits on its own condition variable; a
                // virtual clock with a due timer skips this and moves the clock below instead.
                if (backend == nullptr && !(IsVirtualClock() && next != 0)) {
                    // Until another thread posts, or the next timer on the wall clock.
                    if (next == 0) {
                        // Waiting is set only in the wait with no timer, so WaitForMessageLoopIdle
                        // never sees a loop idle while a timer it would take is set.
                        queue.waiting = true;
                        model.idleChanged.notify_all();
                        queue.wake.wait(guard);
                        queue.waiting = false;
                    } else if (next > now) {
                        queue.wake.wait_for(guard, std::chrono::milliseconds(next - now));
                    }
                    continue;
                }
            }
        }
        if (!found) {
            // Only reached outside the lock. When the virtual clock branch is not taken, the
            // backend is non-null here, since every other case without it looped back above.
            if (IsVirtualClock() && next != 0) {
                // Nothing to deliver: the virtual clock moves on to the next timer.
                Sleep(next > now ? static_cast<DWORD>(next - now) : 0);
            } else {
                // -1 blocks until an event arrives; otherwise the pump waits only until the next
                // timer, 0 for one already due.
                backend->Pump(next == 0 ? -1 : static_cast<int>(next > now ? next - now : 0));
            }
            continue;
        }
        // Only a removed message is prepared; a peek leaves input for the later removal to handle.
        if (taken.input && (remove & PM_REMOVE) != 0 && !PrepareInput(taken.message)) {
            continue;
        }
        *message = taken.message;
        // GetMessage returns FALSE on WM_QUIT so its loop ends; PeekMessage returns TRUE for it.
        return wait && message->message == WM_QUIT ? FALSE : TRUE;
    }
}

}  // namespace

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    DWORD thread = GetCurrentThreadId();
    // A window's message goes to the thread that owns the window; a null window posts to the
    // calling thread.
    if (window != nullptr) {
        const WindowObject* object = Find(model, window);
        if (object == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        thread = object->thread;
    }
    POINT point = model.cursorPosition;
    QueueOf(model, thread)
        .posted.push_back(MSG{window, message, wParam, lParam, static_cast<DWORD>(Now()), point});
    // Wakes the owner if it is blocked in GetMessage, so it finds the new message.
    WakeThread(model, thread);
    return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    // Unlike PostMessageW, this never creates a queue: the thread must already have one.
    auto it = model.queues.find(threadId);
    if (it == model.queues.end()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    it->second->posted.push_back(
        MSG{nullptr, message, wParam, lParam, static_cast<DWORD>(Now()), model.cursorPosition});
    WakeThread(model, threadId);
    return TRUE;
}

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (Win32Internal::IsRemoteWindow(window)) {
        return Win32Internal::RemoteSendMessage(window, message, wParam, lParam);
    }
    {
        Model& model = TheModel();
        std::lock_guard guard(model.lock);
        const WindowObject* object = Find(model, window);
        if (object == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (object->thread != GetCurrentThreadId()) {
            // Nothing here sends across threads; waiting on another thread's loop is not offered.
            SetLastError(ERROR_NOT_SUPPORTED);
            return 0;
        }
    }
    // Called without the lock, since the procedure may call back into this layer; true marks it as
    // sent, not dispatched.
    return CallProcedure(window, message, wParam, lParam, true);
}

BOOL WINAPI GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax)
{
    return TakeMessage(message, window, filterMin, filterMax, PM_REMOVE, true);
}

BOOL WINAPI PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove)
{
    return TakeMessage(message, window, filterMin, filterMax, remove, false);
}

BOOL WINAPI TranslateMessage(const MSG* message)
{
    // Only key presses give characters; every other message returns FALSE with nothing posted.
    if (message == nullptr ||
        (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) {
        return FALSE;
    }
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    ThreadQueue& queue = QueueOf(model, GetCurrentThreadId());
    const MSG& last = queue.last;
    // Characters are posted only for the message most recently removed, and only once: they are
    // cleared below.
    if (last.hwnd != message->hwnd || last.message != message->message ||
        last.lParam != message->lParam || queue.lastCharacters.empty()) {
        return FALSE;
    }
    const UINT kind = message->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    // Ahead of everything else, in their order: a surrogate pair as two messages.
    for (auto it = queue.lastCharacters.rbegin(); it != queue.lastCharacters.rend(); ++it) {
        // Pushing to the front in reverse order leaves the characters at the head of the queue in
        // typed order.
        queue.posted.push_front(MSG{message->hwnd, kind, static_cast<WPARAM>(*it), message->lParam,
                                    message->time, message->pt});
    }
    queue.lastCharacters.clear();
    return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* message)
{
    if (message == nullptr) {
        return 0;
    }
    // A timer with a procedure calls it directly, window or not, with the message time as its
    // fourth argument.
    if (message->message == WM_TIMER && message->lParam != 0) {
        reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam,
                                                     message->time);
        return 0;
    }
    if (message->hwnd == nullptr) {
        return 0;
    }
    {
        Model& model = TheModel();
        std::lock_guard guard(model.lock);
        const WindowObject* object = Find(model, message->hwnd);
        if (object == nullptr || object->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    return CallProcedure(message->hwnd, message->message, message->wParam, message->lParam, false);
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_NCCREATE:
        case WM_NCACTIVATE:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are masked off before the command is compared.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessageW(window, WM_CLOSE, 0, 0);
                    break;
                case SC_MINIMIZE:
                    ShowWindow(window, SW_MINIMIZE);
                    break;
                case SC_MAXIMIZE:
                    ShowWindow(window, SW_MAXIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(window, SW_RESTORE);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_SYSKEYDOWN:
            // Alt+F4 closes.
            if (wParam == 0x73 && (lParam & (1 << 29)) != 0) {
                PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_PAINT:
            ValidateRect(window, nullptr);
            return 0;
        case WM_SETICON:
        case WM_GETICON: {
            Model& model = TheModel();
            std::lock_guard guard(model.lock);
            WindowObject* object = Find(model, window);
            // wParam indexes the window's icon slots, so anything above ICON_BIG returns 0 and
            // changes nothing.
            if (object == nullptr || wParam > ICON_BIG) {
                return 0;
            }
            const HICON previous = object->icons[wParam];
            if (message == WM_SETICON) {
                object->icons[wParam] = reinterpret_cast<HICON>(lParam);
                if (model.backend != nullptr) {
                    model.backend->IconChanged(*object);
                }
            }
            // Both messages return the previous icon; only WM_SETICON stores the new one and tells
            // the backend.
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_SETCURSOR:
            // Only the client area takes the class cursor; anywhere else, or with no class cursor,
            // returns FALSE.
            if (LOWORD(lParam) == HTCLIENT) {
                if (const auto cursor =
                        reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCL_HCURSOR))) {
                    SetCursor(cursor);
                    return TRUE;
                }
            }
            return FALSE;
        case WM_MOUSEACTIVATE:
            return 1;  // MA_ACTIVATE
        case WM_ACTIVATE:
            // A nonzero high word means the window is minimized, and focus then stays where it is.
            if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) {
                const HWND focus = GetFocus();
                if (focus == nullptr || (focus != window && !IsChild(window, focus))) {
                    SetFocus(window);
                }
            }
            return 0;
        case WM_SETTEXT:
            return SetWindowTextW(window, reinterpret_cast<LPCWSTR>(lParam));
        default:
            return 0;
    }
}

void WINAPI PostQuitMessage(int exitCode)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    ThreadQueue& queue = QueueOf(model, GetCurrentThreadId());
    // A second call before the quit is taken only replaces the exit code.
    queue.quit = true;
    queue.quitCode = exitCode;
}

LONG WINAPI GetMessageTime()
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    // Time and position come from the last message removed, not one that was only peeked.
    return static_cast<LONG>(QueueOf(model, GetCurrentThreadId()).last.time);
}

DWORD WINAPI GetMessagePos()
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const POINT pt = QueueOf(model, GetCurrentThreadId()).last.pt;
    // MAKELONG keeps the low 16 bits of each coordinate.
    return static_cast<DWORD>(MAKELONG(pt.x, pt.y));
}

DWORD WINAPI GetQueueStatus(UINT)
{
    MSG message;
    // Only reports whether any message is waiting: the flags argument is ignored, and a pending
    // paint or due timer counts too.
    return PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) ? 1 : 0;
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    DWORD thread = GetCurrentThreadId();
    if (window != nullptr) {
        const WindowObject* object = Find(model, window);
        if (object == nullptr || object->thread != thread) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    ThreadQueue& queue = QueueOf(model, thread);
    // Periods are kept between 10 ms and 0x7FFFFFFF ms.
    const UINT period = std::clamp<UINT>(elapse, kMinimumTimer, 0x7FFFFFFF);
    // A thread timer whose id is not already set gets a fresh id from the thread's counter; an id
    // already set is reset in place.
    if (window == nullptr && !queue.timers.Has(nullptr, id)) {
        id = queue.nextThreadTimer++;
    }
    // The first tick is due one whole period after the call.
    queue.timers.Set(Timer{window, id, period, Now() + period, procedure});
    // A blocked loop wakes to count this timer in its wait time.
    WakeThread(model, thread);
    return id != 0 ? id : 1;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    // Only timers of the calling thread can be killed.
    return QueueOf(model, GetCurrentThreadId()).timers.Kill(window, id) ? TRUE : FALSE;
}

namespace Win32Test {

bool WaitForMessageLoopIdle(DWORD thread, DWORD milliseconds)
{
    Model& model = TheModel();
    std::unique_lock guard(model.lock);
    return model.idleChanged.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] {
        const auto it = model.queues.find(thread);
        if (it == model.queues.end()) {
            return false;
        }
        const ThreadQueue& queue = *it->second;
        // Idle means blocked in the wait with no timer, with nothing posted, no input, no quit and
        // no deliveries; it is false if the thread has no queue yet.
        return queue.waiting && queue.posted.empty() && queue.input.empty() && !queue.quit &&
               queue.deliveries.empty();
    });
}

}  // namespace Win32Test
