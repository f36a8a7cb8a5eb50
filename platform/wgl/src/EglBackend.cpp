// Pixel formats and contexts without a display: Mesa's surfaceless EGL platform with a desktop
// OpenGL compatibility context. Each window draws into a pbuffer of its client size (made again
// when the size changes); a swap reads the pbuffer into the window's pixels, so what a test reads
// of the window is the frame. The pbuffer is never cleared by a swap: it copies.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "WglBackend.h"
#include "win32/WindowSurface.h"

namespace WglDetail {
namespace {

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

    bool Swap(HWND window, void* context) override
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
        // Read on the window's own buffer; whatever was current comes back afterwards.
        const EGLContext previous = eglGetCurrentContext();
        const EGLSurface previousDraw = eglGetCurrentSurface(EGL_DRAW);
        const EGLSurface previousRead = eglGetCurrentSurface(EGL_READ);
        const bool borrowed = previous != context || previousDraw != surface;
        if (borrowed && eglMakeCurrent(display_, surface, surface,
                                       static_cast<EGLContext>(context)) != EGL_TRUE) {
            return false;
        }
        std::vector<uint32_t> rows(static_cast<size_t>(width) * height);
        GLint readBuffer = GL_BACK;
        glGetIntegerv(GL_READ_BUFFER, &readBuffer);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        glReadBuffer(static_cast<GLenum>(readBuffer));
        glPopClientAttrib();
        if (borrowed) {
            eglMakeCurrent(display_, previousDraw, previousRead, previous);
        }
        Win32Detail::WindowSurface pixels{};
        if (!Win32Detail::GetWindowSurface(window, &pixels)) {
            return true;  // nothing to show (a window of no size)
        }
        // OpenGL's rows go bottom up; the window's top down.
        const int copyWidth = std::min(width, pixels.width);
        const int copyHeight = std::min(height, pixels.height);
        for (int y = 0; y < copyHeight; ++y) {
            const uint32_t* from = rows.data() + static_cast<size_t>(height - 1 - y) * width;
            auto* to = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(pixels.pixels) +
                                                   static_cast<ptrdiff_t>(y) * pixels.stride);
            for (int x = 0; x < copyWidth; ++x) {
                to[x] = from[x] | 0xFF000000u;
            }
        }
        Win32Detail::PresentWindowSurface(window);
        return true;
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
