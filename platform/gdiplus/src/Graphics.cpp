/*
 * Implements graphics objects that draw with cairo onto one of two targets: a window's pixels
 * wrapped as an image surface, or a private one-pixel surface when the window has no client area.
 * Each object carries a world matrix, a clip rectangle held in device space, and smoothing and
 * compositing settings. BeginDrawing turns these into a fresh cairo context; the caller draws,
 * reports the device area it touched through the NoteDrawn functions, and ends with EndDrawing.
 * Touched areas gather in the object's drawn list, which GdipFlush and GdipDeleteGraphics hand to
 * the window to present.
 */
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "GdiplusObjects.h"
#include "Pixels.h"
#include "gdiplus/GdiplusFlat.h"
#include "win32/WindowSurface.h"

namespace Gdiplus {
namespace {

// Returned by GdipGetDpiX, and through it GdipGetDpiY, whatever the target surface is.
constexpr REAL kScreenDpi = 96.0f;
// What GetClipBounds reports for an unclipped graphics object.
constexpr INT kInfiniteClipOrigin = -4194304;
// Twice the origin's magnitude, so the reported box is centred on the device origin.
constexpr INT kInfiniteClipExtent = 8388608;

// Only the two antialiasing modes get cairo's default antialiasing; Default, HighSpeed, None and
// any other value draw aliased. IsAliased reads the same mapping, so it agrees with what
// BeginDrawing sets.
cairo_antialias_t AntialiasOf(SmoothingMode mode)
{
    return mode == SmoothingModeAntiAlias || mode == SmoothingModeHighQuality
               ? CAIRO_ANTIALIAS_DEFAULT
               : CAIRO_ANTIALIAS_NONE;
}

// The device-space bounding box of a world rectangle (the transforms used are translations and
// scales, so the box is the rectangle itself).
void ToDevice(const cairo_matrix_t& world, double x, double y, double width, double height,
              double& left, double& top, double& right, double& bottom)
{
    double x0 = x, y0 = y, x1 = x + width, y1 = y + height;
    cairo_matrix_transform_point(&world, &x0, &y0);
    cairo_matrix_transform_point(&world, &x1, &y1);
    // The min and max put the corners back in order when the matrix mirrors or the width or height
    // is negative, so left <= right and top <= bottom on return.
    left = std::min(x0, x1);
    right = std::max(x0, x1);
    top = std::min(y0, y1);
    bottom = std::max(y0, y1);
}

// Stores the clip as a device-space rectangle, so later changes to the world transform do not move
// it. Replace takes the new box as it is. Intersect narrows an existing clip, and acts like
// Replace when no clip is set.
GpStatus SetClip(GpGraphics* graphics, double x, double y, double width, double height,
                 CombineMode mode)
{
    if (graphics == nullptr || std::isnan(x) || std::isnan(y) || std::isnan(width) ||
        std::isnan(height)) {
        return InvalidParameter;
    }
    // Union, Xor, Exclude and Complement are reported as not implemented rather than approximated
    // by a rectangle.
    if (mode != CombineModeReplace && mode != CombineModeIntersect) {
        return NotImplemented;
    }
    double left, top, right, bottom;
    ToDevice(graphics->world, x, y, width, height, left, top, right, bottom);
    if (mode == CombineModeIntersect && graphics->hasClip) {
        left = std::max(left, graphics->clipLeft);
        top = std::max(top, graphics->clipTop);
        // Right and bottom are held at no less than left and top, so disjoint boxes give an empty
        // clip rather than a negative one. For example, clip 0..100 intersected with 150..200
        // gives left 150 and right max(150, min(200, 100)) = 150, a zero width.
        right = std::max(left, std::min(right, graphics->clipRight));
        bottom = std::max(top, std::min(bottom, graphics->clipBottom));
    }
    graphics->hasClip = true;
    graphics->clipLeft = left;
    graphics->clipTop = top;
    graphics->clipRight = right;
    graphics->clipBottom = bottom;
    return Ok;
}

}  // namespace

// Releases this object's reference to the surface; for a window surface, the pixel holder attached
// in GdipCreateFromHWND goes when the surface's last reference does.
GpGraphics::~GpGraphics()
{
    cairo_surface_destroy(target);
}

// Returns a context ready to draw, or null when cairo cannot create one. Both clips are set while
// the context's matrix is still the identity, so their rectangles are taken in device pixels;
// setting the world matrix first would transform them. Each context returned here is meant to end
// in EndDrawing.
cairo_t* BeginDrawing(GpGraphics* graphics)
{
    cairo_t* cr = cairo_create(graphics->target);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        return nullptr;
    }
    if (graphics->windowClip) {
        // Disjoint rectangles; none at all clips everything away.
        cairo_rectangle(cr, 0, 0, 0, 0);
        for (const RECT& r : graphics->windowVisible) {
            cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        cairo_clip(cr);
    }
    // Successive cairo clips intersect, so the user clip narrows the window's visible area.
    if (graphics->hasClip) {
        cairo_rectangle(cr, graphics->clipLeft, graphics->clipTop,
                        graphics->clipRight - graphics->clipLeft,
                        graphics->clipBottom - graphics->clipTop);
        cairo_clip(cr);
    }
    cairo_set_matrix(cr, &graphics->world);
    cairo_set_antialias(cr, AntialiasOf(graphics->smoothing));
    // SourceCopy replaces destination pixels, alpha included; SourceOver blends onto them.
    cairo_set_operator(cr, graphics->compositing == CompositingModeSourceCopy
                               ? CAIRO_OPERATOR_SOURCE
                               : CAIRO_OPERATOR_OVER);
    return cr;
}

bool IsAliased(const GpGraphics* graphics)
{
    return AntialiasOf(graphics->smoothing) == CAIRO_ANTIALIAS_NONE;
}

// The status is read before the context is destroyed, and the context is destroyed on every path,
// errors included.
GpStatus EndDrawing(cairo_t* cr)
{
    const GpStatus status = FromCairo(cairo_status(cr));
    cairo_surface_mark_dirty(cairo_get_target(cr));
    cairo_destroy(cr);
    return status;
}

namespace {

// Beyond this many separate areas a paint is presented as their bounds: a few large copies cost
// the server less than many small ones.
constexpr size_t kMostDrawnAreas = 64;

bool Contains(const RECT& outer, const RECT& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// Keeps the list free of rectangles covered by another. A new area already inside a known one is
// dropped, and known areas inside the new one are removed before it is added. Past 64 entries the
// list collapses to one bounding rectangle, which only grows coverage, so no recorded pixel is
// lost.
void AddDrawn(std::vector<RECT>& drawn, const RECT& area)
{
    for (const RECT& known : drawn) {
        if (Contains(known, area)) {
            return;
        }
    }
    // Removing these leaves the union unchanged, since the new area covers each of them.
    std::erase_if(drawn, [&](const RECT& known) { return Contains(area, known); });
    drawn.push_back(area);
    if (drawn.size() > kMostDrawnAreas) {
        RECT bounds = drawn.front();
        for (const RECT& known : drawn) {
            bounds =
                RECT{std::min(bounds.left, known.left), std::min(bounds.top, known.top),
                     std::max(bounds.right, known.right), std::max(bounds.bottom, known.bottom)};
        }
        // For example, a 65th area that lies inside none of the other 64 leaves a single rectangle
        // spanning all 65.
        drawn.assign(1, bounds);
    }
}

}  // namespace

// Takes device-space edges and, for window graphics only, records the whole pixels they cover
// within the clip and the window's visible bounds. Edges with a NaN are dropped rather than
// recorded.
void NoteDrawn(GpGraphics* graphics, double left, double top, double right, double bottom)
{
    if (graphics->window == nullptr || std::isnan(left) || std::isnan(top) || std::isnan(right) ||
        std::isnan(bottom)) {
        return;
    }
    if (graphics->hasClip) {
        left = std::max(left, graphics->clipLeft);
        top = std::max(top, graphics->clipTop);
        right = std::min(right, graphics->clipRight);
        bottom = std::min(bottom, graphics->clipBottom);
    }
    if (graphics->windowClip) {
        if (graphics->windowVisible.empty()) {
            return;
        }
        // The area is clamped to the bounding box of the visible rectangles, not to their exact
        // union, so space between two visible parts can still be recorded.
        double visibleLeft = graphics->windowVisible.front().left;
        double visibleTop = graphics->windowVisible.front().top;
        double visibleRight = graphics->windowVisible.front().right;
        double visibleBottom = graphics->windowVisible.front().bottom;
        for (const RECT& r : graphics->windowVisible) {
            visibleLeft = std::min<double>(visibleLeft, r.left);
            visibleTop = std::min<double>(visibleTop, r.top);
            visibleRight = std::max<double>(visibleRight, r.right);
            visibleBottom = std::max<double>(visibleBottom, r.bottom);
        }
        left = std::max(left, visibleLeft);
        top = std::max(top, visibleTop);
        right = std::min(right, visibleRight);
        bottom = std::min(bottom, visibleBottom);
    }
    // Within the window's bounds now, so the integers cannot overflow; partly covered pixels
    // count as drawn.
    left = std::floor(left);
    top = std::floor(top);
    right = std::ceil(right);
    bottom = std::ceil(bottom);
    // This is empty when the area lies wholly outside the clip or the visible bounds, and then
    // nothing is recorded. For example, edges 2.3, 1.0, 5.1, 3.0 round to 2, 1, 6, 3 and record a
    // 4 by 2 rectangle.
    if (right <= left || bottom <= top) {
        return;
    }
    AddDrawn(graphics->drawn, RECT{static_cast<LONG>(left), static_cast<LONG>(top),
                                   static_cast<LONG>(right), static_cast<LONG>(bottom)});
}

// Maps through the object's own matrix rather than a context's, so it needs no drawing context.
void NoteDrawnWorld(GpGraphics* graphics, double x, double y, double width, double height)
{
    if (graphics->window == nullptr) {
        return;
    }
    double left, top, right, bottom;
    ToDevice(graphics->world, x, y, width, height, left, top, right, bottom);
    NoteDrawn(graphics, left, top, right, bottom);
}

// Must be called while the context still holds the path, before cairo_stroke or cairo_fill
// consumes it. Stroke extents include the pen's width; fill extents do not.
void NoteDrawnPath(GpGraphics* graphics, cairo_t* cr, bool stroked)
{
    if (graphics->window == nullptr) {
        return;
    }
    double x1, y1, x2, y2;
    if (stroked) {
        cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    } else {
        cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    }
    // The box's corners in device space; the context's matrix may scale or mirror.
    double xs[4] = {x1, x2, x1, x2};
    double ys[4] = {y1, y1, y2, y2};
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
    }
    NoteDrawn(graphics, *std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
              *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4));
}

