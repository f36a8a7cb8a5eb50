// What an idle message loop costs per frame tick: its looks at a queue with nothing due must not
// grow with the timers that wait there.

#include "WindowingFixture.h"

namespace {

using WindowingFixture::Windowing;

TEST_F(Windowing, AnIdleTickReadsTheClockOncePerLookWhateverTheTimersWaiting)
{
    Register(u"Plain", 0);
    HWND window = Open(u"Plain", 0, 0, 10, 10);
    Drain();
    ASSERT_EQ(SetTimer(window, 1, 33, nullptr), 1u);
    UINT_PTR nextId = 100;
    // Rows: timers that stay far from due, beside the frame timer.
    for (const int waiting : {0, 8, 64}) {
        SCOPED_TRACE(testing::Message() << waiting << " timers waiting");
        for (int i = 0; i < waiting; ++i, ++nextId) {
            ASSERT_EQ(SetTimer(window, nextId, 600000, nullptr), nextId);
        }
        constexpr int kTicks = 30;
        const uint64_t readsBefore = Win32Test::VirtualClockReads();
        MSG message;
        for (int tick = 0; tick < kTicks; ++tick) {
            // As a framework's loop does: a look before and after its idle pass, then the wait
            // for the next tick (a look before the sleep to it and one after).
            ASSERT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
            ASSERT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
            ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
            ASSERT_EQ(message.message, static_cast<UINT>(WM_TIMER));
            ASSERT_EQ(message.wParam, 1u);
            EXPECT_EQ(message.time, static_cast<DWORD>(Win32Test::VirtualSleepClock()));
            DispatchMessageW(&message);
        }
        EXPECT_EQ(Win32Test::VirtualClockReads() - readsBefore, 4u * kTicks);
    }
}

}  // namespace
