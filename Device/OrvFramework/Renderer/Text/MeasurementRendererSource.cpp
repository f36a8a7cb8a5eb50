#include "Renderer/Text/MeasurementRendererSource.h"

#include <utility>

#include "Renderer/Gdi/GDIMeasurementRenderer.h"
#include "Utilities/Graphics/Font.h"

namespace Orv {
namespace {

MeasurementRendererProvider& Provider()
{
    static MeasurementRendererProvider provider;
    return provider;
}

void MeasureFont(const ConstRCPtr<LFont>& font, int32_t& lineHeight, int32_t& ascent,
                 int32_t& descent)
{
    const RCPtr<LMeasurementRenderer> renderer = GetMeasurementRenderer();
    if (renderer) {
        renderer->GetFontMetrics(font, lineHeight, ascent, descent);
    }
}

// Fonts are measured here in every program that links this unit: the library names the symbol
// below as undefined for its users, so the installer is never left out of a link.
const bool fontMeasurerInstalled = (SetFontMetricsMeasurer(&MeasureFont), true);

}  // namespace

RCPtr<LMeasurementRenderer> GetMeasurementRenderer()
{
    if (Provider()) {
        if (RCPtr<LMeasurementRenderer> renderer = Provider()()) {
            return renderer;
        }
    }
    static const RCPtr<LMeasurementRenderer> offScreen(new LGDIMeasurementRenderer());
    return offScreen;
}

void SetMeasurementRendererProvider(MeasurementRendererProvider provider)
{
    Provider() = std::move(provider);
}

}  // namespace Orv

extern "C" bool OrvFontMeasurerUnit()
{
    return Orv::fontMeasurerInstalled;
}
