#pragma once
// A window's pixels shared with the X server through MIT-SHM: a present copies the rectangles it
// shows into a segment the server reads, so no pixel goes through the connection's socket.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>

#include "win32/Window.h"

namespace Win32Detail {

class X11SharedImage
{
public:
    // Null when the server has no MIT-SHM, does not share this machine's memory (a remote
    // display: the attach fails), shows other than 32-bit words of 24-bit colour, or when no
    // segment of that size can be made. The caller then puts its images through the socket.
    // refused tells a server that will refuse again (no extension, another pixel format, the
    // attach refused) from a segment not made this time.
    static std::unique_ptr<X11SharedImage> Create(Display* display, int width, int height,
                                                  bool& refused);

    // Detaches the server first: it must not read a segment that is gone.
    ~X11SharedImage();
    X11SharedImage(const X11SharedImage&) = delete;
    X11SharedImage& operator=(const X11SharedImage&) = delete;

    int Width() const { return image_->width; }
    int Height() const { return image_->height; }

    // The area r of the pixels (32-bit words, top row first, stride in bytes, the size of the
    // image) to the same place of the drawable. r lies within the image. The server reads the
    // segment after the call returns: a later Put into the same area may show its newer pixels
    // there early, never older ones.
    void Put(Drawable drawable, GC context, const uint32_t* pixels, int stride, const RECT& r);

private:
    X11SharedImage(Display* display, XImage* image, XShmSegmentInfo info)
        : display_(display), image_(image), info_(info)
    {
        // Xlib finds the segment through the image: it must point at the kept copy.
        image_->obdata = reinterpret_cast<char*>(&info_);
    }

    Display* display_;
    XImage* image_;
    XShmSegmentInfo info_;
};

}  // namespace Win32Detail
