#pragma once
// The OpenGL back end of the renderer interface (renderer type 0): its set-up. Construction
// chooses the pixel format through a temporary window, creates the WGL rendering context (taking
// the extended choice of WGL_ARB_pixel_format when the first format does not double-buffer with a
// copying swap) and leaves no context current; InitRenderContextInfo makes a window's context,
// gives the window the pixel format and sets the initial OpenGL state.
//
// Set-up failures show a warning box (the step's text followed by the driver hint, from the
// framework string table) and throw a runtime error. The drawing operations of the interface are
// not part of this class yet: it stays abstract until they are.
//
// Owns: the rendering context (deleted by the destructor, after making none current), the six
// caches of display lists and textures, a share of the font renderer. UI thread only.

#include <cstdint>

#include <windows.h>

#include "Renderer/FontRenderer/FontRenderer.h"
#include "Renderer/OpenGL/GLDisplayList.h"
#include "Renderer/OpenGL/GLRenderContextInfo.h"
#include "Renderer/OpenGL/GLTexture.h"
#include "Renderer/PurgableObjectCache.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "wgl/Wgl.h"

namespace Orv {

// Whether the driver lists the extension (a whole word of wglGetExtensionsStringARB's answer).
// Names with a space and empty names never are. Without wglGetExtensionsStringARB it shows the
// "GL_ERROR_MESSAGE_GET_PROC_ADDRESS" box (no icon) and answers false; nothing is thrown.
bool IsWglExtensionSupported(HDC deviceContext, const char* name);

class LGLRenderer : public LRenderer
{
public:
    static constexpr int kListCacheCapacity = 256;
    static constexpr int kTextureCacheCapacity = 64;

    static GraphicsHandle PolylineHandle(const PolylineT<float>& line) { return line.GetHandle(); }
    static GraphicsHandle RectListHandle(const ColorRectListT<float>& list)
    {
        return list.GetHandle();
    }
    // The image behind the bitmap, shared by every sub-bitmap of it.
    static uintptr_t BitmapHandle(const LBitmap& bitmap)
    {
        return reinterpret_cast<uintptr_t>(bitmap.GetGdiplusBitmap());
    }
    // Handles are counters: their low bits vary most.
    using PolylineListCache = PurgableObjectCache<LGLDisplayList, PolylineT<float>, GraphicsHandle,
                                                  &PolylineHandle, 8, &HashLowBits<GraphicsHandle>>;
    using RectListCache = PurgableObjectCache<LGLDisplayList, ColorRectListT<float>, GraphicsHandle,
                                              &RectListHandle, 8, &HashLowBits<GraphicsHandle>>;
    // Image addresses: bits 4 to 11.
    using TextureCache = PurgableObjectCache<LGLTexture, LBitmap, uintptr_t, &BitmapHandle, 8,
                                             &HashAddressBits<uintptr_t>>;

    // Throws (after the box) when no pixel format or rendering context can be had.
    LGLRenderer(const ConstRCPtr<LFontRenderer>& fontRenderer, HWND window);
    ~LGLRenderer() override;
    LGLRenderer(const LGLRenderer&) = delete;
    LGLRenderer& operator=(const LGLRenderer&) = delete;

    RendererType GetRendererType() override { return kRendererOpenGL; }
    // A new LGLRenderContextInfo for the window in `context`, with the pixel format set on the
    // window and the rendering context current on it. Throws (after the box) when the window
    // refuses the pixel format.
    ORVRESULT InitRenderContextInfo(const RectT<LongCoord>& viewport, HWND window, int present,
                                    RCPtr<LRenderContextInfo>& context) override;

    // The initial OpenGL state; the rendering context must be current.
    static void InitGLState();

    HGLRC GetRenderingContext() const { return renderingContext; }
    int GetPixelFormatIndex() const { return pixelFormat; }
    const PIXELFORMATDESCRIPTOR& GetPixelFormatDescriptor() const { return descriptor; }
    bool IsDoubleBuffered() const { return doubleBuffered; }
    bool SwapCopies() const { return swapCopies; }
    uint32_t GetLastPurgeTime() const { return lastPurgeTime; }
    const ConstRCPtr<LFontRenderer>& GetFontRenderer() const { return fontRenderer; }
    HWND GetWindow() const { return window; }

    PolylineListCache& GetFillLists() { return fillLists; }
    PolylineListCache& GetOutlineLists() { return outlineLists; }
    PolylineListCache& GetSegmentLists() { return segmentLists; }
    PolylineListCache& GetPolylineLists() { return polylineLists; }
    RectListCache& GetRectangleLists() { return rectangleLists; }
    TextureCache& GetBitmapTextures() { return bitmapTextures; }

protected:
    // Makes the rendering context current on the device context. A failure is written to the
    // debug channel ("GL_ERROR_MESSAGE_MAKE_CONTEXT_CURRENT"), once per renderer: a window that
    // cannot draw would otherwise write it every frame.
    bool MakeCurrent(HDC deviceContext);

private:
    // The extended choice: a format of WGL_ARB_pixel_format that double-buffers with a
    // copying swap. Any "no" keeps the first context. False only when the window refuses the
    // format (the constructor's failure to report).
    bool TryExtendedChoice(HDC temporaryDeviceContext, HDC windowDeviceContext);

    ConstRCPtr<LFontRenderer> fontRenderer;
    HWND window;
    bool doubleBuffered = true;
    bool swapCopies = true;
    uint32_t lastPurgeTime;  // application clock, milliseconds
    PolylineListCache fillLists{kListCacheCapacity};
    PolylineListCache outlineLists{kListCacheCapacity};
    PolylineListCache segmentLists{kListCacheCapacity};
    PolylineListCache polylineLists{kListCacheCapacity};
    RectListCache rectangleLists{kListCacheCapacity};
    TextureCache bitmapTextures{kTextureCacheCapacity};
    HGLRC renderingContext = nullptr;
    PIXELFORMATDESCRIPTOR descriptor{};
    int pixelFormat = 0;
    bool makeCurrentReported = false;
};

}  // namespace Orv
