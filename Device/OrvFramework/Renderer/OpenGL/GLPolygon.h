#pragma once
// Fills a polygon (one contour, odd winding: the alternate fill GDI+ gives the same points) in
// the current colour and matrices through one GLU tessellator that every instance shares. The
// tessellator, the coordinate buffer and the store of vertices made where edges cross are
// process-wide: created by the first construction, reused by every fill, so filling allocates
// nothing once they have grown to the largest polygon seen.
//
// Needs a current OpenGL context (the tessellator emits glBegin, glVertex3dv and glEnd; inside a
// display-list recording they are compiled). UI thread only: the shared state has no lock.

#include <GL/glu.h>

#include "Utilities/Graphics/Polyline.h"

namespace Orv {

class CGLPolygon
{
public:
    CGLPolygon();
    virtual ~CGLPolygon() = default;

    // Points with a coordinate that is not finite are not filled: no fill could show them.
    void TessellatePolygon(const PolylineT<float>& polygon);

    // The shared tessellator; null before the first construction.
    static GLUtesselator* GetTessellator();
};

}  // namespace Orv
