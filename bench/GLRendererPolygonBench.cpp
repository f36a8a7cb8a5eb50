// What the OpenGL renderer's display-list caches save in its own drawing path, measured in one run
// on Mesa's llvmpipe: a 64-point polygon filled with keep cached (replayed from the list recorded
// on the first fill) against the same fill uncached (tessellated every time), both through
// LGLRenderer::FillPolygon inside one frame of a headless window. As a panel's frame does, each
// pass fills 32 such polygons and then waits once (glFinish): a wait per polygon would measure
// llvmpipe's hand-over between threads, some 150 us, instead of the fills. Each iteration makes
// both passes, the order turning each time; it prints cached_us and uncached_us (the median pass
// of each) and ratio (the median of the iterations' own cached / uncached). The aim: ratio below
// 0.5. The argument is the star's outer diameter in pixels: 48, the size of the skin's knobs and
// indicators, and 240, where llvmpipe's filling of the area weighs more. Figures come from the
// release preset (build/release/bench/); the dev preset's sanitizers make them meaningless.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "Renderer/OpenGL/GLRenderer.h"
#include "Win32Test/HeadlessWindow.h"
#include "Win32Test/Windowing.h"

namespace {

constexpr int kSide = 256;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A 64-point star of the outer diameter: concave, as the skins' shapes are, without crossings.
Orv::PolylineT<float> Star(double diameter)
{
    Orv::PolylineT<float> star;
    for (int i = 0; i < 64; ++i) {
        const double angle = i * 2 * M_PI / 64;
        const double radius = i % 2 == 0 ? diameter / 2 : diameter / 4;
        star.AddPoint({static_cast<float>(128 + radius * std::cos(angle)),
                       static_cast<float>(128 + radius * std::sin(angle))});
    }
    return star;
}

constexpr int kPolygonsPerPass = 32;

double Fill(Orv::LGLRenderer& renderer, std::vector<Orv::PolylineT<float>>& stars, bool keepCached)
{
    const auto start = std::chrono::steady_clock::now();
    for (Orv::PolylineT<float>& star : stars) {
        renderer.FillPolygon(star, Orv::ColorT::FromPackedARGB(0xFFC03020u), {0, 0}, {1, 1},
                             keepCached);
    }
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PolygonFillFromItsListAgainstUncached(benchmark::State& state)
{
    Win32Test::ResetWindowing();
    HWND window = Win32Test::CreateHeadlessWindow(kSide, kSide);
    if (window == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    const Orv::RCPtr<Orv::LGLRenderer> renderer(new Orv::LGLRenderer(nullptr, window));
    Orv::RCPtr<Orv::LRenderContextInfo> context;
    if (renderer->InitRenderContextInfo({0, 0, kSide, kSide}, window, 0, context) < 0 ||
        renderer->RenderStart(context) < 0) {
        state.SkipWithError("no OpenGL frame");
        return;
    }
    // Polygons of their own, so that the uncached ones never drop the cached ones' lists.
    const auto diameter = static_cast<double>(state.range(0));
    std::vector<Orv::PolylineT<float>> cachedStars(kPolygonsPerPass, Star(diameter));
    std::vector<Orv::PolylineT<float>> uncachedStars(kPolygonsPerPass, Star(diameter));
    Fill(*renderer, cachedStars, true);

    std::vector<double> cachedTimes;
    std::vector<double> uncachedTimes;
    std::vector<double> ratios;
    bool cachedFirst = true;
    for (auto _ : state) {
        double cached = 0;
        double uncached = 0;
        if (cachedFirst) {
            cached = Fill(*renderer, cachedStars, true);
            uncached = Fill(*renderer, uncachedStars, false);
        } else {
            uncached = Fill(*renderer, uncachedStars, false);
            cached = Fill(*renderer, cachedStars, true);
        }
        cachedTimes.push_back(cached);
        uncachedTimes.push_back(uncached);
        ratios.push_back(uncached > 0 ? cached / uncached : 0);
        cachedFirst = !cachedFirst;
    }
    renderer->RenderFinish(context);
    state.counters["cached_us"] = Median(cachedTimes) * 1e6;
    state.counters["uncached_us"] = Median(uncachedTimes) * 1e6;
    state.counters["ratio"] = Median(ratios);
    context = nullptr;
    DestroyWindow(window);
}
BENCHMARK(PolygonFillFromItsListAgainstUncached)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500)
    ->Arg(48)
    ->Arg(240);

}  // namespace

BENCHMARK_MAIN();
