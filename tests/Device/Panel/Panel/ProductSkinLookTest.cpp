// The product's two skins as a person sees them, painted in process through GDI+ and OpenGL:
// the combo boxes' drop arrow at its own size at the box's right, the open list's highlight
// across the whole list (and up to the scroll bar where one shows), the large skin's text scaled
// with it. The pictures stay in the build folder ("look_*.png").
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gdiplus.h>
#include <windows.h>

#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "Controls/ListBox.h"
#include "Controls/Scrollbar.h"
#include "MachineRootFolder.h"
#include "ProductWindow.h"
#include "UI/Common/BufferSizePanel.h"
#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "UI/Common/SampleRatePanel.h"
#include "UI/DeviceView.h"
#include "Utilities/Graphics/Font.h"

namespace {

using ProductWindowTest::Image;
using ProductWindowTest::ProductWindow;

// The main control holds its device view by the interface it uses; these tests read the view.
Orv::RCPtr<Orv::LDeviceView> DeviceViewOf(const ProductWindow& product)
{
    return Orv::DynamicRCPtrCast<Orv::LDeviceView>(product.main->GetDeviceView());
}

// The two skins: their main control's size and the factor their art is drawn at.
struct SkinSize
{
    int32_t index;
    int width;
    int height;
    double scale;
    const char* name;
};

constexpr SkinSize kSkins[] = {{0, 480, 400, 1.0, "default"}, {1, 800, 667, 5.0 / 3.0, "large"}};

struct Box
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int Right() const { return x + width; }  // excluded
    int Bottom() const { return y + height; }
};

Box BoxOf(Orv::LControl& control)
{
    const Orv::PointD origin = control.GetPositionInRoot();
    const Orv::RectD& rect = control.GetRect();
    return Box{static_cast<int>(std::lround(origin.x)), static_cast<int>(std::lround(origin.y)),
               static_cast<int>(std::lround(rect.width)),
               static_cast<int>(std::lround(rect.height))};
}

class Picture
{
public:
    Picture(Image pixels, int width, int height)
        : pixels_(std::move(pixels)), width_(width), height_(height)
    {
    }
    uint32_t At(int x, int y) const
    {
        return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) +
                       static_cast<size_t>(x)];
    }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    void Write(const std::string& name) const
    {
        cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
        unsigned char* rows = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                reinterpret_cast<uint32_t*>(rows + static_cast<ptrdiff_t>(y) * stride)[x] =
                    At(x, y);
            }
        }
        cairo_surface_mark_dirty(png);
        const std::string path = std::string(ORV_PANEL_PNG_FOLDER) + "/look_" + name + ".png";
        EXPECT_EQ(cairo_surface_write_to_png(png, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(png);
    }

private:
    Image pixels_;
    int width_;
    int height_;
};

int Channel(uint32_t pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Light ink (text, the arrow) on the skin's dark faces.
bool Ink(uint32_t pixel)
{
    return Channel(pixel, 16) > 180 && Channel(pixel, 8) > 180 && Channel(pixel, 0) > 180;
}

// The selected row's fill ("Row.Selected", 3A7BC8).
bool Highlight(uint32_t pixel)
{
    return std::abs(Channel(pixel, 16) - 0x3A) <= 2 && std::abs(Channel(pixel, 8) - 0x7B) <= 2 &&
           std::abs(Channel(pixel, 0) - 0xC8) <= 2;
}

struct InkBox
{
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;  // included
    int bottom = -1;
    int count = 0;
};

template <class Test>
InkBox InkIn(const Picture& picture, const Box& box, Test test)
{
    InkBox ink;
    for (int y = std::max(0, box.y); y < std::min(picture.Height(), box.Bottom()); ++y) {
        for (int x = std::max(0, box.x); x < std::min(picture.Width(), box.Right()); ++x) {
            if (test(picture.At(x, y))) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                ++ink.count;
            }
        }
    }
    return ink;
}

class ProductSkinLook : public testing::Test
{
protected:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token); }

    static const char* NameOf(Orv::RendererType type)
    {
        return type == Orv::kRendererOpenGL ? "opengl" : "gdiplus";
    }

    ULONG_PTR token = 0;
    MachineRootFolder root;  // its Fonts folder lists the machine's fonts for FreeType
};

