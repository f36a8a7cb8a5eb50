// The host window's life: frame timer and idle passes, modal runs, closing, the system close
// command, another instance's command line, size and paint, the placement in the profile.

#include <cstring>

#include "Application/ControlCreateFunction.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/RemoteCommandLine.h"
#include "HostWindowSupport.h"
#include "Notification/NotificationCenter.h"
#include "Renderer/RenderContextInfo.h"

namespace {

using namespace HostWindowTest;
using Names = std::vector<std::string>;

// Keeps every entry that mentions "relayout" anywhere, so a test can compare just the layout
// passes and ignore paints and the rest.
Names Relayouts(const Names& logged)
{
    Names out;
    for (const std::string& entry : logged) {
        if (entry.find("relayout") != std::string::npos) {
            out.push_back(entry);
        }
    }
    return out;
}

// Timer callback that posts WM_QUIT, ending the application's message loop from inside it.
void CALLBACK QuitNow(HWND, UINT, UINT_PTR, DWORD)
{
    PostQuitMessage(0);
}

TEST_F(HostWindows, TheFrameTimerTicksThirtyTimesASecondEachTickFollowedByAnIdlePass)
{
    Orv::OSWindow* window = Open(u"p", 100, 80, 200, 150);
    ASSERT_NE(window, nullptr);
    const HWND handle = window->m_hWnd;
    const DWORD start = timeGetTime();
    std::vector<std::string> events;
    // Records each timer message of this window, with the milliseconds since start, and checks
    // that it carries the frame timer's id.
    winApp->onMessage = [&](const MSG& message) {
        if (message.message == WM_TIMER && message.hwnd == handle) {
            EXPECT_EQ(message.wParam, Orv::OSWindow::kFrameTimerId);
            events.push_back("tick " + std::to_string(timeGetTime() - start));
        }
    };
    app->onIdle = [&] { events.push_back("idle " + std::to_string(timeGetTime() - start)); };
    // A thread timer with no window fires QuitNow after 1000 ms, so Run returns after one second
    // of ticks.
    ASSERT_NE(SetTimer(nullptr, 0, 1000, &QuitNow), 0u);
    winApp->Run();
    // The hooks capture events and start by reference, so they are cleared before those locals go
    // out of scope.
    winApp->onMessage = nullptr;
    app->onIdle = nullptr;

    int ticks = 0;
    // Only ticks before 1000 ms are counted. The n-th must land at exactly n * 33 ms, so the
    // thirtieth is at 990, and a thirty-first would be at 1023 and skipped. Each tick must be
    // followed directly by an idle entry at the same millisecond.
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].rfind("tick ", 0) != 0) {
            continue;
        }
        const int at = std::stoi(events[i].substr(5));
        if (at >= 1000) {
            continue;
        }
        ++ticks;
        EXPECT_EQ(at, ticks * 33);
        // Checked before reading events[i + 1], so a tick logged last fails the test instead of
        // reading past the end.
        ASSERT_LT(i + 1, events.size());
        EXPECT_EQ(events[i + 1], "idle " + std::to_string(at)) << "after the tick at " << at;
    }
    EXPECT_EQ(ticks, 30);
}

