// The text box on a text of 10,000 characters, against one measurement of the whole text with
// the same font through the same measurement renderer (the physical limit of finding a place in
// the text: its width must be known once).
//
// CharIndexFromPointAgainstOneMeasurement: the character under a point spread over the text,
// against MeasureText of the whole text; prints index_us, measure_us and ratio (median of the
// iterations' index / measure). The aim: ratio within 2.
//
// TypingAtTheEndAgainstOneMeasurement: a character typed at the end (InsertCharacter, with its
// relayout and caret placement), against the same measurement; prints type_us, measure_us and
// ratio. The aim: ratio within 3.
//
// Figures come from the release preset (build/release/bench/); the dev preset's sanitizers make
// them meaningless.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Application/FrameworkApp.h"
#include "Controls/TextBox.h"
#include "DescribedTree.h"
#include "Renderer/MeasurementRendererSource.h"
#include "Renderer/Renderer.h"

namespace {

using BenchSupport::Framework;
using Orv::RCPtr;
using Clock = std::chrono::steady_clock;

constexpr int kCharacters = 10000;

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

Orv::WideString LongText()
{
    static const char16_t kWords[] = u"quick brown fox jumps over lazy dogs ";
    Orv::WideString text;
    for (int i = 0; i < kCharacters; ++i) {
        text.AppendChar(kWords[i % (std::size(kWords) - 1)]);
    }
    return text;
}

// A text box without a skin, in the application's default font, holding the long text.
struct LongBox
{
    LongBox()
    {
        box = RCPtr<Orv::LTextBox>(new Orv::LTextBox(nullptr, u"box"));
        font = Orv::GetFrameworkApp()->GetDefaultFont();
        box->ApplyFont(font);
        text = LongText();
        box->SetText(text);
        measurer = Orv::GetMeasurementRenderer();
    }

    double MeasureOnce() const
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(measurer->MeasureText(text, font).width);
        return Seconds(start);
    }

    RCPtr<Orv::LTextBox> box;
    Orv::ConstRCPtr<Orv::LFont> font;
    Orv::WideString text;
    RCPtr<Orv::LMeasurementRenderer> measurer;
};

void CharIndexFromPointAgainstOneMeasurement(benchmark::State& state)
{
    Framework framework({});
    LongBox subject;
    if (!subject.font || !subject.measurer) {
        state.SkipWithError("no font or measurement renderer");
        return;
    }
    const double width = subject.measurer->MeasureText(subject.text, subject.font).width;
    std::vector<double> indexTimes;
    std::vector<double> measureTimes;
    std::vector<double> ratios;
    int step = 0;
    for (auto _ : state) {
        const double x = width * ((step++ * 37) % 100) / 100.0;
        const auto start = Clock::now();
        benchmark::DoNotOptimize(subject.box->CharIndexFromPoint(Orv::PointD{x, 0}));
        const double index = Seconds(start);
        const double measure = subject.MeasureOnce();
        indexTimes.push_back(index);
        measureTimes.push_back(measure);
        ratios.push_back(index / measure);
    }
    state.counters["index_us"] = Median(indexTimes) * 1e6;
    state.counters["measure_us"] = Median(measureTimes) * 1e6;
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(CharIndexFromPointAgainstOneMeasurement)->Unit(benchmark::kMicrosecond)->Iterations(100);

void TypingAtTheEndAgainstOneMeasurement(benchmark::State& state)
{
    Framework framework({});
    LongBox subject;
    if (!subject.font || !subject.measurer) {
        state.SkipWithError("no font or measurement renderer");
        return;
    }
    std::vector<double> typeTimes;
    std::vector<double> measureTimes;
    std::vector<double> ratios;
    for (auto _ : state) {
        state.PauseTiming();
        subject.box->SetText(subject.text);
        subject.box->SetCaret(subject.text.GetLength(), false);
        state.ResumeTiming();
        const auto start = Clock::now();
        subject.box->InsertCharacter(u'x');
        const double typed = Seconds(start);
        const double measure = subject.MeasureOnce();
        typeTimes.push_back(typed);
        measureTimes.push_back(measure);
        ratios.push_back(typed / measure);
    }
    state.counters["type_us"] = Median(typeTimes) * 1e6;
    state.counters["measure_us"] = Median(measureTimes) * 1e6;
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(TypingAtTheEndAgainstOneMeasurement)->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