// The rate's combo box, enabled and with no text: every light pixel in it is its arrow, which is
// 8 x 4 pixels at the default size, 4 pixels in from the right edge, centred on the box's height,
// and the same pixels through both renderers.
TEST_F(ProductSkinLook, TheComboBoxArrowKeepsItsOwnSizeAtTheRightOfTheBox)
{
    for (const SkinSize& skin : kSkins) {
        SCOPED_TRACE(skin.name);
        Image shown[2];
        Box box;
        int slot = 0;
        for (const Orv::RendererType type : {Orv::kRendererGdiPlus, Orv::kRendererOpenGL}) {
            SCOPED_TRACE(NameOf(type));
            ProductWindow product(type, skin.width, skin.height, skin.index);
            ASSERT_TRUE(product.main);
            product.Apply(-2, true);
            product.ApplySimulatedDriverValues();
            const auto& rates =
                DeviceViewOf(product)->GetDriverPropertiesPanel()->GetSampleRatePanel();
            ASSERT_TRUE(rates && rates->GetComboBox());
            ASSERT_TRUE(rates->GetComboBox()->IsEnabled(false));
            rates->GetComboBox()->SetText(Orv::WideString(u""));
            product.PaintAll();
            shown[slot] = product.Read();
            const Picture picture(shown[slot], skin.width, skin.height);
            picture.Write(std::string("arrow_") + skin.name + "_" + NameOf(type));
            box = BoxOf(*rates->GetComboBox());

            const InkBox arrow = InkIn(picture, box, Ink);
            ASSERT_GT(arrow.count, 0) << "the arrow shows";
            const double s = skin.scale;
            EXPECT_LE(arrow.right - arrow.left + 1, std::lround(8 * s) + 1) << "its width";
            EXPECT_LE(arrow.bottom - arrow.top + 1, std::lround(4 * s) + 2) << "its height";
            const int rightGap = box.Right() - 1 - arrow.right;
            EXPECT_GE(rightGap, std::lround(3 * s) - 1) << "inside the box's border";
            EXPECT_LE(rightGap, std::lround(4 * s) + 2) << "at the box's right";
            const double middle = (arrow.top + arrow.bottom) / 2.0;
            EXPECT_LE(std::abs(middle - (box.y + (box.height - 1) / 2.0)), 1.5 * s)
                << "centred on the box's height";
            ++slot;
        }
        // Drawn 1:1 from the same image, the arrow is the same through both renderers: the same
        // pixels inked, in the same colours (neither resamples it; only the face under its
        // anti-aliased edge, stretched by each in its own way, may differ).
        const Picture gdiplus(shown[0], skin.width, skin.height);
        const Picture opengl(shown[1], skin.width, skin.height);
        const InkBox arrow = InkIn(gdiplus, box, Ink);
        ASSERT_GT(arrow.count, 0);
        int mismatched = 0;
        int worst = 0;
        for (int y = arrow.top - 1; y <= arrow.bottom + 1; ++y) {
            for (int x = arrow.left - 1; x <= arrow.right + 1; ++x) {
                if (Ink(gdiplus.At(x, y)) != Ink(opengl.At(x, y))) {
                    ++mismatched;
                } else if (Ink(gdiplus.At(x, y))) {
                    for (int c = 0; c < 24; c += 8) {
                        worst = std::max(worst, std::abs(Channel(gdiplus.At(x, y), c) -
                                                         Channel(opengl.At(x, y), c)));
                    }
                }
            }
        }
        EXPECT_EQ(mismatched, 0) << "pixels inked by one renderer only";
        EXPECT_LE(worst, 3) << "the arrow's colours through GDI+ against OpenGL";
    }
}

