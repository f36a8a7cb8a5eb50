// What the OpenGL renderer's caches save, as pairs measured in one run on Mesa's llvmpipe:
// - a 256 x 256 bitmap drawn from its uploaded texture against upload plus draw (the bitmap
//   texture cache keeps the upload out of every frame);
// - a 64-point polygon filled through the tessellator against a call of the display list
//   recorded from the same fill (the display-list caches keep the tessellation out).
// Each iteration ends with glFinish, so the figures include the rasterising. Figures come from the
// release preset (cmake --preset release; build/release/bench/): the dev preset's sanitizers make
// them meaningless.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "GLBenchContext.h"
#include "Renderer/OpenGL/GLDisplayList.h"
#include "Renderer/OpenGL/GLPolygon.h"
#include "Renderer/OpenGL/GLTexture.h"

namespace {

constexpr int32_t kSide = 256;

std::vector<uint32_t> BitmapPixels()
{
    std::vector<uint32_t> pixels(static_cast<size_t>(kSide) * kSide);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            pixels[static_cast<size_t>(y) * kSide + x] =
                0xFF000000u | static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y) << 8;
        }
    }
    return pixels;
}

bool Upload(Orv::LGLTexture& texture, const std::vector<uint32_t>& pixels)
{
    Orv::GLPixelImage view;
    return view.SetView(pixels.data(), kSide * 4, 4, kSide, kSide, GL_BGRA, GL_UNSIGNED_BYTE) >=
               0 &&
           texture.Upload(view, GL_RGBA8, 0, 1.0f) >= 0;
}

void DrawBitmap(const Orv::LGLTexture& texture)
{
    texture.Draw(0, 0, kSide, kSide, 0, 0, kSide, kSide);
    glFinish();
}

void BitmapFromUploadedTexture(benchmark::State& state)
{
    GLTest::GLTestContext gl;
    if (!gl.Create(kSide, kSide)) {
        state.SkipWithError(gl.Error().c_str());
        return;
    }
    const std::vector<uint32_t> pixels = BitmapPixels();
    Orv::RCPtr<Orv::LGLTexture> texture(new Orv::LGLTexture);
    if (!Upload(*texture, pixels)) {
        state.SkipWithError("upload failed");
        return;
    }
    for (auto _ : state) {
        DrawBitmap(*texture);
    }
}
BENCHMARK(BitmapFromUploadedTexture);

void BitmapUploadedAndDrawn(benchmark::State& state)
{
    GLTest::GLTestContext gl;
    if (!gl.Create(kSide, kSide)) {
        state.SkipWithError(gl.Error().c_str());
        return;
    }
    const std::vector<uint32_t> pixels = BitmapPixels();
    Orv::RCPtr<Orv::LGLTexture> texture(new Orv::LGLTexture);
    for (auto _ : state) {
        if (!Upload(*texture, pixels)) {
            state.SkipWithError("upload failed");
            return;
        }
        DrawBitmap(*texture);
    }
}
BENCHMARK(BitmapUploadedAndDrawn);

// A 64-point star: concave, as the skins' shapes are, without crossings.
Orv::PolylineT<float> Star()
{
    Orv::PolylineT<float> star;
    for (int i = 0; i < 64; ++i) {
        const double angle = i * 2 * M_PI / 64;
        const double radius = i % 2 == 0 ? 120 : 60;
        star.AddPoint({static_cast<float>(128 + radius * std::cos(angle)),
                       static_cast<float>(128 + radius * std::sin(angle))});
    }
    return star;
}

void PolygonFilledThroughTheTessellator(benchmark::State& state)
{
    GLTest::GLTestContext gl;
    if (!gl.Create(kSide, kSide)) {
        state.SkipWithError(gl.Error().c_str());
        return;
    }
    const Orv::PolylineT<float> star = Star();
    Orv::CGLPolygon polygon;
    for (auto _ : state) {
        polygon.TessellatePolygon(star);
        glFinish();
    }
}
BENCHMARK(PolygonFilledThroughTheTessellator);

void PolygonFromItsDisplayList(benchmark::State& state)
{
    GLTest::GLTestContext gl;
    if (!gl.Create(kSide, kSide)) {
        state.SkipWithError(gl.Error().c_str());
        return;
    }
    Orv::RCPtr<Orv::LGLDisplayList> list(new Orv::LGLDisplayList(1));
    if (list->BeginRecord(0) < 0) {
        state.SkipWithError("no display list");
        return;
    }
    Orv::CGLPolygon().TessellatePolygon(Star());
    list->EndRecord();
    for (auto _ : state) {
        benchmark::DoNotOptimize(list->Call(0, 1));
        glFinish();
    }
}
BENCHMARK(PolygonFromItsDisplayList);

}  // namespace

BENCHMARK_MAIN();
