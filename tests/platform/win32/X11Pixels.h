#pragma once
// What the X server shows, read as another program reads it (XGetImage), and kept as a PNG for a
// person to look at.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PngFile.h"

// Last: Xlib's macros (None, Status, Bool) would clash with names included before it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace X11Pixels {

// The area's pixels as 0xRRGGBB, row by row; empty when the window is not shown (reading an
// unmapped window is an X protocol error, which would end the test program) or the read fails.
inline std::vector<uint32_t> Read(Display* display, Window window, int x, int y, int width,
                                  int height)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
        return {};
    }
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            pixels[static_cast<size_t>(row) * static_cast<size_t>(width) +
                   static_cast<size_t>(column)] =
                static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFFu;
        }
    }
    XDestroyImage(image);
    return pixels;
}

// Writes width x height pixels (0xRRGGBB, row by row) as a PNG; false when it was not written.
inline bool WritePng(const std::vector<uint32_t>& pixels, int width, int height, const char* path)
{
    return PngFile::Write(pixels, width, height, path);
}

}  // namespace X11Pixels
