// The main window's style from its layout, the remembered placement worth applying, and the
// fitting of windows onto the desktop and into the work area.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "Application/WindowGeometry.h"

namespace {

using Orv::LayoutLimit;
using Orv::LayoutValues;

LayoutLimit Absolute(double value)
{
    LayoutLimit limit;
    limit.abs = value;
    return limit;
}

// A limit that refers to another control by name instead of holding an absolute value.
LayoutLimit Named(const char16_t* name)
{
    LayoutLimit limit;
    limit.toControl = true;
    limit.toControlName = name;
    return limit;
}

// One row of the table; name becomes the test's name through the lambda closing the instantiation.
struct StyleCase
{
    const char* name;
    LayoutLimit xMin, yMin, xMax, yMax;
    DWORD style;
};

class MainWindowStyles : public ::testing::TestWithParam<StyleCase>
{
};

TEST_P(MainWindowStyles, FollowTheLayoutsLimits)
{
    LayoutValues layout;
    layout.xMinSize = GetParam().xMin;
    layout.yMinSize = GetParam().yMin;
    layout.xMaxSize = GetParam().xMax;
    layout.yMaxSize = GetParam().yMax;
    // The whole style value is compared, so any extra or missing bit fails.
    EXPECT_EQ(Orv::MainWindowStyle(layout), GetParam().style);
}

// By this table, a minimum alone gives the same style as no limits, and a maximum without an equal
// minimum gives a second value. Equal minimum and maximum, or all four limits named, give a third,
// and a named maximum acts as an absolute one.
INSTANTIATE_TEST_SUITE_P(
    Table, MainWindowStyles,
    ::testing::Values(StyleCase{"NoLimits", {}, {}, {}, {}, 0x00CF0000},
                      StyleCase{"MinimumEqualsMaximum", Absolute(400), Absolute(300), Absolute(400),
                                Absolute(300), 0x00CA0000},
                      StyleCase{"MaximumOnly", {}, {}, Absolute(800), Absolute(600), 0x00CE0000},
                      StyleCase{"MinimumOnly", Absolute(200), Absolute(100), {}, {}, 0x00CF0000},
                      StyleCase{"MinimumBelowMaximum", Absolute(200), Absolute(100), Absolute(800),
                                Absolute(600), 0x00CE0000},
                      StyleCase{"AllNamed", Named(u"a"), Named(u"a"), Named(u"b"), Named(u"b"),
                                0x00CA0000},
                      StyleCase{"NamedMaximumOnly", {}, {}, Named(u"b"), {}, 0x00CE0000}),
    [](const ::testing::TestParamInfo<StyleCase>& info) { return info.param.name; });

// A WINDOWPLACEMENT with its length field filled and only its normal rectangle set, copied byte
// for byte, so the entry is exactly sizeof WINDOWPLACEMENT long.
std::vector<unsigned char> Placement(RECT normal)
{
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    placement.rcNormalPosition = normal;
    std::vector<unsigned char> bytes(sizeof placement);
    std::memcpy(bytes.data(), &placement, sizeof placement);
    return bytes;
}

TEST(RememberedPlacement, OnlyAWholePlacementWithARealRectangleIsApplied)
{
    const std::vector<unsigned char> good = Placement(RECT{10, 20, 410, 320});
    EXPECT_TRUE(Orv::IsUsablePlacement(good.data(), good.size()));
    // One byte short: exactly the size of the buffer, so a read of the 44th byte is caught.
    const std::vector<unsigned char> shortEntry(good.begin(), good.end() - 1);
    EXPECT_FALSE(Orv::IsUsablePlacement(shortEntry.data(), shortEntry.size()));
    // One byte too many is refused as well: only the exact size passes.
    std::vector<unsigned char> longEntry = good;
    longEntry.push_back(0);
    EXPECT_FALSE(Orv::IsUsablePlacement(longEntry.data(), longEntry.size()));
    // Zero width, since left equals right, is refused; so are right and bottom before left and
    // top, and a null pointer with the right size.
    const std::vector<unsigned char> empty = Placement(RECT{10, 20, 10, 320});
    EXPECT_FALSE(Orv::IsUsablePlacement(empty.data(), empty.size()));
    const std::vector<unsigned char> inverted = Placement(RECT{410, 320, 10, 20});
    EXPECT_FALSE(Orv::IsUsablePlacement(inverted.data(), inverted.size()));
    EXPECT_FALSE(Orv::IsUsablePlacement(nullptr, 44));
}

// A stored rectangle is four 32-bit numbers from the registry: its sizes are measured without
// overflow, and one larger than any window can be (32,767 on an axis) or lying beyond that
// extent is ignored as a broken one is, so the window stays where the skin put it.
TEST(RememberedPlacement, AnExtremeRectangleIsIgnored)
{
    constexpr LONG kMin = std::numeric_limits<LONG>::min();
    constexpr LONG kMax = std::numeric_limits<LONG>::max();
    const struct
    {
        const char* name;
        RECT normal;
        bool usable;
    } cases[] = {
        {"widest, its width overflowing 32 bits", RECT{kMin, 0, kMax, 100}, false},
        {"largest", RECT{0, 0, kMax, kMax}, false},
        {"one wider than the most extent", RECT{0, 0, 32768, 100}, false},
        {"one taller than the most extent", RECT{0, 0, 100, 32768}, false},
        {"small but far off", RECT{kMax - 100, 0, kMax, 100}, false},
        {"small but far off to the left", RECT{kMin, kMin, kMin + 100, kMin + 100}, false},
        {"as large as a window can be", RECT{0, 0, 32767, 32767}, true},
        {"on a screen left of the main one", RECT{-1920, -200, -1000, 400}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> entry = Placement(c.normal);
        EXPECT_EQ(Orv::IsUsablePlacement(entry.data(), entry.size()), c.usable);
    }
}

TEST(FitOntoDesk, ALargerWindowIsCutAndStartsAtTheOrigin)
{
    const RECT desk{0, 0, 1024, 768};
    // The caller has cut the window to the desk size already (1024 x 768 from -50, -40).
    const RECT fitted = Orv::FitOntoDesk(RECT{-50, -40, 974, 728}, desk, 1024, 768);
    EXPECT_EQ(fitted.left, 0);
    EXPECT_EQ(fitted.top, 0);
    EXPECT_EQ(fitted.right, 1024);
    EXPECT_EQ(fitted.bottom, 768);
}

TEST(FitOntoDesk, AWindowPastTheRightAndBottomEdgesMovesBackKeepingItsSize)
{
    // Kept at 400 by 300 and pulled back until its right and bottom meet the desk's: 1024 - 400 =
    // 624 and 768 - 300 = 468.
    const RECT fitted =
        Orv::FitOntoDesk(RECT{900, 700, 1300, 1000}, RECT{0, 0, 1024, 768}, 400, 300);
    EXPECT_EQ(fitted.left, 624);
    EXPECT_EQ(fitted.top, 468);
    EXPECT_EQ(fitted.right, 1024);
    EXPECT_EQ(fitted.bottom, 768);
}

TEST(FitIntoWorkArea, ADialogIsMovedInsideNeverResized)
{
    const Orv::RectL work{0, 30, 1024, 700};
    // From above and left it is moved to top 30 and left 0, keeping its 200 by 100 size.
    const RECT fromAbove = Orv::FitIntoWorkArea(RECT{-20, 0, 180, 100}, work);
    EXPECT_EQ(fromAbove.left, 0);
    EXPECT_EQ(fromAbove.top, 30);
    EXPECT_EQ(fromAbove.right - fromAbove.left, 200);
    EXPECT_EQ(fromAbove.bottom - fromAbove.top, 100);
    // The expectations put the work area's right at 1024 and its bottom at 730, that is 30 + 700,
    // so the window moves to 824, 630 with its size kept.
    const RECT fromBelow = Orv::FitIntoWorkArea(RECT{900, 680, 1100, 780}, work);
    EXPECT_EQ(fromBelow.right, 1024);
    EXPECT_EQ(fromBelow.bottom, 730);
    EXPECT_EQ(fromBelow.right - fromBelow.left, 200);
}

}  // namespace
