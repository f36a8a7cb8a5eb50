#pragma once
// One frame drawn the way the renderer's drawing will: cleared, a texture drawn with nearest
// filtering, a polygon filled, on the window-pixel projection (origin top left). The drawing
// operations of the renderer are another part's, so the frame is drawn with the texture and
// polygon classes and plain GL calls. Then the pixels every back end must show.

#include <GL/gl.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Renderer/OpenGL/GLPixelImage.h"
#include "Renderer/OpenGL/GLPolygon.h"
#include "Renderer/OpenGL/GLTexture.h"

namespace GLSetupTest {

inline constexpr uint32_t kBackground = 0xFF2040C0;
inline constexpr uint32_t kFill = 0xFFE01010;
// A 4 x 2 texture, rows top down, 0xAARRGGBB.
inline constexpr uint32_t kTexels[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                        0xFF000000, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
// Where the texture goes: each texel 3 x 3 window pixels.
inline constexpr int kTextureLeft = 6;
inline constexpr int kTextureTop = 5;
inline constexpr int kTexelSize = 3;

inline void SetWindowProjection(int width, int height)
{
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

inline void ClearTo(uint32_t argb)
{
    glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                 (argb & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// A filled square of whole pixels.
inline void FillSquare(int left, int top, int size, uint32_t argb)
{
    glDisable(GL_TEXTURE_2D);
    glColor4f(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
              1.0f);
    glBegin(GL_QUADS);
    glVertex2i(left, top);
    glVertex2i(left + size, top);
    glVertex2i(left + size, top + size);
    glVertex2i(left, top + size);
    glEnd();
}

// Clears, draws the texture and fills a triangle with its right angle at the top right.
inline bool DrawFrame(int width, int height)
{
    SetWindowProjection(width, height);
    ClearTo(kBackground);
    Orv::GLPixelImage image;
    if (image.SetView(kTexels, 16, 4, 4, 2, GL_BGRA, GL_UNSIGNED_BYTE) != 0) {
        return false;
    }
    Orv::LGLTexture texture;
    if (texture.Upload(image, GL_RGBA, Orv::LGLTexture::kNearest, 1.0f) != 0) {
        return false;
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    texture.Draw(0, 0, 4, 2, kTextureLeft, kTextureTop, kTextureLeft + 4 * kTexelSize,
                 kTextureTop + 2 * kTexelSize);
    Orv::PolylineT<float> triangle;
    triangle.AddPoint({30.0f, 4.0f});
    triangle.AddPoint({60.0f, 4.0f});
    triangle.AddPoint({60.0f, 40.0f});
    glDisable(GL_TEXTURE_2D);
    glColor4f(((kFill >> 16) & 0xFF) / 255.0f, ((kFill >> 8) & 0xFF) / 255.0f,
              (kFill & 0xFF) / 255.0f, 1.0f);
    Orv::CGLPolygon polygon;
    polygon.TessellatePolygon(triangle);
    glFinish();
    return glGetError() == GL_NO_ERROR;
}

// Compares what a back end shows with the frame; the first difference, or empty.
inline std::string CheckFrame(const std::function<uint32_t(int, int)>& pixel)
{
    const auto check = [&](int x, int y, uint32_t expected) -> std::string {
        const uint32_t seen = pixel(x, y) | 0xFF000000u;
        if (seen == expected) {
            return {};
        }
        char text[96];
        std::snprintf(text, sizeof(text), "pixel (%d, %d) is %08X, not %08X", x, y,
                      static_cast<unsigned>(seen), static_cast<unsigned>(expected));
        return text;
    };
    for (int ty = 0; ty < 2; ++ty) {
        for (int tx = 0; tx < 4; ++tx) {
            // Each texel's middle pixel and its corners, pixel-exact with nearest filtering.
            for (int dy = 0; dy < kTexelSize; ++dy) {
                for (int dx = 0; dx < kTexelSize; ++dx) {
                    const std::string failure =
                        check(kTextureLeft + tx * kTexelSize + dx,
                              kTextureTop + ty * kTexelSize + dy, kTexels[ty * 4 + tx]);
                    if (!failure.empty()) {
                        return failure;
                    }
                }
            }
        }
    }
    const struct
    {
        int x;
        int y;
        uint32_t color;
    } points[] = {
        {kTextureLeft - 1, kTextureTop, kBackground},  // left of the texture
        {kTextureLeft, kTextureTop + 6, kBackground},  // below it
        {58, 6, kFill},                                // inside the triangle, top right
        {55, 30, kFill},
        {35, 30, kBackground},  // below its long side
        {0, 47, kBackground},   // bottom left corner: rows are not upside down
        {63, 0, kBackground},
    };
    for (const auto& p : points) {
        const std::string failure = check(p.x, p.y, p.color);
        if (!failure.empty()) {
            return failure;
        }
    }
    return {};
}

}  // namespace GLSetupTest
