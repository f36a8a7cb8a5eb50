/*
 * Supplies an empty body for each drawing operation listed here, on top of any renderer class
 * given as Base, whose constructors it inherits. A test renderer derives from DrawsNothing<its
 * base> and writes only the members it is about. Calls to these drawing operations return without
 * effect.
 */
#pragma once
// The drawing operations of a renderer, drawing nothing: for test renderers whose subject is
// elsewhere (the state stack, a back end's set-up), so each states only what it is about.

#include "Renderer/Renderer.h"

namespace RendererTest {

// Each member is marked override, so Base must declare all of them with these exact signatures. A
// changed signature in the renderer interface stops this template from compiling wherever it is
// used.
template <class Base>
class DrawsNothing : public Base
{
public:
    using Base::Base;

    void DrawText(const Orv::WideString&, const Orv::ConstRCPtr<Orv::LFont>&,
                  const Orv::PointT<Orv::LongCoord>&, const Orv::ColorT&) override
    {
    }
    void DrawRect(const Orv::RectT<Orv::LongCoord>&, const Orv::ColorT&, float) override {}
    void FillRect(const Orv::RectT<Orv::LongCoord>&, const Orv::ColorT&, bool) override {}
    void FillAndDrawRect(const Orv::RectT<Orv::LongCoord>&, const Orv::ColorT&, const Orv::ColorT&,
                         float) override
    {
    }
    void DrawColorRectList(Orv::ColorRectListT<float>&, const Orv::PointT<double>&, bool) override
    {
    }
    void DrawLine(const Orv::PointT<float>&, const Orv::PointT<float>&, const Orv::ColorT&,
                  float) override
    {
    }
    void DrawLineSegments(Orv::PolylineT<float>&, const Orv::ColorT&, const Orv::PointT<float>&,
                          const Orv::PointT<float>&, bool) override
    {
    }
    void DrawPolyline(Orv::PolylineT<float>&, const Orv::ColorT&, const Orv::PointT<float>&,
                      const Orv::PointT<float>&, bool) override
    {
    }
    void DrawPolygon(Orv::PolylineT<float>&, const Orv::ColorT&, const Orv::PointT<float>&,
                     const Orv::PointT<float>&, bool) override
    {
    }
    void FillPolygon(Orv::PolylineT<float>&, const Orv::ColorT&, const Orv::PointT<float>&,
                     const Orv::PointT<float>&, bool) override
    {
    }
    void DrawBitmap(const Orv::ConstRCPtr<Orv::LBitmap>&, const Orv::RectT<Orv::LongCoord>&,
                    Orv::ResizeType) override
    {
    }
};

}  // namespace RendererTest
