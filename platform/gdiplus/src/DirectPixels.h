#pragma once
// Opaque solid rectangles and unscaled image copies written straight into the target's pixels,
// for the drawing that needs none of Cairo's machinery. Internal to the layer.

#include <cairo.h>

#include "GdiplusObjects.h"

namespace Gdiplus {

// Fills the world rectangle with the opaque colour when the result is exactly what Cairo's fill
// would give: a pure translation, edges and clip on whole device pixels, an image target in a
// 32-bit format. Returns false, having drawn nothing, whenever any of that does not hold; the
// caller then fills through Cairo.
bool FillOpaqueRectDirect(GpGraphics* graphics, ARGB color, double x, double y, double width,
                          double height);

// Draws the width x height area at (srcX, srcY) of the source, unscaled, at the world point
// (x, y), under the same conditions, with the source area wholly inside the source and the
// source another 32-bit image than the target. Returns false, having drawn nothing, otherwise.
bool CopyImageDirect(GpGraphics* graphics, cairo_surface_t* source, double x, double y, double srcX,
                     double srcY, double width, double height);

}  // namespace Gdiplus
