// Threads and events of the Win32 layer, and a second thread that owns windows and a queue of its
// own while the first one goes on.
#include <gtest/gtest.h>

#include <process.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Win32Test/SleepClock.h"
#include "Win32Test/Threads.h"
#include "Win32Test/Windowing.h"

namespace {

class Threads : public testing::Test
{
protected:
    void SetUp() override
    {
        Win32Test::UseHeadless();
        Win32Test::ResetWindowing();
    }
    void TearDown() override
    {
        // Checked before the resets below, so a thread still running fails this test rather than a
        // later one. It waits up to five seconds for every thread started through the layer.
        EXPECT_TRUE(Win32Test::WaitForStartedThreads(5000)) << "a thread of the test still runs";
        Win32Test::HoldNewThreads(false);
        Win32Test::TimeOutNextWaits(0);
        Win32Test::ResetSleepClock();
        Win32Test::ResetWindowing();
    }
};

// One row of the event table: how the event is made, whether SetEvent runs before waiting, and
// what two back-to-back zero-timeout waits must return.
struct EventCase
{
    const char* name;
    BOOL manualReset;
    BOOL initialState;
    bool set;          // SetEvent before the first wait
    DWORD firstWait;   // wait of 0 ms
    DWORD secondWait;  // another wait of 0 ms
};

TEST_F(Threads, EventsSignalAndResetAsTheirKindSays)
{
    // An auto-reset event gives one signal to one wait, so the second wait times out. A
    // manual-reset event stays signalled for both waits. Every case then calls ResetEvent, after
    // which a wait times out whatever the kind.
    const EventCase cases[] = {
        {"auto reset, set: taken by one wait", FALSE, FALSE, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"auto reset, initially set", FALSE, TRUE, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"auto reset, never set", FALSE, FALSE, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"manual reset, set: stays set", TRUE, FALSE, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"manual reset, initially set", TRUE, TRUE, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
    };
    for (const EventCase& c : cases) {
        // Labels any failure below with the case name.
        SCOPED_TRACE(c.name);
        HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
        ASSERT_NE(event, nullptr);
        if (c.set) {
            EXPECT_TRUE(SetEvent(event));
        }
        EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST_F(Threads, HandlesThatAreNotEventsOrThreadsAreRefused)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    int local = 0;
    // Three handles that are not live: null, an event already closed, and the address of a stack
    // int that was never a handle. Each must fail the wait, SetEvent and CloseHandle.
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), event, static_cast<HANDLE>(&local)}) {
        // The error is cleared first, so the check proves that the call itself set
        // ERROR_INVALID_HANDLE.
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(bad, 10), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(SetEvent(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(CloseHandle(bad));
    }
    SetLastError(0);
    // Events with a name are refused: creation returns null and sets ERROR_NOT_SUPPORTED.
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"Named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(Threads, AWaitRunsOnTheSteadyClockWhileAnotherThreadRacesTheVirtualOne)
{
    // With the virtual clock, Sleep advances a counter instead of blocking, so the racer runs
    // through virtual minutes while this thread waits.
    Win32Test::UseVirtualSleepClock();
    std::atomic<bool> stop{false};
    std::thread racer([&] {
        while (!stop) {
            Sleep(60000);  // a virtual minute, in no time
        }
    });
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const auto start = std::chrono::steady_clock::now();
    // The 300 ms timeout must be timed on the steady clock. If it followed the virtual clock, the
    // racer would end it almost at once. The 290 ms bound below leaves 10 ms of slack.
    EXPECT_EQ(WaitForSingleObject(event, 300), WAIT_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    stop = true;
    racer.join();
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    // Proves the racer really advanced the clock during the wait; otherwise the timing check above
    // would prove nothing.
    EXPECT_GT(Win32Test::VirtualSleepClock(), 300u) << "the racer did not move the clock";
    CloseHandle(event);
}

TEST_F(Threads, AnInjectedTimeOutEndsAWaitThatWouldBlockAtOnce)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // One injected timeout makes a wait that would block return WAIT_TIMEOUT at once instead of
    // after 60 s. The 5 s bound shows it did not sit out the timeout.
    Win32Test::TimeOutNextWaits(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 60000), WAIT_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A signalled object is not waited for: the injection stays for the next wait.
    Win32Test::TimeOutNextWaits(1);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 60000), WAIT_OBJECT_0);
    // The earlier wait consumed the auto-reset signal, so this one would block, and it is this
    // wait that takes the injected timeout.
    EXPECT_EQ(WaitForSingleObject(event, 60000), WAIT_TIMEOUT);
    CloseHandle(event);
}

// Shared between a test and RecordingThread. The thread stores its id in seenId, which is atomic
// because the test reads it from another thread, and then blocks on go.
struct ThreadRecord
{
    std::atomic<DWORD> seenId{0};
    HANDLE go = nullptr;
};

// Thread body: records its own id, waits until go is set, and ends with exit code 42, which the
// test reads back through GetExitCodeThread.
unsigned WINAPI RecordingThread(void* parameter)
{
    auto* record = static_cast<ThreadRecord*>(parameter);
    record->seenId = GetCurrentThreadId();
    WaitForSingleObject(record->go, INFINITE);
    return 42;
}

TEST_F(Threads, AThreadHasTheIdItWasGivenAndSignalsItsHandleWithItsCodeWhenItEnds)
{
    ThreadRecord record;
    // Manual reset, so once set it stays set for the thread's wait.
    record.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    unsigned id = 0;
    auto handle =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &RecordingThread, &record, 0, &id));
    ASSERT_NE(handle, nullptr);
    // The id out-parameter is filled at creation and differs from the creating thread's id.
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(handle, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // Until go is set the thread cannot end, so its exit code reads STILL_ACTIVE and its handle is
    // unsignalled.
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);
    SetEvent(record.go);
    EXPECT_EQ(WaitForSingleObject(handle, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(record.seenId.load(), id);
    EXPECT_TRUE(GetExitCodeThread(handle, &code));
    EXPECT_EQ(code, 42u);
    // A thread's handle stays signalled.
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
    // A thread handle is not an event, so SetEvent on it fails.
    EXPECT_FALSE(SetEvent(handle));
    EXPECT_TRUE(CloseHandle(handle));
    CloseHandle(record.go);

    // Creation flag 4 asks for a suspended start, which is refused with 0. A null start routine is
    // refused the same way.
    EXPECT_EQ(_beginthreadex(nullptr, 0, &RecordingThread, &record, 4 /* suspended */, nullptr),
              0u);
    EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
}

TEST_F(Threads, AHeldThreadRunsOnlyOnceLetGo)
{
    ThreadRecord record;
    // Made already set, so a thread that runs would end at once; any time it stays unended is due
    // to the hold alone.
    record.go = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    Win32Test::HoldNewThreads(true);
    auto handle =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &RecordingThread, &record, 0, nullptr));
    // While held, the thread has not even run its first line: no id is recorded, its handle stays
    // unsignalled for 100 ms, and WaitForStartedThreads with no time to spare reports it
    // outstanding.
    EXPECT_EQ(WaitForSingleObject(handle, 100), WAIT_TIMEOUT);
    EXPECT_EQ(record.seenId.load(), 0u);
    EXPECT_FALSE(Win32Test::WaitForStartedThreads(0));
    Win32Test::HoldNewThreads(false);
    EXPECT_EQ(WaitForSingleObject(handle, 5000), WAIT_OBJECT_0);
    EXPECT_NE(record.seenId.load(), 0u);
    CloseHandle(handle);
    CloseHandle(record.go);
}

