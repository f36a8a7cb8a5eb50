// Pixel formats and contexts without a display: Mesa's surfaceless EGL platform with a desktop
// OpenGL compatibility context. Each window draws into a pbuffer of its client size (made again
// when the size changes); a swap reads the pbuffer, or the areas hinted for it, into the window's
// client pixels, so what a test reads of the window is the frame. The pbuffer is never cleared
// by a swap: it copies.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>  // setenv
#include <map>
#include <mutex>
#include <vector>

#include "WglBackend.h"
#include "win32/WindowSurface.h"

namespace WglDetail {
namespace {

// llvmpipe rasterises in the thread that flushes unless the user chose otherwise. Every swap waits
// for its frame to be read back: a pool of rasteriser threads, each of which must be scheduled
// before any frame completes, costs a panel's small frames more than it saves, the more so the
// busier the machine. Mesa reads the setting from the environment when a display's screen is
// made, and the environment may not change while another thread could read it; so it is set here,
// while the program is loaded and before any thread of ours exists, and left for the life of the
// process. It reaches every llvmpipe display of the process (GLX ones too) and the processes it
// starts, a price taken for never touching the environment later.
[[maybe_unused]] const bool kRasterisesInTheFlushingThread =
    setenv("LP_NUM_THREADS", "0", /*overwrite*/ 0) == 0;

struct WindowBuffer
{
    EGLSurface surface = EGL_NO_SURFACE;
    int width = 0;
    int height = 0;
};

class EglBackend : public Backend
{
public:
    bool Open()
    {
        auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getDisplay == nullptr) {
            return false;
        }
        display_ = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (display_ == EGL_NO_DISPLAY || eglInitialize(display_, &major, &minor) != EGL_TRUE ||
            eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
            return false;
        }
        const EGLint wanted[] = {EGL_SURFACE_TYPE,
                                 EGL_PBUFFER_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_ALPHA_SIZE,
                                 8,
                                 EGL_NONE};
        EGLint count = 0;
        if (eglChooseConfig(display_, wanted, &config_, 1, &count) != EGL_TRUE || count < 1) {
            return false;
        }
        EGLint depth = 0;
        EGLint stencil = 0;
        eglGetConfigAttrib(display_, config_, EGL_DEPTH_SIZE, &depth);
        eglGetConfigAttrib(display_, config_, EGL_STENCIL_SIZE, &stencil);
        PIXELFORMATDESCRIPTOR d = RgbaFormat(
            PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY, 24);
        d.cDepthBits = static_cast<BYTE>(depth);
        d.cStencilBits = static_cast<BYTE>(stencil);
        format_ = d;
        return true;
    }

    std::vector<PIXELFORMATDESCRIPTOR> Formats(HWND window) override
    {
        if (!IsWindow(window)) {
            return {};
        }
        return {format_};
    }

    void Applied(HWND, int) override {}

    void* CreateContext(HWND, int format) override
    {
        if (format != 1) {
            return nullptr;
        }
        const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        std::lock_guard guard(lock_);
        eglBindAPI(EGL_OPENGL_API);
        EGLContext context = eglCreateContext(display_, config_, EGL_NO_CONTEXT, attributes);
        return context != EGL_NO_CONTEXT ? context : nullptr;
    }

    void DeleteContext(void* context) override
    {
        std::lock_guard guard(lock_);
        eglDestroyContext(display_, static_cast<EGLContext>(context));
    }

    bool MakeCurrent(HWND window, void* context) override
    {
        std::lock_guard guard(lock_);
        EGLSurface surface = SurfaceOf(window);
        if (surface == EGL_NO_SURFACE) {
            return false;
        }
        eglBindAPI(EGL_OPENGL_API);
        return eglMakeCurrent(display_, surface, surface, static_cast<EGLContext>(context)) ==
               EGL_TRUE;
    }

