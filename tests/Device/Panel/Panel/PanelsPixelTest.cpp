// The driver-properties panel of the product's skin painted by GDI+ off-screen: with the
// simulated device's values the buffer size shows on the slider ("-", track and thumb, "+" and
// the value "256"), the rate in its combo box and the clock source above; a doubling range puts
// the combo box in the slider's place. Probes count text and thumb pixels in each part's box;
// the pictures stay in the build folder.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gdiplus.h>
#include <windows.h>

#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "Controls/Slider.h"
#include "MachineRootFolder.h"
#include "ProductWindow.h"
#include "UI/Common/BufferSizePanel.h"
#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "UI/Common/SampleRatePanel.h"
#include "UI/DeviceView.h"

namespace {

constexpr int kWidth = 480;  // the first skin's main control
constexpr int kHeight = 400;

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

struct Box
{
    int x, y, width, height;
};

Box BoxOf(Orv::LControl& control)
{
    const Orv::PointD origin = control.GetPositionInRoot();
    const Orv::RectD& rect = control.GetRect();
    return Box{static_cast<int>(std::lround(origin.x)), static_cast<int>(std::lround(origin.y)),
               static_cast<int>(std::lround(rect.width)),
               static_cast<int>(std::lround(rect.height))};
}

// Pixels in the box that pass the test.
template <class Test>
int Count(const Image& image, const Box& box, Test test)
{
    int count = 0;
    for (int y = std::max(0, box.y); y < std::min(kHeight, box.y + box.height); ++y) {
        for (int x = std::max(0, box.x); x < std::min(kWidth, box.x + box.width); ++x) {
            count += test(image[static_cast<size_t>(y) * kWidth + x]) ? 1 : 0;
        }
    }
    return count;
}

int Channel(uint32_t pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Light text on the skin's dark surfaces.
bool Ink(uint32_t pixel)
{
    return Channel(pixel, 16) > 180 && Channel(pixel, 8) > 180 && Channel(pixel, 0) > 180;
}

// The slider's blue thumb.
bool Blue(uint32_t pixel)
{
    return Channel(pixel, 0) > 150 && Channel(pixel, 0) > Channel(pixel, 16) + 60;
}

class PanelsPixelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token); }

    ULONG_PTR token = 0;
    MachineRootFolder root;  // its Fonts folder lists the machine's fonts for FreeType
};

TEST_F(PanelsPixelTest, TheDriversValuesShowOnTheSliderAndInTheComboBoxes)
{
    ProductWindow product(Orv::kRendererGdiPlus, kWidth, kHeight);
    ASSERT_TRUE(product.main);
    const auto view = Orv::DynamicRCPtrCast<Orv::LDeviceView>(product.main->GetDeviceView());
    ASSERT_TRUE(view);
    const auto& properties = view->GetDriverPropertiesPanel();
    ASSERT_TRUE(properties);
    const auto& sizes = properties->GetBufferSizePanel();
    const auto& rates = properties->GetSampleRatePanel();
    ASSERT_TRUE(sizes && rates && sizes->GetComboBox() && sizes->GetSlider() &&
                sizes->GetValueLabel() && rates->GetComboBox() && properties->GetClockComboBox());

    product.PaintAll();
    const Image before = product.Read();
    WritePng(before, "panels_before_values");
    product.Apply(-2, true);
    product.ApplySimulatedDriverValues();
    product.PaintAll();
    const Image linear = product.Read();
    WritePng(linear, "panels_linear");

    const Box value = BoxOf(*sizes->GetValueLabel());
    const Box slider = BoxOf(*sizes->GetSlider());
    const Box rate = BoxOf(*rates->GetComboBox());
    const Box clock = BoxOf(*properties->GetClockComboBox());
    EXPECT_EQ(Count(before, value, Ink), 0) << "no value before the device's";
    EXPECT_GT(Count(linear, value, Ink), 15) << "\"256\" beside the slider";
    EXPECT_GT(Count(linear, slider, Blue), 20) << "the slider's thumb";
    // The device's rate list is not locked: the combo box is enabled and its text ink.
    EXPECT_TRUE(rates->GetComboBox()->IsEnabled(false));
    // Beyond whatever ink the box's own art shows before any rate.
    EXPECT_GT(Count(linear, rate, Ink), Count(before, rate, Ink) + 15)
        << "\"44100\" in the rate's combo box";
    EXPECT_GT(Count(linear, clock, Ink), 15) << "\"Internal\" as the clock source";

    // Doubling: the combo box takes the slider's place, showing the size carried over.
    product.ApplyValue(3, [] {
        Orv::Variant items[3];
        items[0].SetInt32(64);
        items[1].SetInt32(4096);
        items[2].SetInt32(-1);
        Orv::Variant list;
        list.SetList(items, 3);
        return list;
    }());
    product.PaintAll();
    const Image doubling = product.Read();
    WritePng(doubling, "panels_doubling");
    const Box combo = BoxOf(*sizes->GetComboBox());
    EXPECT_EQ(Count(doubling, value, Ink), 0) << "the value label is hidden";
    EXPECT_EQ(Count(doubling, slider, Blue), 0) << "the slider is hidden";
    EXPECT_GT(Count(doubling, combo, Ink), 15) << "\"256\" in the size's combo box";
    EXPECT_EQ(Orv::WideString(sizes->GetComboBox()->GetText()).ToNarrow().GetText(),
              std::string("256"));
}

}  // namespace