// NoteDrawn cuts the infinite edges down to the clip and the visible bounds, so this records
// everything a paint can reach.
void NoteDrawnEverywhere(GpGraphics* graphics)
{
    const double infinite = std::numeric_limits<double>::infinity();
    NoteDrawn(graphics, -infinite, -infinite, infinite, infinite);
}

// Gives a window one of two kinds of graphics object. One draws over the window's shared pixels
// and is tracked and presented. The other draws over a private one-pixel surface with no window
// set, and its drawing is never shown. On failure *graphics stays null.
GpStatus GdipCreateFromHWND(HWND window, GpGraphics** graphics)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr) {
        return InvalidParameter;
    }
    *graphics = nullptr;
    Win32Detail::WindowSurface pixels{};
    if (!Win32Detail::GetWindowSurface(window, &pixels)) {
        // A window without a client area still gets a graphics object, on one pixel of its own.
        if (!IsWindow(window)) {
            // A handle that is not a window at all is an error rather than a one-pixel object.
            return Win32Error;
        }
        cairo_surface_t* nothing = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        auto* created = new GpGraphics{};
        created->target = nothing;
        cairo_matrix_init_identity(&created->world);
        *graphics = created;
        return Ok;
    }
    // Cairo draws straight into the window's pixel memory without owning it; the holder attached
    // below keeps that memory alive.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.pixels), CAIRO_FORMAT_RGB24, pixels.width,
        pixels.height, pixels.stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        const GpStatus status = FromCairo(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return status;
    }
    // The surface keeps the window's pixels alive, so a window destroyed first leaves the
    // graphics object drawing into memory nobody shows instead of into freed memory.
    static cairo_user_data_key_t holderKey;
    // The holder is moved onto the heap so that the destroy callback can delete it when cairo
    // releases the surface's user data.
    auto* holder = new std::shared_ptr<void>(std::move(pixels.holder));
    const cairo_status_t attached = cairo_surface_set_user_data(
        surface, &holderKey, holder,
        [](void* data) { delete static_cast<std::shared_ptr<void>*>(data); });
    // The callback was not installed, so the holder must be deleted here.
    if (attached != CAIRO_STATUS_SUCCESS) {
        delete holder;
        cairo_surface_destroy(surface);
        return OutOfMemory;
    }
    // The window's client origin is the device origin, wherever it lies in its top-level surface.
    cairo_surface_set_device_offset(surface, pixels.clientLeft, pixels.clientTop);
    auto* created = new GpGraphics{};
    created->target = surface;
    created->window = window;
    created->windowClip = true;
    created->windowVisible = std::move(pixels.visible);
    cairo_matrix_init_identity(&created->world);
    *graphics = created;
    return Ok;
}

