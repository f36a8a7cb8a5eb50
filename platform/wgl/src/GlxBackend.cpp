// Pixel formats and contexts on an X display through GLX. A window's formats are the
// frame-buffer configurations whose visual has the depth and class of the window's visual (its
// own visual's configuration first), so a context made for any of them draws into the window.

#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "WglBackend.h"
#include "win32/WindowSurface.h"

// Last: Xlib's macros clash with names of the headers above.
#include <GL/glx.h>
#include <GL/glxext.h>

namespace WglDetail {
namespace {

// Pairs a GLX configuration with the descriptor made from it. A window's vector of these is
// numbered from 1 in order, so format n is element n - 1; CreateContext indexes it that way.
struct Format
{
    GLXFBConfig config;
    PIXELFORMATDESCRIPTOR descriptor;
};

// A query that does not succeed reads as 0. Callers then treat the attribute as absent: no double
// buffer, no stereo, a visual id of 0 (which FormatsOf skips), or no bits.
int Attribute(Display* display, GLXFBConfig config, int name)
{
    int value = 0;
    if (glXGetFBConfigAttrib(display, config, name, &value) != Success) {
        return 0;
    }
    return value;
}

PIXELFORMATDESCRIPTOR Describe(Display* display, GLXFBConfig config)
{
    // Clamped to 0..255 so the value fits a BYTE; an attribute of 300 gives 255 and a negative one
    // gives 0.
    const auto bits = [&](int name) {
        return static_cast<BYTE>(std::min(255, std::max(0, Attribute(display, config, name))));
    };
    DWORD flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    if (Attribute(display, config, GLX_DOUBLEBUFFER) != 0) {
        flags |= PFD_DOUBLEBUFFER;
        // Only a swap that keeps the back buffer counts as a copy.
        const int method = Attribute(display, config, GLX_SWAP_METHOD_OML);
        // Read only for double-buffered configurations. An undefined method, or a failed query
        // reading 0, sets neither swap flag, and Score and Admits then see no copy.
        if (method == GLX_SWAP_COPY_OML) {
            flags |= PFD_SWAP_COPY;
        } else if (method == GLX_SWAP_EXCHANGE_OML) {
            flags |= PFD_SWAP_EXCHANGE;
        }
    }
    if (Attribute(display, config, GLX_STEREO) != 0) {
        flags |= PFD_STEREO;
    }
    PIXELFORMATDESCRIPTOR d{};
    d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    d.nVersion = 1;
    d.dwFlags = flags;
    d.iPixelType = PFD_TYPE_RGBA;
    d.cRedBits = bits(GLX_RED_SIZE);
    d.cGreenBits = bits(GLX_GREEN_SIZE);
    d.cBlueBits = bits(GLX_BLUE_SIZE);
    d.cAlphaBits = bits(GLX_ALPHA_SIZE);
    // Colour bits count red, green and blue but not alpha. The shifts pack blue lowest: with
    // 8/8/8/8, blue is at 0, green at 8, red at 16 and alpha at 24, with cColorBits 24.
    d.cColorBits = static_cast<BYTE>(d.cRedBits + d.cGreenBits + d.cBlueBits);
    d.cBlueShift = 0;
    d.cGreenShift = d.cBlueBits;
    d.cRedShift = static_cast<BYTE>(d.cBlueBits + d.cGreenBits);
    d.cAlphaShift = static_cast<BYTE>(d.cColorBits);
    d.cAccumRedBits = bits(GLX_ACCUM_RED_SIZE);
    d.cAccumGreenBits = bits(GLX_ACCUM_GREEN_SIZE);
    d.cAccumBlueBits = bits(GLX_ACCUM_BLUE_SIZE);
    d.cAccumAlphaBits = bits(GLX_ACCUM_ALPHA_SIZE);
    // The four BYTEs add up as int, to at most 1020, so the sum is capped before it is narrowed.
    d.cAccumBits = static_cast<BYTE>(
        std::min(255, d.cAccumRedBits + d.cAccumGreenBits + d.cAccumBlueBits + d.cAccumAlphaBits));
    d.cDepthBits = bits(GLX_DEPTH_SIZE);
    d.cStencilBits = bits(GLX_STENCIL_SIZE);
    d.cAuxBuffers = bits(GLX_AUX_BUFFERS);
    d.iLayerType = PFD_MAIN_PLANE;
    return d;
}

class GlxBackend : public Backend
{
public:
    // The descriptors come in FormatsOf's order, the window's own visual first. The list is empty
    // when the window has no native drawable.
    std::vector<PIXELFORMATDESCRIPTOR> Formats(HWND window) override
    {
        std::vector<PIXELFORMATDESCRIPTOR> out;
        std::lock_guard guard(lock_);
        if (const std::vector<Format>* formats = FormatsOf(window)) {
            for (const Format& format : *formats) {
                out.push_back(format.descriptor);
            }
        }
        return out;
    }

