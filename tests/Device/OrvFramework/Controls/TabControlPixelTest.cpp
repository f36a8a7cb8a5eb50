// The tab control painted by GDI+ on a headless window: the tab strip with its buttons, the page
// of the selected tab filling the page holder, a page change and a name that shows no page. The
// PNGs stay beside the test program.

#include <gtest/gtest.h>

#include <string>

#include "PixelRig.h"
#include "TabControlFixture.h"

namespace {

using namespace ControlLibraryTest;

// The fixture skin's colours (tests/fixtures/skins/tabcontrol-skin.xml).
constexpr uint32_t kBack = 0x202020;
constexpr uint32_t kStrip = 0x606060;
constexpr uint32_t kTab = 0xE0C040;
constexpr uint32_t kPage1 = 0xC04040;
constexpr uint32_t kPage2 = 0x40C040;
constexpr uint32_t kPage3 = 0x4040C0;

class TabControlPixels : public WithTabControlFixture<PixelRig>
{
protected:
    // The page area's corners and centre: the tab control at (10, 10), its page holder 40 below
    // its top, 380 x 240, so the window's x 10..389, y 50..289.
    void ExpectPageArea(uint32_t colour, const char* what)
    {
        for (const PointL at : {PointL{10, 50}, PointL{389, 50}, PointL{10, 289}, PointL{389, 289},
                                PointL{200, 170}}) {
            EXPECT_EQ(Probe(at), colour) << what << " at " << at.x << "," << at.y;
        }
    }
};

TEST_F(TabControlPixels, TheSelectedPageFillsThePageHolder)
{
    OpenPainted(u"threeTabs", PointL{400, 300});
    const RCPtr<RecordingTabControl> tabs = Find<RecordingTabControl>("tabs");
    ASSERT_TRUE(tabs);
    Paint();
    ExpectPageArea(kPage1, "page 1 after Initialize");

    // Tab t2 spans the window's x 80..139, y 10..33.
    Click(PointL{110, 20});
    ASSERT_EQ(tabs->GetSelectedTabIndex(), 1);
    Paint();
    WritePng("controllib-tabcontrol-page2.png");
    struct ProbeRow
    {
        PointL at;
        uint32_t colour;
        const char* what;
    };
    const ProbeRow probes[] = {
        {{5, 5}, kBack, "outside the tab control"},
        {{200, 45}, kBack, "between the strip and the pages"},
        {{395, 150}, kBack, "right of the pages"},
        {{10, 10}, kTab, "tab t1's top-left corner"},
        {{69, 33}, kTab, "tab t1's bottom-right corner"},
        {{110, 20}, kTab, "tab t2"},
        {{199, 33}, kTab, "tab t3's bottom-right corner"},
        {{75, 20}, kStrip, "strip between t1 and t2"},
        {{110, 36}, kStrip, "strip below the tabs"},
        {{300, 20}, kStrip, "strip past the tabs"},
    };
    for (const ProbeRow& probe : probes) {
        EXPECT_EQ(Probe(probe.at), probe.colour) << probe.what;
    }
    ExpectPageArea(kPage2, "page 2");

    Click(PointL{170, 20});
    Paint();
    ExpectPageArea(kPage3, "page 3");

    // A name of no tab hides every page: the page holder's own fill shows.
    ASSERT_EQ(tabs->SelectTab(u"nowhere"), S_OK);
    Paint();
    WritePng("controllib-tabcontrol-none.png");
    ExpectPageArea(kStrip, "no page");
}

}  // namespace
