/*
 * Fills an opaque solid rectangle by writing straight into a Cairo image surface's pixels, only
 * where that gives what Cairo's own fill would. FillOpaqueRectDirect checks the colour, the world
 * transform, the surface's type, format, scale and offset, and that every edge lies on a whole
 * pixel. It then cuts the box to the graphics clip, the surface and each visible window rectangle,
 * and hands each piece to FillBox. When any check fails it returns false having drawn nothing.
 */
#include "DirectFill.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Gdiplus {
namespace {

// Beyond this a device coordinate is no pixel of any surface; it also keeps the int conversions
// below defined.
constexpr double kCoordinateLimit = 1073741824.0;  // 2^30

// Finite, within 2^30 and an integer: 3.0 passes, while 3.5 and NaN fail.
bool Whole(double value)
{
    return std::isfinite(value) && std::fabs(value) <= kCoordinateLimit &&
           std::floor(value) == value;
}

// A half-open box in doubles. Cut intersects it with another box and may leave left past right,
// which Empty then reports.
struct Box
{
    double left, top, right, bottom;

    bool Empty() const { return !(left < right) || !(top < bottom); }
    void Cut(double l, double t, double r, double b)
    {
        left = std::max(left, l);
        top = std::max(top, t);
        right = std::min(right, r);
        bottom = std::min(bottom, b);
    }
};

// The box lies inside the surface on whole pixels, so the int conversions are exact. pixman_fill
// takes the stride in 32-bit words; when it declines, the rows are filled one by one. Marking the
// area dirty makes Cairo reread those pixels.
void FillBox(cairo_surface_t* surface, const Box& box, uint32_t pixel)
{
    auto* bits = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    const int stride = cairo_image_surface_get_stride(surface);
    const int left = static_cast<int>(box.left);
    const int top = static_cast<int>(box.top);
    const int width = static_cast<int>(box.right - box.left);
    const int height = static_cast<int>(box.bottom - box.top);
    if (!pixman_fill(bits, stride / 4, 32, left, top, width, height, pixel)) {
        for (int row = top; row < top + height; ++row) {
            uint32_t* line = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(bits) +
                                                         static_cast<ptrdiff_t>(row) * stride);
            std::fill_n(line + left, width, pixel);
        }
    }
    cairo_surface_mark_dirty_rectangle(surface, left, top, width, height);
}

}  // namespace

bool FillOpaqueRectDirect(GpGraphics* graphics, ARGB color, double x, double y, double width,
                          double height)
{
    // A translucent colour must blend with what is below it, which only Cairo does.
    if ((color >> 24) != 0xFF) {
        return false;
    }
    const cairo_matrix_t& world = graphics->world;
    // Only a pure translation passes; a fractional one is caught when the edges are tested below.
    if (world.xx != 1.0 || world.yy != 1.0 || world.xy != 0.0 || world.yx != 0.0) {
        return false;
    }
    cairo_surface_t* surface = graphics->target;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        return false;
    }
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        return false;
    }
    double scaleX = 0;
    double scaleY = 0;
    cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
    double offsetX = 0;
    double offsetY = 0;
    cairo_surface_get_device_offset(surface, &offsetX, &offsetY);
    if (scaleX != 1.0 || scaleY != 1.0 || !Whole(offsetX) || !Whole(offsetY)) {
        return false;
    }
    // A negative extent spans the other way, as Cairo's rectangle does.
    const double x0 = x + world.x0;
    const double y0 = y + world.y0;
    const double x1 = x0 + width;
    const double y1 = y0 + height;
    if (!Whole(x0) || !Whole(y0) || !Whole(x1) || !Whole(y1)) {
        return false;
    }
    // E.g. x 10 and width -4 give x0 10 and x1 6, so the box spans 6 to 10.
    Box box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    if (graphics->hasClip) {
        // A clip edge inside a pixel covers it in part: only Cairo draws that.
        if (!Whole(graphics->clipLeft) || !Whole(graphics->clipTop) ||
            !Whole(graphics->clipRight) || !Whole(graphics->clipBottom)) {
            return false;
        }
        // The clip is in device space, so it is applied before the surface offset.
        box.Cut(graphics->clipLeft, graphics->clipTop, graphics->clipRight, graphics->clipBottom);
    }
    // Device space to the surface's own pixels.
    box.left += offsetX;
    box.right += offsetX;
    box.top += offsetY;
    box.bottom += offsetY;
    box.Cut(0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    if (box.Empty()) {
        // Nothing visible still counts as drawn, so the caller doesn't fill through Cairo.
        return true;
    }
    // Lets Cairo finish its pending drawing before the pixels are written directly.
    cairo_surface_flush(surface);
    const uint32_t pixel = color | 0xFF000000u;
    if (!graphics->windowClip) {
        FillBox(surface, box, pixel);
        return true;
    }
    // The visible rectangles are disjoint: each pixel is written once.
    for (const RECT& visible : graphics->windowVisible) {
        Box piece = box;
        // The visible rectangles are in device space, so they take the same offset as the box.
        piece.Cut(visible.left + offsetX, visible.top + offsetY, visible.right + offsetX,
                  visible.bottom + offsetY);
        if (!piece.Empty()) {
            FillBox(surface, piece, pixel);
        }
    }
    return true;
}

}  // namespace Gdiplus
