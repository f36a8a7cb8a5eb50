// Device values travel from the client library's thread to the labels only through the idle
// pass on the UI thread (run under ThreadSanitizer too): the library's thread and the engine's
// receive thread never touch a control.
#include <atomic>
#include <thread>

#include "PanelRig.h"
#include "ParamIds.h"

namespace {

using PanelTest::PanelRig;

class PanelThreads : public PanelRig
{
};

TEST_F(PanelThreads, PushedValuesReachTheLabelsOnlyThroughTheIdlePass)
{
    ConnectDevice();
    const auto streaming = View()->GetStreamingStatusControl();
    ASSERT_EQ(TextOf(streaming), "Silent");
    Orv::Variant on;
    on.SetBool(true);
    ASSERT_TRUE(world.PushValue("Desk", ParamIds::kStreamingStatus, on));
    world->WaitForCallbacks();
    // The engine's threads have the value, but no idle pass has run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(TextOf(streaming), "Silent");
    EXPECT_TRUE(IdleUntil([&] { return TextOf(streaming) == "Streams"; }));

    // A device that changes its state while the UI thread keeps idling.
    std::atomic<bool> pushing{true};
    std::thread device([&] {
        for (int index = 0; index < 200; ++index) {
            Orv::Variant value;
            value.SetBool(index % 2 == 0);
            world.PushValue("Desk", ParamIds::kStreamingStatus, value);
        }
        Orv::Variant last;
        last.SetBool(false);
        world.PushValue("Desk", ParamIds::kStreamingStatus, last);
        pushing = false;
    });
    while (pushing) {
        application->OnIdle(false);
        (void)TextOf(streaming);
    }
    device.join();
    world->WaitForCallbacks();
    EXPECT_TRUE(IdleUntil([&] { return TextOf(streaming) == "Silent"; }));
}

}  // namespace
