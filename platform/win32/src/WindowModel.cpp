/*
 * Implements the shared window model's helpers. These are region arithmetic over disjoint
 * rectangles, the single process-wide Model with lookups of windows and per-thread queues, and
 * geometry that turns stored window rects into screen positions, client sizes and a child's
 * drawable area inside its top-level surface. It also moves work between threads. DeliverToOwner
 * queues work for a window's thread, RunDeliveries drains it, and CallProcedure records and calls
 * a window procedure; these take the model's lock themselves and release it before running foreign
 * code. Thread ids come from a counter stepping by 4, taken lazily by GetCurrentThreadId or
 * adopted before a thread starts.
 */
#include "WindowModel.h"

#include <algorithm>
#include <atomic>

#include "win32/Time.h"

namespace Win32Detail {

// Right and bottom are exclusive, so a zero-width or inverted rectangle counts as empty.
bool IsEmptyRect(const RECT& rect)
{
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

RECT Intersect(const RECT& a, const RECT& b)
{
    RECT out{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
    // Empty results are normalised to all zeros, so callers never see inverted coordinates:
    // {0,0,10,10} with {20,0,30,10} gives left 20 and right 10, which becomes {0,0,0,0}.
    return IsEmptyRect(out) ? RECT{0, 0, 0, 0} : out;
}

void Region::Add(const RECT& rect)
{
    if (IsEmptyRect(rect)) {
        return;
    }
    // Disjoint rectangles: what is already there is cut out of the new one's place first.
    Subtract(rect);
    rects_.push_back(rect);
}

void Region::Subtract(const RECT& cut)
{
    if (IsEmptyRect(cut)) {
        return;
    }
    // Each stored rect is either kept whole or split into up to four pieces around the overlap.
    // Above and below span the full width and left and right only the overlap's rows, so pieces
    // stay disjoint. For example, {0,0,10,10} minus {4,4,6,6} keeps {0,0,10,4}, {0,6,10,10},
    // {0,4,4,6} and {6,4,10,6}.
    std::vector<RECT> kept;
    for (const RECT& r : rects_) {
        const RECT overlap = Intersect(r, cut);
        if (IsEmptyRect(overlap)) {
            kept.push_back(r);
            continue;
        }
        const RECT pieces[] = {{r.left, r.top, r.right, overlap.top},                   // above
                               {r.left, overlap.bottom, r.right, r.bottom},             // below
                               {r.left, overlap.top, overlap.left, overlap.bottom},     // left
                               {overlap.right, overlap.top, r.right, overlap.bottom}};  // right
        for (const RECT& piece : pieces) {
            if (!IsEmptyRect(piece)) {
                kept.push_back(piece);
            }
        }
    }
    rects_ = std::move(kept);
}

void Region::Clip(const RECT& bounds)
{
    // Intersections of disjoint rectangles stay disjoint, so clipping keeps the region's
    // invariant; rects wholly outside are dropped.
    std::vector<RECT> kept;
    for (const RECT& r : rects_) {
        const RECT inside = Intersect(r, bounds);
        if (!IsEmptyRect(inside)) {
            kept.push_back(inside);
        }
    }
    rects_ = std::move(kept);
}

RECT Region::Bounds() const
{
    if (rects_.empty()) {
        return RECT{0, 0, 0, 0};
    }
    // Starting from the first rect rather than a zero rect keeps a region away from the origin
    // from stretching to (0,0).
    RECT out = rects_.front();
    for (const RECT& r : rects_) {
        out = RECT{std::min(out.left, r.left), std::min(out.top, r.top),
                   std::max(out.right, r.right), std::max(out.bottom, r.bottom)};
    }
    return out;
}

Model& TheModel()
{
    // A function-local static, built once on first use with thread-safe initialisation.
    static Model model;
    return model;
}

WindowObject* Find(Model& model, HWND window)
{
    const auto it = model.windows.find(reinterpret_cast<uintptr_t>(window));
    return it != model.windows.end() ? it->second.get() : nullptr;
}

ThreadQueue& QueueOf(Model& model, DWORD thread)
{
    // operator[] inserts an empty slot for an unseen thread, so any id passed here gets a queue
    // created.
    auto& slot = model.queues[thread];
    if (!slot) {
        slot = std::make_unique<ThreadQueue>();
        slot->thread = thread;
    }
    return *slot;
}

uint64_t Now()
{
    return timeGetTime();
}

HWND DesktopHandle()
{
    // A fixed handle value, below the model's first handle (nextHandle starts at 0x10000).
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10));
}

bool HasFrame(const WindowObject& window)
{
    // Child windows never get the model's frame, whatever their style bits.
    return (window.style & WS_CHILD) == 0 && (window.style & (WS_CAPTION | WS_THICKFRAME)) != 0;
}

Margins FrameOf(Model& model, const WindowObject& window)
{
    // A frame reported by the window manager takes precedence over the style-based rule.
    if (window.hasNativeFrame) {
        return Margins{window.nativeFrame[0], window.nativeFrame[1], window.nativeFrame[2],
                       window.nativeFrame[3]};
    }
    return HasFrame(window) ? model.frame : Margins{0, 0, 0, 0};
}

POINT ClientOrigin(Model& model, const WindowObject& window)
{
    // For example, a window at (100,50) with frame {4,30,4,4} has its client origin at (104,80).
    const RECT onScreen = WindowRectOnScreen(model, window);
    const Margins frame = FrameOf(model, window);
    return POINT{onScreen.left + frame.left, onScreen.top + frame.top};
}

RECT WindowRectOnScreen(Model& model, const WindowObject& window)
{
    // Top-level rects are already screen coordinates. Child rects are relative to the parent's
    // client origin, so this recurses up the parent chain through ClientOrigin, and a missing
    // parent counts as origin (0,0).
    if ((window.style & WS_CHILD) == 0) {
        return window.rect;
    }
    const WindowObject* parent = Find(model, window.parent);
    const POINT origin = parent != nullptr ? ClientOrigin(model, *parent) : POINT{0, 0};
    return RECT{window.rect.left + origin.x, window.rect.top + origin.y,
                window.rect.right + origin.x, window.rect.bottom + origin.y};
}

int ClientWidth(Model& model, const WindowObject& window)
{
    // Minimised windows have no client area. Otherwise the width is clamped at zero: a 10-wide
    // window with frame margins 8+8 gives 0, not -6.
    if (window.iconic) {
        return 0;
    }
    const Margins frame = FrameOf(model, window);
    const LONG margins = frame.left + frame.right;
    return std::max<LONG>(0, window.rect.right - window.rect.left - margins);
}

int ClientHeight(Model& model, const WindowObject& window)
{
    if (window.iconic) {
        return 0;
    }
    const Margins frame = FrameOf(model, window);
    const LONG margins = frame.top + frame.bottom;
    return std::max<LONG>(0, window.rect.bottom - window.rect.top - margins);
}

HWND TopLevelOf(Model& model, HWND window)
{
    WindowObject* object = Find(model, window);
    // If a child's parent is gone, the climb stops and returns that child; an unknown handle gives
    // null.
    while (object != nullptr && (object->style & WS_CHILD) != 0) {
        WindowObject* parent = Find(model, object->parent);
        if (parent == nullptr) {
            break;
        }
        object = parent;
    }
    return object != nullptr ? object->handle : nullptr;
}

bool IsShownOnScreen(Model& model, const WindowObject& window)
{
    const WindowObject* object = &window;
    // Every window up to the top level must be visible and not iconic; a broken parent chain
    // counts as not shown.
    while (object != nullptr) {
        if (!object->visible || object->iconic) {
            return false;
        }
        if ((object->style & WS_CHILD) == 0) {
            return true;
        }
        object = Find(model, object->parent);
    }
    return false;
}

SurfaceView ViewOf(Model& model, WindowObject& window)
{
    // The window must be in the model so that its top-level window is found; top is dereferenced
    // unchecked.
    WindowObject* top = Find(model, TopLevelOf(model, window.handle));
    const POINT topOrigin = ClientOrigin(model, *top);
    const POINT origin = ClientOrigin(model, window);
    const POINT client{origin.x - topOrigin.x, origin.y - topOrigin.y};
    RECT area{client.x, client.y, client.x + ClientWidth(model, window),
              client.y + ClientHeight(model, window)};
    // Each ancestor's client area, in the top-level's client coordinates, clips the area, so a
    // nested child can never draw outside any parent.
    for (const WindowObject* inner = &window; (inner->style & WS_CHILD) != 0;) {
        const WindowObject* parent = Find(model, inner->parent);
        if (parent == nullptr) {
            break;
        }
        const POINT parentOrigin = ClientOrigin(model, *parent);
        const LONG left = parentOrigin.x - topOrigin.x;
        const LONG upper = parentOrigin.y - topOrigin.y;
        area = Intersect(area, RECT{left, upper, left + ClientWidth(model, *parent),
                                    upper + ClientHeight(model, *parent)});
        inner = parent;
    }
    SurfaceView view{top, client, {}};
    view.visible.Add(area);
    // Only direct visible children are cut out, and by their whole window rect, frame included.
    if ((window.style & WS_CLIPCHILDREN) != 0) {
        for (const auto& [key, other] : model.windows) {
            if ((other->style & WS_CHILD) == 0 || other->parent != window.handle ||
                !other->visible) {
                continue;
            }
            const RECT onScreen = WindowRectOnScreen(model, *other);
            view.visible.Subtract(RECT{onScreen.left - topOrigin.x, onScreen.top - topOrigin.y,
                                       onScreen.right - topOrigin.x,
                                       onScreen.bottom - topOrigin.y});
        }
    }
    return view;
}

void FollowClientSize(Model& model, WindowObject& window)
{
    const int width = ClientWidth(model, window);
    const int height = ClientHeight(model, window);
    // An unchanged size keeps the current buffer, which drawing layers may share.
    if (width == window.surfaceWidth && height == window.surfaceHeight) {
        return;
    }
    // A new buffer: drawing layers that hold the old one keep drawing into memory nobody shows.
    auto pixels =
        std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(width) * height, 0xFF000000u);
    // Rows are copied one by one because the strides differ. Going from 100 to 80 wide, row y
    // copies 80 pixels from offset y*100 to offset y*80.
    const int keepWidth = std::min(width, window.surfaceWidth);
    const int keepHeight = std::min(height, window.surfaceHeight);
    for (int y = 0; y < keepHeight; ++y) {
        std::copy_n(window.pixels->begin() + static_cast<ptrdiff_t>(y) * window.surfaceWidth,
                    keepWidth, pixels->begin() + static_cast<ptrdiff_t>(y) * width);
    }
    window.pixels = std::move(pixels);
    window.surfaceWidth = width;
    window.surfaceHeight = height;
    // The update region is clipped to the new size, so no pending rect lies outside the surface.
    window.update.Clip(RECT{0, 0, width, height});
}

