#pragma once
// The product's tree as the program builds it (its skins and strings, the application started),
// in a root window on a headless surface, painted by a renderer of the type: what a test paints
// in process to hold against what a program shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Application.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Renderer/RenderContextInfo.h"
#include "Renderer/Renderer.h"
#include "RootWindowSupport.h"
#include "UI/Common/MainControl.h"
#include "Win32Test/HeadlessWindow.h"

namespace ProductWindowTest {

using Image = std::vector<uint32_t>;  // 0xRRGGBB, row by row

class ProductWindow
{
public:
    // With a skin index, that skin in place of the one the start-up chose.
    ProductWindow(Orv::RendererType type, int width, int height, int32_t skin = -1)
        : width_(width), height_(height)
    {
        EXPECT_EQ(factory->LoadSkinsAndStrings(u"::", 0x0409), 0);
        // Made once the skins are loaded: the application takes what it needs from them.
        application = Orv::RCPtr<LApplication>(new LApplication(factory));
        EXPECT_EQ(application->RunApplicationStartup(), 0);
        if (skin >= 0) {
            EXPECT_EQ(application->SetSkin(skin), 0);
        }
        surface = Win32Test::CreateHeadlessWindow(width, height);
        renderer = Orv::LRenderer::Create(type, {0, 0, width, height}, surface);
        EXPECT_EQ(renderer->InitRenderContextInfo({0, 0, width, height}, surface, 0, context), 0);
        services.client = Orv::PointL{width, height};
        window = Orv::LRootWindow::Create(renderer, &services);
        application->AddRootWindow(window);
        EXPECT_EQ(window->SetRootControlByName(Orv::WideString(u"mainControl")), 0);
        window->OnClientSizeChanged(services.client);
        main = Orv::DynamicRCPtrCast<Orv::LMainControl>(window->GetRootControl());
        EXPECT_TRUE(main);
    }
    ~ProductWindow()
    {
        main = nullptr;
        application->RemoveRootWindow(window);
        window->DropBackReferences();
        window = nullptr;
        context = nullptr;
        renderer = nullptr;
        Win32Test::DestroyHeadlessWindow(surface);
        application = nullptr;
        factory = nullptr;
    }
    ProductWindow(const ProductWindow&) = delete;
    ProductWindow& operator=(const ProductWindow&) = delete;

    // A device value as the device view hands it to the main control; nothing without one.
    void Apply(int32_t parameter, bool on)
    {
        if (main) {
            Orv::Variant value;
            main->ApplyDeviceValue(Orv::ParamDescriptor{parameter, {}}, value.SetBool(on));
        }
    }

    // Any device value, as the engine hands it to the main control.
    void ApplyValue(int32_t parameter, const Orv::Variant& value)
    {
        if (main) {
            main->ApplyDeviceValue(Orv::ParamDescriptor{parameter, {}}, value);
        }
    }

    // The driver-properties values of the Ulvane stand-in's simulated device as it starts: 256
    // samples of 64..4096 in steps of 32, 44100 Hz (the one rate, locked), the internal clock
    // of one source, the clock valid.
    void ApplySimulatedDriverValues()
    {
        const auto integer = [](int32_t number) {
            Orv::Variant value;
            value.SetInt32(number);
            return value;
        };
        const auto list = [](std::vector<Orv::Variant> items) {
            Orv::Variant value;
            value.SetList(items.data(), static_cast<uint32_t>(items.size()));
            return value;
        };
        Orv::Variant rate;
        rate.SetDouble(44100.0);
        Orv::Variant valid;
        valid.SetBool(true);
        ApplyValue(2, integer(256));
        ApplyValue(3, list({integer(64), integer(4096), integer(32)}));
        ApplyValue(4, rate);
        // Not locked: the locked index is -1.
        ApplyValue(5, list({integer(0), integer(-1), rate}));
        ApplyValue(6, integer(0));
        ApplyValue(7, list({list({integer(0), integer(0x73706466)})}));
        ApplyValue(8, valid);
    }

    void PaintAll()
    {
        window->InvalidateAll();
        window->PaintContext(context, Orv::RectL{0, 0, width_, height_});
    }
    // Only what was invalidated since the last paint.
    void PaintInvalidated() { window->PaintContext(context, Orv::RectL{0, 0, 0, 0}); }

    Image Read() const
    {
        Image image;
        image.reserve(static_cast<size_t>(width_) * static_cast<size_t>(height_));
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                image.push_back(Win32Test::GetWindowPixel(surface, x, y) & 0xFFFFFF);
            }
        }
        return image;
    }

    Orv::RCPtr<Orv::LControlFactory> factory{new Orv::LControlFactory(u"Quorvel")};
    Orv::RCPtr<LApplication> application;
    HWND surface = nullptr;
    Orv::RCPtr<Orv::LRenderer> renderer;
    Orv::RCPtr<Orv::LRenderContextInfo> context;
    RootWindowTest::RecordingServices services;
    Orv::RCPtr<Orv::LRootWindow> window;
    Orv::RCPtr<Orv::LMainControl> main;

private:
    int width_;
    int height_;
};

}  // namespace ProductWindowTest
