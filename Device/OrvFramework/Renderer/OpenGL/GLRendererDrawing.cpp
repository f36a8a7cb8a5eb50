// The OpenGL renderer's drawing operations: rectangles and lines drawn directly, polylines,
// polygons and colour-rectangle lists through display lists cached per object, bitmaps through
// textures cached per image, and text through the font renderer.

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "ObjectBase/Exception.h"
#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Renderer/OpenGL/GLPixelImage.h"
#include "Renderer/OpenGL/GLPolygon.h"
#include "Renderer/OpenGL/GLRenderer.h"

namespace Orv {
namespace {

// The file the messages of DrawBitmap have always named, and their lines: log readers search for
// them.
constexpr const char* kMessageFile = "Renderer\\OpenGL\\GLRenderer";
constexpr int kNullBitmapLine = 1102;
constexpr int kResizeTypeLine = 1152;

constexpr int32_t kResizeStretch = 0;
constexpr int32_t kResizeTile = 1;
constexpr int32_t kResizeCenter = 2;

static_assert(sizeof(PointT<float>) == 2 * sizeof(float), "points go to OpenGL as float pairs");

void SetColor(const ColorT& color)
{
    glColor4f(color.red, color.green, color.blue, color.alpha);
}

// A renderer rectangle on whole pixels.
RectT<double> Snapped(const RectT<LongCoord>& rect)
{
    RectT<double> snapped = rect.ToDouble();
    snapped.SnapToPixels();
    return snapped;
}

// Records the geometry into the object's list in `cache` (or replays the list recorded earlier)
// with keepCached; draws it directly otherwise and drops the object's lists. `alsoDiscard` is the
// cache of a second operation that shares the object's change flag. A list that cannot be
// recorded or called leaves the geometry drawn directly.
template <class Cache, class Object, class Draw, class BeforeReplay>
void DrawThroughList(Cache& cache, Cache* alsoDiscard, Object& object, bool keepCached,
                     const Draw& draw, const BeforeReplay& beforeReplay)
{
    if (!keepCached) {
        draw();
        cache.Discard(object);
        if (alsoDiscard != nullptr) {
            alsoDiscard->Discard(object);
        }
        return;
    }
    const bool changed = object.IsChanged();
    object.SetChanged(false);
    RCPtr<LGLDisplayList>& slot = cache.Acquire(object, changed);
    if (changed && alsoDiscard != nullptr) {
        alsoDiscard->Discard(object);
    }
    if (!slot.IsNull()) {
        beforeReplay();
        if (slot->Call(0, 1) >= 0) {
            return;
        }
        // Its names are gone (the context lost them): record again.
        slot = nullptr;
    }
    RCPtr<LGLDisplayList> list(new LGLDisplayList(1));
    slot = list;
    if (list->BeginRecord(0) < 0) {
        draw();
        return;
    }
    draw();
    list->EndRecord();
    if (list->Call(0, 1) < 0) {
        draw();
    }
}

// The transformation and colour outside the list, so that a list replays wherever it is asked.
class ScopedPlacement
{
public:
    ScopedPlacement(const PointT<float>& offset, const PointT<float>& scale)
    {
        glPushMatrix();
        glTranslatef(offset.x, offset.y, 0.0f);
        glScalef(scale.x, scale.y, 1.0f);
    }
    ~ScopedPlacement() { glPopMatrix(); }
    ScopedPlacement(const ScopedPlacement&) = delete;
    ScopedPlacement& operator=(const ScopedPlacement&) = delete;
};

void DrawVertexArray(const PolylineT<float>& line, GLenum mode)
{
    glLineWidth(line.GetLineWidth());
    if (line.GetCount() == 0) {
        return;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, line.GetData());
    glDrawArrays(mode, 0, static_cast<GLsizei>(line.GetCount()));
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Untextured line geometry through its own list cache, placed and coloured outside the list.
template <class Cache>
void DrawLinesThroughList(Cache& lists, PolylineT<float>& line, GLenum mode, const ColorT& color,
                          const PointT<float>& offset, const PointT<float>& scale, bool keepCached)
{
    const ScopedPlacement placement(offset, scale);
    glDisable(GL_TEXTURE_2D);
    SetColor(color);
    DrawThroughList(
        lists, static_cast<Cache*>(nullptr), line, keepCached,
        [&line, mode] { DrawVertexArray(line, mode); }, [] {});
}

// Only a context that presents a frame of its own can be drawn from.
const LGLRenderContextInfo* PresentingSource(const RCPtr<LRenderContextInfo>& source)
{
    const auto* glSource = dynamic_cast<const LGLRenderContextInfo*>(source.Get());
    return glSource != nullptr && glSource->GetPresentFlag() != 0 ? glSource : nullptr;
}

}  // namespace

ORVRESULT LGLRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, int& lineHeight, int& ascent,
                                      int& descent)
{
    if (fontRenderer.IsNull()) {
        return E_FAIL;
    }
    return fontRenderer->GetLineMetrics(font, lineHeight, ascent, descent);
}

RectT<float> LGLRenderer::MeasureText(const WideString& text, const ConstRCPtr<LFont>& font)
{
    if (fontRenderer.IsNull()) {
        return {0.0f, 0.0f, 0.0f, 0.0f};
    }
    return fontRenderer->MeasureText(text, font);
}

void LGLRenderer::DrawText(const WideString& text, const ConstRCPtr<LFont>& font,
                           const PointT<LongCoord>& origin, const ColorT& color)
{
    if (fontRenderer.IsNull() || text.GetLength() == 0) {
        return;
    }
    const RCPtr<LGlyphProcessor>& glyphs = fontRenderer->GetGlyphProcessor();
    if (glyphs.IsNull()) {
        return;
    }
    SetColor(color);
    const PointT<double> position = origin.ToDouble();
    Translate(position);
    // The origin goes back however the text ends: a throw left it moved, and every later
    // drawing of the paint (and of the next ones, the modelview matrix being kept) landed beside
    // its place.
    struct TranslateBack
    {
        LGLRenderer& renderer;
        PointT<double> position;
        ~TranslateBack() { renderer.Translate({-position.x, -position.y}); }
    } back{*this, position};
    fontRenderer->RasterizeText(text, font, *glyphs, 0, 0.0f, LGlyphProcessor::kDrawTextFlags);
}

void LGLRenderer::DrawRect(const RectT<LongCoord>& rect, const ColorT& color, float lineWidth)
{
    const RectT<double> r = Snapped(rect);
    glLineWidth(lineWidth);
    SetColor(color);
    glBegin(GL_LINE_STRIP);
    glVertex2d(r.x, r.y);
    glVertex2d(r.x + r.width, r.y);
    glVertex2d(r.x + r.width, r.y + r.height);
    glVertex2d(r.x, r.y + r.height);
    glVertex2d(r.x, r.y);
    glEnd();
}

void LGLRenderer::FillRect(const RectT<LongCoord>& rect, const ColorT& color, bool blend)
{
    const RectT<double> r = Snapped(rect);
    if (!blend) {
        // Cleared to the clear colour, transparent black: what the paint pass wants of a dirty
        // rectangle before the controls draw into it again.
        const RenderState* state = GetCurrentState();
        const PointT<double> offset = state != nullptr ? state->GetOffset() : PointT<double>{};
        ApplyScissor({r.x + offset.x, r.y + offset.y, r.width, r.height});
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (state != nullptr) {
            const RectT<double> clip = state->GetClipRect();
            ApplyScissor({clip.x + offset.x, clip.y + offset.y, clip.width, clip.height});
        }
        return;
    }
    SetColor(color);
    glDisable(GL_TEXTURE_2D);
    // An opaque colour takes nothing of what lies below (source alpha 1 blends to the source, and
    // passes the alpha test), so both are off for it: the same pixels, but a software rasteriser
    // then fills whole tiles without reading them first, which makes a window-sized background
    // several times cheaper. Not with polygon smoothing, whose edge coverage goes into the alpha.
    const bool opaque = color.alpha >= 1.0f && glIsEnabled(GL_POLYGON_SMOOTH) == GL_FALSE;
    const bool blending = opaque && glIsEnabled(GL_BLEND) == GL_TRUE;
    const bool alphaTest = opaque && glIsEnabled(GL_ALPHA_TEST) == GL_TRUE;
    if (blending) {
        glDisable(GL_BLEND);
    }
    if (alphaTest) {
        glDisable(GL_ALPHA_TEST);
    }
    glBegin(GL_QUADS);
    glVertex2d(r.x, r.y);
    glVertex2d(r.x + r.width, r.y);
    glVertex2d(r.x + r.width, r.y + r.height);
    glVertex2d(r.x, r.y + r.height);
    glEnd();
    if (blending) {
        glEnable(GL_BLEND);
    }
    if (alphaTest) {
        glEnable(GL_ALPHA_TEST);
    }
}

void LGLRenderer::FillAndDrawRect(const RectT<LongCoord>& rect, const ColorT& fillColor,
                                  const ColorT& lineColor, float lineWidth)
{
    if (fillColor.alpha > 0.0f) {
        FillRect(rect, fillColor, true);
    }
    if (lineColor.alpha > 0.0f) {
        DrawRect(rect, lineColor, lineWidth);
    }
}

void LGLRenderer::DrawColorRectList(ColorRectListT<float>& list, const PointT<double>& offset,
                                    bool keepCached)
{
    glPushMatrix();
    glTranslatef(static_cast<float>(offset.x), static_cast<float>(offset.y), 0.0f);
    const auto draw = [this, &list] {
        const float scaleX = list.GetScaleX();
        const float scaleY = list.GetScaleY();
        for (uint32_t i = list.GetCount(); i-- > 0;) {
            const RectT<float>& r = list.GetRect(i);
            const RectT<float> scaled{r.x * scaleX, r.y * scaleY, r.width * scaleX,
                                      r.height * scaleY};
            FillRect(scaled.ToLong(), ColorT::FromPackedARGB(list.GetColor(i)), true);
        }
    };
    DrawThroughList(rectangleLists, static_cast<RectListCache*>(nullptr), list, keepCached, draw,
                    [] {});
    glPopMatrix();
}

void LGLRenderer::DrawLine(const PointT<float>& from, const PointT<float>& to, const ColorT& color,
                           float lineWidth)
{
    glLineWidth(lineWidth);
    SetColor(color);
    glBegin(GL_LINES);
    glVertex2f(from.x, from.y);
    glVertex2f(to.x, to.y);
    glEnd();
}

void LGLRenderer::DrawLineSegments(PolylineT<float>& line, const ColorT& color,
                                   const PointT<float>& offset, const PointT<float>& scale,
                                   bool keepCached)
{
    DrawLinesThroughList(segmentLists, line, GL_LINES, color, offset, scale, keepCached);
}

void LGLRenderer::DrawPolyline(PolylineT<float>& line, const ColorT& color,
                               const PointT<float>& offset, const PointT<float>& scale,
                               bool keepCached)
{
    DrawLinesThroughList(polylineLists, line, GL_LINE_STRIP, color, offset, scale, keepCached);
}

void LGLRenderer::DrawPolygon(PolylineT<float>& line, const ColorT& color,
                              const PointT<float>& offset, const PointT<float>& scale,
                              bool keepCached)
{
    const ScopedPlacement placement(offset, scale);
    SetColor(color);
    glLineWidth(line.GetLineWidth());
    const auto draw = [&line] {
        glBegin(GL_LINE_STRIP);
        for (uint32_t i = 0; i < line.GetCount(); ++i) {
            const PointT<float>& p = line.GetAt(i);
            glVertex2f(p.x, p.y);
        }
        glEnd();
    };
    DrawThroughList(outlineLists, &fillLists, line, keepCached, draw,
                    [&color] { SetColor(color); });
}

void LGLRenderer::FillPolygon(PolylineT<float>& line, const ColorT& color,
                              const PointT<float>& offset, const PointT<float>& scale,
                              bool keepCached)
{
    const ScopedPlacement placement(offset, scale);
    SetColor(color);
    glDisable(GL_TEXTURE_2D);
    const auto draw = [&line] {
        CGLPolygon polygon;
        polygon.TessellatePolygon(line);
    };
    DrawThroughList(fillLists, &outlineLists, line, keepCached, draw, [] {});
}

void LGLRenderer::DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LongCoord>& destination,
                             ResizeType resize)
{
    if (bitmap.IsNull()) {
        ThrowFailedResult(E_INVALIDARG,
                          ThrowSite{__PRETTY_FUNCTION__, kMessageFile, kNullBitmapLine});
    }
    RCPtr<LGLTexture>& slot = bitmapTextures.Acquire(*bitmap, false);
    if (slot.IsNull() || slot->GetName() == LGLTexture::kNoName || !glIsTexture(slot->GetName())) {
        slot = LGLTexture::CreateFromBitmap(bitmap);
    }
    const LGLTexture& texture = *slot;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    // Wide enough that no sum of two 32-bit coordinates overflows.
    const int64_t sx = bitmap->GetX();
    const int64_t sy = bitmap->GetY();
    const int64_t sw = bitmap->GetWidth();
    const int64_t sh = bitmap->GetHeight();
    const int64_t dx = destination.x;
    const int64_t dy = destination.y;
    const int64_t dw = destination.width;
    const int64_t dh = destination.height;
    auto type = static_cast<std::underlying_type_t<ResizeType>>(resize);
    if (sw == dw && sh == dh) {
        type = kResizeStretch;
    }
    // The whole source into left, top, width x height of the frame.
    const auto drawAt = [&](int64_t left, int64_t top, int64_t width, int64_t height) {
        texture.Draw(static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sx + sw),
                     static_cast<float>(sy + sh), static_cast<float>(left), static_cast<float>(top),
                     static_cast<float>(left + width), static_cast<float>(top + height));
    };
    const auto drawWhole = [&](int64_t left, int64_t top) { drawAt(left, top, sw, sh); };
    switch (type) {
        case kResizeStretch:
            drawAt(dx, dy, dw, dh);
            return;
        case kResizeTile: {
            // Tiles of no size would never reach the destination's far edge.
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) {
                return;
            }
            // Only the tiles that meet the clip: a small bitmap tiled over a vast destination
            // would otherwise take billions of steps to draw what the clip hides anyway.
            int64_t right = dx + dw;
            int64_t bottom = dy + dh;
            int64_t firstX = dx;
            int64_t firstY = dy;
            if (const RenderState* state = GetCurrentState()) {
                const RectT<double> clip = state->GetClipRect();
                const auto below = [](double edge, int64_t limit) {
                    return edge < static_cast<double>(limit) ? static_cast<int64_t>(std::ceil(edge))
                                                             : limit;
                };
                right = below(clip.x + clip.width, right);
                bottom = below(clip.y + clip.height, bottom);
                if (clip.x > static_cast<double>(dx) && clip.x < static_cast<double>(right)) {
                    firstX = dx + (static_cast<int64_t>(std::floor(clip.x)) - dx) / sw * sw;
                }
                if (clip.y > static_cast<double>(dy) && clip.y < static_cast<double>(bottom)) {
                    firstY = dy + (static_cast<int64_t>(std::floor(clip.y)) - dy) / sh * sh;
                }
            }
            for (int64_t x = firstX; x < right; x += sw) {
                for (int64_t y = firstY; y < bottom; y += sh) {
                    drawWhole(x, y);
                }
            }
            return;
        }
        case kResizeCenter:
            drawWhole(dx + (dw - sw) / 2, dy + (dh - sh) / 2);
            return;
        default:
            ThrowException(ExceptionKind::LogicError, "Invalid ResizeType passed to DrawBitmap!",
                           ThrowSite{__PRETTY_FUNCTION__, kMessageFile, kResizeTypeLine});
    }
}

ORVRESULT LGLRenderer::DrawContextRect(const RCPtr<LRenderContextInfo>& source,
                                       const PointT<LongCoord>&, const RectT<LongCoord>&)
{
    return PresentingSource(source) != nullptr ? S_OK : E_INVALIDARG;
}

ORVRESULT LGLRenderer::DrawContext(const RCPtr<LRenderContextInfo>& source,
                                   const PointT<LongCoord>&)
{
    if (PresentingSource(source) == nullptr) {
        return E_INVALIDARG;
    }
    RenderStart(source);
    const RectT<double> viewport = source->GetViewport().ToDouble();
    PushClip(viewport, viewport, ConstRCPtr<LStencil>(), false);
    PopClip();
    RenderFinish(source);
    return S_OK;
}

}  // namespace Orv
