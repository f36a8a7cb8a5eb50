// Creating, placing, showing and destroying windows.

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

#include "RemoteWindows.h"
#include "Utf16.h"
#include "WindowModel.h"
#include "win32/LastError.h"
#include "win32/Resources.h"

using namespace Win32Detail;

namespace {

// Implements the window calls of the Win32 layer over one shared model, TheModel(), whose
// WindowObject records, z-order, queues and device contexts are guarded by model.lock. Each public
// call reads or changes records under the lock and releases it before SystemSend calls into a
// window procedure, because the procedure may call back in. After each send it looks the window up
// again, since the handler may have destroyed it. Sizes pass through AskMinMaxInfo, which stores
// track sizes on the window, then TrackedSize and RectAt; PlaceLocked applies a rectangle and
// invalidates, and ReportPlacement sends WM_MOVE and WM_SIZE afterwards. Top-level windows are
// mirrored to an optional back end, and destruction marks a subtree, destroys owned windows, sends
// the destroy messages and then purges the model.
constexpr int kDefaultWidth = 640;
// Used with kDefaultWidth only when CreateWindowExW gets CW_USEDEFAULT as the width; the height
// argument is then ignored.
constexpr int kDefaultHeight = 480;

// Any window without WS_CHILD counts as top-level, pop-ups and owned windows included. Only such
// windows take part in zOrder, owner links and the back end's notifications.
bool IsTopLevel(const WindowObject& window)
{
    return (window.style & WS_CHILD) == 0;
}

// Lock held. Front of its band: topmost windows stay above the others.
void PlaceInZOrder(Model& model, HWND window, bool front)
{
    // Removed first, so the insert can never duplicate it and the band boundary search below never
    // meets the window itself.
    std::erase(model.zOrder, window);
    WindowObject* object = Find(model, window);
    // The window must already be in model.windows, and so must every handle in zOrder: Find's
    // result is used without a null check.
    const bool topmost = (object->exStyle & WS_EX_TOPMOST) != 0;
    // zOrder holds every topmost window before every plain one, and firstPlain is that boundary.
    // With [T1, T2, P1], firstPlain is index 2: a topmost window sent to the back goes there, and
    // so does a plain window sent to the front.
    auto firstPlain = std::find_if(model.zOrder.begin(), model.zOrder.end(), [&](HWND other) {
        return (Find(model, other)->exStyle & WS_EX_TOPMOST) == 0;
    });
    if (topmost) {
        model.zOrder.insert(front ? model.zOrder.begin() : firstPlain, window);
    } else {
        model.zOrder.insert(front ? firstPlain : model.zOrder.end(), window);
    }
}

// What a window manager's frame adds to the window beyond the frame this layer gives it (none
// for an unframed window). The manager frames a window only once it is shown, after the program
// has placed it, and then grows it around its client area: a placement holds the window without
// that surplus, so the rectangle stored at the end of a run places the same client area at the
// next start, whenever the frame comes, instead of a window larger by the frame each time.
// Lock held.
Margins ManagerFrameSurplus(Model& model, const WindowObject& window)
{
    // With no native frame the manager adds nothing, so placements pass through unchanged.
    if (!window.hasNativeFrame) {
        return Margins{0, 0, 0, 0};
    }
    const Margins native = FrameOf(model, window);
    // The layer's own frame is subtracted only for a window HasFrame accepts. For example, a
    // native frame of {8,31,8,8} and an own frame of {1,1,1,1} leave a surplus of {7,30,7,7}.
    const Margins own = HasFrame(window) ? model.frame : Margins{0, 0, 0, 0};
    return Margins{native.left - own.left, native.top - own.top, native.right - own.right,
                   native.bottom - own.bottom};
}

// Builds the lParam of WM_MOVE. A top-level window reports its client origin in screen coordinates
// and a child reports it relative to its parent's client origin: a child at (150,220) under a
// parent whose client origin is (100,200) gives (50,20). MAKELPARAM keeps the low 16 bits of each
// coordinate.
LPARAM ClientOriginParam(Model& model, const WindowObject& window)
{
    // If a child's parent is gone, the screen origin is reported unchanged.
    POINT origin = ClientOrigin(model, window);
    if (!IsTopLevel(window)) {
        if (const WindowObject* parent = Find(model, window.parent)) {
            const POINT parentOrigin = ClientOrigin(model, *parent);
            origin.x -= parentOrigin.x;
            origin.y -= parentOrigin.y;
        }
    }
    return MAKELPARAM(origin.x, origin.y);
}

// The windows under `root`, the root first, parents before their children.
std::vector<HWND> Subtree(Model& model, HWND root)
{
    // Breadth-first: out grows while it is walked, so each pass over model.windows appends the
    // children of out[i], and the index loop reaches them in turn. Only WS_CHILD windows are
    // followed, never owned pop-ups. Each level costs a full scan of the model.
    std::vector<HWND> out{root};
    for (size_t i = 0; i < out.size(); ++i) {
        for (const auto& [key, window] : model.windows) {
            if ((window->style & WS_CHILD) != 0 && window->parent == out[i]) {
                out.push_back(window->handle);
            }
        }
    }
    return out;
}

// Gives direct WS_CHILD children only, in model.windows iteration order. WindowAtLocked treats
// later entries as lying above earlier ones.
std::vector<HWND> ChildrenOf(Model& model, HWND parent)
{
    std::vector<HWND> out;
    for (const auto& [key, window] : model.windows) {
        if ((window->style & WS_CHILD) != 0 && window->parent == parent) {
            out.push_back(window->handle);
        }
    }
    return out;
}

// WM_DESTROY reaches a window before its children and WM_NCDESTROY reaches it after them, so a
// parent's WM_NCDESTROY is the last message of its tree. The lock is held only to list children
// and never across SystemSend.
void SendDestroyMessages(HWND window)
{
    SystemSend(window, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        Model& model = TheModel();
        std::lock_guard guard(model.lock);
        // The children are listed after WM_DESTROY, so any child the handler created or destroyed
        // is reflected here.
        children = ChildrenOf(model, window);
    }
    for (HWND child : children) {
        SendDestroyMessages(child);
    }
    SystemSend(window, WM_NCDESTROY, 0, 0);
}

// anyThread lets owned windows and failed creations be torn down from whichever thread runs the
// call. DestroyWindow passes false, so another thread's window fails with ERROR_ACCESS_DENIED.
bool DestroyTree(HWND window, bool anyThread)
{
    Model& model = TheModel();
    std::vector<HWND> owned;
    {
        std::lock_guard guard(model.lock);
        WindowObject* object = Find(model, window);
        if (object == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (!anyThread && object->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // A re-entrant call returns true without sending anything. This covers a WM_DESTROY
        // handler that destroys itself or a child already flagged.
        if (object->destroying) {
            return true;
        }
        // Every member of the subtree is flagged before any message is sent, so nested destroy
        // calls on any of them do nothing.
        for (HWND member : Subtree(model, window)) {
            Find(model, member)->destroying = true;
        }
        // Owned windows are top-level and so are not in the subtree. They are collected here and
        // destroyed first, outside the lock, each as a tree of its own.
        for (const auto& [key, other] : model.windows) {
            if (IsTopLevel(*other) && other->owner == window) {
                owned.push_back(other->handle);
            }
        }
    }
    // The recursion passes anyThread true, so owned windows of other threads go too, and so do
    // windows owned by them, by the same path.
    for (HWND other : owned) {
        DestroyTree(other, true);
    }
    {
        std::lock_guard guard(model.lock);
        // Hidden before any message is sent: the back end takes a top-level window off screen, and
        // IsWindowVisible reports FALSE while WM_DESTROY runs.
        if (WindowObject* object = Find(model, window)) {
            object->visible = false;
            object->style &= ~WS_VISIBLE;
            if (model.backend != nullptr && IsTopLevel(*object)) {
                model.backend->Shown(*object);
            }
        }
    }
    DestroyInputState(window);
    SendDestroyMessages(window);

    // The final purge runs under one lock. The subtree is listed again because handlers may have
    // added or removed children.
    std::lock_guard guard(model.lock);
    for (HWND member : Subtree(model, window)) {
        WindowObject* object = Find(model, member);
        // A member already removed from the model is skipped.
        if (object == nullptr) {
            continue;
        }
        // What waits for it goes with it: its posted and input messages and its timers.
        for (auto& [thread, queue] : model.queues) {
            std::erase_if(queue->posted, [&](const MSG& m) { return m.hwnd == member; });
            std::erase_if(queue->input,
                          [&](const QueuedInput& m) { return m.message.hwnd == member; });
            queue->timers.KillWindow(member);
        }
        // The model owns the device contexts. Each one of this window is deleted and erased, and
        // the loop advances by erase's returned iterator so none is skipped.
        for (auto it = model.deviceContexts.begin(); it != model.deviceContexts.end();) {
            if ((*it)->window == member) {
                delete *it;
                it = model.deviceContexts.erase(it);
            } else {
                ++it;
            }
        }
        if (model.backend != nullptr && IsTopLevel(*object)) {
            model.backend->Destroyed(*object);
        }
        // Cleared so that no later click refers to the handle being removed.
        if (model.clickWindow == member) {
            model.clickWindow = nullptr;
        }
        std::erase(model.zOrder, member);
        // Erasing the map entry destroys the WindowObject, so no pointer to it may outlive this
        // lock.
        model.windows.erase(reinterpret_cast<uintptr_t>(member));
    }
    return true;
}

// Sends WM_MOVE and WM_SIZE when the client area moved or changed size (WM_SIZE first for a
// window being created).
void ReportPlacement(HWND window, bool moved, bool sized, bool creating = false)
{
    Model& model = TheModel();
    LPARAM origin = 0;
    LPARAM size = 0;
    WPARAM kind = SIZE_RESTORED;
    {
        std::lock_guard guard(model.lock);
        WindowObject* object = Find(model, window);
        if (object == nullptr) {
            return;
        }
        origin = ClientOriginParam(model, *object);
        size = MAKELPARAM(ClientWidth(model, *object), ClientHeight(model, *object));
        // iconic wins over zoomed when both are set. The result is WM_SIZE's wParam.
        kind = object->iconic ? SIZE_MINIMIZED : object->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
    }
    // At creation both messages go regardless of moved and sized, WM_SIZE first.
    if (creating) {
        SystemSend(window, WM_SIZE, kind, size);
        SystemSend(window, WM_MOVE, 0, origin);
        return;
    }
    // Otherwise WM_MOVE precedes WM_SIZE, and each is sent only when its value changed.
    if (moved) {
        SystemSend(window, WM_MOVE, 0, origin);
    }
    if (sized) {
        SystemSend(window, WM_SIZE, kind, size);
    }
}

// Lock held: the window takes `rect`; what changed in the client area is invalidated.
void PlaceLocked(Model& model, WindowObject& object, const RECT& rect, bool* moved, bool* sized)
{
    // Client origins are compared before and after the change, so moved follows the client area. A
    // size change that moves only the far edges leaves moved false.
    const POINT oldOrigin = ClientOrigin(model, object);
    // The surface has the size the client area had.
    const int oldWidth = object.surfaceWidth;
    // The old size is read from the surface before FollowClientSize runs on the new rectangle.
    const int oldHeight = object.surfaceHeight;
    object.rect = rect;
    FollowClientSize(model, object);
    const POINT newOrigin = ClientOrigin(model, object);
    const int width = ClientWidth(model, object);
    const int height = ClientHeight(model, object);
    *moved = oldOrigin.x != newOrigin.x || oldOrigin.y != newOrigin.y;
    *sized = oldWidth != width || oldHeight != height;
    // Only a visible window is invalidated here. A hidden one is invalidated whole when ShowWindow
    // shows it.
    if (*sized && object.visible) {
        const UINT classStyle = object.windowClass->style;
        // CS_HREDRAW or CS_VREDRAW repaints everything when that dimension changes; otherwise only
        // the newly exposed strips are invalidated. Going from 100x80 to 150x80 gives right =
        // {100,0,150,80} and below = {0,80,150,80}, which is empty.
        if (((classStyle & CS_HREDRAW) != 0 && width != oldWidth) ||
            ((classStyle & CS_VREDRAW) != 0 && height != oldHeight)) {
            InvalidateLocked(model, object, nullptr);
        } else {
            const RECT right{oldWidth, 0, width, height};
            const RECT below{0, oldHeight, width, height};
            InvalidateLocked(model, object, &right);
            InvalidateLocked(model, object, &below);
        }
    }
    // The back end hears of every placement of a top-level window, including placements where
    // nothing changed.
    if (model.backend != nullptr && IsTopLevel(object)) {
        model.backend->Placed(object);
    }
}

// Whose size DefWindowProc holds to the track sizes the window answers to WM_GETMINMAXINFO when
// it validates a new size: one with the WS_OVERLAPPED style (neither a pop-up nor a child) or
// with a sizing border, a child's included.
bool HasTrackSizes(DWORD style)
{
    // For example, a WS_POPUP without WS_THICKFRAME is not held, while a WS_CHILD with
    // WS_THICKFRAME is.
    return (style & WS_THICKFRAME) != 0 || (style & (WS_POPUP | WS_CHILD)) == 0;
}

// The window's answer to WM_GETMINMAXINFO; its track sizes are kept, for the sizing that follows
// and for the back end to hand to the window manager with the size. Nothing for a window gone.
std::optional<MINMAXINFO> AskMinMaxInfo(HWND window)
{
    Model& model = TheModel();
    // Zeroed and then filled with defaults that the window procedure may change.
    MINMAXINFO info{};
    {
        std::lock_guard guard(model.lock);
        const WindowObject* object = Find(model, window);
        if (object == nullptr) {
            return std::nullopt;
        }
        // Maximised, a top-level window fills the work area and a child its parent's client
        // area.
        RECT area = model.workArea;
        // A child's maximised area is its parent's client area at the origin. If the parent is
        // gone, the area is empty.
        if (!IsTopLevel(*object)) {
            const WindowObject* parent = Find(model, object->parent);
            area = parent != nullptr
                       ? RECT{0, 0, ClientWidth(model, *parent), ClientHeight(model, *parent)}
                       : RECT{};
        }
        info.ptMaxSize = POINT{area.right - area.left, area.bottom - area.top};
        info.ptMaxPosition = POINT{area.left, area.top};
        info.ptMinTrackSize = POINT{0, 0};
        info.ptMaxTrackSize = POINT{kLargestTrackSize, kLargestTrackSize};
    }
    // Sent without the lock. The handler may destroy the window, so it is looked up again
    // afterwards.
    SystemSend(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    if (object == nullptr) {
        return std::nullopt;
    }
    // The program's answer is clamped to [0, kLargestTrackSize], and the maximum is raised to at
    // least the minimum so that std::clamp in TrackedSize always gets lo <= hi. A min of 300 and a
    // max of 200 store a max of 300.
    const auto bounded = [](LONG v) { return std::clamp<LONG>(v, 0, kLargestTrackSize); };
    object->minTrack = POINT{bounded(info.ptMinTrackSize.x), bounded(info.ptMinTrackSize.y)};
    object->maxTrack = POINT{std::max(object->minTrack.x, bounded(info.ptMaxTrackSize.x)),
                             std::max(object->minTrack.y, bounded(info.ptMaxTrackSize.y))};
    // The full answer is returned unclamped. ShowWindow bounds ptMaxSize and ptMaxPosition itself.
    return info;
}

// Lock held: the size (x wide, y high) the window takes for the one asked, as DefWindowProc
// validates it.
POINT TrackedSize(const WindowObject& object, int width, int height)
{
    // With minTrack (200,100) and maxTrack (800,600), a request for 1000x50 becomes 800x100.
    if (HasTrackSizes(object.style)) {
        width = std::clamp<int>(width, object.minTrack.x, object.maxTrack.x);
        height = std::clamp<int>(height, object.minTrack.y, object.maxTrack.y);
    }
    // Windows without track sizes still have negative sizes raised to 0.
    return POINT{std::max(width, 0), std::max(height, 0)};
}

// A rectangle of `size` with its top-left corner at (left, top), moved in where the far edges
// would pass 32 bits: a program's coordinates are any ints. An inverted size is none.
RECT RectAt(LONG left, LONG top, POINT size)
{
    // If left is LONG max - 10 and the width is 100, left moves to LONG max - 100, so right lands
    // exactly on LONG max.
    size = POINT{std::max<LONG>(size.x, 0), std::max<LONG>(size.y, 0)};
    left = std::min<LONG>(left, std::numeric_limits<LONG>::max() - size.x);
    top = std::min<LONG>(top, std::numeric_limits<LONG>::max() - size.y);
    return RECT{left, top, left + size.x, top + size.y};
}

// Lock held: `rect` with the size the window takes for it, its top-left corner kept unless the
// size would carry the far edges past 32 bits.
RECT TrackedRect(const WindowObject& object, const RECT& rect)
{
    // The span is measured in 64 bits, so left = INT_MIN with right = INT_MAX cannot overflow. It
    // is clamped to int, and TrackedSize turns a negative span into 0.
    const auto span = [](LONG from, LONG to) {
        return static_cast<int>(std::clamp<int64_t>(
            int64_t{to} - from, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    const POINT size =
        TrackedSize(object, span(rect.left, rect.right), span(rect.top, rect.bottom));
    return RectAt(rect.left, rect.top, size);
}

// These are the commands after which ShowWindow activates a top-level window. SW_SHOWNA,
// SW_SHOWNOACTIVATE, SW_SHOWMINNOACTIVE, SW_MINIMIZE and SW_HIDE do not activate.
bool IsActivatingShow(int command)
{
    return command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_RESTORE ||
           command == SW_SHOWMAXIMIZED || command == SW_SHOWMINIMIZED;
}

}  // namespace

namespace Win32Detail {

// Runs for each new window after it enters the model and before WM_GETMINMAXINFO, with the lock
// released.
void RunCreationHooks(HWND window);

// Destroys a window whatever thread created it, skipping DestroyWindow's thread check.
bool DestroyAnyThread(HWND window)
{
    return DestroyTree(window, true);
}

}  // namespace Win32Detail

// Creation runs in three stages. Under the lock, the class and parent are checked and the
// WindowObject is registered. Without the lock, creation hooks run and track sizes are asked.
// Under the lock again, the rectangle is held to those sizes and the back end is told. WM_NCCREATE
// and WM_CREATE follow, and a refusal from either destroys the window and returns null.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID parameter)
{
    ChooseBackend();
    Model& model = TheModel();
    HWND handle = nullptr;
    {
        std::lock_guard guard(model.lock);
        auto windowClass = LookUpClass(model, className);
        if (windowClass == nullptr) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // When failingClass is set and equals the class's folded name, creation fails as if out of
        // memory.
        if (!model.failingClass.empty() && windowClass->folded == model.failingClass) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // as when the system runs out of windows
            return nullptr;
        }
        const bool child = (style & WS_CHILD) != 0;
        // A given parent must exist unless it is the desktop. This is checked for every child and
        // for a top-level window given an owner.
        if ((child || parent != nullptr) && parent != DesktopHandle() &&
            Find(model, parent) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // A child needs a real parent: neither null nor the desktop is accepted.
        if (child && (parent == nullptr || parent == DesktopHandle())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // CW_USEDEFAULT as x places the window at the work area's top-left corner and ignores y;
        // as the width it means 640x480 and ignores height.
        if (x == CW_USEDEFAULT) {
            x = model.workArea.left;
            y = model.workArea.top;
        }
        if (width == CW_USEDEFAULT) {
            width = kDefaultWidth;
            height = kDefaultHeight;
        }
        auto object = std::make_unique<WindowObject>();
        // Handles are taken from nextHandle, which grows by 4 per window. The model is keyed by
        // the handle's integer value.
        handle = reinterpret_cast<HWND>(model.nextHandle);
        model.nextHandle += 4;
        object->handle = handle;
        object->thread = GetCurrentThreadId();
        object->windowClass = windowClass;
        object->procedure = windowClass->procedure;
        // The three state bits are kept out of the stored style. The caller's style argument still
        // has them, and ShowWindow applies them after WM_CREATE.
        object->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        object->exStyle = exStyle;
        object->parent = child ? parent : nullptr;
        // A top-level window's parent argument becomes its owner, raised to that window's
        // top-level ancestor: passing a button as the parent of a pop-up makes the button's dialog
        // the owner.
        object->owner = !child && parent != nullptr && parent != DesktopHandle()
                            ? TopLevelOf(model, parent)
                            : nullptr;
        // For a child, the menu argument is its control id.
        object->id = child ? reinterpret_cast<LONG_PTR>(menu) : 0;
        object->instance = instance;
        // A provisional rectangle from the raw size; it is redone once the track sizes are known.
        object->rect = RectAt(x, y, POINT{std::max(width, 0), std::max(height, 0)});
        object->normalRect = object->rect;
        object->title = std::u16string(Win32Internal::TerminatedView(windowName));
        // The reference is taken before the unique_ptr moves into the map. The object keeps its
        // address while the map owns it.
        WindowObject& created = *object;
        model.windows.emplace(reinterpret_cast<uintptr_t>(handle), std::move(object));
        QueueOf(model, created.thread);
        FollowClientSize(model, created);
        if (!child) {
            // A new top-level window goes to the front of its band. Children are never in zOrder.
            PlaceInZOrder(model, handle, true);
        }
    }
    // Hooks and WM_GETMINMAXINFO run with the lock released because they may call the window
    // procedure.
    RunCreationHooks(handle);
    if (HasTrackSizes(style)) {
        AskMinMaxInfo(handle);
    }
    {
        // Before WM_NCCREATE, as the system does: the window is made within the track sizes it
        // answered, and the back end's window with it, the bounds handed to the window manager.
        std::lock_guard guard(model.lock);
        // Looked up again because a hook or the WM_GETMINMAXINFO handler may have destroyed the
        // window.
        if (WindowObject* object = Find(model, handle)) {
            object->rect = RectAt(x, y, TrackedSize(*object, width, height));
            object->normalRect = object->rect;
            FollowClientSize(model, *object);
            if (IsTopLevel(*object) && model.backend != nullptr) {
                model.backend->Created(*object);
            }
        }
    }
    // The fields follow CREATESTRUCTW's declaration order: lpCreateParams, hInstance, hMenu,
    // hwndParent, cy, cx, y, x, style, lpszName, lpszClass, dwExStyle. The size is the requested
    // one after CW_USEDEFAULT, not the tracked one.
    CREATESTRUCTW create{
        parameter,  instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    // The || short-circuits, so WM_CREATE is sent only after WM_NCCREATE returns nonzero.
    if (SystemSend(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0 ||
        SystemSend(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyTree(handle, true);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A handler may have destroyed the window itself; null is then returned without a new error
    // code.
    if (!IsWindow(handle)) {
        return nullptr;
    }
    if ((style & WS_CHILD) == 0) {
        Win32Internal::PublishWindowClass(handle);
    }
    // Sends WM_SIZE and then WM_MOVE, whether or not the window is shown.
    ReportPlacement(handle, true, true, true);
    if ((style & WS_VISIBLE) != 0) {
        // WS_MINIMIZE takes precedence over WS_MAXIMIZE.
        ShowWindow(handle, (style & WS_MINIMIZE) != 0   ? SW_SHOWMINIMIZED
                           : (style & WS_MAXIMIZE) != 0 ? SW_SHOWMAXIMIZED
                                                        : SW_SHOW);
    }
    // Showing sends messages, and their handlers may destroy the window.
    return IsWindow(handle) ? handle : nullptr;
}

BOOL WINAPI DestroyWindow(HWND window)
{
    // Only the window's own thread may destroy it here.
    return DestroyTree(window, false) ? TRUE : FALSE;
}

BOOL WINAPI IsWindow(HWND window)
{
    // The desktop handle is valid although it has no record in the model.
    if (window == DesktopHandle()) {
        return TRUE;
    }
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    return Find(model, window) != nullptr ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    // A window is visible only when it and every parent up to its top-level window have visible
    // set. A missing parent ends the walk with FALSE.
    while (object != nullptr) {
        if (!object->visible) {
            return FALSE;
        }
        if (IsTopLevel(*object)) {
            return TRUE;
        }
        object = Find(model, object->parent);
    }
    return FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    return object != nullptr && (object->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL WINAPI IsIconic(HWND window)
{
    // Remote windows are answered by RemoteIsIconic instead of the model.
    if (Win32Internal::IsRemoteWindow(window)) {
        return Win32Internal::RemoteIsIconic(window);
    }
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    return object != nullptr && object->iconic ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    return object != nullptr && object->zoomed ? TRUE : FALSE;
}

BOOL WINAPI IsChild(HWND parent, HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    // Walks parents up to the top-level window. Owners are never followed, so an owned pop-up is
    // never a child of its owner.
    while (object != nullptr && !IsTopLevel(*object)) {
        if (object->parent == parent) {
            return TRUE;
        }
        object = Find(model, object->parent);
    }
    return FALSE;
}

HWND WINAPI GetDesktopWindow()
{
    return DesktopHandle();
}

HWND WINAPI GetAncestor(HWND window, UINT flags)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    if (object == nullptr) {
        return nullptr;
    }
    switch (flags) {
        case GA_PARENT:
            // A top-level window reports the desktop as its parent, even when it has an owner.
            return IsTopLevel(*object) ? DesktopHandle() : object->parent;
        case GA_ROOT:
            return TopLevelOf(model, window);
        // Follows owners up from the root window until it reaches a window with no owner or a
        // handle not in the model, and returns the last handle reached.
        case GA_ROOTOWNER: {
            HWND root = TopLevelOf(model, window);
            while (const WindowObject* top = Find(model, root)) {
                if (top->owner == nullptr) {
                    break;
                }
                root = top->owner;
            }
            return root;
        }
        default:
            return nullptr;
    }
}

HWND WINAPI GetParent(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    if (object == nullptr) {
        return nullptr;
    }
    // A top-level window reports its owner and a child reports its parent, so GetParent never
    // returns the desktop.
    return IsTopLevel(*object) ? object->owner : object->parent;
}

DWORD WINAPI GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    if (object == nullptr) {
        return 0;
    }
    if (processId != nullptr) {
        *processId = 1;
    }
    // Gives the creating thread's id, or 0 for an unknown handle.
    return object->thread;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(object->procedure);
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(object->instance);
        case GWLP_ID:
            return object->id;
        case GWL_STYLE:
            // The stored style never holds these three bits, so they are rebuilt from the visible,
            // iconic and zoomed flags.
            return static_cast<LONG_PTR>(object->style | (object->visible ? WS_VISIBLE : 0) |
                                         (object->iconic ? WS_MINIMIZE : 0) |
                                         (object->zoomed ? WS_MAXIMIZE : 0));
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(object->exStyle);
        case GWLP_USERDATA:
            return object->userData;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
        case GWLP_WNDPROC:
            previous = reinterpret_cast<LONG_PTR>(object->procedure);
            // The new procedure receives every message sent afterwards. The old one is returned so
            // it can be chained through CallWindowProcW.
            object->procedure = reinterpret_cast<WNDPROC>(value);
            return previous;
        case GWLP_ID:
            previous = object->id;
            object->id = value;
            return previous;
        case GWL_STYLE:
            // Visibility and the minimised and maximised states change only by ShowWindow.
            previous = static_cast<LONG_PTR>(object->style);
            object->style = static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
            return previous;
        case GWL_EXSTYLE:
            previous = static_cast<LONG_PTR>(object->exStyle);
            object->exStyle = static_cast<DWORD>(value);
            return previous;
        case GWLP_USERDATA:
            previous = object->userData;
            object->userData = value;
            return previous;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
}

LRESULT WINAPI CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                               LPARAM lParam)
{
    // A null procedure yields 0 and nothing is called.
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    object->title = std::u16string(Win32Internal::TerminatedView(text));
    // Only top-level titles reach the back end.
    if (model.backend != nullptr && IsTopLevel(*object)) {
        model.backend->Titled(*object);
    }
    return TRUE;
}

int WINAPI GetWindowTextW(HWND window, LPWSTR text, int capacity)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    if (object == nullptr || text == nullptr || capacity <= 0) {
        return 0;
    }
    // Truncates to capacity - 1 units and always writes a terminator: the title "Hello" with
    // capacity 4 copies "Hel" and returns 3.
    const size_t count = std::min(object->title.size(), static_cast<size_t>(capacity - 1));
    std::copy_n(object->title.begin(), count, text);
    text[count] = 0;
    return static_cast<int>(count);
}

int WINAPI GetWindowTextLengthW(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    // Gives the length in UTF-16 units without the terminator, or 0 for an unknown window.
    return object != nullptr ? static_cast<int>(object->title.size()) : 0;
}

BOOL WINAPI ShowWindow(HWND window, int command)
{
    // Remote windows are shown through RemoteShowWindow, and the model is left alone.
    if (Win32Internal::IsRemoteWindow(window)) {
        return Win32Internal::RemoteShowWindow(window, command);
    }
    Model& model = TheModel();
    // Before the lock is taken: a window about to be maximised says where and how large, and one
    // leaving its maximised place how large it may be, as DefWindowProc asks when it validates
    // the restored size. One coming back from minimised to its normal rectangle is held to the
    // track sizes it answered last, so that restore keeps the messages programs already see; one
    // coming back maximised is asked as a maximise asks.
    std::optional<MINMAXINFO> maximised;
    const bool restoring = command == SW_RESTORE || command == SW_SHOWNORMAL;
    if (command == SW_SHOWMAXIMIZED || restoring) {
        bool asks = false;
        bool toMaximised = !restoring;
        {
            std::lock_guard guard(model.lock);
            const WindowObject* object = Find(model, window);
            if (object != nullptr && IsTopLevel(*object)) {
                if (!restoring) {
                    // A maximise asks only when the window is not maximised already.
                    asks = !object->zoomed;
                } else if (object->iconic) {
                    // A minimised window asks only if it is returning to its maximised place, and
                    // then asks as a maximise does.
                    asks = toMaximised = object->restoreMaximised;
                } else {
                    // A maximised window being restored asks only when its style has track sizes.
                    asks = object->zoomed && HasTrackSizes(object->style);
                }
            }
        }
        if (asks && toMaximised) {
            maximised = AskMinMaxInfo(window);
        } else if (asks) {
            AskMinMaxInfo(window);  // the track sizes are kept on the window
        }
    }
    bool wasVisible = false;
    bool topLevel = false;
    bool iconicChanged = false;
    bool moved = false;
    bool sized = false;
    bool deactivate = false;
    {
        std::lock_guard guard(model.lock);
        WindowObject* object = Find(model, window);
        if (object == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = object->visible;
        topLevel = IsTopLevel(*object);
        // Hiding a hidden window returns FALSE and sends nothing.
        if (command == SW_HIDE) {
            if (!wasVisible) {
                return FALSE;
            }
            deactivate = model.active == window;
        } else {
            const bool minimise = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED ||
                                  command == SW_SHOWMINNOACTIVE;
            // Restored from minimised, a window minimised from its maximised place goes back
            // there; restored again, it takes its normal rectangle.
            const bool maximise = command == SW_SHOWMAXIMIZED ||
                                  (restoring && object->iconic && object->restoreMaximised);
            const bool wasIconic = object->iconic;
            // Minimising records whether the window was maximised, which is what a later restore
            // consults.
            if (minimise && !object->iconic) {
                const POINT oldOrigin = ClientOrigin(model, *object);
                object->iconic = true;
                object->restoreMaximised = object->zoomed;
                object->zoomed = false;
                FollowClientSize(model, *object);
                sized = true;
                moved = oldOrigin.x != ClientOrigin(model, *object).x;
                // Only SW_MINIMIZE deactivates. SW_SHOWMINIMIZED activates later through
                // IsActivatingShow.
                deactivate = command == SW_MINIMIZE && model.active == window;
            } else if (maximise && !object->zoomed && topLevel) {
                object->iconic = false;
                object->zoomed = true;
                object->restoreMaximised = false;
                // Its maximised place, the size held to its track sizes as any other size is.
                // The answer is the program's: kept to numbers a window's edges can take.
                RECT full = model.workArea;
                if (maximised) {
                    const auto within = [](LONG v, LONG least) {
                        return std::clamp<LONG>(v, least, kLargestTrackSize);
                    };
                    const POINT size = TrackedSize(*object, within(maximised->ptMaxSize.x, 0),
                                                   within(maximised->ptMaxSize.y, 0));
                    const LONG left = within(maximised->ptMaxPosition.x, -kLargestTrackSize);
                    const LONG top = within(maximised->ptMaxPosition.y, -kLargestTrackSize);
                    // With ptMaxSize (1920,1040), ptMaxPosition (0,0) and wide track sizes, full
                    // is {0,0,1920,1040}. Without an answer it is the work area.
                    full = RECT{left, top, left + size.x, top + size.y};
                }
                PlaceLocked(model, *object, full, &moved, &sized);
                // Forced true so that WM_SIZE reports SIZE_MAXIMIZED even when the rectangle did
                // not change.
                sized = true;
            } else if (restoring && (object->iconic || object->zoomed)) {
                object->iconic = false;
                object->zoomed = false;
                object->restoreMaximised = false;
                // SetWindowPlacement takes the normal rectangle of a window not in it as given:
                // held to the track sizes only now, when the window takes it.
                object->normalRect = TrackedRect(*object, object->normalRect);
                PlaceLocked(model, *object, object->normalRect, &moved, &sized);
                // Forced true so that WM_SIZE reports SIZE_RESTORED even when the rectangle is the
                // same.
                sized = true;
            }
            // Only a visible top-level window whose iconic state flipped is reported to the back
            // end again, after its placement messages.
            iconicChanged = object->iconic != wasIconic && wasVisible && topLevel;
        }
    }
    if (command == SW_HIDE) {
        // WM_SHOWWINDOW goes out while visible is still true; visible is cleared only afterwards.
        SystemSend(window, WM_SHOWWINDOW, FALSE, 0);
        {
            std::lock_guard guard(model.lock);
            if (WindowObject* object = Find(model, window)) {
                object->visible = false;
                if (model.backend != nullptr && topLevel) {
                    model.backend->Shown(*object);
                }
            }
        }
        if (deactivate) {
            DeactivateAll();
        }
        return wasVisible ? TRUE : FALSE;
    }
    if (!wasVisible) {
        // Sent while the window is still marked hidden; visible is set after the handler returns.
        SystemSend(window, WM_SHOWWINDOW, TRUE, 0);
        std::lock_guard guard(model.lock);
        if (WindowObject* object = Find(model, window)) {
            object->visible = true;
            // It paints whole, and so do the visible windows inside it, which show with it.
            for (HWND member : Subtree(model, window)) {
                WindowObject* shown = Find(model, member);
                if (shown != nullptr && shown->visible) {
                    InvalidateLocked(model, *shown, nullptr);
                }
            }
            if (model.backend != nullptr && topLevel) {
                model.backend->Shown(*object);
            }
        }
    }
    // Sends nothing unless minimise, maximise or restore changed the placement.
    ReportPlacement(window, moved, sized);
    if (iconicChanged) {
        // On screen the window leaves for its icon or comes back from it.
        std::lock_guard guard(model.lock);
        if (WindowObject* object = Find(model, window); object != nullptr && model.backend) {
            model.backend->Shown(*object);
        }
    }
    // Deactivation wins over activation, and activation is skipped for a window destroyed during
    // the messages.
    if (deactivate) {
        DeactivateAll();
    } else if (topLevel && IsActivatingShow(command) && IsWindow(window)) {
        Activate(window, WA_ACTIVE);
    }
    // The return value is the previous visibility, not success.
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable)
{
    Model& model = TheModel();
    bool wasDisabled = false;
    bool loseFocus = false;
    {
        std::lock_guard guard(model.lock);
        WindowObject* object = Find(model, window);
        if (object == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (object->style & WS_DISABLED) != 0;
        // If nothing changes, the previous state is returned without WM_ENABLE.
        if (wasDisabled == !enable) {
            return wasDisabled ? TRUE : FALSE;
        }
        object->style = enable ? (object->style & ~WS_DISABLED) : (object->style | WS_DISABLED);
        // Focus is dropped when it is on the window itself or when the window is the focused
        // window's top-level window.
        loseFocus = !enable && model.focus != nullptr &&
                    (model.focus == window || TopLevelOf(model, model.focus) == window);
    }
    if (loseFocus) {
        // Focus is cleared outside the lock and before WM_ENABLE goes out.
        SetFocus(nullptr);
    }
    SystemSend(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    // Returns nonzero when the window was disabled before the call.
    return wasDisabled ? TRUE : FALSE;
}

BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                         UINT flags)
{
    Model& model = TheModel();
    // Only a call that sizes asks for fresh track sizes. A pure move or restack sends no
    // WM_GETMINMAXINFO.
    if ((flags & SWP_NOSIZE) == 0) {
        bool asks = false;
        {
            std::lock_guard guard(model.lock);
            const WindowObject* object = Find(model, window);
            asks = object != nullptr && HasTrackSizes(object->style);
        }
        if (asks) {
            AskMinMaxInfo(window);
        }
    }
    bool moved = false;
    bool sized = false;
    {
        std::lock_guard guard(model.lock);
        WindowObject* object = Find(model, window);
        if (object == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Stacking applies to top-level windows only.
        if ((flags & SWP_NOZORDER) == 0 && IsTopLevel(*object)) {
            bool restacked = true;
            bool front = true;
            // HWND_TOPMOST and HWND_NOTOPMOST change the band and move the window to the front of
            // it. HWND_BOTTOM sends it to the back of its band. Any other window handle leaves the
            // order unchanged.
            if (insertAfter == HWND_TOPMOST) {
                object->exStyle |= WS_EX_TOPMOST;
            } else if (insertAfter == HWND_NOTOPMOST) {
                object->exStyle &= ~WS_EX_TOPMOST;
            } else if (insertAfter == HWND_BOTTOM) {
                front = false;
            } else if (insertAfter != HWND_TOP) {
                restacked = false;
            }
            if (restacked) {
                PlaceInZOrder(model, window, front);
            }
            // Placed is called for every stacking request on a top-level window, including one
            // that did not restack.
            if (model.backend != nullptr) {
                model.backend->Placed(*object);
                // The screen's stacking follows the model's: another program's window that
                // covers this one is not in the model, so the order is asked of the back end.
                if (restacked) {
                    model.backend->Restacked(*object, front);
                }
            }
        }
        if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
            // A minimised window's move or resize changes only normalRect, which it takes when
            // restored.
            const RECT current = object->iconic ? object->normalRect : object->rect;
            RECT wanted = current;
            if ((flags & SWP_NOMOVE) == 0) {
                // With SWP_NOMOVE the corner stays. A move alone keeps the current size.
                wanted =
                    RectAt(x, y, POINT{current.right - current.left, current.bottom - current.top});
            }
            if ((flags & SWP_NOSIZE) == 0) {
                // The bounds just asked: a program's own sizing keeps within them as a frame
                // drag or the window manager's does, maximised or not.
                wanted = RectAt(wanted.left, wanted.top, TrackedSize(*object, width, height));
            }
            if (object->iconic) {
                object->normalRect = wanted;
            } else {
                PlaceLocked(model, *object, wanted, &moved, &sized);
                // A maximised window is placed, but its normalRect keeps the rectangle it will
                // restore to.
                if (!object->zoomed) {
                    object->normalRect = wanted;
                }
            }
        }
    }
    ReportPlacement(window, moved, sized);
    // Shown or hidden after the placement messages. SWP_SHOWWINDOW takes precedence over
    // SWP_HIDEWINDOW.
    if ((flags & SWP_SHOWWINDOW) != 0) {
        ShowWindow(window, (flags & SWP_NOACTIVATE) != 0 ? SW_SHOWNA : SW_SHOW);
    } else if ((flags & SWP_HIDEWINDOW) != 0) {
        ShowWindow(window, SW_HIDE);
    }
    // Succeeds even when a handler destroyed the window during the messages.
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    // The repaint argument is ignored. The stacking is kept and the window is not activated.
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL WINAPI BringWindowToTop(HWND window)
{
    if (Win32Internal::IsRemoteWindow(window)) {
        return Win32Internal::RemoteBringWindowToTop(window);
    }
    // For a child, SetWindowPos leaves the stacking alone and only the activation below applies.
    if (!SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE)) {
        return FALSE;
    }
    Model& model = TheModel();
    HWND top = nullptr;
    {
        std::lock_guard guard(model.lock);
        // The window's top-level window is activated, but only if it is visible and not active
        // already.
        top = TopLevelOf(model, window);
        const WindowObject* object = Find(model, top);
        if (object == nullptr || !object->visible || model.active == top) {
            return TRUE;
        }
    }
    Activate(top, WA_ACTIVE);
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND window, RECT* rect)
{
    if (rect == nullptr) {
        return FALSE;
    }
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    // The desktop reports the screen rectangle.
    if (window == DesktopHandle()) {
        *rect = model.screen;
        return TRUE;
    }
    const WindowObject* object = Find(model, window);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = WindowRectOnScreen(model, *object);
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    if (rect == nullptr) {
        return FALSE;
    }
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    // The desktop's client area is the screen's size at origin (0,0).
    if (window == DesktopHandle()) {
        *rect = RECT{0, 0, model.screen.right - model.screen.left,
                     model.screen.bottom - model.screen.top};
        return TRUE;
    }
    const WindowObject* object = Find(model, window);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, ClientWidth(model, *object), ClientHeight(model, *object)};
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND window, POINT* point)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    if (object == nullptr || point == nullptr) {
        // For the desktop, the point is left unchanged and TRUE is returned. For any other missing
        // window or a null point, FALSE is returned.
        return window == DesktopHandle() && point != nullptr ? TRUE : FALSE;
    }
    const POINT origin = ClientOrigin(model, *object);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND window, POINT* point)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    if (object == nullptr || point == nullptr) {
        return window == DesktopHandle() && point != nullptr ? TRUE : FALSE;
    }
    const POINT origin = ClientOrigin(model, *object);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

namespace Win32Detail {

// Hit test: the first top-level window in zOrder, front first, that is visible, not minimised and
// contains the point. It then descends repeatedly into the last child that is visible, enabled and
// contains the point. A disabled child stops the descent at its parent. Right and bottom edges are
// exclusive.
HWND WindowAtLocked(Model& model, POINT point)
{
    auto contains = [&](const WindowObject& w) {
        const RECT r = WindowRectOnScreen(model, w);
        return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
    };
    for (HWND top : model.zOrder) {
        const WindowObject* object = Find(model, top);
        if (object == nullptr || !object->visible || object->iconic || !contains(*object)) {
            continue;
        }
        HWND found = top;
        for (bool deeper = true; deeper;) {
            deeper = false;
            // Later children lie above earlier ones.
            const auto children = ChildrenOf(model, found);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                const WindowObject* child = Find(model, *it);
                if (child->visible && (child->style & WS_DISABLED) == 0 && contains(*child)) {
                    found = *it;
                    deeper = true;
                    break;
                }
            }
        }
        return found;
    }
    return nullptr;
}

}  // namespace Win32Detail

HWND WINAPI WindowFromPoint(POINT point)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    // Holds the lock around WindowAtLocked, which expects it held.
    return WindowAtLocked(model, point);
}

BOOL WINAPI GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    if (object == nullptr || placement == nullptr) {
        SetLastError(object == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Top-level windows are placed in work-area coordinates.
    const LONG dx = IsTopLevel(*object) ? model.workArea.left : 0;
    const LONG dy = IsTopLevel(*object) ? model.workArea.top : 0;
    const RECT& normal = object->normalRect;
    // Placed by its corner, as asked; only its size leaves out the manager's frame.
    const Margins surplus = ManagerFrameSurplus(model, *object);
    const LONG right = normal.right - surplus.left - surplus.right;
    const LONG bottom = normal.bottom - surplus.top - surplus.bottom;
    // Though documented as always 0, the flags say that a minimised window comes back maximised,
    // as the system reports it: a program that stores its placement keeps that across runs.
    *placement = WINDOWPLACEMENT{
        .length = sizeof(WINDOWPLACEMENT),
        .flags = object->iconic && object->restoreMaximised ? WPF_RESTORETOMAXIMIZED : 0u,
        .showCmd = static_cast<UINT>(object->iconic   ? SW_SHOWMINIMIZED
                                     : object->zoomed ? SW_SHOWMAXIMIZED
                                                      : SW_SHOWNORMAL),
        .ptMinPosition = {-1, -1},
        .ptMaxPosition = {-1, -1},
        .rcNormalPosition = {normal.left - dx, normal.top - dy, right - dx, bottom - dy},
    };
    return TRUE;
}

BOOL WINAPI SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement)
{
    // Any other length is refused before the window is looked up.
    if (placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Model& model = TheModel();
    RECT wanted{};
    bool restored = false;
    {
        std::lock_guard guard(model.lock);
        WindowObject* object = Find(model, window);
        if (object == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // This reverses GetWindowPlacement: work-area coordinates are moved to the screen and the
        // manager's surplus is added back to the far edges.
        const int64_t dx = IsTopLevel(*object) ? model.workArea.left : 0;
        const int64_t dy = IsTopLevel(*object) ? model.workArea.top : 0;
        const RECT& r = placement->rcNormalPosition;
        // Framed by a manager already, the window takes its frame around the size asked, as it
        // would when framed later (GetWindowPlacement leaves the frame out).
        const Margins surplus = ManagerFrameSurplus(model, *object);
        // The caller's rectangle is any four numbers: moved into screen coordinates and measured
        // in 64 bits, and refused when the result is not a rectangle a window can have.
        const int64_t edges[] = {r.left + dx, r.top + dy,
                                 int64_t{r.right} + dx + surplus.left + surplus.right,
                                 int64_t{r.bottom} + dy + surplus.top + surplus.bottom};
        // With workArea left 40 and r.right = LONG max, edges[2] passes LONG max and the placement
        // is refused. The width and height must fit as well.
        const auto fits = [](int64_t number) {
            return number >= std::numeric_limits<LONG>::min() &&
                   number <= std::numeric_limits<LONG>::max();
        };
        if (!std::all_of(std::begin(edges), std::end(edges), fits) || !fits(edges[2] - edges[0]) ||
            !fits(edges[3] - edges[1])) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        wanted = RECT{static_cast<LONG>(edges[0]), static_cast<LONG>(edges[1]),
                      static_cast<LONG>(edges[2]), static_cast<LONG>(edges[3])};
        // normalRect is stored unclamped in every state. A minimised or maximised window holds it
        // to its track sizes through TrackedRect when restored.
        object->normalRect = wanted;
        restored = !object->iconic && !object->zoomed;
    }
    if (restored) {
        // A window in its normal state is placed now. SetWindowPos asks for track sizes, clamps,
        // and stores normalRect again.
        SetWindowPos(window, nullptr, wanted.left, wanted.top, wanted.right - wanted.left,
                     wanted.bottom - wanted.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // showCmd is passed through as given, so this step can also activate or hide the window.
    ShowWindow(window, static_cast<int>(placement->showCmd));
    // Left minimised, the window comes back maximised at its next restore when the placement
    // says so (the flag is meant with SW_SHOWMINIMIZED); without the flag it keeps what its own
    // minimise remembered.
    if ((placement->flags & WPF_RESTORETOMAXIMIZED) != 0) {
        std::lock_guard guard(model.lock);
        if (WindowObject* object = Find(model, window);
            object != nullptr && object->iconic && IsTopLevel(*object)) {
            object->restoreMaximised = true;
        }
    }
    return TRUE;
}
