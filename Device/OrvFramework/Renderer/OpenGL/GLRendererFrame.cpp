// The OpenGL renderer's frames: starting and presenting them, the viewport and projection, the
// origin and the scissor box, and the purge of the caches between frames.

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Renderer/OpenGL/GLContextObjects.h"
#include "Renderer/OpenGL/GLPixelImage.h"
#include "Renderer/OpenGL/GLRenderer.h"
#include "System/FrameworkServices.h"

namespace Orv {
namespace {

// Half away from zero, then toward zero. Saturates (NaN gives 0): the default clip lies some 10^16
// pixels out, which no int holds.
int64_t HalfAway(double value)
{
    constexpr double kLimit = 4611686018427387904.0;  // 2^62
    if (!(value == value)) {
        return 0;
    }
    const double rounded = value >= 0.0 ? value + 0.5 : value - 0.5;
    return static_cast<int64_t>(std::clamp(rounded, -kLimit, kLimit));
}

GLint ToGLint(int64_t value)
{
    return static_cast<GLint>(std::clamp<int64_t>(value, std::numeric_limits<GLint>::min(),
                                                  std::numeric_limits<GLint>::max()));
}

}  // namespace

ORVRESULT LGLRenderer::SetViewport(const RectT<LongCoord>& viewport)
{
    LRenderer::SetViewport(viewport);
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    GLint applied[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, applied);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, applied[2], applied[3], 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    return S_OK;
}

ORVRESULT LGLRenderer::RenderStart(const RCPtr<LRenderContextInfo>& context)
{
    LRenderer::RenderStart(context);
    if (auto* glContext = dynamic_cast<LGLRenderContextInfo*>(context.Get())) {
        MakeCurrent(glContext->GetPresentingDeviceContext());
    }
    SetViewport(context->GetViewport());
    // The scissor box is the rendering context's, shared by every window it draws: left as the
    // last frame of another window (or the 1 x 1 window the context was made on) set it, this
    // frame would be clipped to that.
    ApplyCurrentClip();
    glPushMatrix();
    return S_OK;
}

ORVRESULT LGLRenderer::RenderFinish(const RCPtr<LRenderContextInfo>& context)
{
    if (context.IsNull() || GetCurrentContext() != context.Get()) {
        // A mismatch throws before the matrix is popped or anything is presented: the frame
        // being drawn keeps its state.
        return LRenderer::RenderFinish(context);
    }
    GLErrors::Drain();
    glPopMatrix();
    if (GetContextDepth() == 1) {
        // While the rendering context is still current: released lists and textures are deleted
        // from it, where after wglMakeCurrent(NULL) their names would stay allocated for good.
        GLContextObjects::DeleteWaiting();
        const uint32_t now = FrameworkTimeMilliseconds();
        if (static_cast<int32_t>(now - lastPurgeTime) >
            static_cast<int32_t>(kPurgeIntervalMilliseconds)) {
            lastPurgeTime = now;
            PurgeCaches();
        }
    }
    if (context->GetPresentFlag() != 0) {
        // Drawn for another context to take from: it stays current.
        glFlush();
    } else {
        if (!doubleBuffered) {
            glFlush();
        } else if (swapCopies) {
            if (auto* glContext = dynamic_cast<LGLRenderContextInfo*>(context.Get())) {
                HintSwap(PresentedBoxes(*context));
                glContext->SwapLayerBuffers();
            }
        } else {
            glFlush();
            CopyBackToFront(PresentedBoxes(*context));
        }
        GLErrors::Drain();
        wglMakeCurrent(nullptr, nullptr);
    }
    LRenderer::RenderFinish(context);

    if (GetContextDepth() > 0) {
        LRenderContextInfo* outer = GetCurrentContext();
        if (auto* glContext = dynamic_cast<LGLRenderContextInfo*>(outer)) {
            MakeCurrent(glContext->GetPresentingDeviceContext());
        }
        SetViewport(outer->GetViewport());
        // The inner frame set the scissor box to its own clip: the outer one draws on in its own.
        ApplyCurrentClip();
    }
    return S_OK;
}

void LGLRenderer::PurgeCaches()
{
    const auto purge = [](auto& cache) {
        cache.PurgeOlderThan(cache.GetPurgeMark());
        cache.SetPurgeMark(cache.GetUseCounter());
    };
    purge(bitmapTextures);
    purge(fillLists);
    purge(outlineLists);
    purge(segmentLists);
    purge(polylineLists);
    purge(rectangleLists);
}

void LGLRenderer::CopyBackToFront(const std::vector<WindowBox>& boxes)
{
    GLint readBuffer = GL_BACK;
    GLint drawBuffer = GL_BACK;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glReadBuffer(GL_BACK);
    glDrawBuffer(GL_FRONT);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLint width = viewport[2];
    const GLint height = viewport[3];
    const std::vector<WindowBox> whole{WindowBox{viewport[0], viewport[1], width, height}};

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0.0, width, 0.0, height);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    GLfloat rasterPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, rasterPosition);
    GLint logicOp = GL_COPY;
    glGetIntegerv(GL_LOGIC_OP_MODE, &logicOp);
    glLogicOp(GL_COPY);
    // Each box onto itself: the raster position counts from the viewport's corner.
    for (const WindowBox& box : boxes.empty() ? whole : boxes) {
        glRasterPos4f(static_cast<GLfloat>(box.x - viewport[0]),
                      static_cast<GLfloat>(box.y - viewport[1]), 0.0f, 1.0f);
        glCopyPixels(box.x, box.y, box.width, box.height, GL_COLOR);
    }
    GLErrors::Drain();
    glLogicOp(static_cast<GLenum>(logicOp));
    // The saved raster position is in window coordinates: put it back through the identity
    // matrices of a window-sized projection.
    glRasterPos4fv(rasterPosition);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glReadBuffer(static_cast<GLenum>(readBuffer));
    glDrawBuffer(static_cast<GLenum>(drawBuffer));
}

