#pragma once
// Opaque solid rectangles written straight into the target's pixels, for the fills that need
// none of Cairo's machinery. Internal to the layer.

#include "GdiplusObjects.h"

namespace Gdiplus {

// Fills the world rectangle with the opaque colour when the result is exactly what Cairo's fill
// would give: a pure translation, edges and clip on whole device pixels, an image target in a
// 32-bit format. Returns false, having drawn nothing, whenever any of that does not hold; the
// caller then fills through Cairo.
bool FillOpaqueRectDirect(GpGraphics* graphics, ARGB color, double x, double y, double width,
                          double height);

}  // namespace Gdiplus