    void ReleaseCurrent() override
    {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

    bool Swap(HWND window, void* context, const std::vector<SwapArea>* areas) override
    {
        EGLSurface surface = EGL_NO_SURFACE;
        int width = 0;
        int height = 0;
        {
            std::lock_guard guard(lock_);
            auto it = buffers_.find(window);
            if (it == buffers_.end() || context == nullptr) {
                return false;
            }
            surface = it->second.surface;
            width = it->second.width;
            height = it->second.height;
        }
        const std::vector<SwapArea> whole{SwapArea{0, 0, width, height}};
        const std::vector<SwapArea>& presented = areas != nullptr ? *areas : whole;
        // Read on the window's own buffer; whatever was current comes back afterwards.
        const EGLContext previous = eglGetCurrentContext();
        const EGLSurface previousDraw = eglGetCurrentSurface(EGL_DRAW);
        const EGLSurface previousRead = eglGetCurrentSurface(EGL_READ);
        const bool borrowed = previous != context || previousDraw != surface;
        if (borrowed && eglMakeCurrent(display_, surface, surface,
                                       static_cast<EGLContext>(context)) != EGL_TRUE) {
            return false;
        }
        Win32Detail::WindowSurface pixels{};
        const bool shown = Win32Detail::GetWindowSurface(window, &pixels);
        if (shown) {
            GLint readBuffer = GL_BACK;
            glGetIntegerv(GL_READ_BUFFER, &readBuffer);
            glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glPixelStorei(GL_PACK_SKIP_ROWS, 0);
            glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
            glReadBuffer(GL_BACK);
            for (const SwapArea& area : presented) {
                CopyArea(area, width, height, pixels);
            }
            glReadBuffer(static_cast<GLenum>(readBuffer));
            glPopClientAttrib();
        }
        if (borrowed) {
            eglMakeCurrent(display_, previousDraw, previousRead, previous);
        }
        if (shown) {
            Win32Detail::PresentWindowSurface(window);
        }
        return true;  // a window of no size has nothing to show
    }

    void ForgetDestroyedWindows() override
    {
        std::lock_guard guard(lock_);
        const EGLSurface current = eglGetCurrentSurface(EGL_DRAW);
        for (auto it = buffers_.begin(); it != buffers_.end();) {
            if (!IsWindow(it->first) && it->second.surface != current) {
                eglDestroySurface(display_, it->second.surface);
                it = buffers_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    // The window's client rectangles the frame's area covers, as the surface lets it draw: read
    // back (OpenGL's rows go bottom up, the window's top down) and made opaque. The buffer's
    // context is current.
    static void CopyArea(const SwapArea& area, int width, int height,
                         const Win32Detail::WindowSurface& pixels)
    {
        // The area in client pixels, top down, within the buffer; in 64 bits, as the hint's
        // corners may lie anywhere.
        const int64_t left = std::max<int64_t>(0, area.x);
        const int64_t right = std::min<int64_t>(width, int64_t{area.x} + area.width);
        const int64_t top = std::max<int64_t>(0, int64_t{height} - area.y - area.height);
        const int64_t bottom = std::min<int64_t>(height, int64_t{height} - area.y);
        for (const RECT& visible : pixels.visible) {
            // And within what the window may draw of its top-level window's surface.
            const int64_t x0 = std::max<int64_t>({left, visible.left, -int64_t{pixels.clientLeft}});
            const int64_t x1 = std::min<int64_t>(
                {right, visible.right, int64_t{pixels.width} - pixels.clientLeft});
            const int64_t y0 = std::max<int64_t>({top, visible.top, -int64_t{pixels.clientTop}});
            const int64_t y1 = std::min<int64_t>(
                {bottom, visible.bottom, int64_t{pixels.height} - pixels.clientTop});
            if (x0 >= x1 || y0 >= y1) {
                continue;
            }
            const auto columns = static_cast<GLsizei>(x1 - x0);
            const auto rows = static_cast<GLsizei>(y1 - y0);
            // Kept between frames: a frame would otherwise pay for a fresh buffer every time.
            thread_local std::vector<uint32_t> readBack;
            readBack.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
            glReadPixels(static_cast<GLint>(x0), static_cast<GLint>(height - y1), columns, rows,
                         GL_BGRA, GL_UNSIGNED_BYTE, readBack.data());
            for (GLsizei row = 0; row < rows; ++row) {
                const uint32_t* from =
                    readBack.data() + static_cast<size_t>(rows - 1 - row) * columns;
                auto* to =
                    reinterpret_cast<uint32_t*>(
                        reinterpret_cast<char*>(pixels.pixels) +
                        static_cast<ptrdiff_t>(pixels.clientTop + y0 + row) * pixels.stride) +
                    pixels.clientLeft + x0;
                for (GLsizei x = 0; x < columns; ++x) {
                    to[x] = from[x] | 0xFF000000u;
                }
            }
        }
    }

    // Lock held. The window's pbuffer at its client size now; made again after a resize.
    EGLSurface SurfaceOf(HWND window)
    {
        RECT client{};
        if (!GetClientRect(window, &client)) {
            return EGL_NO_SURFACE;
        }
        const int width = std::max<int>(1, client.right - client.left);
        const int height = std::max<int>(1, client.bottom - client.top);
        WindowBuffer& buffer = buffers_[window];
        if (buffer.surface != EGL_NO_SURFACE && buffer.width == width && buffer.height == height) {
            return buffer.surface;
        }
        if (buffer.surface != EGL_NO_SURFACE) {
            // Destroyed once it is no longer current (EGL defers it).
            eglDestroySurface(display_, buffer.surface);
            buffer.surface = EGL_NO_SURFACE;
        }
        const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        buffer.surface = eglCreatePbufferSurface(display_, config_, size);
        buffer.width = width;
        buffer.height = height;
        if (buffer.surface == EGL_NO_SURFACE) {
            buffers_.erase(window);
            return EGL_NO_SURFACE;
        }
        return buffer.surface;
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
    PIXELFORMATDESCRIPTOR format_{};
    std::mutex lock_;
    std::map<HWND, WindowBuffer> buffers_;
};

}  // namespace

Backend* OpenEglBackend()
{
    static EglBackend* backend = [] {
        auto* opened = new EglBackend;
        if (!opened->Open()) {
            delete opened;
            return static_cast<EglBackend*>(nullptr);
        }
        return opened;
    }();
    return backend;
}

}  // namespace WglDetail
