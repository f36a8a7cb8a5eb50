// What the glyph cache saves, measured in one run on Mesa's llvmpipe: a 40-character label drawn
// from glyphs already in its font's atlas, against the same label drawn for a font the glyph
// renderer has never seen (every glyph rasterised, placed and uploaded, as for the first label of
// a new font). Glyphs come from a scripted source, so the figure is the glyph renderer's own.
// A second row draws the same label through the real FreeType font renderer (the machine's
// Liberation Sans at 12 points, found through the system font catalogue) with one glyph renderer
// for drawing and measuring, as LRenderer::Create(0) builds them; its fresh side is a glyph
// renderer of its own as above. FreeType's cache manager is shared by every font renderer of the
// process, so the fresh side's glyphs still come from FreeType's cache once they were rendered:
// the row tells what the atlas saves over placing and uploading glyphs, not over FreeType.
// Each iteration draws both, the order turning each time, and ends each with glFinish; it prints
// cached_us and fresh_us (the median label of each) and ratio (the median of the iterations' own
// cached / fresh). The aim: ratio below 0.1. Figures come from the release preset
// (build/release/bench/); the dev preset's sanitizers make them meaningless.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "BenchMachineRoot.h"
#include "FixedWidthMeasurer.h"
#include "GLBenchContext.h"
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "Renderer/OpenGL/GLGlyphRenderer.h"
#include "ScriptedGlyphSource.h"