    // SetPixelFormat calls this only when it first keeps a real format for the window, so it runs
    // once per window.
    void Applied(HWND window, int) override { Win32Detail::SetWindowDrawnByOpenGL(window); }

    void* CreateContext(HWND window, int format) override
    {
        std::lock_guard guard(lock_);
        const std::vector<Format>* formats = FormatsOf(window);
        Win32Detail::NativeWindow native{};
        // Format numbers are 1-based: 0, a negative number or one past the list's end gives null.
        // The window must still have a native drawable to supply the display.
        if (formats == nullptr || format < 1 || format > static_cast<int>(formats->size()) ||
            !Win32Detail::GetNativeDrawable(window, &native)) {
            return nullptr;
        }
        auto* display = static_cast<Display*>(native.display);
        // A direct context that shares with no other.
        GLXContext context = glXCreateNewContext(display, (*formats)[format - 1].config,
                                                 GLX_RGBA_TYPE, nullptr, True);
        if (context == nullptr) {
            return nullptr;
        }
        // glXDestroyContext needs the display, but DeleteContext receives only the context, so
        // each context's display is kept here.
        displays_[context] = display;
        return context;
    }

    void DeleteContext(void* context) override
    {
        std::lock_guard guard(lock_);
        auto it = displays_.find(static_cast<GLXContext>(context));
        // A context not made by this back end, or already deleted, is ignored.
        if (it == displays_.end()) {
            return;
        }
        glXDestroyContext(it->second, it->first);
        displays_.erase(it);
    }

    bool MakeCurrent(HWND window, void* context) override
    {
        Win32Detail::NativeWindow native{};
        if (!Win32Detail::GetNativeDrawable(window, &native)) {
            return false;
        }
        auto* display = static_cast<Display*>(native.display);
        ::Window root = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        // The window's size, taken before the bind, is compared below with the size it had at the
        // previous bind of the same X window.
        XGetGeometry(display, native.window, &root, &x, &y, &width, &height, &border, &depth);
        if (glXMakeCurrent(display, native.window, static_cast<GLXContext>(context)) != True) {
            return false;
        }
        std::lock_guard guard(lock_);
        const std::pair<unsigned, unsigned> size{width, height};
        // The first bind of a window only records its size. A later bind swaps only when the size
        // differs: binds at 640x480 and then 800x600 cause one swap, and 800x600 is kept.
        auto [kept, first] = boundSizes_.try_emplace(native.window, size);
        if (!first && kept->second != size) {
            // Mesa's software GLX reads a window's size again only after a swap: without one
            // the first frame after a resize would be drawn at the old size. The back buffer
            // it presents is the last frame (the formats copy), which is on the screen already.
            glXSwapBuffers(display, native.window);
        }
        // Stores the size from this bind even when the entry was just made.
        kept->second = size;
        return true;
    }

    void ReleaseCurrent() override
    {
        // With no GLX display current on this thread there is nothing to release.
        if (Display* display = glXGetCurrentDisplay()) {
            glXMakeCurrent(display, 0, nullptr);
        }
    }

    bool Swap(HWND window, void*, const std::vector<SwapArea>* areas) override
    {
        Win32Detail::NativeWindow native{};
        if (!Win32Detail::GetNativeDrawable(window, &native)) {
            return false;
        }
        auto* display = static_cast<Display*>(native.display);
        const PFNGLXCOPYSUBBUFFERMESAPROC copy =
            areas != nullptr ? CopySubBuffer(display) : nullptr;
        if (copy == nullptr) {
            glXSwapBuffers(display, native.window);
        } else {
            // Only the areas go to the window; the back buffer stays as it is.
            for (const SwapArea& area : *areas) {
                // Empty or negative areas are skipped; the others go to the copy as given, without
                // clipping.
                if (area.width > 0 && area.height > 0) {
                    copy(display, native.window, area.x, area.y, area.width, area.height);
                }
            }
        }
        // Sends the queued requests to the server, so the frame reaches the window without waiting
        // for some later Xlib call.
        XFlush(display);
        return true;
    }

