// The product's skin painted through the OpenGL renderer (headless window, Mesa's llvmpipe, text
// through FreeType), measured in one run:
// - a full paint of the 1024 x 768 window through OpenGL against the same paint through GDI+,
//   both windows built as the program builds them and connected to a device (ratio: OpenGL /
//   GDI+; at most 4 is the aim);
// - on each back end, the repaint of the one label a device change invalidates (the streaming
//   state) against a full paint of the same window (ratio: label / full).
// Each iteration times both measures, the order turning each time; the figures are the medians
// and the median of the iterations' own ratios. Figures come from the release preset
// (build/release/bench/); the dev preset's sanitizers make them meaningless.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <gdiplus.h>

#include "Application.h"
#include "BenchMachineRoot.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "PairedTiming.h"
#include "Renderer/RenderContextInfo.h"
#include "Renderer/Renderer.h"
#include "RootWindowSupport.h"
#include "UI/Common/MainControl.h"
#include "Win32Test/HeadlessWindow.h"

namespace {

using BenchSupport::SecondsSince;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int32_t kConnectedParameter = -2;
constexpr int32_t kStreamingParameter = 9;  // its change relabels "Not Streaming"

class GdiplusSession
{
public:
    GdiplusSession()
    {
        Gdiplus::GdiplusStartupInput input;
        started = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession()
    {
        if (started) {
            Gdiplus::GdiplusShutdown(token);
        }
    }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

    bool started = false;

private:
    ULONG_PTR token = 0;
};

// The program's application as it builds it: its skins and strings loaded, started.
class ProductApplication
{
public:
    ProductApplication()
    {
        if (factory->LoadSkinsAndStrings(u"::", 0x0409) != 0) {
            failure = "the skins do not load";
            return;
        }
        // Made once the skins are loaded: the application takes what it needs from them.
        application = Orv::RCPtr<LApplication>(new LApplication(factory));
        if (application->RunApplicationStartup() != 0) {
            failure = "the application does not start";
        }
    }
    ~ProductApplication()
    {
        application = nullptr;
        factory = nullptr;
    }
    ProductApplication(const ProductApplication&) = delete;
    ProductApplication& operator=(const ProductApplication&) = delete;

    Orv::RCPtr<Orv::LControlFactory> factory{new Orv::LControlFactory(u"Quorvel")};
    Orv::RCPtr<LApplication> application;
    std::string failure;
};

// The product's tree in a root window of the application on a headless surface, painted by a
// renderer of the type, connected to a device.
class ProductWindow
{
public:
    ProductWindow(ProductApplication& product, Orv::RendererType type)
        : application(product.application)
    {
        if (!product.failure.empty()) {
            failure = product.failure;
            return;
        }
        surface = Win32Test::CreateHeadlessWindow(kWidth, kHeight);
        renderer = Orv::LRenderer::Create(type, {0, 0, kWidth, kHeight}, surface);
        if (renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, surface, 0, context) != 0) {
            failure = "the renderer has no context";
            return;
        }
        services.client = Orv::PointL{kWidth, kHeight};
        window = Orv::LRootWindow::Create(renderer, &services);
        application->AddRootWindow(window);
        if (window->SetRootControlByName(Orv::WideString(u"mainControl")) != 0) {
            failure = "the skin has no main control";
            return;
        }
        window->OnClientSizeChanged(services.client);
        main = Orv::DynamicRCPtrCast<Orv::LMainControl>(window->GetRootControl());
        if (!main) {
            failure = "the root is no main control";
            return;
        }
        Apply(kConnectedParameter, true);
        PaintAll();
    }
    ~ProductWindow()
    {
        main = nullptr;
        if (window) {
            application->RemoveRootWindow(window);
            window->DropBackReferences();
        }
        window = nullptr;
        context = nullptr;
        renderer = nullptr;
        if (surface != nullptr) {
            Win32Test::DestroyHeadlessWindow(surface);
        }
    }
    ProductWindow(const ProductWindow&) = delete;
    ProductWindow& operator=(const ProductWindow&) = delete;