// The second thread's window: what reached its procedure, and on which thread.
struct Seen
{
    UINT message;
    WPARAM wParam;
    DWORD thread;
};
// Cleared at the start of each test that uses it.
std::vector<Seen> seenByWindow;  // written by the window's thread only, read after it ended

// Records only WM_USER and WM_DESTROY, with the thread that handled them, so the tests can show
// that window messages run on the owning thread. Everything goes on to DefWindowProcW.
LRESULT CALLBACK SecondThreadProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER || message == WM_DESTROY) {
        seenByWindow.push_back(Seen{message, wParam, GetCurrentThreadId()});
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Shared between a test and OwningThread. The window is stored before ready is set, so the test
// reads it only after its wait on ready succeeds.
struct Owner
{
    std::atomic<HWND> window{nullptr};
    HANDLE ready = nullptr;
    std::vector<Seen> threadMessages;  // the thread's own, in the order taken
    bool leaveWindow = false;          // ends without destroying its window
};

// Thread body: registers a class, makes a window, stores the Owner pointer in GWLP_USERDATA,
// publishes the window and sets ready. It then pumps its own queue until WM_QUIT makes GetMessageW
// return 0. Messages with no window are thread messages and are recorded before dispatch; window
// messages reach SecondThreadProcedure through DispatchMessageW.
unsigned WINAPI OwningThread(void* parameter)
{
    auto* owner = static_cast<Owner*>(parameter);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &SecondThreadProcedure;
    windowClass.lpszClassName = u"SecondThreadWindow";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, u"SecondThreadWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10,
                                  10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    owner->window = window;
    SetEvent(owner->ready);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr) {
            owner->threadMessages.push_back(
                Seen{message.message, message.wParam, GetCurrentThreadId()});
        }
        DispatchMessageW(&message);
    }
    // With leaveWindow set, the thread ends with its window still alive, and the layer must
    // destroy it.
    if (!owner->leaveWindow) {
        DestroyWindow(window);
    }
    return 0;
}

