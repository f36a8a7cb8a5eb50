/*
 * Adds to the base render context a second device context of the window, released against the
 * base's window at destruction, on which frames are presented only while the present flag is 0.
 */
#include "Renderer/OpenGL/GLRenderContextInfo.h"

#include "wgl/Wgl.h"

namespace Orv {

LGLRenderContextInfo::LGLRenderContextInfo(const RectT<LongCoord>& viewport, HWND window,
                                           int present)
    : LRenderContextInfo(viewport, window, present), presentingDeviceContext(GetDC(window))
{
}

LGLRenderContextInfo::~LGLRenderContextInfo()
{
    if (presentingDeviceContext != nullptr) {
        ReleaseDC(GetWindow(), presentingDeviceContext);
    }
}

void LGLRenderContextInfo::SwapLayerBuffers()
{
    if (GetPresentFlag() == 0) {
        wglSwapLayerBuffers(presentingDeviceContext, WGL_SWAP_MAIN_PLANE);
    }
}

}  // namespace Orv