void LGLRenderer::Translate(const PointT<double>& delta)
{
    LRenderer::Translate(delta);
    if (delta.x != 0.0 || delta.y != 0.0) {
        glTranslatef(static_cast<float>(delta.x), static_cast<float>(delta.y), 0.0f);
    }
}

void LGLRenderer::SetClipRect(const RectT<double>& clip)
{
    LRenderer::SetClipRect(clip);
    if (const RenderState* state = GetCurrentState()) {
        ApplyScissor({clip.x + state->offsetX, clip.y + state->offsetY, clip.width, clip.height});
    }
}

void LGLRenderer::ApplyCurrentClip()
{
    if (const RenderState* state = GetCurrentState()) {
        const RectT<double> clip = state->GetClipRect();
        ApplyScissor({clip.x + state->offsetX, clip.y + state->offsetY, clip.width, clip.height});
    }
}

LGLRenderer::WindowBox LGLRenderer::BoxOf(const RectT<double>& window,
                                          const RectT<LongCoord>& viewport)
{
    int64_t left = HalfAway(window.x);
    int64_t bottom = HalfAway(static_cast<double>(viewport.height) - (window.y + window.height));
    int64_t width = HalfAway(window.width);
    int64_t height = HalfAway(window.height);
    if (left < 0) {
        width += left;
        left = 0;
    }
    if (bottom < 0) {
        height += bottom;
        bottom = 0;
    }
    return {ToGLint(left), ToGLint(bottom), ToGLint(std::max<int64_t>(width, 0)),
            ToGLint(std::max<int64_t>(height, 0))};
}

void LGLRenderer::ApplyScissor(const RectT<double>& window)
{
    const LRenderContextInfo* context = GetCurrentContext();
    if (context == nullptr) {
        return;
    }
    const RectT<LongCoord>& viewport = context->GetViewport();
    const WindowBox box = BoxOf(window, viewport);
    if (box.width < 1 || box.height < 1) {
        glScissor(viewport.width, 0, 1, 1);
    } else {
        glScissor(box.x, box.y, box.width, box.height);
    }
}

std::vector<LGLRenderer::WindowBox> LGLRenderer::PresentedBoxes(LRenderContextInfo& context)
{
    // The boxes of the dirty rectangles, as the scissor clipped the drawing to them, within the
    // viewport the frame drew.
    const RectT<LongCoord>& viewport = context.GetViewport();
    const int64_t viewLeft = viewport.x;
    const int64_t viewBottom = viewport.y;
    const int64_t viewRight = viewLeft + std::max<int64_t>(viewport.width, 0);
    const int64_t viewTop = viewBottom + std::max<int64_t>(viewport.height, 0);
    std::vector<WindowBox> boxes;
    for (const RectNode* node = context.GetDirtyRegion().GetFirst(); node != nullptr;
         node = node->next) {
        const RectT<double> rect{static_cast<double>(node->left), static_cast<double>(node->top),
                                 static_cast<double>(int64_t{node->right} - node->left),
                                 static_cast<double>(int64_t{node->bottom} - node->top)};
        const WindowBox box = BoxOf(rect, viewport);
        const int64_t left = std::max<int64_t>(box.x, viewLeft);
        const int64_t bottom = std::max<int64_t>(box.y, viewBottom);
        const int64_t right = std::min<int64_t>(int64_t{box.x} + box.width, viewRight);
        const int64_t top = std::min<int64_t>(int64_t{box.y} + box.height, viewTop);
        if (left < right && bottom < top) {
            boxes.push_back({static_cast<GLint>(left), static_cast<GLint>(bottom),
                             static_cast<GLint>(right - left), static_cast<GLint>(top - bottom)});
        }
    }
    return boxes;
}

void LGLRenderer::HintSwap(const std::vector<WindowBox>& boxes)
{
    if (boxes.empty()) {
        return;  // the whole window
    }
    if (!swapHintLooked) {
        swapHintLooked = true;
        swapHint = reinterpret_cast<PFNGLADDSWAPHINTRECTWINPROC>(
            reinterpret_cast<void (*)()>(wglGetProcAddress("glAddSwapHintRectWIN")));
    }
    if (swapHint == nullptr) {
        return;
    }
    for (const WindowBox& box : boxes) {
        swapHint(box.x, box.y, box.width, box.height);
    }
}

}  // namespace Orv