// Presents the drawn areas while the surface and its pixels are still alive. The list is not
// cleared, because the object is deleted straight after.
GpStatus GdipDeleteGraphics(GpGraphics* graphics)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr) {
        return InvalidParameter;
    }
    // Flushing first puts cairo's pending drawing into the pixels that are about to be presented.
    cairo_surface_flush(graphics->target);
    if (graphics->window != nullptr) {
        Win32Detail::PresentWindowSurface(graphics->window, graphics->drawn);
    }
    delete graphics;
    return Ok;
}

// Fills everything the clip and the window allow with the colour, replacing pixels whatever the
// compositing mode. The world transform plays no part, because a paint covers the whole clip.
GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr) {
        return InvalidParameter;
    }
    cairo_t* cr = BeginDrawing(graphics);
    if (cr == nullptr) {
        return OutOfMemory;
    }
    NoteDrawnEverywhere(graphics);
    // Cairo takes unpremultiplied colour channels, so only the alpha comes from the premultiplied
    // value; red, green and blue come from the colour itself.
    const uint32_t premultiplied = Premultiply(color);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, (premultiplied >> 24) / 255.0);
    cairo_paint(cr);
    return EndDrawing(cr);
}

// Both intentions present at once here. Clearing the drawn list afterwards means the next present
// covers only what was drawn since.
GpStatus GdipFlush(GpGraphics* graphics, GpFlushIntention intention)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr ||
        (intention != FlushIntentionFlush && intention != FlushIntentionSync)) {
        return InvalidParameter;
    }
    cairo_surface_flush(graphics->target);
    if (graphics->window != nullptr) {
        Win32Detail::PresentWindowSurface(graphics->window, graphics->drawn);
        graphics->drawn.clear();
    }
    return Ok;
}

