// Update regions: what a window must paint again.

#include "WindowModel.h"
#include "win32/LastError.h"

using namespace Win32Detail;

namespace Win32Detail {

// Adds the area to the window's update region and wakes its thread so a paint can follow. A null
// rect means the whole client area. The caller holds the model lock, and the recursion into
// children keeps holding it.
void InvalidateLocked(Model& model, WindowObject& window, const RECT* rect)
{
    // A hidden window has nothing to paint: showing it invalidates it whole.
    if (!IsShownOnScreen(model, window)) {
        return;
    }
    const RECT client{0, 0, window.surfaceWidth, window.surfaceHeight};
    // Clipping to the surface keeps the region inside it: on a 100×50 window, a rect {-5,-5,10,10}
    // adds {0,0,10,10}.
    const RECT area = rect != nullptr ? Intersect(*rect, client) : client;
    window.update.Add(area);
    // The thread is woken only when there is something to paint.
    if (!window.update.Empty()) {
        WakeThread(model, window.thread);
    }
    // A clipping parent never paints over its children, and an empty area has nothing to pass on.
    if ((window.style & WS_CLIPCHILDREN) != 0 || IsEmptyRect(area)) {
        return;
    }
    // Painting a parent that does not clip its children covers them: they paint again after it.
    for (const auto& [key, other] : model.windows) {
        WindowObject& child = *other;
        if ((child.style & WS_CHILD) == 0 || child.parent != window.handle || !child.visible) {
            continue;
        }
        const RECT overlap = Intersect(area, child.rect);  // the parent's client coordinates
        if (!IsEmptyRect(overlap)) {
            // Moves the overlap into the child's own coordinates: a child at {20,10,60,40} with
            // overlap {30,15,50,30} gets local {10,5,30,20}.
            const RECT local{overlap.left - child.rect.left, overlap.top - child.rect.top,
                             overlap.right - child.rect.left, overlap.bottom - child.rect.top};
            InvalidateLocked(model, child, &local);
        }
    }
}

}  // namespace Win32Detail

BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    InvalidateLocked(model, *object, rect);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND window, const RECT* rect)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (rect == nullptr) {
        object->update.Clear();
    } else {
        // The rect is taken in client coordinates, the same space InvalidateLocked adds in.
        object->update.Subtract(*rect);
    }
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND window, RECT* rect, BOOL)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (rect != nullptr) {
        *rect = object->update.Bounds();
    }
    // The rect receives the region's bounds even when the region is empty. The result is TRUE only
    // when something is left to paint.
    return object->update.Empty() ? FALSE : TRUE;
}

BOOL WINAPI RedrawWindow(HWND window, const RECT* rect, void*, UINT flags)
{
    std::vector<HWND> painted;
    {
        Model& model = TheModel();
        std::lock_guard guard(model.lock);
        WindowObject* object = Find(model, window);
        if (object == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // When both RDW_INVALIDATE and RDW_VALIDATE are given, invalidation wins and nothing is
        // validated.
        if ((flags & RDW_INVALIDATE) != 0) {
            InvalidateLocked(model, *object, rect);
        } else if ((flags & RDW_VALIDATE) != 0) {
            if (rect == nullptr) {
                object->update.Clear();
            } else {
                object->update.Subtract(*rect);
            }
        }
        painted.push_back(window);
        if ((flags & RDW_ALLCHILDREN) != 0) {
            // Uses an index rather than iterators because push_back grows the vector during the
            // loop. Each pass appends the children of one gathered window, so the list ends with
            // every descendant after its parent, hidden windows included.
            for (size_t i = 0; i < painted.size(); ++i) {
                for (const auto& [key, other] : model.windows) {
                    if ((other->style & WS_CHILD) != 0 && other->parent == painted[i]) {
                        painted.push_back(other->handle);
                    }
                }
            }
        }
    }
    // Painting happens only after the lock is released, since UpdateWindow takes the model lock
    // again through GetUpdateRect and sends WM_PAINT.
    if ((flags & RDW_UPDATENOW) != 0) {
        for (HWND each : painted) {
            UpdateWindow(each);
        }
    }
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND window)
{
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // WM_PAINT is sent only while the update region is non-empty; with nothing to paint the call
    // still returns TRUE.
    if (GetUpdateRect(window, nullptr, FALSE)) {
        SystemSend(window, WM_PAINT, 0, 0);
    }
    return TRUE;
}
