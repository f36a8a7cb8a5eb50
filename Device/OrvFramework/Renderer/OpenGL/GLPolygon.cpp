// Polygon fills through the shared GLU tessellator, with a combine callback whose new vertices
// live until the fill ends.

#include "Renderer/OpenGL/GLPolygon.h"

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "Utilities/Storage/ArrayBuffer.h"

namespace Orv {

namespace {

using Vertex = std::array<GLdouble, 3>;

// Vertices made where edges cross. GLU keeps their addresses until gluTessEndPolygon returns, so
// they live in fixed blocks that never move; the blocks are kept for the next fill.
class CombinedVertexArena
{
public:
    GLdouble* Add(const GLdouble coordinates[3])
    {
        const size_t block = used / kBlockSize;
        if (block == blocks.size()) {
            blocks.push_back(std::make_unique<Vertex[]>(kBlockSize));
        }
        Vertex& vertex = blocks[block][used % kBlockSize];
        vertex = {coordinates[0], coordinates[1], coordinates[2]};
        ++used;
        return vertex.data();
    }
    void Reset() { used = 0; }

private:
    static constexpr size_t kBlockSize = 256;
    std::vector<std::unique_ptr<Vertex[]>> blocks;
    size_t used = 0;
};

struct SharedTessellation
{
    GLUtesselator* tessellator = nullptr;
    ArrayBuffer<double> coordinates;
    CombinedVertexArena combined;
};

SharedTessellation& Shared()
{
    static SharedTessellation shared;
    return shared;
}

void GLAPIENTRY Combine(GLdouble coordinates[3], void* /*neighbours*/[4], GLfloat /*weights*/[4],
                        void** result, void* polygonData)
{
    *result = static_cast<CombinedVertexArena*>(polygonData)->Add(coordinates);
}

// GLU's callback slot takes a plain function pointer of no particular signature.
using TessCallback = void(GLAPIENTRY*)();

template <class Function>
TessCallback AsTessCallback(Function* function)
{
    return reinterpret_cast<TessCallback>(function);
}

}  // namespace

CGLPolygon::CGLPolygon()
{
    SharedTessellation& shared = Shared();
    if (shared.tessellator != nullptr) {
        return;
    }
    GLUtesselator* tessellator = gluNewTess();
    if (tessellator == nullptr) {
        return;
    }
    gluTessNormal(tessellator, 0.0, 0.0, 1.0);
    gluTessProperty(tessellator, GLU_TESS_TOLERANCE, 1.0);
    gluTessCallback(tessellator, GLU_TESS_BEGIN, AsTessCallback(&glBegin));
    gluTessCallback(tessellator, GLU_TESS_VERTEX, AsTessCallback(&glVertex3dv));
    gluTessCallback(tessellator, GLU_TESS_END, AsTessCallback(&glEnd));
    // Without it GLU refuses every contour that crosses itself and fills nothing.
    gluTessCallback(tessellator, GLU_TESS_COMBINE_DATA, AsTessCallback(&Combine));
    shared.tessellator = tessellator;
}

GLUtesselator* CGLPolygon::GetTessellator()
{
    return Shared().tessellator;
}

void CGLPolygon::TessellatePolygon(const PolylineT<float>& polygon)
{
    SharedTessellation& shared = Shared();
    const uint32_t count = polygon.GetCount();
    if (shared.tessellator == nullptr || count == 0) {
        return;
    }
    const PointT<float>* points = polygon.GetData();
    for (uint32_t i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
            return;
        }
    }
    const uint64_t needed = uint64_t{count} * 3;
    if (needed > UINT32_MAX) {
        return;
    }
    if (shared.coordinates.GetCount() < needed &&
        shared.coordinates.SetCount(static_cast<uint32_t>(needed)) < 0) {
        return;
    }
    double* buffer = shared.coordinates.GetData();

    shared.combined.Reset();
    gluTessProperty(shared.tessellator, GLU_TESS_BOUNDARY_ONLY, GL_FALSE);
    gluTessBeginPolygon(shared.tessellator, &shared.combined);
    gluTessBeginContour(shared.tessellator);
    for (uint32_t i = 0; i < count; ++i) {
        double* vertex = buffer + 3 * static_cast<size_t>(i);
        vertex[0] = points[i].x;
        vertex[1] = points[i].y;
        vertex[2] = 0.0;
        gluTessVertex(shared.tessellator, vertex, vertex);
    }
    gluTessEndContour(shared.tessellator);
    gluTessEndPolygon(shared.tessellator);
    shared.combined.Reset();
}

}  // namespace Orv
