#pragma once
// A real OpenGL context for tests and benchmarks, without a window: Mesa's surfaceless EGL
// platform, a desktop OpenGL compatibility context and a pbuffer of the given size, made current
// on the calling thread. The projection maps window pixels with the origin at the top left, as
// the renderer sets it up. Pixels are read back top-down as 0xAARRGGBB.
//
// Test-only: the renderer's own contexts come from the WGL layer.

// windows.h first, as for any code that includes gl.h here; EGL without its X11 types.
#include <windows.h>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace GLTest {

class GLTestContext
{
public:
    GLTestContext() = default;
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;
    ~GLTestContext() { Destroy(); }

    // Makes the context current with a width x height pbuffer; false with the reason in Error().
    bool Create(int32_t width, int32_t height)
    {
        Destroy();
        display = SharedDisplay();
        if (display == EGL_NO_DISPLAY) {
            return Fail("no surfaceless EGL display");
        }
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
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
        EGLConfig config = nullptr;
        EGLint found = 0;
        if (!eglChooseConfig(display, configAttributes, &config, 1, &found) || found < 1) {
            return Fail("no RGBA8 pbuffer configuration for desktop OpenGL");
        }
        const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
        if (surface == EGL_NO_SURFACE) {
            return Fail("eglCreatePbufferSurface failed");
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            return Fail("eglBindAPI(EGL_OPENGL_API) failed");
        }
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        if (context == EGL_NO_CONTEXT) {
            return Fail("eglCreateContext failed");
        }
        if (!eglMakeCurrent(display, surface, surface, context)) {
            return Fail("eglMakeCurrent failed");
        }
        this->width = width;
        this->height = height;
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, height, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        Clear(0xFF000000u);
        return true;
    }

    // Current again on this thread, after another context was.
    bool MakeCurrent() { return eglMakeCurrent(display, surface, surface, context) == EGL_TRUE; }

    void Destroy()
    {
        if (display == EGL_NO_DISPLAY) {
            return;
        }
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT) {
            eglDestroyContext(display, context);
        }
        if (surface != EGL_NO_SURFACE) {
            eglDestroySurface(display, surface);
        }
        display = EGL_NO_DISPLAY;
        context = EGL_NO_CONTEXT;
        surface = EGL_NO_SURFACE;
    }

    void Clear(uint32_t argb)
    {
        glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                     (argb & 0xFF) / 255.0f, (argb >> 24) / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The frame, row 0 at the top, as 0xAARRGGBB.
    std::vector<uint32_t> ReadFrame() const
    {
        std::vector<uint32_t> bottomUp(static_cast<size_t>(width) * height);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glFinish();
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp.data());
        std::vector<uint32_t> topDown(bottomUp.size());
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                topDown[static_cast<size_t>(y) * width + x] =
                    bottomUp[static_cast<size_t>(height - 1 - y) * width + x];
            }
        }
        return topDown;
    }

    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    const std::string& Error() const { return error; }

private:
    // Initialised once and never terminated: terminating unloads Mesa's driver, and the blocks
    // it keeps after that can no longer be told from leaks of ours.
    static EGLDisplay SharedDisplay()
    {
        static const EGLDisplay shared = [] {
            auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
                eglGetProcAddress("eglGetPlatformDisplayEXT"));
            if (getDisplay == nullptr) {
                return EGL_NO_DISPLAY;
            }
            EGLDisplay made =
                getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (made == EGL_NO_DISPLAY || !eglInitialize(made, nullptr, nullptr)) {
                return EGL_NO_DISPLAY;
            }
            return made;
        }();
        return shared;
    }

    bool Fail(const char* what)
    {
        error = what;
        Destroy();
        return false;
    }

    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    int32_t width = 0;
    int32_t height = 0;
    std::string error;
};

}  // namespace GLTest
