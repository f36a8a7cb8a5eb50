#pragma once
// The OpenGL back end of the renderer interface (renderer type 0): its set-up. Construction
// chooses the pixel format through a temporary window, creates the WGL rendering context (taking
// the extended choice of WGL_ARB_pixel_format when the first format does not double-buffer with a
// copying swap) and leaves no context current; InitRenderContextInfo makes a window's context,
// gives the window the pixel format and sets the initial OpenGL state.
//
// Set-up failures show a warning box (the step's text followed by the driver hint, from the
// framework string table) and throw a runtime error.
//
// Drawing: RenderStart makes the rendering context current on the context's window, sets the
// viewport and a projection of window pixels (origin top left) and pushes the modelview matrix,
// which from then on holds the render state's offset (Translate keeps it in step); the clip is
// the scissor box. Polylines, polygons and colour-rectangle lists are compiled into a display list
// per object and replayed until the object's change flag says otherwise; bitmaps are uploaded
// once per image. What no frame used for five minutes is purged at the end of a frame. OpenGL
// errors are drained, never reported; only DrawBitmap's own invariants throw.
//
// Owns: the rendering context (deleted by the destructor, after making none current), the six
// caches of display lists and textures, a share of the font renderer. UI thread only.

#include <cstdint>
#include <vector>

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

    static constexpr uint32_t kPurgeIntervalMilliseconds = 300000;

    // The font renderer's line metrics; E_FAIL without a font renderer.
    ORVRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, int& lineHeight, int& ascent,
                             int& descent) override;
    // Without a font renderer (0, 0, 0, 0).
    RectT<float> MeasureText(const WideString& text, const ConstRCPtr<LFont>& font) override;
    RendererType GetRendererType() override { return kRendererOpenGL; }
    // A new LGLRenderContextInfo for the window in `context`, with the pixel format set on the
    // window and the rendering context current on it. Throws (after the box) when the window
    // refuses the pixel format.
    ORVRESULT InitRenderContextInfo(const RectT<LongCoord>& viewport, HWND window, int present,
                                    RCPtr<LRenderContextInfo>& context) override;

    ORVRESULT SetViewport(const RectT<LongCoord>& viewport) override;
    ORVRESULT RenderStart(const RCPtr<LRenderContextInfo>& context) override;
    // Presents the frame unless the context is never presented: a copying swap, or (double
    // buffered without one) a copy of the back buffer's viewport to the front, or a flush. The
    // last frame finished purges the caches when five minutes have passed since the last purge.
    ORVRESULT RenderFinish(const RCPtr<LRenderContextInfo>& context) override;

    void DrawText(const WideString& text, const ConstRCPtr<LFont>& font,
                  const PointT<LongCoord>& origin, const ColorT& color) override;
    void DrawRect(const RectT<LongCoord>& rect, const ColorT& color, float lineWidth) override;
    // Blend false clears the rectangle to transparent black, whatever the colour.
    void FillRect(const RectT<LongCoord>& rect, const ColorT& color, bool blend) override;
    void FillAndDrawRect(const RectT<LongCoord>& rect, const ColorT& fillColor,
                         const ColorT& lineColor, float lineWidth) override;
    void DrawColorRectList(ColorRectListT<float>& list, const PointT<double>& offset,
                           bool keepCached) override;
    void DrawLine(const PointT<float>& from, const PointT<float>& to, const ColorT& color,
                  float lineWidth) override;
    void DrawLineSegments(PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                          const PointT<float>& scale, bool keepCached) override;
    void DrawPolyline(PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                      const PointT<float>& scale, bool keepCached) override;
    void DrawPolygon(PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                     const PointT<float>& scale, bool keepCached) override;
    void FillPolygon(PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                     const PointT<float>& scale, bool keepCached) override;
    // Throws a failed result (E_INVALIDARG) for a null bitmap and a logic error for a resize type
    // other than stretch, tile or centre unless the bitmap already has the destination's size.
    // A bitmap or destination without area draws nothing.
    void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LongCoord>& destination,
                    ResizeType resize) override;
    // An OpenGL context has no texture to sample (its name is 0, which would paint a white box):
    // both check their source (E_INVALIDARG unless it is an OpenGL context that is not
    // presented), DrawContext starts and finishes the source with its viewport as the clip, and
    // neither draws.
    ORVRESULT DrawContextRect(const RCPtr<LRenderContextInfo>& source,
                              const PointT<LongCoord>& destination,
                              const RectT<LongCoord>& sourceRect) override;
    ORVRESULT DrawContext(const RCPtr<LRenderContextInfo>& source,
                          const PointT<LongCoord>& destination) override;
    void SetClipRect(const RectT<double>& clip) override;
    void Translate(const PointT<double>& delta) override;

    // A box of the frame in OpenGL's window pixels (rows counted from the bottom).
    struct WindowBox
    {
        int32_t x;
        int32_t y;
        int32_t width;
        int32_t height;
    };
    // The box of a rectangle in window pixels (top-left origin) on a viewport, cut at the
    // window's left and bottom edges (no size when nothing is left).
    static WindowBox BoxOf(const RectT<double>& window, const RectT<LongCoord>& viewport);
    // The scissor box of a rectangle in window pixels (top-left origin) on the current context's
    // viewport; a box without a whole pixel becomes one pixel beside the viewport.
    void ApplyScissor(const RectT<double>& window);
    // What a frame of the context presents: the boxes of its dirty rectangles within its
    // viewport; none (the whole viewport) when it has no dirty rectangle there.
    static std::vector<WindowBox> PresentedBoxes(LRenderContextInfo& context);
    // The scissor box of the current state's clip.
    void ApplyCurrentClip();
    // Releases every cached list and texture that no draw used since the previous purge.
    void PurgeCaches();
    // Copies the boxes of the back buffer to the front buffer; the viewport when there are none.
    static void CopyBackToFront(const std::vector<WindowBox>& boxes = {});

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
    // Tells the copying swap to present only the boxes (GL_WIN_swap_hint, when the driver has
    // it): the rest of the window already shows what the back buffer holds there, and a frame
    // that repaints one label should not pay for presenting the whole window.
    void HintSwap(const std::vector<WindowBox>& boxes);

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
    bool swapHintLooked = false;  // glAddSwapHintRectWIN asked for, on the first swap
    PFNGLADDSWAPHINTRECTWINPROC swapHint = nullptr;
};

}  // namespace Orv
