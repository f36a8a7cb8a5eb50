// What the OpenGL renderer's display-list caches save in its own drawing path, measured in one run
// on Mesa's llvmpipe: a 64-point polygon filled with keep cached (replayed from the list recorded
// on the first fill) against the same fill uncached (tessellated every time), both through
// LGLRenderer::FillPolygon inside one frame of a headless window. Each iteration draws both, the
// order turning each time, and ends each with glFinish; it prints cached_us and uncached_us (the
// median fill of each) and ratio (the median of the iterations' own cached / uncached). The aim:
// ratio below 0.5. Figures come from the release preset (build/release/bench/); the dev preset's
// sanitizers make them meaningless.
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

double Fill(Orv::LGLRenderer& renderer, Orv::PolylineT<float>& star, bool keepCached)
{
    const auto start = std::chrono::steady_clock::now();
    renderer.FillPolygon(star, Orv::ColorT::FromPackedARGB(0xFFC03020u), {0, 0}, {1, 1},
                         keepCached);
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
    // Two polygons, so that the uncached one never drops the cached one's list.
    Orv::PolylineT<float> cachedStar = Star();
    Orv::PolylineT<float> uncachedStar = Star();
    Fill(*renderer, cachedStar, true);

    std::vector<double> cachedTimes;
    std::vector<double> uncachedTimes;
    std::vector<double> ratios;
    bool cachedFirst = true;
    for (auto _ : state) {
        double cached = 0;
        double uncached = 0;
        if (cachedFirst) {
            cached = Fill(*renderer, cachedStar, true);
            uncached = Fill(*renderer, uncachedStar, false);
        } else {
            uncached = Fill(*renderer, uncachedStar, false);
            cached = Fill(*renderer, cachedStar, true);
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
BENCHMARK(PolygonFillFromItsListAgainstUncached)->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
