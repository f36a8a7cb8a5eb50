#pragma once
// The tests' OpenGL set-up: a real context per test (a missing one fails the test), images as
// plain ARGB words, and frames kept as PNG files under the build folder for a look.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "GLTestContext.h"

namespace GLTest {

// width x height ARGB words, row after row.
struct ArgbImage
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Every pixel different from its neighbours and opaque, so a texel read from the wrong place
// shows.
inline ArgbImage Pattern(int32_t width, int32_t height)
{
    ArgbImage image{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t red = static_cast<uint32_t>(x * 2) & 0xFF;
            const uint32_t green = static_cast<uint32_t>(y * 8) & 0xFF;
            const uint32_t blue = static_cast<uint32_t>(x * 7 + y * 13) & 0xFF;
            image.pixels[static_cast<size_t>(y) * width + x] =
                0xFF000000u | red << 16 | green << 8 | blue;
        }
    }
    return image;
}

// Writes the pixels (top row first) as a PNG under the build folder; the path, for messages.
inline std::string KeepPng(const std::string& name, int32_t width, int32_t height,
                           const std::vector<uint32_t>& argb)
{
    const std::filesystem::path folder = std::filesystem::path(ORV_TEST_OUTPUT_DIR) / "frames";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".png")).string();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int32_t x = 0; x < width; ++x) {
            row[x] = argb[static_cast<size_t>(y) * width + x];
        }
    }
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    return path;
}

class GLFixture : public ::testing::Test
{
protected:
    static constexpr int32_t kWidth = 128;
    static constexpr int32_t kHeight = 64;

    void SetUp() override { ASSERT_TRUE(gl.Create(kWidth, kHeight)) << gl.Error(); }

    GLTestContext gl;
};

}  // namespace GLTest
