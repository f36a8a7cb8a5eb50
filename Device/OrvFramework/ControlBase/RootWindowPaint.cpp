// Invalidation and the paint pass: dirty rectangles collected under the window lock, then the
// tree drawn clipped to their bounds, overlay controls last in ascending Z order.

#include <algorithm>
#include <cmath>
#include <vector>

#include "ControlBase/Control.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/WindowOSServices.h"
#include "Renderer/RenderContextInfo.h"
#include "Renderer/Renderer.h"

namespace Orv {

namespace {

constexpr double kCoordinateLimit = 4503599627370496.0;  // 2^52

// Brings a coordinate into int32: it is first limited to ±2^52, then rounded, then clamped so that
// the cast stays in range. For example, 3e9 becomes 2147483647 and -3e9 becomes -2147483648.
int32_t RoundToInt(double value)
{
    const double rounded = RoundHalfAway(std::clamp(value, -kCoordinateLimit, kCoordinateLimit));
    return static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

// Prepares a value for a clip rectangle: NaN becomes 0, and anything beyond ±2^52 is pinned there,
// so 1e300 gives 2^52.
double Clamped(double value)
{
    return std::isnan(value) ? 0.0 : std::clamp(value, -kCoordinateLimit, kCoordinateLimit);
}

}  // namespace

// Clips the rectangle to the window's area, 0 to width and 0 to height, before storing it.
// Example: {-10, 5, 30, 10} in a 100 by 50 window gives left 0, top 5, right 20 and bottom 15, so
// the cut is {0, 5, 20, 10}. A rectangle wholly outside the window, or of zero or negative size,
// ends at the early return, and neither the region nor the host hears of it.
void LRootWindow::InvalidateRect(const RectL& rect)
{
    const RectL window = GetWindowRect();
    // In 64 bits: x + width may pass the int32 range.
    const int64_t left = std::max<int64_t>(rect.x, 0);
    const int64_t top = std::max<int64_t>(rect.y, 0);
    const int64_t right = std::min<int64_t>(int64_t{rect.x} + rect.width, window.width);
    const int64_t bottom = std::min<int64_t>(int64_t{rect.y} + rect.height, window.height);
    if (right - left < 1 || bottom - top < 1) {
        return;
    }
    const RectL cut{static_cast<int32_t>(left), static_cast<int32_t>(top),
                    static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
    {
        ScopedLock lock(windowLock);
        // AddRect takes edges rather than a size, so it gets right and bottom instead of the cut's
        // width and height.
        dirtyRegion.AddRect(cut.x, cut.y, static_cast<int32_t>(right),
                            static_cast<int32_t>(bottom));
    }
    // The host is told only after the lock is released, so its own invalidate never runs while
    // windowLock is held.
    if (services) {
        services->InvalidateRect(cut);
    }
}

void LRootWindow::InvalidateAll()
{
    const RectL window = GetWindowRect();
    InvalidateRect(RectL{0, 0, window.width, window.height});
    if (services) {
        services->UpdateNow();
    }
}

// Hands the collected dirty rectangles to the caller and empties the window's region, so each one
// is painted once. A pending full repaint is consumed here and becomes one rectangle over the
// whole window; a window of zero width or height adds nothing.
void LRootWindow::TakeDirtyRegion(RectRegion& out)
{
    const bool whole = fullRepaintPending != 0;
    fullRepaintPending = 0;
    // The host has validated the window before it asks: an OS invalidate now would only bring a
    // second paint.
    const RectL window = whole ? GetWindowRect() : RectL{};
    ScopedLock lock(windowLock);
    if (whole && window.width > 0 && window.height > 0) {
        dirtyRegion.AddRect(0, 0, window.width, window.height);
    }
    out.Clear();
    out.Append(dirtyRegion);
    dirtyRegion.Clear();
}

void LRootWindow::Paint(const RectRegion& region)
{
    // Holding references to the window and to the root for the whole pass keeps both alive even if
    // the drawing releases them or replaces rootControl.
    const RCPtr<LRootWindow> self(this);
    const RCPtr<LControl> root = rootControl;
    if (!root || region.IsEmpty() || !renderer) {
        return;
    }
    LRenderContextInfo* context = renderer->GetCurrentContext();
    if (context && !context->GetSavedStates().empty()) {
        // Another paint is half-way through this context: draw it whole once that one ends.
        if (services) {
            services->InvalidateAll();
        }
        return;
    }
    // The clip is the dirty region's bounding box intersected with the root's rectangle; when the
    // region gives no bounds, the whole root rectangle is used. Example: root {0, 0, 800, 600} and
    // bounds 100, 50 to 900, 120 give the clip {100, 50, 700, 70}.
    const RectD& rootRect = root->GetRect();
    RectD clip = rootRect;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    if (region.GetBounds(left, top, right, bottom)) {
        clip.x = std::max(rootRect.x, static_cast<double>(left));
        clip.y = std::max(rootRect.y, static_cast<double>(top));
        clip.width = std::min(rootRect.x + rootRect.width, static_cast<double>(right)) - clip.x;
        clip.height = std::min(rootRect.y + rootRect.height, static_cast<double>(bottom)) - clip.y;
    }
    const RectL window = GetWindowRect();
    // The scope pops the clip however the drawing ends.
    CAutoClip scope(
        renderer,
        PushClipParams{
            1, RectD{0, 0, static_cast<double>(window.width), static_cast<double>(window.height)},
            clip, ConstRCPtr<LStencil>(), false, PointD{0.0, 0.0}});
    RenderTree(root, region, false);
}

// Fills the context's dirty region with the window's dirty rectangles plus the host's update
// rectangle, then paints between RenderStart and RenderFinish. The update rectangle's far edges
// are computed in 64 bits before they are narrowed.
void LRootWindow::PaintContext(const RCPtr<LRenderContextInfo>& context, const RectL& update)
{
    const RCPtr<LRootWindow> self(this);
    if (!renderer || !context) {
        return;
    }
    RectRegion dirty;
    TakeDirtyRegion(dirty);
    RectRegion& contextRegion = context->GetDirtyRegion();
    contextRegion.Clear();
    contextRegion.Append(dirty);
    if (update.width > 0 && update.height > 0) {
        contextRegion.AddRect(update.x, update.y,
                              static_cast<int32_t>(int64_t{update.x} + update.width),
                              static_cast<int32_t>(int64_t{update.y} + update.height));
    }
    renderer->RenderStart(context);
    // A drawing that throws must still close the context: left open, every later paint would be
    // deferred for ever.
    try {
        const RectL& viewport = context->GetViewport();
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        // The context's region is painted only when it is a single rectangle exactly matching the
        // viewport, for example 0, 0 to 800, 600 against the viewport {0, 0, 800, 600}. Otherwise
        // only the window's own dirty rectangles are painted, without the update rectangle.
        const bool whole = contextRegion.GetCount() == 1 &&
                           contextRegion.GetBounds(left, top, right, bottom) &&
                           left == viewport.x && top == viewport.y &&
                           int64_t{right} == int64_t{viewport.x} + viewport.width &&
                           int64_t{bottom} == int64_t{viewport.y} + viewport.height;
        Paint(whole ? contextRegion : dirty);
    } catch (...) {
        renderer->RenderFinish(context);
        throw;
    }
    renderer->RenderFinish(context);
}

// Draws a control's tree, then each overlay control that Draw put into found, each through a
// nested call with overlayPass true, so overlays of overlays are drawn by the deeper call.
void LRootWindow::RenderTree(const RCPtr<LControl>& control, const RectRegion& region,
                             bool overlayPass)
{
    // Each level keeps its own list, so a nested pass leaves its caller's untouched.
    RCPtrArray<LControl> found;
    control->Draw(*renderer, region, found, overlayPass);
    const uint32_t count = found.GetCount();
    if (count == 0) {
        return;
    }
    std::vector<RCPtr<LControl>> ordered;
    ordered.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        ordered.push_back(found.GetData()[index]);
    }
    found.SetCount(0);
    // Sorts in ascending Z order, so the highest is drawn last and ends up on top. A control
    // without a layout counts as 0, and equal values keep the order in which Draw found them.
    std::stable_sort(
        ordered.begin(), ordered.end(),
        [](const RCPtr<LControl>& first, const RCPtr<LControl>& second) {
            const int32_t a = first->GetLayout() ? first->GetLayout()->zOrder.Get() : 0;
            const int32_t b = second->GetLayout() ? second->GetLayout()->zOrder.Get() : 0;
            return a < b;
        });
    for (const RCPtr<LControl>& overlay : ordered) {
        const RCPtr<LControl> parent = overlay->GetParent();
        // An overlay without a parent has no client area to be placed in, so it is not drawn.
        if (!parent) {
            continue;
        }
        const PointD position = parent->GetPositionInRoot();
        const RectD client = parent->GetClientRect(-1);
        const PointD& scroll = parent->GetScrollOffset();
        // The origin is the parent's client corner in root coordinates minus its scroll, with each
        // part rounded to whole pixels first. Example: position 10.6, client offset 2.4 and scroll
        // 5 give 11 + 2 - 5 = 8.
        const double originX = Clamped(RoundToInt(position.x) + RoundToInt(client.x) - scroll.x);
        const double originY = Clamped(RoundToInt(position.y) + RoundToInt(client.y) - scroll.y);
        // The overlay is drawn with its own opacity and with the stencil off.
        if (RenderState* state = renderer->GetCurrentState()) {
            state->alpha = overlay->GetOpacity();
            state->stencilActive = false;
        }
        const RectD& rect = overlay->GetRect();
        // Pushes the origin above together with the overlay's own clamped rectangle; the clip is
        // popped when scope is destroyed at the end of each iteration.
        CAutoClip scope(renderer, PushClipParams{1, RectD{originX, originY, 0, 0},
                                                 RectD{Clamped(rect.x), Clamped(rect.y),
                                                       Clamped(rect.width), Clamped(rect.height)},
                                                 ConstRCPtr<LStencil>(), false, PointD{0, 0}});
        RenderTree(overlay, region, true);
    }
}

}  // namespace Orv
