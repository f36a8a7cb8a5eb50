#pragma once
// The seam between windows and the drawing layers of the platform (GDI+): the pixels of a
// window's client area. Not for the system's code, which draws through GDI+.

#include <cstdint>
#include <memory>
#include <vector>

#include "win32/Window.h"

namespace Win32Detail {

// Rows of 32-bit words 0xXXRRGGBB (the top byte is not used: windows are opaque), top row first,
// stride in bytes. The pixels stay valid while the holder is kept, even past the window's
// destruction or a resize (drawing then reaches nobody).
//
// The pixels are those of the window's top-level window: a child window draws into its top-level
// surface, its client area at (clientLeft, clientTop) of it. A window may draw only into
// `visible`: its client area within its ancestors' client areas, less the areas of its visible
// children when it has WS_CLIPCHILDREN (rectangles in its own client coordinates).
struct WindowSurface
{
    uint32_t* pixels;
    int width;
    int height;
    int stride;  // bytes
    std::shared_ptr<void> holder;
    int clientLeft = 0;  // pixels of the surface
    int clientTop = 0;
    std::vector<RECT> visible;
};

bool GetWindowSurface(HWND window, WindowSurface* surface);

// The back end's own window under a client area, for the OpenGL layer: the X display (a
// Display*), the X window and its visual. False without a display (headless) or for no window.
struct NativeWindow
{
    void* display;
    unsigned long window;
    unsigned long visual;  // visual id
};
bool GetNativeDrawable(HWND window, NativeWindow* native);

// The window of a device context from GetDC; null for the screen's or an unknown one.
HWND WindowOfDeviceContext(HDC deviceContext);

// From now on OpenGL draws the window: Expose asks it to paint (WM_PAINT) instead of putting back
// the kept surface, which would cover the OpenGL picture with a stale one.
void SetWindowDrawnByOpenGL(HWND window);

// What was drawn into the window's surface reaches the screen (a drawing layer calls this when
// its graphics is flushed or released). Nothing for a window without a display.
void PresentWindowSurface(HWND window);
// Only those areas of it (client coordinates of the window; parts outside where it may draw are
// left out): a paint sends what it changed, not the whole window.
void PresentWindowSurface(HWND window, const std::vector<RECT>& areas);

}  // namespace Win32Detail