TEST_F(HostWindows, AModalRunIdlesWithItsParentDisabledAndEndsAtTheSystemCloseCommand)
{
    Orv::OSWindow* main = Open(u"main", 100, 80, 300, 200);
    // A popup with a caption, owned by main, so it has a close box to click and a parent that the
    // modal run disables.
    Orv::OSWindow* dialog =
        Open(u"dialog", 150, 120, 100, 60, main->m_hWnd, nullptr, WS_POPUP | WS_CAPTION);
    ASSERT_NE(dialog, nullptr);
    const HWND parent = main->m_hWnd;
    const HWND handle = dialog->m_hWnd;
    int kicks = 0;
    bool parentEnabledInRun = true;
    bool shownInRun = false;
    // Runs on each idle pass of the modal run. parentEnabledInRun stays true only if the parent
    // was enabled on every pass, and shownInRun keeps the visibility seen on the last pass.
    app->onIdle = [&] {
        ++kicks;
        parentEnabledInRun = parentEnabledInRun && IsWindowEnabled(parent);
        shownInRun = IsWindowVisible(handle) != FALSE;
        EXPECT_TRUE(dialog->IsModal());
    };
    // Logs the messages of all windows, since the run sends messages to both the parent and the
    // dialog.
    Win32Test::StartMessageLog(nullptr);
    // The close-box click is queued before RunModal starts, so the run itself handles it, ends
    // with result 0 and destroys the dialog.
    Win32Test::ClickCloseBox(handle);
    const int32_t result = dialog->RunModal();
    app->onIdle = nullptr;

    EXPECT_EQ(result, 0);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_GT(kicks, 0);
    EXPECT_FALSE(parentEnabledInRun);
    EXPECT_TRUE(shownInRun) << "shown when the run first idles";
    EXPECT_TRUE(IsWindowEnabled(parent));
    EXPECT_EQ(GetActiveWindow(), parent) << "the activation goes back to the parent";
    // The dialog's root window is gone again, leaving only the main one.
    EXPECT_EQ(app->GetRootWindowCount(), 1);
    Names seen;
    // The logged messages give the order: the parent is disabled, then the parent is told the run
    // is idle, then the dialog gets WM_KICKIDLE, and the parent is enabled last. Other entries may
    // lie between the third and the last.
    for (const Win32Test::Message& m : Win32Test::TakeMessages(nullptr)) {
        if (m.message == WM_ENABLE && m.window == parent) {
            seen.push_back(m.wParam != 0 ? "parent enabled" : "parent disabled");
        } else if (m.message == WM_ENTERIDLE && m.window == parent) {
            seen.push_back("enter idle");
        } else if (m.message == WM_KICKIDLE && m.window == handle) {
            seen.push_back("kick idle");
        }
    }
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0], "parent disabled");
    EXPECT_EQ(seen[1], "enter idle");
    EXPECT_EQ(seen[2], "kick idle");
    EXPECT_EQ(seen.back(), "parent enabled");
    Win32Test::StopMessageLogs();
}

TEST_F(HostWindows, ARunEndsWithoutItsWindowWhenQuitOrClosedFromOutside)
{
    struct Case
    {
        const char* what;
        std::function<void(HWND)> before;
        bool quitAgain;
    };
    // A WM_QUIT posted before the run ends it with -1 and is left in the queue again for the outer
    // loop. A WM_CLOSE posted from outside also ends it with -1 but leaves no quit behind.
    const Case cases[] = {
        {"WM_QUIT", [](HWND) { PostQuitMessage(5); }, true},
        {"WM_CLOSE from outside", [](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }, false},
    };
    Orv::OSWindow* main = Open(u"main", 100, 80, 300, 200);
    ASSERT_NE(main, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Orv::OSWindow* dialog =
            Open(u"dialog", 150, 120, 100, 60, main->m_hWnd, nullptr, WS_POPUP | WS_VISIBLE);
        ASSERT_NE(dialog, nullptr);
        const HWND handle = dialog->m_hWnd;
        const RCPtr<Orv::LRootWindow> root = dialog->GetRootWindow();
        // The message is posted before RunModal, so the run itself receives it.
        c.before(handle);
        EXPECT_EQ(dialog->RunModal(), -1);
        EXPECT_FALSE(IsWindow(handle));
        // No permanent MFC window object is mapped to the handle any more.
        EXPECT_EQ(CWnd::FromHandlePermanent(handle), nullptr);
        EXPECT_TRUE(IsWindowEnabled(main->m_hWnd)) << "the parent is enabled again";
        // The root window is detached from its host window, so GetOSServices returns null.
        EXPECT_EQ(root->GetOSServices(), nullptr) << "the root window forgot its host";
        EXPECT_EQ(app->GetRootWindowCount(), 1);
        // PeekMessageW with PM_REMOVE also takes the quit out of the queue, so the next case and
        // later tests start without it.
        MSG message{};
        const bool quitWaits = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) &&
                               message.message == WM_QUIT;
        EXPECT_EQ(quitWaits, c.quitAgain);
    }
}