    void ForgetDestroyedWindows() override {}

private:
    // GLX_MESA_copy_sub_buffer's entry point when the display's GLX has it; null otherwise, and
    // the whole frame is swapped.
    PFNGLXCOPYSUBBUFFERMESAPROC CopySubBuffer(Display* display)
    {
        std::lock_guard guard(lock_);
        // The answer is cached per display, a null one included, so each display's extension
        // string is searched only once.
        auto [kept, first] = copySubBuffer_.try_emplace(display, nullptr);
        if (first) {
            const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
            if (HasWord(extensions, "GLX_MESA_copy_sub_buffer")) {
                kept->second = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(
                    glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
            }
        }
        return kept->second;
    }

    // Matches whole space-separated names only. In "GLX_MESA_copy_sub_buffer_x GLX_foo", the word
    // "GLX_MESA_copy_sub_buffer" is not found. A null list counts as empty, and doubled spaces
    // yield empty tokens that match nothing.
    static bool HasWord(const char* list, std::string_view word)
    {
        for (std::string_view rest = list != nullptr ? list : ""; !rest.empty();) {
            const size_t end = rest.find(' ');
            if (rest.substr(0, end) == word) {
                return true;
            }
            // The last name has no space after it: find gives npos, substr took the whole rest,
            // and the empty view ends the loop.
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        }
        return false;
    }

    // Lock held. The formats for the window's visual, read once per display and visual.
    const std::vector<Format>* FormatsOf(HWND window)
    {
        Win32Detail::NativeWindow native{};
        if (!Win32Detail::GetNativeDrawable(window, &native)) {
            return nullptr;
        }
        auto* display = static_cast<Display*>(native.display);
        // Windows that share a display and a visual share one cached list.
        const auto key = std::make_pair(display, native.visual);
        if (auto it = formats_.find(key); it != formats_.end()) {
            return &it->second;
        }
        // The entry is made before the queries, so an empty result is cached too. A visual the
        // server does not report keeps an empty list for that key.
        std::vector<Format>& formats = formats_[key];
        const int screen = DefaultScreen(display);
        XVisualInfo wanted{};
        wanted.visualid = native.visual;
        int found = 0;
        XVisualInfo* own = XGetVisualInfo(display, VisualIDMask, &wanted, &found);
        if (own == nullptr) {
            return &formats;
        }
        const int depth = own->depth;
        const int visualClass = own->c_class;
        XFree(own);
        int count = 0;
        GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
        // Pass 0 takes the configurations on the window's own visual and pass 1 the others. The
        // own ones therefore get the lowest numbers and win BestFormat's ties.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < count; ++i) {
                const int visual = Attribute(display, configs[i], GLX_VISUAL_ID);
                const bool ownVisual = static_cast<unsigned long>(visual) == native.visual;
                // Configurations without a visual, that cannot draw to a window, or that are not
                // RGBA are left out.
                if (visual == 0 || ownVisual != (pass == 0) ||
                    (Attribute(display, configs[i], GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) == 0 ||
                    (Attribute(display, configs[i], GLX_RENDER_TYPE) & GLX_RGBA_BIT) == 0) {
                    continue;
                }
                XVisualInfo* info = glXGetVisualFromFBConfig(display, configs[i]);
                // Only a visual of the same depth and class as the window's qualifies.
                const bool fits =
                    info != nullptr && info->depth == depth && info->c_class == visualClass;
                if (info != nullptr) {
                    XFree(info);
                }
                if (fits) {
                    // std::map nodes do not move, so the pointer returned to the vector stays
                    // valid while other keys are added.
                    formats.push_back(Format{configs[i], Describe(display, configs[i])});
                }
            }
        }
        if (configs != nullptr) {
            XFree(configs);
        }
        return &formats;
    }

    std::mutex lock_;
    std::map<std::pair<Display*, unsigned long>, std::vector<Format>> formats_;
    std::map<GLXContext, Display*> displays_;
    std::map<::Window, std::pair<unsigned, unsigned>> boundSizes_;  // at the last bind
    std::map<Display*, PFNGLXCOPYSUBBUFFERMESAPROC> copySubBuffer_;
};

}  // namespace

Backend* OpenGlxBackend()
{
    // One instance serves every display. It is built on the first call, and that initialisation is
    // thread-safe.
    static GlxBackend backend;
    return &backend;
}

}  // namespace WglDetail
