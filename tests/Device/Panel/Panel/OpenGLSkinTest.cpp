// The product's skin at 1024 x 768 painted in this process through the OpenGL renderer (headless
// window, Mesa's llvmpipe, text through FreeType) and through GDI+, the same tree with the same
// device values: where the GDI+ picture is flat (5 x 5 pixels of one colour) the two agree within
// 2 per channel; elsewhere (text, lines, scaled images, where anti-aliasing differs) their mean
// difference stays within 12 per channel. Both pictures and their difference are kept as PNGs.
//
// Text is placed differently by design: GDI+ pads a line by a sixth of an em and the GDI+
// renderer lifts its layout one pixel, where the OpenGL renderer puts the ink at the point. Each
// line's ink box must lie within 2 pixels of the other's (so the offset stays that and no more,
// and both lines have the same length); the mean then compares the glyphs of each line with its
// ink boxes aligned, so that it measures the glyphs drawn (shapes, hinting, advances) rather
// than the padding repeated on every letter.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gdiplus.h>
#include <windows.h>

#include "Application.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "MachineRootFolder.h"
#include "ProductWindow.h"
#include "Renderer/RenderContextInfo.h"
#include "Renderer/Renderer.h"
#include "UI/Common/MainControl.h"
#include "Win32Test/HeadlessWindow.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

using ProductWindowTest::Image;
using ProductWindowTest::ProductWindow;

void WritePng(const Image& image, const std::string& name)
{
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    unsigned char* rows = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            reinterpret_cast<uint32_t*>(rows + static_cast<ptrdiff_t>(y) * stride)[x] =
                image[static_cast<size_t>(y) * kWidth + x];
        }
    }
    cairo_surface_mark_dirty(png);
    const std::string path = std::string(ORV_PANEL_PNG_FOLDER) + "/" + name + ".png";
    EXPECT_EQ(cairo_surface_write_to_png(png, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);
}

int Channel(uint32_t pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

struct InkBox
{
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;
};

// A part of the picture holding light text lines on a dark ground, and how many it shows.
struct TextArea
{
    int left;
    int right;  // excluded
    int firstRow;
    int lastRow;
    size_t lines;
    // Short labels: all four edges within 2 pixels. A long line may add a pixel of kerning
    // (which the OpenGL renderer applies and GDI+ does not) to the placement's 2: there its
    // left, top, width and height are held to 2 each.
    bool wholeBox;
    const char* what;
};

// The skin's texts: the left column's labels, the labels beside the combo boxes, the hint line
// under them and the button's caption.
constexpr TextArea kTextAreas[] = {
    {0, 300, 65, 160, 4, true, "Quorvel, Hardware Connected, Not Streaming, N/A"},
    {0, 150, 200, 260, 2, true, "Buffer Size (samples), Sample Rate (Hz)"},
    {0, 600, 266, 292, 1, false,
     "Smaller buffers lower the latency; larger buffers guard against..."},
    {370, 460, 132, 152, 1, true, "Support"},
};

// The ink boxes of the light text lines in an area of the picture, one per run of rows with
// ink, top to bottom.
std::vector<InkBox> LabelInk(const Image& image, const TextArea& area)
{
    std::vector<InkBox> boxes;
    bool inLine = false;
    for (int y = area.firstRow; y <= area.lastRow; ++y) {
        bool inked = false;
        for (int x = area.left; x < area.right; ++x) {
            const uint32_t p = image[static_cast<size_t>(y) * kWidth + x];
            if (Channel(p, 0) > 0x90 && Channel(p, 8) > 0x90 && Channel(p, 16) > 0x90) {
                if (!inLine) {
                    boxes.emplace_back();
                    inLine = true;
                }
                InkBox& box = boxes.back();
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
                inked = true;
            }
        }
        inLine = inked;
    }
    return boxes;
}

class OpenGLSkinTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token); }

    // The product's tree as the program builds it, connected to a device, painted by the
    // renderer of the type into a headless window of 1024 x 768.
    // With `repainted`, the device then starts streaming, which changes one label, and only the
    // region that change invalidated is painted again: the picture after it, and that region.
    Image Paint(Orv::RendererType type, Image* repainted = nullptr,
                std::vector<Orv::RectL>* invalidated = nullptr)
    {
        ProductWindow product(type, kWidth, kHeight);
        product.Apply(-2, true);
        product.PaintAll();
        const Image pixels = product.Read();
        if (product.main && repainted != nullptr) {
            product.services.invalidated.clear();
            product.Apply(9, true);
            *invalidated = product.services.invalidated;
            product.PaintInvalidated();
            *repainted = product.Read();
        }
        return pixels;
    }

    MachineRootFolder root;  // its Fonts folder lists the machine's fonts for FreeType
    ULONG_PTR token = 0;
};