TEST_F(HostWindows, CloseAndEndModalOnAModelessWindowDeleteItCleanly)
{
    struct Case
    {
        const char* what;
        std::function<void(Orv::OSWindow*)> close;
    };
    // A sent WM_CLOSE, or EndModal on a window that is in no modal run, must each end with the
    // window destroyed and its root window dropped from the application.
    const Case cases[] = {
        {"WM_CLOSE from outside",
         [](Orv::OSWindow* window) { SendMessageW(window->m_hWnd, WM_CLOSE, 0, 0); }},
        {"EndModal from the root window's queue",
         [this](Orv::OSWindow* window) {
             // EndModal returns S_OK at once. The case then runs app->OnIdle, so the root window's
             // queue is processed before the checks.
             EXPECT_EQ(window->GetRootWindow()->EndModal(3), S_OK);
             app->OnIdle(false);
         }},
    };
    Orv::OSWindow* main = Open(u"main", 100, 80, 300, 200);
    ASSERT_NE(main, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window is opened for each case, so each way of closing starts from two root
        // windows.
        Orv::OSWindow* other = Open(u"other", 500, 80, 100, 60);
        ASSERT_NE(other, nullptr);
        const HWND handle = other->m_hWnd;
        const RCPtr<Orv::LRootWindow> root = other->GetRootWindow();
        // There are two root windows while other is open, so the count of 1 afterwards shows that
        // other's root window was removed.
        ASSERT_EQ(app->GetRootWindowCount(), 2);
        c.close(other);
        EXPECT_FALSE(IsWindow(handle));
        EXPECT_EQ(CWnd::FromHandlePermanent(handle), nullptr);
        EXPECT_EQ(root->GetOSServices(), nullptr);
        EXPECT_EQ(app->GetRootWindowCount(), 1);
        EXPECT_EQ(app->GetRootWindow(0), main->GetRootWindow());
    }
}

TEST_F(HostWindows, TheCloseCommandAsksTheApplicationOnTheMainWindowAndClosesOthers)
{
    Orv::OSWindow* main = Open(u"main", 100, 80, 300, 200);
    Orv::OSWindow* other = Open(u"other", 500, 80, 100, 60);
    ASSERT_NE(other, nullptr);
    const RCPtr<Orv::LNotificationCenter> center = GetApplicationNotificationCenter();
    ASSERT_TRUE(center);
    // The application registers with the application notification center for the exit request, so
    // app->notifications records it when it is delivered.
    app->Register(RCPtr<Orv::LNotificationDistributor>(center.Get()), u"NID_APP_EXIT_REQ");
    Win32Test::ClickCloseBox(main->m_hWnd);
    Drain();
    // The main window's close box does not close it. It posts NID_APP_EXIT_REQ, which reaches the
    // application once ProcessQueue runs the center's queue.
    EXPECT_TRUE(IsWindow(main->m_hWnd)) << "the window stays until the application decides";
    EXPECT_TRUE(app->notifications.empty()) << "posted, not sent";
    center->ProcessQueue(false);
    EXPECT_EQ(app->notifications, Names{"NID_APP_EXIT_REQ"});

    const HWND otherHandle = other->m_hWnd;
    // Another window's close box does close it, but on the next idle pass. It posts no further
    // exit request, so the count stays 1.
    Win32Test::ClickCloseBox(otherHandle);
    Drain();
    EXPECT_TRUE(IsWindow(otherHandle)) << "closed by the next idle pass";
    app->OnIdle(false);
    EXPECT_FALSE(IsWindow(otherHandle));
    EXPECT_EQ(app->notifications.size(), 1u);
}

