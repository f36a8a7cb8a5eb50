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
// CharIndexFromPointOnManyLinesAgainstOneMeasurement: the same on a skinned box whose look lays
// the text out in 100 lines of 100 characters, a point on each line in turn (the line index found
// in the laid-out lines, then the search within the line); prints index_us, measure_us and ratio
// against one measurement of the whole text. The aim: ratio within 2.
//
// Figures come from the release preset (build/release/bench/); the dev preset's sanitizers make
// them meaningless.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/Look.h"
#include "ControlBase/LookDescriptor.h"
#include "Controls/TextBox.h"
#include "DescribedTree.h"
#include "Renderer/Renderer.h"
#include "Renderer/Text/FontText.h"
#include "Renderer/Text/MeasurementRendererSource.h"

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

// A box made by the factory with one look whose text block spans the box, 100 lines of the words
// separated by line feeds, tall enough for every line.
struct ManyLinesBox
{
    static constexpr int kLines = 100;
    static constexpr int kPerLine = 100;

    explicit ManyLinesBox(Framework& framework)
    {
        const RCPtr<Orv::LControlDescriptor> described =
            BenchSupport::Describe(u"Framework.TextBox", u"box", 0, 0, 2000, 40 * kLines);
        const RCPtr<Orv::LSkinDescriptor> skin = BenchSupport::FilledSkin(Orv::ColorT{1, 1, 1, 1});
        Orv::TextProperties properties;
        properties.textRightRel = 1;
        properties.textBottomRel = 1;
        skin->lookList->GetData()[0]->SetTextProperties(properties, nullptr);
        described->SetSkin(skin);
        box = Orv::DynamicRCPtrCast<Orv::LTextBox>(
            framework.factory->CreateControl(described, RCPtr<Orv::LControl>()));
        const Orv::WideString words = LongText();
        for (int line = 0; line < kLines; ++line) {
            if (line > 0) {
                text.AppendChar(u'\n');
            }
            text += words.Mid(line * kPerLine, kPerLine);
        }
        if (box) {
            // No window lays it out: the box takes its size itself, and its look with it.
            box->SetRect(Orv::PointD{0, 0}, Orv::PointD{2000, 40.0 * kLines});
            box->SetText(text);
            font = box->GetFont();
        }
        measurer = Orv::GetMeasurementRenderer();
    }

    RCPtr<Orv::LTextBox> box;
    Orv::ConstRCPtr<Orv::LFont> font;
    Orv::WideString text;
    RCPtr<Orv::LMeasurementRenderer> measurer;
};

void CharIndexFromPointOnManyLinesAgainstOneMeasurement(benchmark::State& state)
{
    Framework framework({{u"Framework.TextBox", &Orv::ControlCreateFunction<Orv::LTextBox>}});
    ManyLinesBox subject(framework);
    if (!subject.box || !subject.font || !subject.measurer) {
        state.SkipWithError("no box, font or measurement renderer");
        return;
    }
    const double lineHeight = subject.font->GetLineHeight();
    const double width = subject.measurer->MeasureText(subject.text.Left(100), subject.font).width;
    // Every line must be laid out, or the case measures something else.
    const int32_t last = subject.box->CharIndexFromPoint(
        Orv::PointD{width + 10, lineHeight * (ManyLinesBox::kLines - 0.5)});
    if (lineHeight <= 0 || last != subject.text.GetLength()) {
        const RCPtr<Orv::LLook>& look = subject.box->GetLook(-1);
        const std::string why =
            "the text is not laid out in its lines: look " + std::to_string(look ? 1 : 0) +
            " block " + std::to_string(look && look->GetTextBlock() ? 1 : 0) + " lines " +
            std::to_string(look && look->GetTextBlock() ? look->GetTextBlock()->GetLineCount()
                                                        : -1) +
            " last " + std::to_string(last) + " height " + std::to_string(lineHeight) + " rect " +
            std::to_string(subject.box->GetRect().width);
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<double> indexTimes;
    std::vector<double> measureTimes;
    std::vector<double> ratios;
    int step = 0;
    for (auto _ : state) {
        const double x = width * ((step * 37) % 100) / 100.0;
        const double y = lineHeight * ((step * 53) % ManyLinesBox::kLines + 0.5);
        ++step;
        const auto start = Clock::now();
        benchmark::DoNotOptimize(subject.box->CharIndexFromPoint(Orv::PointD{x, y}));
        const double index = Seconds(start);
        const auto measureStart = Clock::now();
        benchmark::DoNotOptimize(subject.measurer->MeasureText(subject.text, subject.font).width);
        const double measure = Seconds(measureStart);
        indexTimes.push_back(index);
        measureTimes.push_back(measure);
        ratios.push_back(index / measure);
    }
    state.counters["index_us"] = Median(indexTimes) * 1e6;
    state.counters["measure_us"] = Median(measureTimes) * 1e6;
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(CharIndexFromPointOnManyLinesAgainstOneMeasurement)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100);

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