// The buffer size's combo box in doubling mode, opened: the selected row's highlight spans the
// list, as far from its right edge as from its left, also with more rows than the window has
// room for (these skins' lists show no scroll bar; one that showed would end the rows).
TEST_F(ProductSkinLook, TheOpenListsHighlightSpansTheList)
{
    struct Case
    {
        int32_t highest;  // of the doubling range from 64
        bool overflows;   // more rows than the list has room for
    };
    for (const SkinSize& skin : kSkins) {
        for (const Case& c : {Case{4096, false}, Case{1 << 24, true}}) {
            SCOPED_TRACE(std::string(skin.name) + (c.overflows ? ", more rows than room" : ""));
            ProductWindow product(Orv::kRendererGdiPlus, skin.width, skin.height, skin.index);
            ASSERT_TRUE(product.main);
            product.Apply(-2, true);
            product.ApplySimulatedDriverValues();
            product.ApplyValue(3, [&] {
                Orv::Variant items[3];
                items[0].SetInt32(64);
                items[1].SetInt32(c.highest);
                items[2].SetInt32(-1);
                Orv::Variant list;
                list.SetList(items, 3);
                return list;
            }());
            const auto& sizes =
                DeviceViewOf(product)->GetDriverPropertiesPanel()->GetBufferSizePanel();
            ASSERT_TRUE(sizes && sizes->GetComboBox());
            const Orv::RCPtr<Orv::LComboBox> combo = sizes->GetComboBox();
            ASSERT_EQ(combo->ShowDropDown(true), 0);
            ASSERT_TRUE(combo->IsDropDownOpen());
            product.PaintAll();
            const Picture picture(product.Read(), skin.width, skin.height);
            picture.Write(std::string("list_") + skin.name + (c.overflows ? "_long" : ""));

            const Orv::RCPtr<Orv::LListBox>& list = combo->GetListBox();
            ASSERT_TRUE(list);
            const Box listBox = BoxOf(*list);
            const InkBox highlight = InkIn(picture, listBox, Highlight);
            ASSERT_GT(highlight.count, 0) << "the selected row shows";
            EXPECT_EQ(listBox.height < list->GetItemCount() * list->GetRowHeight(), c.overflows)
                << list->GetItemCount() << " rows in " << listBox.height << " pixels";
            const Orv::RCPtr<Orv::LScrollbar>& bar = list->GetBar(true);
            const bool barShown =
                bar && bar->GetLayout() && bar->GetLayout()->isVisible && bar->GetRect().width > 0;
            const int leftGap = highlight.left - listBox.x;
            const int rightEdge = barShown ? BoxOf(*bar).x : listBox.Right();
            EXPECT_EQ(rightEdge - 1 - highlight.right, leftGap)
                << "the highlight from " << highlight.left << " to " << highlight.right
                << " in the list from " << listBox.x << " to " << listBox.Right() - 1;
            // Every line of the highlight is whole.
            for (int y = highlight.top; y <= highlight.bottom; ++y) {
                EXPECT_TRUE(Highlight(picture.At(highlight.right, y))) << "line " << y;
            }
        }
    }
}

// The large skin's texts are drawn at its scale: the value label's "256" is 5/3 as tall as in
// the default skin, through both renderers.
TEST_F(ProductSkinLook, TheLargeSkinScalesItsText)
{
    for (const Orv::RendererType type : {Orv::kRendererGdiPlus, Orv::kRendererOpenGL}) {
        SCOPED_TRACE(NameOf(type));
        InkBox ink[2];
        float points[2] = {0, 0};
        for (const SkinSize& skin : kSkins) {
            ProductWindow product(type, skin.width, skin.height, skin.index);
            ASSERT_TRUE(product.main);
            product.Apply(-2, true);
            product.ApplySimulatedDriverValues();
            product.PaintAll();
            const Picture picture(product.Read(), skin.width, skin.height);
            picture.Write(std::string("text_") + skin.name + "_" + NameOf(type));
            const auto& sizes =
                DeviceViewOf(product)->GetDriverPropertiesPanel()->GetBufferSizePanel();
            ASSERT_TRUE(sizes && sizes->GetValueLabel());
            const auto& font = sizes->GetValueLabel()->GetFont();
            ASSERT_TRUE(font);
            points[skin.index] = font->GetSize();
            ink[skin.index] = InkIn(picture, BoxOf(*sizes->GetValueLabel()), Ink);
            ASSERT_GT(ink[skin.index].count, 0) << skin.name;
        }
        EXPECT_FLOAT_EQ(points[1], 15.0f) << "9 points at 5/3";
        const double tall = (ink[1].bottom - ink[1].top + 1.0) / (ink[0].bottom - ink[0].top + 1.0);
        const double wide = (ink[1].right - ink[1].left + 1.0) / (ink[0].right - ink[0].left + 1.0);
        EXPECT_NEAR(tall, 5.0 / 3.0, 0.2) << "the digits' height";
        EXPECT_NEAR(wide, 5.0 / 3.0, 0.2) << "the number's width";
    }
}

}  // namespace
