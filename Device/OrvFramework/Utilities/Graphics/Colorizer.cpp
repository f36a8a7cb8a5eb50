/*
 * Defines the colorizer's constructor, which keeps every value exactly as given.
 */
#include "Utilities/Graphics/Colorizer.h"

namespace Orv {

// Nothing is validated here; IsTwoColourGradient later judges the stored type and colours as they
// are.
LColorizer::LColorizer(const WideString& name, int32_t colorType, const ColorT& color,
                       const ColorT& gradientEndColor, float gradientStartX, float gradientStartY,
                       float gradientEndX, float gradientEndY)
    : name(name),
      colorType(colorType),
      color(color),
      gradientEndColor(gradientEndColor),
      gradientStartX(gradientStartX),
      gradientStartY(gradientStartY),
      gradientEndX(gradientEndX),
      gradientEndY(gradientEndY)
{
}

}  // namespace Orv