TEST_F(Threads, ASecondThreadOwnsItsWindowsAndTakesItsOwnQueue)
{
    seenByWindow.clear();
    Owner owner;
    owner.ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    unsigned id = 0;
    auto thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &OwningThread, &owner, 0, &id));
    ASSERT_EQ(WaitForSingleObject(owner.ready, 5000), WAIT_OBJECT_0);
    HWND window = owner.window;
    // The window belongs to the thread that created it, not to the test's thread.
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), id);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&owner));

    // This thread's own queue is not the other's.
    EXPECT_TRUE(PostThreadMessageW(id, WM_USER + 1, 1, 0));
    // Placed between two thread posts carrying wParam 1 and 3, so the order the other thread takes
    // them in can be checked. None of the three lands in this thread's queue, as the PeekMessageW
    // below shows.
    EXPECT_TRUE(PostMessageW(window, WM_USER, 2, 0));
    EXPECT_TRUE(PostThreadMessageW(id, WM_USER + 1, 3, 0));
    MSG mine{};
    EXPECT_FALSE(PeekMessageW(&mine, nullptr, 0, 0, PM_REMOVE));
    // Sending into another thread's window is not offered: it would run on the wrong thread.
    SetLastError(0);
    // Sending to a window of another thread returns 0 with ERROR_NOT_SUPPORTED, and destroying it
    // from the wrong thread fails as well.
    EXPECT_EQ(SendMessageW(window, WM_USER, 9, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(DestroyWindow(window));

    // Waits until the other thread's loop has worked through what was posted, before WM_QUIT is
    // sent.
    ASSERT_TRUE(Win32Test::WaitForMessageLoopIdle(id, 5000));
    EXPECT_TRUE(PostThreadMessageW(id, WM_QUIT, 0, 0));
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(owner.ready);

    // The loop recorded only the two thread messages, in posting order. The window message with
    // wParam 2 went to the procedure on the owning thread, followed by the WM_DESTROY from the
    // loop's DestroyWindow.
    ASSERT_EQ(owner.threadMessages.size(), 2u);
    EXPECT_EQ(owner.threadMessages[0].wParam, 1u);
    EXPECT_EQ(owner.threadMessages[1].wParam, 3u);
    ASSERT_EQ(seenByWindow.size(), 2u);
    EXPECT_EQ(seenByWindow[0].message, static_cast<UINT>(WM_USER));
    EXPECT_EQ(seenByWindow[0].wParam, 2u);
    EXPECT_EQ(seenByWindow[0].thread, id);
    EXPECT_EQ(seenByWindow[1].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(Threads, AThreadThatEndsTakesItsWindowsAndQueueWithIt)
{
    seenByWindow.clear();
    Owner owner;
    // The thread then ends without calling DestroyWindow.
    owner.leaveWindow = true;
    owner.ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    unsigned id = 0;
    auto thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &OwningThread, &owner, 0, &id));
    ASSERT_EQ(WaitForSingleObject(owner.ready, 5000), WAIT_OBJECT_0);
    HWND window = owner.window;
    EXPECT_TRUE(PostThreadMessageW(id, WM_QUIT, 0, 0));
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    // Ending the thread destroyed its window, and the single WM_DESTROY ran on the ending thread.
    EXPECT_FALSE(IsWindow(window));
    ASSERT_EQ(seenByWindow.size(), 1u);
    EXPECT_EQ(seenByWindow[0].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(seenByWindow[0].thread, id) << "destroyed on its own thread";
    SetLastError(0);
    // Once the thread has ended, its id names no queue, so posting fails with
    // ERROR_INVALID_THREAD_ID.
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    CloseHandle(thread);
    CloseHandle(owner.ready);
}

}  // namespace