void WakeThread(Model& model, DWORD thread)
{
    // Wakes both kinds of waiter: a headless GetMessageW on the condition variable and the back
    // end's Pump, whose Wake expects the lock held.
    auto it = model.queues.find(thread);
    if (it != model.queues.end()) {
        it->second->wake.notify_all();
    }
    if (model.backend != nullptr) {
        model.backend->Wake(thread);
    }
}

void DeliverToOwner(HWND window, std::function<void()> work)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    if (object == nullptr) {
        return;
    }
    // Work is queued even for the calling thread's own window; it runs only at that thread's next
    // RunDeliveries.
    QueueOf(model, object->thread).deliveries.push_back(std::move(work));
    WakeThread(model, object->thread);
}

void RunDeliveries()
{
    Model& model = TheModel();
    const DWORD self = GetCurrentThreadId();
    // Each item is popped under the lock and run without it, so work may queue further deliveries.
    // The loop re-checks, and items added meanwhile run before returning.
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard guard(model.lock);
            ThreadQueue& queue = QueueOf(model, self);
            if (queue.deliveries.empty()) {
                return;
            }
            work = std::move(queue.deliveries.front());
            queue.deliveries.pop_front();
        }
        work();
    }
}

LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool sent)
{
    Model& model = TheModel();
    WNDPROC procedure = nullptr;
    {
        std::lock_guard guard(model.lock);
        WindowObject* object = Find(model, window);
        if (object == nullptr) {
            // For an unknown window, nothing is logged and 0 is returned.
            return 0;
        }
        if (object->logging) {
            object->log.push_back(LoggedMessage{message, wParam, lParam, sent});
        }
        if (model.logAll) {
            model.allLog.emplace_back(window, LoggedMessage{message, wParam, lParam, sent});
        }
        // The procedure is copied under the lock and called after release, so it may re-enter the
        // model freely.
        procedure = object->procedure;
        if (message == WM_PAINT) {
            if (WindowObject* top = Find(model, TopLevelOf(model, window))) {
                top->painted = true;
            }
        }
    }
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

LRESULT SystemSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageW(window, message, wParam, lParam);
}

