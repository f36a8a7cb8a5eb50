#pragma once
// The program's tree painted by GDI+ into a headless 1024 x 768 window as the root window paints
// it: the tree through the dirty region, then the overlay controls in ascending Z_Order. Shared by
// the tree tests and the skin-switch tests, which compare such paints pixel for pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ControlBase/Control.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/LayoutEngine.h"
#include "Renderer/Gdi/GDIRenderContextInfo.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "Utilities/Graphics/RectRegion.h"
#include "Win32Test/HeadlessWindow.h"
#include "cairo.h"

namespace ProductSkinPaintTest {

using Orv::LControl;
using Orv::RCPtr;

inline constexpr int kWindowWidth = 1024;
inline constexpr int kWindowHeight = 768;

// Where a control's local origin lies in the window (the top-level control at the window's
// corner).
inline Orv::PointD WindowOrigin(const LControl& control)
{
    Orv::PointD origin{control.GetRect().x, control.GetRect().y};
    for (const LControl* at = &control; at->GetParent(); at = at->GetParent().Get()) {
        const LControl& parent = *at->GetParent();
        const Orv::RectD client = parent.GetClientRect(-1);
        origin.x += parent.GetRect().x + client.x - parent.GetScrollOffset().x;
        origin.y += parent.GetRect().y + client.y - parent.GetScrollOffset().y;
    }
    return origin;
}

class PaintSurface
{
protected:
    // A black window with a renderer and context of its own: nothing an earlier paint left in
    // the renderer's kept surface can show through.
    void OpenSurface()
    {
        window = Win32Test::CreateHeadlessWindow(kWindowWidth, kWindowHeight);
        renderer = RCPtr<Orv::LGDIRenderer>(new Orv::LGDIRenderer());
        RCPtr<Orv::LRenderContextInfo> created;
        ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, kWindowWidth, kWindowHeight}, window, 0,
                                                  created),
                  S_OK);
        context = created;
    }

    void CloseSurface()
    {
        context = nullptr;
        renderer = nullptr;
        Win32Test::DestroyHeadlessWindow(window);
        window = nullptr;
    }

    void ReopenSurface()
    {
        CloseSurface();
        OpenSurface();
    }

    // As the root window lays out its root control for a client size.
    static void LayOut(LControl& root, double width, double height)
    {
        Orv::RectD resolved;
        ASSERT_EQ(
            Orv::ResolveLayout(root.GetLayout().Get(), nullptr, Orv::RectD{0, 0, width, height},
                               Orv::PointD{width, height}, Orv::PointD{0, 0}, resolved),
            S_OK);
        Orv::PointD position{resolved.x, resolved.y};
        Orv::PointD size{resolved.width, resolved.height};
        Orv::ApplyLayoutMinSize(root, position, size);
        Orv::ApplyLayoutMaxSize(root, position, size);
        Orv::RectD snapped{position.x, position.y, size.x, size.y};
        snapped.SnapToPixels();
        root.SetRect({snapped.x, snapped.y}, {snapped.width, snapped.height});
    }

    // One paint pass: the tree through the dirty region, then the overlay controls it
    // collected in ascending Z_Order, each from its parent's content origin; then Present.
    void Paint(LControl& root, const Orv::RectRegion& dirty)
    {
        context->GetDirtyRegion() = dirty;
        renderer->RenderStart(context);
        Orv::RCPtrArray<LControl> overlays;
        EXPECT_EQ(root.Draw(*renderer, context->GetDirtyRegion(), overlays, false), S_OK);
        std::vector<RCPtr<LControl>> ordered;
        for (uint32_t index = 0; index < overlays.GetCount(); ++index) {
            ordered.push_back(overlays.GetData()[index]);
        }
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
            return a->GetLayout()->zOrder < b->GetLayout()->zOrder;
        });
        for (const RCPtr<LControl>& overlay : ordered) {
            const Orv::PointD origin = WindowOrigin(*overlay);
            renderer->PushClip();
            renderer->PushClip(
                Orv::PointD{origin.x - overlay->GetRect().x, origin.y - overlay->GetRect().y});
            Orv::RCPtrArray<LControl> nested;
            EXPECT_EQ(overlay->Draw(*renderer, context->GetDirtyRegion(), nested, true), S_OK);
            renderer->PopClip();
            renderer->PopClip();
        }
        renderer->RenderFinish(context);
    }

    void PaintAll(LControl& root)
    {
        Orv::RectRegion whole;
        whole.AddRect(0, 0, kWindowWidth, kWindowHeight);
        Paint(root, whole);
    }

    std::vector<uint32_t> Pixels() const
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(kWindowWidth) * kWindowHeight);
        for (int y = 0; y < kWindowHeight; ++y) {
            for (int x = 0; x < kWindowWidth; ++x) {
                pixels[static_cast<size_t>(y) * kWindowWidth + x] =
                    Win32Test::GetWindowPixel(window, x, y);
            }
        }
        return pixels;
    }

    static void WritePng(const std::vector<uint32_t>& pixels, const std::string& path)
    {
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWindowWidth, kWindowHeight);
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < kWindowHeight; ++y) {
            std::memcpy(data + static_cast<ptrdiff_t>(y) * stride,
                        &pixels[static_cast<size_t>(y) * kWindowWidth],
                        static_cast<size_t>(kWindowWidth) * 4);
        }
        cairo_surface_mark_dirty(surface);
        EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
    }

    HWND window = nullptr;
    RCPtr<Orv::LGDIRenderer> renderer;
    RCPtr<Orv::LRenderContextInfo> context;
};

}  // namespace ProductSkinPaintTest