TEST_F(HostWindows, AnotherInstancesCommandLineIsReadWithinItsBytes)
{
    Orv::OSWindow* main = Open(u"main", 100, 80, 300, 200);
    ASSERT_NE(main, nullptr);
    struct Case
    {
        const char* what;
        ULONG_PTR code;
        std::string bytes;  // sent in a buffer of exactly this size
        bool nullData;
        bool enabled;
        Names expected;
    };
    // As the expected rows show, only code 0x465 is read, and only from an enabled window with
    // non-null data. The bytes are read up to cbData or the first zero byte, whichever comes
    // first. Malformed UTF-8 is replaced and valid UTF-8 is kept.
    const Case cases[] = {
        {"text", 0x465, "-renderer_gdi", false, true, {"-renderer_gdi"}},
        {"no terminating zero: only cbData bytes", 0x465, "abc", false, true, {"abc"}},
        {"up to the first zero", 0x465, std::string("ab\0cd", 5), false, true, {"ab"}},
        {"malformed UTF-8 replaced",
         0x465,
         "a\xff\xc3(b\xe2\x82",
         false,
         true,
         {"a\xef\xbf\xbd\xef\xbf\xbd(b\xef\xbf\xbd"}},
        {"UTF-8 kept", 0x465, "\xc3\xa9t\xc3\xa9", false, true, {"\xc3\xa9t\xc3\xa9"}},
        {"empty", 0x465, "", false, true, {""}},
        {"null data", 0x465, "abc", true, true, {}},
        {"another code", 0x466, "abc", false, true, {}},
        {"a disabled window", 0x465, "abc", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app->commandLines.clear();
        // A disabled window must ignore the message, so each case sets the enabled state before
        // sending and enables the window again at its end.
        main->EnableWindow(c.enabled ? TRUE : FALSE);
        // The buffer holds exactly the text's bytes with no terminating zero, so the "abc" row
        // checks that no byte past cbData is read. An empty text still gets one byte to point at.
        std::unique_ptr<char[]> buffer(new char[c.bytes.size() + (c.bytes.empty() ? 1 : 0)]);
        std::memcpy(buffer.get(), c.bytes.data(), c.bytes.size());
        COPYDATASTRUCT data{c.code, static_cast<DWORD>(c.bytes.size()),
                            c.nullData ? nullptr : buffer.get()};
        Win32Test::StartMessageLog(main->m_hWnd);
        // SendMessageW delivers WM_COPYDATA before it returns, so app->commandLines can be checked
        // right after.
        SendMessageW(main->m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        EXPECT_EQ(app->commandLines, c.expected);
        main->EnableWindow(TRUE);
    }
    // Decoding a null pointer yields an empty string even when a length of 10 is given.
    EXPECT_EQ(Orv::DecodeRemoteCommandLine(nullptr, 10).GetLength(), 0);
}

// The layout's size limits, as the window's track sizes (frame included), where it has them.
TEST_F(HostWindows, TheLayoutsSizeLimitsAreTheWindowsTrackSizes)
{
    // Frame margins of 4, 24, 4 and 4 make the frame add 8 to the width and 28 to the height. That
    // is why each track size below is the client limit plus 8 or 28.
    Win32Test::SetFrameMargins(4, 24, 4, 4);
    struct Unframed
    {
        // Resets the margins when the test leaves, also when an ASSERT returns early, so later
        // tests run without a frame.
        ~Unframed() { Win32Test::SetFrameMargins(0, 0, 0, 0); }
    } unframed;
    Orv::OSWindow* window =
        Open(u"bounded", 100, 80, 300, 200, nullptr, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(window, nullptr);
    // Pre-fills the maximum with kLargestTrackSize, so an unchanged field shows the window set no
    // limit on that side.
    const auto ask = [&] {
        MINMAXINFO bounds{};
        bounds.ptMaxTrackSize = POINT{kLargestTrackSize, kLargestTrackSize};
        SendMessageW(window->m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&bounds));
        return bounds;
    };
    const MINMAXINFO unbounded = ask();
    EXPECT_EQ(unbounded.ptMaxTrackSize.x, kLargestTrackSize) << "a root without layout";
    // Without a layout, the minimum width is the 1-pixel client plus the 8-pixel frame.
    EXPECT_EQ(unbounded.ptMinTrackSize.x, 1 + 8);

    RCPtr<Orv::LControlDescriptor> descriptor(
        new Orv::LControlDescriptor(u"Test", u"root", nullptr));
    RCPtr<Orv::LLayoutDescriptor> layout(new Orv::LLayoutDescriptor());
    layout->xSize = {Orv::kSizeToParent, u"", 1, 0};
    layout->ySize = {Orv::kSizeToParent, u"", 1, 0};
    // Sets a minimum of 180 by 120 and a maximum width of 500. The maximum height is left unset,
    // so the height stays unbounded.
    layout->xMinSize = {false, u"", 0, 180};
    layout->xMaxSize = {false, u"", 0, 500};
    layout->yMinSize = {false, u"", 0, 120};
    descriptor->SetLayout(layout);
    RCPtr<LControl> root;
    // ControlCreateFunction fills root from the descriptor, and the ASSERT below catches a failed
    // create.
    Orv::ControlCreateFunction<LControl>(root, RCPtr<LControl>(), descriptor);
    ASSERT_TRUE(root);
    window->GetRootWindow()->SetRootControl(root);
    const MINMAXINFO bounds = ask();
    // The window must be at least 180 + 8 = 188 wide and 120 + 28 = 148 high, and at most 500 + 8
    // = 508 wide.
    EXPECT_EQ(bounds.ptMinTrackSize.x, 180 + 8);
    EXPECT_EQ(bounds.ptMinTrackSize.y, 120 + 28);
    EXPECT_EQ(bounds.ptMaxTrackSize.x, 500 + 8);
    EXPECT_EQ(bounds.ptMaxTrackSize.y, kLargestTrackSize) << "no height limit";
}

// A root control with other size limits takes effect at once, without a resize: the window is
// brought within them, and the program's own sizing keeps within them afterwards.
TEST_F(HostWindows, ANewRootControlsSizeLimitsHoldAtOnce)
{
    Orv::OSWindow* window =
        Open(u"refit", 100, 80, 300, 200, nullptr, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(window, nullptr);
    const auto rootWith = [](Orv::LayoutLimit xMin, Orv::LayoutLimit yMin, Orv::LayoutLimit xMax,
                             Orv::LayoutLimit yMax) {
        RCPtr<Orv::LControlDescriptor> descriptor(
            new Orv::LControlDescriptor(u"Test", u"root", nullptr));
        RCPtr<Orv::LLayoutDescriptor> layout(new Orv::LLayoutDescriptor());
        layout->xSize = {Orv::kSizeToParent, u"", 1, 0};
        layout->ySize = {Orv::kSizeToParent, u"", 1, 0};
        layout->xMinSize = xMin;
        layout->yMinSize = yMin;
        layout->xMaxSize = xMax;
        layout->yMaxSize = yMax;
        descriptor->SetLayout(layout);
        RCPtr<LControl> root;
        Orv::ControlCreateFunction<LControl>(root, RCPtr<LControl>(), descriptor);
        return root;
    };
    const auto client = [&] {
        RECT rect{};
        GetClientRect(window->m_hWnd, &rect);
        return std::pair<LONG, LONG>{rect.right, rect.bottom};
    };
    const RCPtr<Orv::LRootWindow> root = window->GetRootWindow();

    // A root with a minimum of 400 by 320 and zero maxima. Setting it grows the 300 by 200 client
    // to 400 by 320 at once, with no resize from outside.
    const RCPtr<LControl> large = rootWith({false, u"", 0, 400}, {false, u"", 0, 320},
                                           {false, u"", 0, 0}, {false, u"", 0, 0});
    ASSERT_TRUE(large);
    ASSERT_EQ(root->SetRootControl(large), S_OK);
    EXPECT_EQ(client(), (std::pair<LONG, LONG>{400, 320})) << "grown to the new minimum";
    // The client origin in screen coordinates is kept, so the SetClientRect calls below change
    // only the size.
    PointL origin{0, 0};
    window->ClientToScreen(origin, PointL{0, 0});
    // A request for 120 by 90 is raised to the 400 by 320 minimum.
    ASSERT_EQ(window->SetClientRect(Orv::RectL{origin.x, origin.y, 120, 90}), S_OK);
    EXPECT_EQ(client(), (std::pair<LONG, LONG>{400, 320})) << "the program's own sizing too";

    // The second root allows at most 250 by 150. The 400 by 320 client shrinks to it, a 600 by 500
    // request is cut down to it, and 200 by 100 fits and is taken as asked.
    const RCPtr<LControl> small = rootWith({false, u"", 0, 0}, {false, u"", 0, 0},
                                           {false, u"", 0, 250}, {false, u"", 0, 150});
    ASSERT_TRUE(small);
    ASSERT_EQ(root->SetRootControl(small), S_OK);
    EXPECT_EQ(client(), (std::pair<LONG, LONG>{250, 150})) << "shrunk to the new maximum";
    ASSERT_EQ(window->SetClientRect(Orv::RectL{origin.x, origin.y, 600, 500}), S_OK);
    EXPECT_EQ(client(), (std::pair<LONG, LONG>{250, 150}));
    ASSERT_EQ(window->SetClientRect(Orv::RectL{origin.x, origin.y, 200, 100}), S_OK);
    EXPECT_EQ(client(), (std::pair<LONG, LONG>{200, 100})) << "within them, as asked";
}

TEST_F(HostWindows, AResizeRelayoutsAndPaintsOnceAndAMinimisedWindowPaintsNothing)
{
    Orv::OSWindow* window = Open(u"p", 100, 80, 200, 150);
    ASSERT_NE(window, nullptr);
    // probes.back() is the probe of the window just opened.
    Probe& probe = *probes.back();
    const HWND handle = window->m_hWnd;
    // Drains, resets the draw count and takes the log, so only the drag's relayouts and draws are
    // counted.
    Drain();
    probe.draws = 0;
    Take();

    Win32Test::DragFrame(handle, 300, 200);
    Drain();
    EXPECT_EQ(Relayouts(Take()), Names{"p:relayout 300x200"});
    EXPECT_EQ(probe.draws, 1) << "exactly one paint draws the tree";
    const Orv::RectL viewport = window->GetRenderContext()->GetViewport();
    // Width and height are packed as width * 1000 + height, so one comparison checks both: 300 by
    // 200 gives 300200.
    EXPECT_EQ(viewport.width * 1000 + viewport.height, 300 * 1000 + 200);

    probe.draws = 0;
    // Minimised, the window gets no relayout and its viewport width drops to 0. Neither an
    // invalidated rectangle nor a full invalidation then draws anything.
    Win32Test::Minimise(handle);
    Drain();
    EXPECT_TRUE(IsIconic(handle));
    EXPECT_EQ(Relayouts(Take()), Names{}) << "no relayout for a minimised window";
    EXPECT_EQ(window->GetRenderContext()->GetViewport().width, 0);
    window->GetRootWindow()->InvalidateRect(Orv::RectL{0, 0, 50, 50});
    window->InvalidateAll();
    Drain();
    EXPECT_EQ(probe.draws, 0);

    // Restoring relayouts to the 300 by 200 size the window had before minimising, and draws the
    // whole tree once.
    Win32Test::Restore(handle);
    Drain();
    EXPECT_EQ(Relayouts(Take()), Names{"p:relayout 300x200"});
    EXPECT_EQ(probe.draws, 1) << "restored, the whole tree is drawn";
    EXPECT_EQ(window->GetRenderContext()->GetViewport().width, 300);
}

TEST_F(HostWindows, TheMainWindowsPlacementGoesToTheProfileAndComesBackTheSame)
{
    Win32Test::SetFrameMargins(4, 24, 4, 4);
    // The window uses the main window class name, which makes it the main window whose placement
    // is saved.
    Orv::OSWindow* main =
        Open(u"main", 100, 80, 300, 200, nullptr, Orv::LFrameworkApp::GetMainWindowClassName(),
             WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    Orv::OSWindow* other = Open(u"other", 500, 80, 100, 60);
    ASSERT_NE(other, nullptr);
    WNDCLASSW mainClass{};
    // Checks the registered main class and the window's style first: an arrow cursor for the
    // class, and clipping of siblings and children for the window.
    ASSERT_TRUE(GetClassInfoW(nullptr, Orv::LFrameworkApp::GetMainWindowClassName(), &mainClass));
    EXPECT_EQ(mainClass.style, 0x2Bu);
    EXPECT_EQ(mainClass.hCursor, LoadCursorW(nullptr, IDC_ARROW));
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(main->m_hWnd, GWL_STYLE));
    EXPECT_EQ(style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN), WS_CLIPSIBLINGS | WS_CLIPCHILDREN);

    BYTE* data = nullptr;
    UINT bytes = 0;
    // Closing a window that is not the main one writes no WP entry to the profile.
    SendMessageW(other->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(winApp->GetProfileBinary(Orv::LFrameworkApp::GetMainWindowClassName(), u"WP",
                                          &data, &bytes))
        << "only the main window keeps its placement";

    // Moves and resizes the main window, so the saved placement differs from where the window was
    // opened.
    ASSERT_TRUE(MoveWindow(main->m_hWnd, 150, 90, 420, 330, TRUE));
    RECT before{};
    GetWindowRect(main->m_hWnd, &before);
    SendMessageW(main->m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(winApp->GetProfileBinary(Orv::LFrameworkApp::GetMainWindowClassName(), u"WP", &data,
                                         &bytes));
    // 44 bytes is sizeof(WINDOWPLACEMENT): three 4-byte fields, two 8-byte POINTs and a 16-byte
    // RECT, 12 + 16 + 16 = 44. Its length field must say the same.
    ASSERT_EQ(bytes, 44u);
    WINDOWPLACEMENT placement{};
    std::memcpy(&placement, data, sizeof placement);
    delete[] data;
    EXPECT_EQ(placement.length, 44u);

    // A new main-class window, opened elsewhere, takes the saved placement and must end up with
    // the outer rectangle the main window had when it closed.
    Orv::OSWindow* again =
        Open(u"again", 10, 10, 50, 50, nullptr, Orv::LFrameworkApp::GetMainWindowClassName(),
             WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(SetWindowPlacement(again->m_hWnd, &placement));
    RECT after{};
    GetWindowRect(again->m_hWnd, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
}

TEST_F(HostWindows, SetClientRectPlacesTheClientAreaOfAFramedAndOfAChildWindow)
{
    Win32Test::SetFrameMargins(4, 24, 4, 4);
    Orv::OSWindow* framed =
        Open(u"framed", 100, 80, 300, 200, nullptr, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    Orv::OSWindow* child =
        Open(u"child", 10, 20, 60, 40, framed->m_hWnd, nullptr, WS_CHILD | WS_VISIBLE);
    ASSERT_NE(child, nullptr);
    for (Orv::OSWindow* window : {framed, child}) {
        // The framed window is asked for client origin 200,150 and the child for 400,150, both 240
        // by 120. The origin is checked through ClientToScreen, so SetClientRect takes screen
        // coordinates for the child as well as for the framed window.
        const Orv::RectL wanted{window == framed ? 200 : 400, 150, 240, 120};
        EXPECT_EQ(window->SetClientRect(wanted), S_OK);
        Orv::PointL origin{};
        window->ClientToScreen(origin, Orv::PointL{0, 0});
        Orv::RectL client{};
        window->GetClientRect(client);
        EXPECT_EQ(origin.x, wanted.x);
        EXPECT_EQ(origin.y, wanted.y);
        EXPECT_EQ(client.width, wanted.width);
        EXPECT_EQ(client.height, wanted.height);
    }
}

}  // namespace

namespace {

using namespace HostWindowTest;

TEST_F(HostWindows, DisplayChangesAndPowerEventsRepaintTheWholeTreeOnce)
{
    Orv::OSWindow* main = Open(u"main", 100, 80, 300, 200);
    Orv::OSWindow* other = Open(u"other", 500, 80, 100, 60);
    ASSERT_NE(other, nullptr);
    // probes follows the order of Open, so index 0 is main's probe and 1 is other's.
    Probe& mainProbe = *probes[0];
    Probe& otherProbe = *probes[1];
    struct Case
    {
        const char* what;
        std::function<void()> event;
    };
    const Case cases[] = {
        {"display change", [] { Win32Test::ChangeDisplay(1600, 1200); }},
        {"power event", [] { Win32Test::PowerEvent(0x12 /* PBT_APMRESUMEAUTOMATIC */, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drained and reset before each event, so each window's count holds only the repaint that
        // event caused.
        Drain();
        mainProbe.draws = 0;
        otherProbe.draws = 0;
        c.event();
        Drain();
        EXPECT_EQ(mainProbe.draws, 1);
        EXPECT_EQ(otherProbe.draws, 1);
    }
    // The main window answers power events through the application, the others with 1.
    app->powerAnswer = 7;
    EXPECT_EQ(SendMessageW(main->m_hWnd, WM_POWERBROADCAST, 0x12, 0), 7);
    EXPECT_EQ(SendMessageW(other->m_hWnd, WM_POWERBROADCAST, 0x12, 0), 1);
}

}  // namespace

namespace {

using namespace HostWindowTest;

TEST_F(HostWindows, TheWindowServicesAnswerFromTheWindowSystem)
{
    Orv::OSWindow* main = Open(u"main", 100, 80, 300, 200);
    Orv::OSWindow* other = Open(u"other", 500, 80, 100, 60);
    ASSERT_NE(other, nullptr);
    // Activation and focus.
    SetActiveWindow(other->m_hWnd);
    ::SetFocus(other->m_hWnd);
    Drain();
    EXPECT_FALSE(main->IsActive());
    EXPECT_TRUE(other->IsActive());
    EXPECT_TRUE(other->HasFocus());
    // SetFocus on the inactive main window gives it the keyboard focus and also makes it active.
    EXPECT_EQ(main->SetFocus(), S_OK);
    EXPECT_TRUE(main->HasFocus());
    EXPECT_TRUE(main->IsActive());

    // One cursor for the process: each window answers the one set last, by any window.
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    const HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS);
    // SetCursor returns the cursor set before it. The process has one cursor, so other's call
    // returns the hand that main set, and setting cross again returns cross.
    const HCURSOR first = main->SetCursor(hand);
    EXPECT_EQ(other->SetCursor(cross), hand);
    EXPECT_EQ(main->SetCursor(cross), cross) << "unchanged: the class is not touched";
    EXPECT_EQ(Win32Test::GetShownCursor(), cross);
    // After these calls, the shown cursor and the class cursor of other's window are both the
    // cross.
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(other->m_hWnd, GCL_HCURSOR)), cross);
    // Restores the first cursor, so later tests start from it.
    main->SetCursor(first);

    // Buttons and pointer: from the messages while the capture is held, from the system else.
    Win32Test::MovePointer(110, 90);
    Win32Test::PressButton(Win32Test::Button::Middle, 110, 90);
    Drain();
    // The middle-button press takes the capture, and GetMouseButtons then reports 2 for it.
    ASSERT_EQ(GetCapture(), main->m_hWnd);
    EXPECT_EQ(main->GetMouseButtons(), 2);
    Orv::PointL pointer{};
    // This move stays in the queue. While the capture is held, the position comes from the last
    // handled message: 110,90 on a window at 100,80 is 10,10 in client coordinates, packed as 10 *
    // 1000 + 10.
    Win32Test::MovePointer(130, 95);  // not yet taken from the queue
    main->GetCursorPosition(pointer);
    EXPECT_EQ(pointer.x * 1000 + pointer.y, 10 * 1000 + 10) << "the last message's point";
    // Another window takes the capture: the buttons and the pointer come from the system again.
    SetCapture(other->m_hWnd);
    Win32Test::ReleaseButton(Win32Test::Button::Middle, 130, 95);
    Drain();
    ReleaseCapture();
    EXPECT_EQ(main->GetMouseButtons(), 0);
    // With the capture held by other, main asks the system. The pointer, now at 130,95, is 30,15
    // in main's client area, and no button is down.
    main->GetCursorPosition(pointer);
    EXPECT_EQ(pointer.x * 1000 + pointer.y, 30 * 1000 + 15) << "asked of the system";

    // Without a window handle.
    Orv::OSWindow unattached;
    // A default-constructed OSWindow has no handle, so its services fail with E_FAIL or answer
    // false or null, and GetClientRect leaves the rectangle as it was.
    Orv::RectL rect{1, 2, 3, 4};
    EXPECT_EQ(unattached.GetClientRect(rect), E_FAIL);
    EXPECT_EQ(rect.width, 3) << "not written";
    EXPECT_EQ(unattached.BringToTop(), E_FAIL);
    EXPECT_EQ(unattached.SetTopmost(true), E_FAIL);
    EXPECT_EQ(unattached.SetFocus(), E_FAIL);
    EXPECT_FALSE(unattached.IsActive());
    EXPECT_EQ(unattached.GetNativeHandle(), nullptr);
}

}  // namespace
