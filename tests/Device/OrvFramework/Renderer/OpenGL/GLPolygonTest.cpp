// Polygon fills through the shared tessellator, read back and compared with GDI+'s alternate
// fill of the same points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "GLFixture.h"
#include "Renderer/OpenGL/GLDisplayList.h"
#include "Renderer/OpenGL/GLPolygon.h"
#include "gdiplus.h"

namespace {

using Orv::CGLPolygon;
using Orv::PointT;
using Orv::PolylineT;

constexpr int32_t kSide = 80;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

struct Probe
{
    float x;
    float y;
    bool filled;
};

struct PolygonCase
{
    const char* name;
    std::vector<PointT<float>> points;
    std::vector<Probe> probes;
};

// Takes every second corner of a regular pentagon (steps of 4π/5) of radius 36 around (40, 41),
// starting at the top, so joining the five points in order crosses itself. For example, i = 0
// gives (40, 5) and i = 1 gives about (61.2, 70.1).
std::vector<PointT<float>> Pentagram()
{
    std::vector<PointT<float>> points;
    for (int i = 0; i < 5; ++i) {
        const double angle = -M_PI / 2 + i * 4 * M_PI / 5;
        points.push_back({static_cast<float>(40 + 36 * std::cos(angle)),
                          static_cast<float>(41 + 36 * std::sin(angle))});
    }
    return points;
}

// Probe points keep clear of edges. In the notch case, (60, 15) is inside because the notch edge
// is at x = 65 on row 15. In the bow tie, (40, 20) falls in the open wedge above the crossing at
// (40, 40).
std::vector<PolygonCase> Cases()
{
    return {
        {"concave notch",
         {{10, 10}, {70, 10}, {40, 40}, {70, 70}, {10, 70}},
         {{20, 40, true}, {60, 40, false}, {60, 15, true}, {2, 2, false}, {75, 75, false}}},
        // Five crossings; the middle pentagon is wound twice, so the odd rule leaves it empty.
        {"pentagram",
         Pentagram(),
         {{40, 41, false}, {40, 10, true}, {12, 33, true}, {2, 2, false}}},
        {"bow tie",
         {{10, 10}, {70, 70}, {70, 10}, {10, 70}},
         {{20, 40, true}, {60, 40, true}, {40, 20, false}, {40, 60, false}, {40, 5, false}}},
    };
}

// Copies the points in order and adds no closing point.
PolylineT<float> PolylineOf(const std::vector<PointT<float>>& points)
{
    PolylineT<float> polyline;
    for (const PointT<float>& point : points) {
        polyline.AddPoint(point);
    }
    return polyline;
}

// GDI+'s alternate fill of the points, white on black, without smoothing.
std::vector<uint32_t> GdiplusFill(const std::vector<PointT<float>>& points)
{
    using namespace Gdiplus;
    // Starts at zero and is overwritten row by row from the locked bitmap.
    std::vector<uint32_t> pixels(kSide * kSide, 0);
    GpBitmap* bitmap = nullptr;
    GpGraphics* graphics = nullptr;
    GpPath* path = nullptr;
    GpSolidFill* brush = nullptr;
    // These checks use EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a
    // function that returns a value, so a failed GDI+ call is recorded and the function carries
    // on.
    EXPECT_EQ(GdipCreateBitmapFromScan0(kSide, kSide, 0, PixelFormat32bppARGB, nullptr, &bitmap),
              Ok);
    EXPECT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), Ok);
    // Turning smoothing off avoids edge pixels blended between black and white, which the exact
    // pixel comparison with OpenGL could not match.
    EXPECT_EQ(GdipSetSmoothingMode(graphics, SmoothingModeNone), Ok);
    EXPECT_EQ(GdipGraphicsClear(graphics, kBlack), Ok);
    // The alternate mode is the even-odd rule, which is the rule the test expects OpenGL's
    // tessellated fill to follow.
    EXPECT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
    std::vector<GpPointF> corners;
    for (const PointT<float>& point : points) {
        corners.push_back(GpPointF{point.x, point.y});
    }
    EXPECT_EQ(GdipAddPathPolygon(path, corners.data(), static_cast<INT>(corners.size())), Ok);
    EXPECT_EQ(GdipCreateSolidFill(kWhite, &brush), Ok);
    EXPECT_EQ(GdipFillPath(graphics, brush, path), Ok);
    GdipDeleteBrush(brush);
    GdipDeletePath(path);
    GdipDeleteGraphics(graphics);
    const GpRect all{0, 0, kSide, kSide};
    BitmapData locked{};
    // Locks the bits as 32bpp ARGB, so each pixel is 4 bytes and can be compared directly with the
    // kBlack and kWhite constants.
    EXPECT_EQ(GdipBitmapLockBits(bitmap, &all, ImageLockModeRead, PixelFormat32bppARGB, &locked),
              Ok);
    for (int32_t y = 0; y < kSide; ++y) {
        // Rows are stepped by the bitmap's Stride, not by kSide * 4, and only the first kSide * 4
        // bytes of each row are copied.
        const auto* row = static_cast<const uint8_t*>(locked.Scan0) + y * locked.Stride;
        std::memcpy(&pixels[static_cast<size_t>(y) * kSide], row, kSide * 4);
    }
    GdipBitmapUnlockBits(bitmap, &locked);
    GdipDisposeImage(bitmap);
    return pixels;
}