GpStatus GdipGetDpiX(GpGraphics* graphics, REAL* dpi)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr || dpi == nullptr) {
        return InvalidParameter;
    }
    *dpi = kScreenDpi;
    return Ok;
}

// Shares the X value, since both axes report the same constant.
GpStatus GdipGetDpiY(GpGraphics* graphics, REAL* dpi)
{
    return GdipGetDpiX(graphics, dpi);
}

// Integer arguments convert to double exactly, so both entry points share SetClip.
GpStatus GdipSetClipRectI(GpGraphics* graphics, INT x, INT y, INT width, INT height,
                          CombineMode combineMode)
{
    GDIP_REQUIRE_STARTED();
    return SetClip(graphics, x, y, width, height, combineMode);
}

GpStatus GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height,
                         CombineMode combineMode)
{
    GDIP_REQUIRE_STARTED();
    return SetClip(graphics, x, y, width, height, combineMode);
}

// The stored edges stay in place and are ignored until a new clip sets hasClip again.
GpStatus GdipResetClip(GpGraphics* graphics)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr) {
        return InvalidParameter;
    }
    graphics->hasClip = false;
    return Ok;
}

// The clip is kept in device space, so it is taken back into world space through the inverse of
// the current transform and rounded outward to whole units. For example, with the world translated
// by (10, 0), a device clip from 10.5 to 50 gives X 0 and Width 40.
GpStatus GdipGetClipBoundsI(GpGraphics* graphics, GpRect* rect)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr || rect == nullptr) {
        return InvalidParameter;
    }
    if (!graphics->hasClip) {
        *rect = GpRect{kInfiniteClipOrigin, kInfiniteClipOrigin, kInfiniteClipExtent,
                       kInfiniteClipExtent};
        return Ok;
    }
    cairo_matrix_t inverse = graphics->world;
    // A matrix that scales to zero has no inverse, so there are no world-space bounds to report.
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) {
        return GenericError;
    }
    double left, top, right, bottom;
    ToDevice(inverse, graphics->clipLeft, graphics->clipTop,
             graphics->clipRight - graphics->clipLeft, graphics->clipBottom - graphics->clipTop,
             left, top, right, bottom);
    *rect = GpRect{static_cast<INT>(std::floor(left)), static_cast<INT>(std::floor(top)),
                   static_cast<INT>(std::ceil(right) - std::floor(left)),
                   static_cast<INT>(std::ceil(bottom) - std::floor(top))};
    return Ok;
}

