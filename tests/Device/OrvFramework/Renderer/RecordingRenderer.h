/*
 * A renderer that draws nothing and records which state calls reached it. Each of SetStencil,
 * SetClipRect and Translate appends its name to `calls` and then defers to LRenderer, so the base
 * state still changes. The draw calls succeed without drawing. Contexts are TestContext objects
 * whose viewport limit is 4096 in each direction, and the renderer type 99 identifies this
 * renderer.
 */
#pragma once
// A renderer for tests: draws nothing and records every call of the slots the state operations
// must go through (SetStencil, SetClipRect, Translate), so a test sees that a back end would be
// told of each change.

#include <string>
#include <vector>

#include "DrawsNothing.h"
#include "Renderer/Renderer.h"

namespace RendererTest {

class TestContext : public Orv::LRenderContextInfo
{
public:
    using LRenderContextInfo::LRenderContextInfo;
    // Without a rect, a context covers 0, 0 to 100, 100.
    explicit TestContext(HWND window = nullptr) : LRenderContextInfo({0, 0, 100, 100}, window, 0) {}
    std::pair<int32_t, int32_t> GetMaxViewportSize() const override { return {4096, 4096}; }
};

class RecordingRenderer : public DrawsNothing<Orv::LRenderer>
{
public:
    // Names in call order, one entry per call, duplicates kept.
    std::vector<std::string> calls;

    Orv::ORVRESULT GetFontMetrics(const Orv::ConstRCPtr<Orv::LFont>&, int&, int&, int&) override
    {
        return S_OK;
    }
    Orv::RectT<float> MeasureText(const Orv::WideString&,
                                  const Orv::ConstRCPtr<Orv::LFont>&) override
    {
        return {};
    }
    Orv::RendererType GetRendererType() override { return 99; }
    Orv::ORVRESULT InitRenderContextInfo(const Orv::RectT<Orv::LongCoord>& rect, HWND window,
                                         int present,
                                         Orv::RCPtr<Orv::LRenderContextInfo>& context) override
    {
        // The rect, window and present value go straight into TestContext's inherited constructor.
        context = Orv::RCPtr<Orv::LRenderContextInfo>(new TestContext(rect, window, present));
        return S_OK;
    }
    Orv::ORVRESULT SetStencil(const Orv::ConstRCPtr<Orv::LStencil>& stencil) override
    {
        calls.push_back("SetStencil");
        // Calling the base keeps the real stencil handling, so a test sees both the recorded call
        // and its effect.
        return LRenderer::SetStencil(stencil);
    }
    void SetClipRect(const Orv::RectT<double>& clip) override
    {
        calls.push_back("SetClipRect");
        LRenderer::SetClipRect(clip);
    }
    void Translate(const Orv::PointT<double>& delta) override
    {
        calls.push_back("Translate");
        LRenderer::Translate(delta);
    }

    Orv::ORVRESULT DrawContextRect(const Orv::RCPtr<Orv::LRenderContextInfo>&,
                                   const Orv::PointT<Orv::LongCoord>&,
                                   const Orv::RectT<Orv::LongCoord>&) override
    {
        return S_OK;
    }
    Orv::ORVRESULT DrawContext(const Orv::RCPtr<Orv::LRenderContextInfo>&,
                               const Orv::PointT<Orv::LongCoord>&) override
    {
        return S_OK;
    }
};

}  // namespace RendererTest