// Projects the point onto the segment and clamps t to [0, 1], so points beyond an end are measured
// to that end. For a = (0,0), b = (10,0) and p = (15,3), t = 1.5 clamps to 1, giving hypot(5, 3) ≈
// 5.83. A zero-length segment uses t = 0, which is the distance to a.
double DistanceToSegment(double px, double py, PointT<float> a, PointT<float> b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// Pixels whose centre lies within a pixel of an edge may go either way in either rasteriser.
bool NearAnEdge(int32_t x, int32_t y, const std::vector<PointT<float>>& points)
{
    for (size_t i = 0; i < points.size(); ++i) {
        const PointT<float> a = points[i];
        // The modulo adds the closing edge from the last point back to the first. With no points
        // the loop does not run and the function returns false.
        const PointT<float> b = points[(i + 1) % points.size()];
        if (DistanceToSegment(x + 0.5, y + 0.5, a, b) < 1.0) {
            return true;
        }
    }
    return false;
}

class GLPolygonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.Create(kSide, kSide)) << gl.Error();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token); }

    // Clears to black, makes white the current colour for the tessellated geometry, fills with a
    // temporary CGLPolygon and reads the frame back.
    std::vector<uint32_t> GLFill(const std::vector<PointT<float>>& points)
    {
        gl.Clear(kBlack);
        glColor4f(1, 1, 1, 1);
        CGLPolygon().TessellatePolygon(PolylineOf(points));
        return gl.ReadFrame();
    }

    GLTest::GLTestContext gl;
    ULONG_PTR token = 0;
};

// GetTessellator is static and keeps returning the same pointer while instances are created and
// destroyed.
TEST_F(GLPolygonTest, EveryPolygonSharesOneTessellator)
{
    CGLPolygon first;
    GLUtesselator* shared = CGLPolygon::GetTessellator();
    ASSERT_NE(shared, nullptr);
    CGLPolygon second;
    auto* third = new CGLPolygon;
    EXPECT_EQ(CGLPolygon::GetTessellator(), shared);
    delete third;
    EXPECT_EQ(CGLPolygon::GetTessellator(), shared) << "destroying an instance keeps it";
}

