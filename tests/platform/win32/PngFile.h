#pragma once
// Pixels kept as a PNG for a person to look at. Free of Xlib, so headless tests can use it too.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace PngFile {

// Writes width x height pixels (0xRRGGBB, row by row; the top byte is ignored) as a PNG; false
// when it was not written.
inline bool Write(const std::vector<uint32_t>& pixels, int width, int height, const char* path)
{
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return false;
    }
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(png);
    unsigned char* rows = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    for (int y = 0; y < height; ++y) {
        std::memcpy(rows + static_cast<ptrdiff_t>(y) * stride,
                    &pixels[static_cast<size_t>(y) * static_cast<size_t>(width)],
                    static_cast<size_t>(width) * 4);
    }
    cairo_surface_mark_dirty(png);
    const bool written = cairo_surface_write_to_png(png, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(png);
    return written;
}

}  // namespace PngFile
