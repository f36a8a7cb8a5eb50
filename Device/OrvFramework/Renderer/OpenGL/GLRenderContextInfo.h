#pragma once
// The OpenGL renderer's context for a window: the base context (with its device context from
// GetDC), the largest viewport the driver draws, and a second device context of the window on
// which the rendering context is made current and frames are presented. Both device contexts are
// released by the destructor.
//
// UI thread only.

#include <cstdint>
#include <utility>

#include <windows.h>

#include "Renderer/RenderContextInfo.h"

namespace Orv {

class LGLRenderContextInfo : public LRenderContextInfo
{
public:
    LGLRenderContextInfo(const RectT<LongCoord>& viewport, HWND window, int present);
    ~LGLRenderContextInfo() override;
    LGLRenderContextInfo(const LGLRenderContextInfo&) = delete;
    LGLRenderContextInfo& operator=(const LGLRenderContextInfo&) = delete;

    // GL_MAX_VIEWPORT_DIMS as the renderer read it once the rendering context was current; (0, 0)
    // before.
    std::pair<int32_t, int32_t> GetMaxViewportSize() const override
    {
        return {maxViewportWidth, maxViewportHeight};
    }
    void SetMaxViewportSize(int32_t width, int32_t height)
    {
        maxViewportWidth = width;
        maxViewportHeight = height;
    }

    // Presents the frame (wglSwapLayerBuffers, main plane) unless the context is one that is
    // never presented (non-zero present flag).
    void SwapLayerBuffers();
    // 0: an OpenGL context has no texture of its own.
    uint32_t GetTextureName() const { return 0; }

    HDC GetPresentingDeviceContext() const { return presentingDeviceContext; }

private:
    int32_t maxViewportWidth = 0;
    int32_t maxViewportHeight = 0;
    HDC presentingDeviceContext = nullptr;
};

}  // namespace Orv