TEST_F(GLPolygonTest, FillsAsGdiplusAlternateFill)
{
    for (const PolygonCase& c : Cases()) {
        const std::vector<uint32_t> ours = GLFill(c.points);
        const std::vector<uint32_t> reference = GdiplusFill(c.points);
        std::string file = c.name;
        std::replace(file.begin(), file.end(), ' ', '_');
        GLTest::KeepPng("polygon_" + file + "_opengl", kSide, kSide, ours);
        GLTest::KeepPng("polygon_" + file + "_gdiplus", kSide, kSide, reference);

        for (const Probe& probe : c.probes) {
            // Probe coordinates are truncated to a pixel index.
            const auto index = static_cast<size_t>(probe.y) * kSide + static_cast<size_t>(probe.x);
            // Each probe is checked in both renderers, so a badly placed probe shows up as a GDI+
            // failure as well.
            EXPECT_EQ(ours[index], probe.filled ? kWhite : kBlack)
                << c.name << " OpenGL at " << probe.x << "," << probe.y;
            EXPECT_EQ(reference[index], probe.filled ? kWhite : kBlack)
                << c.name << " GDI+ at " << probe.x << "," << probe.y;
        }
        int compared = 0;
        int different = 0;
        int filled = 0;
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                if (NearAnEdge(x, y, c.points)) {
                    continue;
                }
                const size_t index = static_cast<size_t>(y) * kSide + x;
                ++compared;
                filled += ours[index] == kWhite;
                // Because && short-circuits, different grows only on a mismatch, and only the
                // first three mismatches are reported one by one. The EXPECT_EQ below reports the
                // total.
                if (ours[index] != reference[index] && ++different <= 3) {
                    ADD_FAILURE() << c.name << ": pixel " << x << "," << y << " OpenGL " << std::hex
                                  << ours[index] << " GDI+ " << reference[index];
                }
            }
        }
        EXPECT_EQ(different, 0) << c.name;
        // Guards against the edge exclusion hiding most of the image: more than 3200 of the 6400
        // pixels must be compared.
        EXPECT_GT(compared, kSide * kSide / 2) << c.name;
        // Guards against both renderers agreeing because neither drew anything.
        EXPECT_GT(filled, 400) << c.name;
    }
}

// The vertices made at crossings are copied into the list while it is compiled, so a list
// recorded from a self-crossing fill replays it after other fills reused their store.
TEST_F(GLPolygonTest, RecordedSelfCrossingFillReplaysAfterOtherFills)
{
    const std::vector<PointT<float>> star = Pentagram();
    // The direct fill is the reference that the replayed list must match pixel for pixel.
    const std::vector<uint32_t> direct = GLFill(star);

    gl.Clear(kBlack);
    Orv::RCPtr<Orv::LGLDisplayList> list(new Orv::LGLDisplayList(1));
    ASSERT_EQ(list->BeginRecord(0), S_OK);
    CGLPolygon().TessellatePolygon(PolylineOf(star));
    ASSERT_EQ(list->EndRecord(), S_OK);
    // A full-frame bow tie is another self-crossing fill, which makes fresh crossing vertices
    // between recording and replay.
    GLFill({{0, 0}, {80, 80}, {80, 0}, {0, 80}});

    gl.Clear(kBlack);
    // Replay needs the same white current colour that GLFill sets.
    glColor4f(1, 1, 1, 1);
    ASSERT_EQ(list->Call(0, 1), S_OK);
    EXPECT_EQ(gl.ReadFrame(), direct);
}

TEST_F(GLPolygonTest, PointsThatAreNotFiniteFillNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<PointT<float>>> polygons = {
        {{10, 10}, {70, 10}, {nan, 40}, {10, 70}},
        {{10, 10}, {inf, 10}, {40, 40}},
        {},
    };
    for (const auto& points : polygons) {
        const std::vector<uint32_t> frame = GLFill(points);
        // Covers a NaN corner, an infinite corner and an empty polygon. None of them may leave a
        // white pixel.
        EXPECT_EQ(std::count(frame.begin(), frame.end(), kWhite), 0) << points.size() << " points";
    }
}

}  // namespace