namespace {

using Orv::RCPtr;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A label of the panel's kind: 40 characters, 29 different ones.
const std::u32string kLabel = U"Output 1/2 Level: -12.5 dB (Main Mix On)";

GlyphTest::ScriptedGlyphSource LabelGlyphs()
{
    GlyphTest::ScriptedGlyphSource source;
    int32_t index = 1;
    for (const char32_t c : kLabel) {
        const auto n = static_cast<int32_t>(c);
        // 12-point sizes: 5 to 9 pixels wide, 7 to 12 tall.
        source.Add({.character = n,
                    .width = 5 + n % 5,
                    .height = 7 + n % 6,
                    .left = 0,
                    .top = -(7 + n % 6),
                    .advance = 7 + n % 5,
                    .glyphIndex = index++});
    }
    return source;
}

double DrawLabel(Orv::LGLGlyphRenderer& renderer, const GlyphTest::ScriptedGlyphSource& source,
                 const Orv::ConstRCPtr<Orv::LFont>& font)
{
    const std::vector<int32_t> text(kLabel.begin(), kLabel.end());
    const auto start = std::chrono::steady_clock::now();
    source.Run(renderer, text, font, Orv::LGlyphProcessor::kDrawTextFlags);
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void LabelCachedAgainstFreshFont(benchmark::State& state)
{
    GLTest::GLTestContext gl;
    if (!gl.Create(400, 40)) {
        state.SkipWithError(gl.Error().c_str());
        return;
    }
    RCPtr<RendererTest::FixedWidthMeasurer> measurer(new RendererTest::FixedWidthMeasurer);
    RendererTest::MeasurerScope scope(measurer);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    const Orv::ConstRCPtr<Orv::LFont> font = Orv::GetFont(u"Bench Label Face", 12.0f, 0);
    const GlyphTest::ScriptedGlyphSource source = LabelGlyphs();
    const RCPtr<Orv::LGLGlyphRenderer> warm = Orv::LGLGlyphRenderer::Create();
    DrawLabel(*warm, source, font);

    std::vector<double> cachedTimes;
    std::vector<double> freshTimes;
    std::vector<double> ratios;
    bool cachedFirst = true;
    for (auto _ : state) {
        // A glyph renderer of its own has never seen the font: its atlas starts empty.
        RCPtr<Orv::LGLGlyphRenderer> fresh = Orv::LGLGlyphRenderer::Create();
        double cached = 0;
        double unseen = 0;
        if (cachedFirst) {
            cached = DrawLabel(*warm, source, font);
            unseen = DrawLabel(*fresh, source, font);
        } else {
            unseen = DrawLabel(*fresh, source, font);
            cached = DrawLabel(*warm, source, font);
        }
        state.PauseTiming();
        fresh = nullptr;
        state.ResumeTiming();
        cachedTimes.push_back(cached);
        freshTimes.push_back(unseen);
        ratios.push_back(unseen > 0 ? cached / unseen : 0);
        cachedFirst = !cachedFirst;
    }
    state.counters["cached_us"] = Median(cachedTimes) * 1e6;
    state.counters["fresh_us"] = Median(freshTimes) * 1e6;
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(LabelCachedAgainstFreshFont)->Unit(benchmark::kMicrosecond)->Iterations(300);

double DrawLabelThroughFreeType(const Orv::LFontRenderer& fonts, Orv::LGLGlyphRenderer& renderer,
                                const Orv::ConstRCPtr<Orv::LFont>& font, bool& drawn)
{
    const std::u16string units(kLabel.begin(), kLabel.end());  // all within the BMP
    const Orv::WideString text(units.c_str());
    const auto start = std::chrono::steady_clock::now();
    const int32_t handled =
        fonts.RasterizeText(text, font, renderer, 0, 0.0f, Orv::LGlyphProcessor::kDrawTextFlags);
    glFinish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    drawn = drawn && handled == text.GetLength();
    return seconds;
}

void LabelCachedAgainstFreshFontThroughFreeType(benchmark::State& state)
{
    BenchSupport::BenchMachineRoot root("glyph-text-bench");
    GLTest::GLTestContext gl;
    if (!gl.Create(400, 40)) {
        state.SkipWithError(gl.Error().c_str());
        return;
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    const RCPtr<Orv::LGLGlyphRenderer> warm = Orv::LGLGlyphRenderer::Create();
    const Orv::ConstRCPtr<Orv::LFreetypeFontRenderer> fonts(new Orv::LFreetypeFontRenderer(
        RCPtr<Orv::LGlyphProcessor>(warm.Get()), RCPtr<Orv::LGlyphProcessor>(warm.Get())));
    const Orv::ConstRCPtr<Orv::LFont> font = Orv::GetFont(u"Liberation Sans", 12.0f, 0);
    bool drawn = true;
    DrawLabelThroughFreeType(*fonts, *warm, font, drawn);
    if (!drawn) {
        state.SkipWithError("the label found no face: Liberation Sans is missing");
        return;
    }

    std::vector<double> cachedTimes;
    std::vector<double> freshTimes;
    std::vector<double> ratios;
    bool cachedFirst = true;
    for (auto _ : state) {
        RCPtr<Orv::LGLGlyphRenderer> fresh = Orv::LGLGlyphRenderer::Create();
        double cached = 0;
        double unseen = 0;
        if (cachedFirst) {
            cached = DrawLabelThroughFreeType(*fonts, *warm, font, drawn);
            unseen = DrawLabelThroughFreeType(*fonts, *fresh, font, drawn);
        } else {
            unseen = DrawLabelThroughFreeType(*fonts, *fresh, font, drawn);
            cached = DrawLabelThroughFreeType(*fonts, *warm, font, drawn);
        }
        state.PauseTiming();
        fresh = nullptr;
        state.ResumeTiming();
        cachedTimes.push_back(cached);
        freshTimes.push_back(unseen);
        ratios.push_back(unseen > 0 ? cached / unseen : 0);
        cachedFirst = !cachedFirst;
    }
    if (!drawn) {
        state.SkipWithError("a label was not drawn whole");
        return;
    }
    state.counters["cached_us"] = Median(cachedTimes) * 1e6;
    state.counters["fresh_us"] = Median(freshTimes) * 1e6;
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(LabelCachedAgainstFreshFontThroughFreeType)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
