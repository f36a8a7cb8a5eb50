#pragma once
// What WGL needs of a window system: a window's formats, contexts for them, making one current
// on a window and presenting the window's frame. One back end per kind of window: GLX for
// windows on an X display, EGL pbuffers for windows without one.

#include <vector>

#include "wgl/Wgl.h"
#include "win32/Window.h"

namespace WglDetail {

// A rectangle of a frame in OpenGL's window coordinates: rows counted from the bottom.
struct SwapArea
{
    int x;
    int y;
    int width;
    int height;
};

class Backend
{
public:
    virtual ~Backend() = default;
    // The window's formats, the first numbered 1. Empty when it can have none.
    virtual std::vector<PIXELFORMATDESCRIPTOR> Formats(HWND window) = 0;
    // The window has taken the format (1-based).
    virtual void Applied(HWND window, int format) = 0;
    // A context of the window's format; null on failure.
    virtual void* CreateContext(HWND window, int format) = 0;
    virtual void DeleteContext(void* context) = 0;
    virtual bool MakeCurrent(HWND window, void* context) = 0;
    virtual void ReleaseCurrent() = 0;
    // The window's frame to its pixels; the context is the one last current on it. With `areas`
    // only those rectangles of the frame (origin at the lower left, any size or place: the back
    // end clips them) are presented and the rest of the window stays; without, all of it.
    virtual bool Swap(HWND window, void* context, const std::vector<SwapArea>* areas) = 0;
    // Forgets what is kept for windows that no longer exist.
    virtual void ForgetDestroyedWindows() = 0;
};

// An RGBA format of 8 bits a channel on the main plane, blue lowest and alpha highest, with these
// flags and colour bits; no depth, stencil or accumulation buffers.
PIXELFORMATDESCRIPTOR RgbaFormat(DWORD flags, BYTE colorBits);

// The back end that serves the window: GLX on an X display, else EGL; null when neither opens.
Backend* BackendFor(HWND window);
Backend* OpenGlxBackend();  // null when GLX is missing
Backend* OpenEglBackend();  // null when EGL's surfaceless platform is missing

}  // namespace WglDetail
