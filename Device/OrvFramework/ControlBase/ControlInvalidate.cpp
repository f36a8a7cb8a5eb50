// How a control reports what must be painted again: rectangles travel up the tree, cut to each
// clipping ancestor's box, to the root window's dirty region; and the flags whose change alters
// what shows (visibility, clipping to the parent).

#include "ControlBase/Control.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/Look.h"
#include "ControlBase/RootWindow.h"

namespace Orv {

namespace {

// A control without a layout descriptor clips; only a descriptor with clipToParent cleared makes
// it an overlay.
bool ClipsToParent(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayout();
    return !layout || layout->clipToParent;
}

// Where a child's content coordinates start in its parent's local coordinates.
PointD ContentOrigin(const LControl& parent, const PointD& scroll)
{
    // Client at (4, 20) scrolled by (0, 100) gives (4, -80).
    const RectD client = parent.GetClientRect(-1);
    return {client.x - scroll.x, client.y - scroll.y};
}

}  // namespace

PointD LControl::GetWindowOrigin()
{
    PointD origin{0, 0};
    // Sums each level's place in its parent's content up to the top-level control, whose own rect
    // is left out: a child at (10, 5) in a top-level parent with client at (2, 2) gives (12, 7).
    for (LControl* at = this; at->parent; at = at->parent.Get()) {
        const PointD content = ContentOrigin(*at->parent, at->parent->scrollOffset);
        origin.x += at->rect.x + content.x;
        origin.y += at->rect.y + content.y;
    }
    return origin;
}

ORVRESULT LControl::Invalidate(const RectD& windowRect, bool clip, const RectD& clipRect)
{
    // Only this control's own flag and size are checked here; a hidden ancestor stops the walk
    // when the call reaches it.
    if (!IsVisible(false)) {
        return 1;
    }
    RectD cut = clipRect;
    if (clip && ClipsToParent(*this)) {
        RectD bounds{0, 0, rect.width, rect.height};
        if (parent) {
            const PointD content = ContentOrigin(*parent, parent->scrollOffset);
            const PointD position{rect.x + content.x, rect.y + content.y};
            // The parent's whole box seen from this control: at (30, 10) in a 100 by 50 parent it
            // is (-30, -10, 100, 50).
            bounds = RectD{-position.x, -position.y, parent->rect.width, parent->rect.height};
        } else if (rootWindow) {
            const PointL size = rootWindow->GetClientSize();
            bounds = RectD{0, 0, LongToDouble(size.x), LongToDouble(size.y)};
        }
        if (!RectD::Intersect(cut, cut, bounds)) {
            return 1;
        }
    } else {
        // An overlay control paints over its ancestors: they do not cut what it repaints.
        clip = false;
    }
    if (parent) {
        // Moves cut into the parent's coordinates; clip goes up as is, so one overlay turns
        // clipping off for every ancestor above it.
        const PointD content = ContentOrigin(*parent, parent->scrollOffset);
        cut.x += rect.x + content.x;
        cut.y += rect.y + content.y;
        return parent->Invalidate(windowRect, clip, cut);
    }
    if (!rootWindow) {
        return S_OK;
    }
    RectD area = windowRect;
    // At the top, cut is in the same coordinates as windowRect, so their overlap is what reaches
    // the dirty region.
    if (clip && !RectD::Intersect(area, windowRect, cut)) {
        return S_OK;
    }
    area.RoundEdges();
    rootWindow->InvalidateRect(area.ToLong());
    return S_OK;
}

ORVRESULT LControl::InvalidateRect(const RectD& localRect, bool clip)
{
    // windowRect and the first cut are the same area, one in top-level coordinates, one in local
    // ones.
    const PointD origin = GetWindowOrigin();
    const RectD windowRect{localRect.x + origin.x, localRect.y + origin.y, localRect.width,
                           localRect.height};
    return Invalidate(windowRect, clip, localRect);
}

void LControl::InvalidateOverlays()
{
    // With no overlay below, only this control itself can be an overlay, and it repaints its own
    // box unclipped.
    if (nonClippingDescendants < 1) {
        if (!ClipsToParent(*this)) {
            InvalidateRect(RectD{0, 0, rect.width, rect.height}, false);
        }
        return;
    }
    RCPtrArray<LControl> overlays;
    CollectOverlayControls(overlays, true, true);
    for (uint32_t index = 0; index < overlays.GetCount(); ++index) {
        LControl& overlay = *overlays.GetData()[index];
        overlay.InvalidateRect(RectD{0, 0, overlay.rect.width, overlay.rect.height},
                               ClipsToParent(overlay));
    }
}

bool LControl::SetClipToParent(bool clip)
{
    // Unchanged state returns at once; the result is always the state asked for.
    if (clip == ClipsToParent(*this)) {
        return clip;
    }
    const RectD box{0, 0, rect.width, rect.height};
    if (clip) {
        // The area it covered as an overlay goes.
        InvalidateRect(box, false);
    }
    if (!layout) {
        layout = RCPtr<LLayoutDescriptor>(new LLayoutDescriptor());
        MoveLayoutGeneration();
    }
    layout->clipToParent = clip;
    if (parent) {
        parent->children.MarkChanged();
        // The parent keeps a count of non-clipping descendants, which InvalidateOverlays reads,
        // and its child list is marked changed.
        parent->AddNonClippingDescendants(clip ? -1 : 1);
    }
    // Becoming an overlay repaints after the flag is cleared, so the area goes to the window
    // unclipped.
    if (!clip) {
        InvalidateRect(box, false);
    }
    return clip;
}

bool LControl::SetVisible(bool visible)
{
    const bool current = !layout || layout->isVisible;
    if (visible != current) {
        const RectD box{0, 0, rect.width, rect.height};
        // Hiding repaints before the flag changes, since Invalidate ignores a control whose own
        // flag is off.
        if (!visible) {
            InvalidateRect(box, ClipsToParent(*this));
            InvalidateOverlays();
        }
        if (!layout) {
            layout = RCPtr<LLayoutDescriptor>(new LLayoutDescriptor());
            MoveLayoutGeneration();
        }
        layout->isVisible = visible;
        // The focus follows: to a control shown inside a parent that holds it, and away from a
        // control hidden while it holds it.
        const RCPtr<LControl> self = HoldSelf();
        const RCPtr<LControl> holder = parent;
        if (visible) {
            if (holder && holder->hasFocus && (IsFocusTarget() || CanTakeFocus())) {
                SetFocus(true);
            }
            InvalidateRect(box, ClipsToParent(*this));
            InvalidateOverlays();
        } else if (holder && (hasFocus || containsFocus)) {
            holder->SetFocus(true);
        }
        UpdateConditions();
    }
    // May be false though visible was asked, when an ancestor is hidden or any size is zero.
    return IsVisible(true);
}

bool LControl::IsVisible(bool recursive) const
{
    for (const LControl* at = this; at != nullptr; at = at->parent.Get()) {
        const bool flag = !at->layout || at->layout->isVisible;
        if (!flag || !(at->rect.width > 0) || !(at->rect.height > 0)) {
            return false;
        }
        if (!recursive) {
            break;
        }
    }
    return true;
}

}  // namespace Orv
