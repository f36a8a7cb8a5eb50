#pragma once
// WGL and GDI's pixel formats as the OpenGL renderer calls them: a window's pixel formats, the
// rendering contexts made for them, which one is current on the calling thread, and presenting a
// frame. The GL and GLU calls themselves go to the system's libraries (<GL/gl.h>, <GL/glu.h>).
//
// On an X display a window's formats are the GLX frame-buffer configurations that draw to its
// visual; without one they are EGL pbuffers of the window's client size, presented into the
// window's pixels. A window keeps its first pixel format.

#include "win32/Types.h"

struct HDC__;
using HDC = HDC__*;
struct HGLRC__;
using HGLRC = HGLRC__*;
using PROC = INT_PTR(WINAPI*)();

// 40 bytes, in this order.
struct PIXELFORMATDESCRIPTOR
{
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;  // without the alpha bits
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

inline constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
inline constexpr DWORD PFD_STEREO = 0x00000002;
inline constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
inline constexpr DWORD PFD_DRAW_TO_BITMAP = 0x00000008;
inline constexpr DWORD PFD_SUPPORT_GDI = 0x00000010;
inline constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
inline constexpr DWORD PFD_GENERIC_FORMAT = 0x00000040;
inline constexpr DWORD PFD_SWAP_EXCHANGE = 0x00000200;
inline constexpr DWORD PFD_SWAP_COPY = 0x00000400;
inline constexpr DWORD PFD_GENERIC_ACCELERATED = 0x00001000;
inline constexpr DWORD PFD_SUPPORT_COMPOSITION = 0x00008000;
inline constexpr DWORD PFD_DOUBLEBUFFER_DONTCARE = 0x40000000;
inline constexpr BYTE PFD_TYPE_RGBA = 0;
inline constexpr BYTE PFD_MAIN_PLANE = 0;

inline constexpr UINT WGL_SWAP_MAIN_PLANE = 0x00000001;

inline constexpr DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;

// WGL_ARB_pixel_format attributes and values.
inline constexpr int WGL_DRAW_TO_WINDOW_ARB = 0x2001;
inline constexpr int WGL_ACCELERATION_ARB = 0x2003;
inline constexpr int WGL_SWAP_METHOD_ARB = 0x2007;
inline constexpr int WGL_SUPPORT_OPENGL_ARB = 0x2010;
inline constexpr int WGL_DOUBLE_BUFFER_ARB = 0x2011;
inline constexpr int WGL_PIXEL_TYPE_ARB = 0x2013;
inline constexpr int WGL_COLOR_BITS_ARB = 0x2014;
inline constexpr int WGL_ALPHA_BITS_ARB = 0x201B;
inline constexpr int WGL_DEPTH_BITS_ARB = 0x2022;
inline constexpr int WGL_STENCIL_BITS_ARB = 0x2023;
inline constexpr int WGL_SWAP_EXCHANGE_ARB = 0x2028;
inline constexpr int WGL_SWAP_COPY_ARB = 0x2029;
inline constexpr int WGL_SWAP_UNDEFINED_ARB = 0x202A;
inline constexpr int WGL_TYPE_RGBA_ARB = 0x202B;

// What wglGetProcAddress hands out for "wglGetExtensionsStringARB" and "wglChoosePixelFormatARB".
using PFNWGLGETEXTENSIONSSTRINGARBPROC = const char*(WINAPI*)(HDC deviceContext);
using PFNWGLCHOOSEPIXELFORMATARBPROC = BOOL(WINAPI*)(HDC deviceContext, const int* intAttributes,
                                                     const float* floatAttributes, UINT maxFormats,
                                                     int* formats, UINT* formatCount);

// The best of the window's formats for the descriptor (draw to window, OpenGL, RGBA and the
// buffering asked are required; the copying swap, colour bits and no unasked depth or stencil
// are preferred), numbered from 1; 0 when none fits.
int WINAPI ChoosePixelFormat(HDC deviceContext, const PIXELFORMATDESCRIPTOR* descriptor);
// The window's format; FALSE (ERROR_INVALID_PIXEL_FORMAT) for a format it does not have or when
// it already has another one.
BOOL WINAPI SetPixelFormat(HDC deviceContext, int format, const PIXELFORMATDESCRIPTOR* descriptor);
// The window's format, 0 while none is set.
int WINAPI GetPixelFormat(HDC deviceContext);
// Fills `descriptor` (when given, with `size` at least 40) for the format; the number of formats
// the window has, 0 on failure.
int WINAPI DescribePixelFormat(HDC deviceContext, int format, UINT size,
                               PIXELFORMATDESCRIPTOR* descriptor);

// GL_WIN_swap_hint's entry point, which wglGetProcAddress hands out for "glAddSwapHintRectWIN":
// adds a rectangle (window pixels, origin at the lower left) to what the next wglSwapLayerBuffers
// of the calling thread's current context presents; the rest of the window keeps what it shows.
// A swap without hints presents the whole window; every swap forgets the hints. A rectangle of
// negative size, or a call without a current context, adds nothing.
using PFNGLADDSWAPHINTRECTWINPROC = void(WINAPI*)(int x, int y, int width, int height);

// A context for the window's pixel format; null when the window has none.
HGLRC WINAPI wglCreateContext(HDC deviceContext);
// Makes the context current on the window (whose format must be the context's), or none with
// (null, null). A context is current on one thread at a time.
BOOL WINAPI wglMakeCurrent(HDC deviceContext, HGLRC context);
BOOL WINAPI wglDeleteContext(HGLRC context);
HGLRC WINAPI wglGetCurrentContext();
HDC WINAPI wglGetCurrentDC();
// "wglGetExtensionsStringARB", "wglChoosePixelFormatARB" and "glAddSwapHintRectWIN" while a
// context is current on the calling thread; null with ERROR_PROC_NOT_FOUND for any other name,
// and null with ERROR_INVALID_HANDLE for every name while none is current.
PROC WINAPI wglGetProcAddress(const char* name);
// Presents the window's frame (WGL_SWAP_MAIN_PLANE only), or the areas hinted since the last swap.
BOOL WINAPI wglSwapLayerBuffers(HDC deviceContext, UINT planes);