    void Apply(int32_t parameter, bool on)
    {
        Orv::Variant value;
        main->ApplyDeviceValue(Orv::ParamDescriptor{parameter, {}}, value.SetBool(on));
    }

    // Seconds of a paint of the whole window.
    double PaintAll()
    {
        const auto start = std::chrono::steady_clock::now();
        window->InvalidateAll();
        window->PaintContext(context, Orv::RectL{0, 0, kWidth, kHeight});
        return SecondsSince(start);
    }

    // Seconds of the repaint after the streaming state turns (untimed): only the label's region,
    // which must not be the whole window. A negative time when the change invalidated nothing.
    double PaintStreamingLabel()
    {
        services.invalidated.clear();
        streaming = !streaming;
        Apply(kStreamingParameter, streaming);
        if (services.invalidated.empty()) {
            return -1;
        }
        invalidatedArea = 0;
        for (const Orv::RectL& rect : services.invalidated) {
            invalidatedArea += static_cast<double>(rect.width) * rect.height;
        }
        const auto start = std::chrono::steady_clock::now();
        window->PaintContext(context, Orv::RectL{0, 0, 0, 0});
        return SecondsSince(start);
    }

    std::string failure;
    double invalidatedArea = 0;  // pixels the last label change invalidated

private:
    Orv::RCPtr<LApplication> application;
    HWND surface = nullptr;
    Orv::RCPtr<Orv::LRenderer> renderer;
    Orv::RCPtr<Orv::LRenderContextInfo> context;
    RootWindowTest::RecordingServices services;
    Orv::RCPtr<Orv::LRootWindow> window;
    Orv::RCPtr<Orv::LMainControl> main;
    bool streaming = false;
};

void FullPaintOpenGLAgainstGdiPlus(benchmark::State& state)
{
    BenchSupport::BenchMachineRoot root("skin-paint-bench");
    GdiplusSession gdiplus;
    if (!gdiplus.started) {
        state.SkipWithError("GDI+ does not start");
        return;
    }
    ProductApplication product;
    ProductWindow viaGdiplus(product, Orv::kRendererGdiPlus);
    ProductWindow viaOpenGL(product, Orv::kRendererOpenGL);
    for (const ProductWindow* window : {&viaGdiplus, &viaOpenGL}) {
        if (!window->failure.empty()) {
            state.SkipWithError(window->failure.c_str());
            return;
        }
    }
    const BenchSupport::PairedTimes times = BenchSupport::TimeInTurns(
        state, [&](std::size_t) { return viaGdiplus.PaintAll(); },
        [&](std::size_t) { return viaOpenGL.PaintAll(); });
    times.Report(state, "gdiplus_us", "opengl_us", 1e6);
}
BENCHMARK(FullPaintOpenGLAgainstGdiPlus)->Unit(benchmark::kMillisecond)->Iterations(40);

// The argument is the renderer type.
void LabelRepaintAgainstFullPaint(benchmark::State& state)
{
    BenchSupport::BenchMachineRoot root("skin-paint-bench");
    GdiplusSession gdiplus;
    if (!gdiplus.started) {
        state.SkipWithError("GDI+ does not start");
        return;
    }
    ProductApplication application;
    ProductWindow product(application, static_cast<Orv::RendererType>(state.range(0)));
    if (!product.failure.empty()) {
        state.SkipWithError(product.failure.c_str());
        return;
    }
    bool invalidatedNothing = false;
    const BenchSupport::PairedTimes times = BenchSupport::TimeInTurns(
        state, [&](std::size_t) { return product.PaintAll(); },
        [&](std::size_t) {
            const double seconds = product.PaintStreamingLabel();
            invalidatedNothing = invalidatedNothing || seconds < 0;
            return seconds;
        });
    if (invalidatedNothing) {
        state.SkipWithError("the streaming change invalidated no label");
        return;
    }
    times.Report(state, "full_us", "label_us", 1e6);
    state.counters["label_area_px"] = product.invalidatedArea;
}
BENCHMARK(LabelRepaintAgainstFullPaint)
    ->ArgName("renderer")
    ->Arg(Orv::kRendererOpenGL)
    ->Arg(Orv::kRendererGdiPlus)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
