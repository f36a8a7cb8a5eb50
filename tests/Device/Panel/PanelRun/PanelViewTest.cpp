// The view the panel-run program publishes after each idle pass, and the watch that stamps the
// first pass showing a condition for the pick benchmark.

#include <gtest/gtest.h>

#include <chrono>

#include "PanelView.h"

namespace {

using Clock = std::chrono::steady_clock;
using PanelRun::PanelView;

PanelView Rate(double hertz)
{
    PanelView view;
    view.driverSampleRate = hertz;
    return view;
}

bool At48000(const PanelView& view)
{
    return view.driverSampleRate == 48000.0;
}

TEST(PanelViewWatch, StampsTheFirstPassThatShowedTheConditionNotALaterLook)
{
    PanelRun::WatchView(At48000);
    PanelRun::PublishView(Rate(44100));
    EXPECT_FALSE(PanelRun::WatchedViewSeen());

    const Clock::time_point before = Clock::now();
    PanelRun::PublishView(Rate(48000));
    const Clock::time_point after = Clock::now();
    // Later passes that show it too, and one that no longer does, leave the first time.
    PanelRun::PublishView(Rate(48000));
    PanelRun::PublishView(Rate(96000));
    const auto seen = PanelRun::WatchedViewSeen();
    ASSERT_TRUE(seen);
    EXPECT_GE(*seen, before);
    EXPECT_LE(*seen, after);
    EXPECT_EQ(PanelRun::ReadView().driverSampleRate, 96000.0);
}

TEST(PanelViewWatch, ANewWatchForgetsTheLastAndNoWatchStampsNothing)
{
    PanelRun::WatchView(At48000);
    PanelRun::PublishView(Rate(48000));
    ASSERT_TRUE(PanelRun::WatchedViewSeen());
    PanelRun::WatchView(At48000);
    EXPECT_FALSE(PanelRun::WatchedViewSeen()) << "only passes after the watch count";
    PanelRun::WatchView(nullptr);
    PanelRun::PublishView(Rate(48000));
    EXPECT_FALSE(PanelRun::WatchedViewSeen());
}

}  // namespace