TEST_F(OpenGLSkinTest, TheSkinThroughOpenGLMatchesGdiPlus)
{
    const Image gdiplus = Paint(Orv::kRendererGdiPlus);
    const Image opengl = Paint(Orv::kRendererOpenGL);
    ASSERT_EQ(gdiplus.size(), opengl.size());
    WritePng(gdiplus, "skin_gdiplus");
    WritePng(opengl, "skin_opengl");

    Image difference(gdiplus.size());
    Image alignedDifference(gdiplus.size());  // text lines compared as the mean compares them
    const auto at = [](const Image& image, int x, int y) {
        return image[static_cast<size_t>(y) * kWidth + x];
    };

    // The texts: the same lines, each ink box within 2 pixels of the other's. Around each GDI+
    // line (a pixel of margin for anti-aliasing) the OpenGL pixel compared is the one at the
    // same place relative to its own line's ink box.
    struct Shift
    {
        int dx = 0;
        int dy = 0;
    };
    std::vector<Shift> textShift(gdiplus.size());
    for (const TextArea& area : kTextAreas) {
        SCOPED_TRACE(area.what);
        const std::vector<InkBox> gdiplusLines = LabelInk(gdiplus, area);
        const std::vector<InkBox> openglLines = LabelInk(opengl, area);
        ASSERT_EQ(gdiplusLines.size(), area.lines);
        ASSERT_EQ(openglLines.size(), gdiplusLines.size());
        for (size_t i = 0; i < gdiplusLines.size(); ++i) {
            const InkBox& a = gdiplusLines[i];
            const InkBox& b = openglLines[i];
            EXPECT_LE(std::abs(a.left - b.left), 2) << "line " << i;
            EXPECT_LE(std::abs(a.top - b.top), 2) << "line " << i;
            EXPECT_LE(std::abs((a.right - a.left) - (b.right - b.left)), 2) << "width, line " << i;
            EXPECT_LE(std::abs((a.bottom - a.top) - (b.bottom - b.top)), 2) << "height, line " << i;
            if (area.wholeBox) {
                EXPECT_LE(std::abs(a.right - b.right), 2) << "line " << i;
                EXPECT_LE(std::abs(a.bottom - b.bottom), 2) << "line " << i;
            }
            const Shift shift{std::clamp(b.left - a.left, -2, 2), std::clamp(b.top - a.top, -2, 2)};
            for (int y = std::max(0, a.top - 1); y <= std::min(kHeight - 1, a.bottom + 1); ++y) {
                for (int x = std::max(0, a.left - 1); x <= std::min(kWidth - 1, a.right + 1); ++x) {
                    const bool inside = x + shift.dx >= 0 && x + shift.dx < kWidth &&
                                        y + shift.dy >= 0 && y + shift.dy < kHeight;
                    textShift[static_cast<size_t>(y) * kWidth + x] = inside ? shift : Shift{};
                }
            }
        }
    }
    int flatPixels = 0;
    int flatMisses = 0;
    int otherPixels = 0;
    double otherSum[3] = {0, 0, 0};
    int distinctColours = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t a = at(gdiplus, x, y);
            const uint32_t b = at(opengl, x, y);
            uint32_t diff = 0;
            for (int c = 0; c < 3; ++c) {
                const int shift = c * 8;
                const int d = std::abs(Channel(a, shift) - Channel(b, shift));
                diff |= static_cast<uint32_t>(std::min(255, d * 8)) << shift;
            }
            difference[static_cast<size_t>(y) * kWidth + x] = diff;
            const Shift& textOffset = textShift[static_cast<size_t>(y) * kWidth + x];
            const uint32_t aligned = at(opengl, x + textOffset.dx, y + textOffset.dy);
            uint32_t alignedDiff = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(Channel(a, c * 8) - Channel(aligned, c * 8));
                alignedDiff |= static_cast<uint32_t>(std::min(255, d * 8)) << (c * 8);
            }
            alignedDifference[static_cast<size_t>(y) * kWidth + x] = alignedDiff;
            distinctColours += x > 0 && a != at(gdiplus, x - 1, y) ? 1 : 0;

            bool flat = x >= 2 && y >= 2 && x < kWidth - 2 && y < kHeight - 2;
            for (int dy = -2; flat && dy <= 2; ++dy) {
                for (int dx = -2; flat && dx <= 2; ++dx) {
                    flat = at(gdiplus, x + dx, y + dy) == a;
                }
            }
            if (flat) {
                ++flatPixels;
                for (int c = 0; c < 3; ++c) {
                    if (std::abs(Channel(a, c * 8) - Channel(b, c * 8)) > 2) {
                        ++flatMisses;
                        break;
                    }
                }
            } else {
                ++otherPixels;
                for (int c = 0; c < 3; ++c) {
                    otherSum[c] += std::abs(Channel(a, c * 8) - Channel(aligned, c * 8));
                }
            }
        }
    }
    WritePng(difference, "skin_difference_x8");
    WritePng(alignedDifference, "skin_difference_aligned_x8");
    ASSERT_GT(distinctColours, 1000) << "the GDI+ picture shows the skin";
    ASSERT_GT(flatPixels, 0);

    EXPECT_EQ(flatMisses, 0) << "of " << flatPixels << " flat pixels";
    for (int c = 0; c < 3; ++c) {
        EXPECT_LE(otherSum[c] / std::max(1, otherPixels), 12.0)
            << "channel " << c << " over " << otherPixels << " pixels";
    }
}

// A label that changes is painted again alone: no pixel outside the region it invalidated
// changes, on either back end.
TEST_F(OpenGLSkinTest, ALabelRepaintChangesNoPixelOutsideIt)
{
    for (const Orv::RendererType type : {Orv::kRendererOpenGL, Orv::kRendererGdiPlus}) {
        SCOPED_TRACE(type);
        Image after;
        std::vector<Orv::RectL> invalidated;
        const Image before = Paint(type, &after, &invalidated);
        ASSERT_EQ(after.size(), before.size());
        ASSERT_FALSE(invalidated.empty());
        WritePng(after,
                 type == Orv::kRendererOpenGL ? "skin_opengl_streaming" : "skin_gdiplus_streaming");
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * kWidth + x;
                if (before[i] == after[i]) {
                    continue;
                }
                bool covered = false;
                for (const Orv::RectL& r : invalidated) {
                    covered = covered ||
                              (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
                }
                (covered ? inside : outside) += 1;
            }
        }
        EXPECT_GT(inside, 20) << "the label shows the new text";
        EXPECT_EQ(outside, 0);
    }
}

}  // namespace