void SetBackend(Backend* backend)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    model.backend = backend;
    // Both fields are set under the lock; the release store lets threads reading backendToPump
    // without the lock see the fully set pointer.
    model.backendToPump.store(backend, std::memory_order_release);
}

}  // namespace Win32Detail

namespace {

// Ids step by 4 from 0x100; 0 in currentThreadId means the thread has no id yet.
std::atomic<DWORD> nextThreadId{0x100};
thread_local DWORD currentThreadId = 0;

}  // namespace

namespace Win32Detail {

DWORD AllocateThreadId()
{
    // fetch_add returns the previous value: the first call gives 0x100, the next 0x104.
    return nextThreadId.fetch_add(4);
}

void AdoptThreadId(DWORD thread)
{
    // This must run on the new thread before its first GetCurrentThreadId, or that call takes a
    // fresh id.
    currentThreadId = thread;
}

void EndThreadWindows(DWORD thread)
{
    // Handles are gathered under the lock, and DestroyAnyThread is called only after the lock is
    // released. Only non-child windows are listed.
    std::vector<HWND> owned;
    {
        Model& model = TheModel();
        std::lock_guard guard(model.lock);
        for (const auto& [key, window] : model.windows) {
            if (window->thread == thread && (window->style & WS_CHILD) == 0) {
                owned.push_back(window->handle);
            }
        }
    }
    for (HWND window : owned) {
        DestroyAnyThread(window);
    }
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    // The queue goes only after its windows are destroyed; idleChanged tells waiters that this
    // thread's queue is gone.
    model.queues.erase(thread);
    model.idleChanged.notify_all();
}

}  // namespace Win32Detail

DWORD WINAPI GetCurrentThreadId()
{
    // A thread that neither adopted an id nor asked before gets the next id from the counter on
    // its first call.
    if (currentThreadId == 0) {
        currentThreadId = nextThreadId.fetch_add(4);
    }
    return currentThreadId;
}
