#include "DirectPixels.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Gdiplus {
namespace {

// Beyond this a device coordinate is no pixel of any surface; it also keeps the int conversions
// below defined.
constexpr double kCoordinateLimit = 1073741824.0;  // 2^30

bool Whole(double value)
{
    return std::isfinite(value) && std::fabs(value) <= kCoordinateLimit &&
           std::floor(value) == value;
}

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
    int Left() const { return static_cast<int>(left); }
    int Top() const { return static_cast<int>(top); }
    int Width() const { return static_cast<int>(right - left); }
    int Height() const { return static_cast<int>(bottom - top); }
};

bool IsPlainImage(cairo_surface_t* surface)
{
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        return false;
    }
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    return format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24;
}

// The graphics' target where drawing can skip Cairo: an image of 32-bit pixels at device scale
// 1 and a whole device offset, a world that only moves by whole pixels, a clip on whole pixels.
struct Target
{
    cairo_surface_t* surface = nullptr;
    double offsetX = 0, offsetY = 0;  // device space to the surface's pixels
    double moveX = 0, moveY = 0;      // world to device
};

bool PlainTarget(const GpGraphics* graphics, Target& target)
{
    const cairo_matrix_t& world = graphics->world;
    if (world.xx != 1.0 || world.yy != 1.0 || world.xy != 0.0 || world.yx != 0.0 ||
        !Whole(world.x0) || !Whole(world.y0)) {
        return false;
    }
    cairo_surface_t* surface = graphics->target;
    if (!IsPlainImage(surface)) {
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
    // A clip edge inside a pixel covers it in part: only Cairo draws that.
    if (graphics->hasClip && (!Whole(graphics->clipLeft) || !Whole(graphics->clipTop) ||
                              !Whole(graphics->clipRight) || !Whole(graphics->clipBottom))) {
        return false;
    }
    target = Target{surface, offsetX, offsetY, world.x0, world.y0};
    return true;
}

// Each piece of the device box the graphics may draw on, in the surface's pixels.
template <class Draw>
void ForEachVisiblePiece(const GpGraphics* graphics, const Target& target, Box box, Draw&& draw)
{
    if (graphics->hasClip) {
        box.Cut(graphics->clipLeft, graphics->clipTop, graphics->clipRight, graphics->clipBottom);
    }
    box.left += target.offsetX;
    box.right += target.offsetX;
    box.top += target.offsetY;
    box.bottom += target.offsetY;
    box.Cut(0, 0, cairo_image_surface_get_width(target.surface),
            cairo_image_surface_get_height(target.surface));
    if (box.Empty()) {
        return;
    }
    if (!graphics->windowClip) {
        draw(box);
        return;
    }
    // The visible rectangles are disjoint: each pixel is drawn once.
    for (const RECT& visible : graphics->windowVisible) {
        Box piece = box;
        piece.Cut(visible.left + target.offsetX, visible.top + target.offsetY,
                  visible.right + target.offsetX, visible.bottom + target.offsetY);
        if (!piece.Empty()) {
            draw(piece);
        }
    }
}

pixman_image_t* ImageOf(cairo_surface_t* surface)
{
    return pixman_image_create_bits_no_clear(
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 ? PIXMAN_a8r8g8b8
                                                                       : PIXMAN_x8r8g8b8,
        cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)),
        cairo_image_surface_get_stride(surface));
}

void FillBox(cairo_surface_t* surface, const Box& box, uint32_t pixel)
{
    auto* bits = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    const int stride = cairo_image_surface_get_stride(surface);
    if (!pixman_fill(bits, stride / 4, 32, box.Left(), box.Top(), box.Width(), box.Height(),
                     pixel)) {
        for (int row = box.Top(); row < box.Top() + box.Height(); ++row) {
            uint32_t* line = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(bits) +
                                                         static_cast<ptrdiff_t>(row) * stride);
            std::fill_n(line + box.Left(), box.Width(), pixel);
        }
    }
    cairo_surface_mark_dirty_rectangle(surface, box.Left(), box.Top(), box.Width(), box.Height());
}

}  // namespace

bool FillOpaqueRectDirect(GpGraphics* graphics, ARGB color, double x, double y, double width,
                          double height)
{
    Target target;
    if ((color >> 24) != 0xFF || !PlainTarget(graphics, target)) {
        return false;
    }
    // A negative extent spans the other way, as Cairo's rectangle does.
    const double x0 = x + target.moveX;
    const double y0 = y + target.moveY;
    const double x1 = x0 + width;
    const double y1 = y0 + height;
    if (!Whole(x0) || !Whole(y0) || !Whole(x1) || !Whole(y1)) {
        return false;
    }
    cairo_surface_flush(target.surface);
    const uint32_t pixel = color | 0xFF000000u;
    ForEachVisiblePiece(graphics, target,
                        Box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)},
                        [&](const Box& piece) { FillBox(target.surface, piece, pixel); });
    return true;
}

bool CopyImageDirect(GpGraphics* graphics, cairo_surface_t* source, double x, double y, double srcX,
                     double srcY, double width, double height)
{
    Target target;
    if (source == graphics->target || !IsPlainImage(source) || !PlainTarget(graphics, target)) {
        return false;
    }
    double sourceOffsetX = 0;
    double sourceOffsetY = 0;
    cairo_surface_get_device_offset(source, &sourceOffsetX, &sourceOffsetY);
    double sourceScaleX = 0;
    double sourceScaleY = 0;
    cairo_surface_get_device_scale(source, &sourceScaleX, &sourceScaleY);
    // Beyond the source Cairo repeats its edge pixels: that stays Cairo's to draw.
    if (sourceOffsetX != 0 || sourceOffsetY != 0 || sourceScaleX != 1.0 || sourceScaleY != 1.0 ||
        !Whole(srcX) || !Whole(srcY) || !Whole(width) || !Whole(height) || width <= 0 ||
        height <= 0 || srcX < 0 || srcY < 0 ||
        srcX + width > cairo_image_surface_get_width(source) ||
        srcY + height > cairo_image_surface_get_height(source)) {
        return false;
    }
    const double left = x + target.moveX;
    const double top = y + target.moveY;
    if (!Whole(left) || !Whole(top)) {
        return false;
    }
    pixman_image_t* from = ImageOf(source);
    pixman_image_t* to = ImageOf(target.surface);
    if (from == nullptr || to == nullptr) {
        if (from != nullptr) {
            pixman_image_unref(from);
        }
        if (to != nullptr) {
            pixman_image_unref(to);
        }
        return false;
    }
    cairo_surface_flush(source);
    cairo_surface_flush(target.surface);
    // A fully opaque source gives the same under either operator; Cairo's compositing mode
    // decides as it does for Cairo.
    const pixman_op_t op =
        graphics->compositing == CompositingModeSourceCopy ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
    // Surface pixels of the target minus these are the source's pixels.
    const double shiftX = left + target.offsetX - srcX;
    const double shiftY = top + target.offsetY - srcY;
    ForEachVisiblePiece(
        graphics, target, Box{left, top, left + width, top + height}, [&](const Box& piece) {
            pixman_image_composite32(op, from, nullptr, to, piece.Left() - static_cast<int>(shiftX),
                                     piece.Top() - static_cast<int>(shiftY), 0, 0, piece.Left(),
                                     piece.Top(), piece.Width(), piece.Height());
            cairo_surface_mark_dirty_rectangle(target.surface, piece.Left(), piece.Top(),
                                               piece.Width(), piece.Height());
        });
    pixman_image_unref(from);
    pixman_image_unref(to);
    return true;
}

}  // namespace Gdiplus