// cairo_matrix_multiply applies its second argument first and then its third. So Prepend applies
// the translation before the existing transform, and Append applies it after. The clip, held in
// device space, does not move.
GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, GpMatrixOrder order)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr || std::isnan(dx) || std::isnan(dy)) {
        return InvalidParameter;
    }
    cairo_matrix_t translation;
    cairo_matrix_init_translate(&translation, dx, dy);
    if (order == MatrixOrderPrepend) {
        cairo_matrix_multiply(&graphics->world, &translation, &graphics->world);
    } else if (order == MatrixOrderAppend) {
        cairo_matrix_multiply(&graphics->world, &graphics->world, &translation);
    } else {
        return InvalidParameter;
    }
    return Ok;
}

// The device-space clip is unaffected.
GpStatus GdipResetWorldTransform(GpGraphics* graphics)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr) {
        return InvalidParameter;
    }
    cairo_matrix_init_identity(&graphics->world);
    return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode)
{
    GDIP_REQUIRE_STARTED();
    // The range check relies on the enumeration's values running contiguously from Default to
    // AntiAlias.
    if (graphics == nullptr || mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) {
        return InvalidParameter;
    }
    graphics->smoothing = mode;
    return Ok;
}

GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr || mode == nullptr) {
        return InvalidParameter;
    }
    *mode = graphics->smoothing;
    return Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr || mode < InterpolationModeDefault ||
        mode > InterpolationModeHighQualityBicubic) {
        return InvalidParameter;
    }
    graphics->interpolation = mode;
    return Ok;
}

GpStatus GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr ||
        (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy)) {
        return InvalidParameter;
    }
    graphics->compositing = mode;
    return Ok;
}

GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode)
{
    GDIP_REQUIRE_STARTED();
    if (graphics == nullptr || mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf) {
        return InvalidParameter;
    }
    return Ok;
}

}  // namespace Gdiplus
