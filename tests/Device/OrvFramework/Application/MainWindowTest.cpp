// The main window on a headless desktop: its style and place from the skin, a remembered place
// that is not a placement, the placement stored minimised from maximised, and the exit request
// closing it (placement stored) and the loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include <windows.h>

#include "Application/ApplicationBaseWin.h"
#include "Application/MFCFrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/OSWindow.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "Notification/NotificationIdTexts.h"
#include "Registry/MachineRegistry.h"
#include "SkinTestSupport.h"
#include "TestApplication.h"
#include "VersionBlock.h"
#include "Win32Test/SleepClock.h"
#include "Win32Test/VersionInfo.h"
#include "Win32Test/Windowing.h"
#include "gdiplus.h"

namespace {

using Orv::RCPtr;
using Orv::WideString;

using MainApp = Orv::Test::TestApplication;

// Adds nothing to MFCFrameworkApp<MainApp>. The tests reach its main-window pointer and its
// profile reads and writes through it, so it is made in SetUp before the application and reset in
// TearDown after it.
class Host : public Orv::MFCFrameworkApp<MainApp>
{
};

// One skin whose only sub-control is named mainControl, the name TestApplication gives as its main
// control, so the main window takes its place and size from this descriptor.
const char kSkin[] = R"(<Skins>
  <Skin Name="default">
    <SubControl Class="Framework.Panel" Name="mainControl"/>
  </Skin>
</Skins>)";

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fakes are reset and made headless before any window or screen query, and the screen
        // is fixed at 1280 by 1024 so fitting has a known desktop.
        Win32Test::ResetWindowing();
        Win32Test::UseHeadless();
        Win32Test::UseVirtualSleepClock();
        Win32Test::SetScreen(RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984});
        Platform::Registry::MachineRegistry::Instance().Open({});
        // The program's own version block, with one US English translation on the Unicode code
        // page, gives the company and product names the framework reads.
        Win32Test::SetVersionBlock(VersionTest::Block({VersionTest::Translation{
            0x0409, 0x04B0, {{u"CompanyName", u"Tervolt"}, {u"ProductName", u"Quorvel"}}}}));
        Gdiplus::GdiplusStartupInput input;
        // GDI+ is started before any window is made with the GDI+ renderer; the token is kept for
        // GdiplusShutdown, which TearDown calls only after the windows are gone.
        ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr), Gdiplus::Ok);
        host = std::make_unique<Host>();
        host->SetRegistryKey(u"Tervolt");
        factory = RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        ASSERT_EQ(SkinTest::ParseSkin(*factory, kSkin), S_OK);
        // A failed parse ends SetUp before this lookup. The layout is given an absolute place and
        // size, the width carrying a fraction that the first test expects dropped: 400.9 becomes
        // 400, not 401.
        layout = &static_cast<Orv::LayoutValues&>(
            *factory->FindSubControlDescriptor(u"mainControl")->layout);
        layout->xPosition.abs = 120;
        layout->yPosition.abs = 80;
        layout->xSize.abs = 400.9;
        layout->ySize.abs = 300;
        // Startup must succeed before any test calls CreateMainWindow; the string table is null
        // and the command line names only the program.
        application = RCPtr<MainApp>(new MainApp(factory, nullptr, WideString(u"q.exe")));
        ASSERT_EQ(application->RunApplicationStartup(), S_OK);
    }

    void TearDown() override
    {
        // application is still null if SetUp stopped before making it, so nothing is dereferenced
        // then; a window a test left open is destroyed and deleted, as the tests themselves do
        // when they close one.
        if (Orv::OSWindow* window = application ? application->GetMainWindow() : nullptr) {
            window->DestroyWindow();
            delete window;
        }
        if (application) {
            application->Shutdown();
        }
        // References are dropped application first, then factory, then host, and GDI+ and the
        // fakes are shut down only after that.
        application = nullptr;
        factory = nullptr;
        host.reset();
        Gdiplus::GdiplusShutdown(gdiplusToken);
        Win32Test::ResetVersionBlock();
        Win32Test::ResetWindowing();
        Win32Test::ResetSleepClock();
    }

    ULONG_PTR gdiplusToken = 0;
    std::unique_ptr<Host> host;
    RCPtr<Orv::LControlFactory> factory;
    Orv::LayoutValues* layout = nullptr;
    RCPtr<MainApp> application;
};

TEST_F(MainWindow, TakesTheSkinsPlaceAndAnOverlappedStyle)
{
    ASSERT_EQ(application->CreateMainWindow(Orv::kRendererGdiPlus), S_OK);
    Orv::OSWindow* window = application->GetMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(host->m_pMainWnd, window);
    // The layout has no size limits, the case WindowGeometryTest's NoLimits row maps to this same
    // value, so every one of its bits must be set.
    EXPECT_EQ(window->GetStyle() & 0x00CF0000u, 0x00CF0000u);
    RECT rect{};
    window->GetWindowRect(&rect);
    EXPECT_EQ(rect.left, 120);
    EXPECT_EQ(rect.top, 80);
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(application->GetRootWindowCount(), 1);
}

TEST_F(MainWindow, ARememberedPlaceOfTheWrongSizeChangesNothing)
{
    // The first byte claims a 44-byte placement, but the blob holds only 43, so it must be refused
    // and the window must keep the skin's 120, 80.
    BYTE placement[43] = {};
    placement[0] = 44;
    // Stored with the window class name as section and WP as entry, the same place the exit test
    // later reads the placement from.
    ASSERT_TRUE(host->WriteProfileBinary(Orv::MFCFrameworkHost::GetWindowClassName(), u"WP",
                                         placement, sizeof placement));
    ASSERT_EQ(application->CreateMainWindow(Orv::kRendererGdiPlus), S_OK);
    RECT rect{};
    application->GetMainWindow()->GetWindowRect(&rect);
    EXPECT_EQ(rect.left, 120);
    EXPECT_EQ(rect.top, 80);
}

// Closed while minimised from maximised, the main window stores a placement that says so: the
// next start brings it back maximised, and a restore after that takes the normal place it had.
TEST_F(MainWindow, ClosedMinimisedFromMaximisedItComesBackMaximised)
{
    ASSERT_EQ(application->CreateMainWindow(Orv::kRendererGdiPlus), S_OK);
    Orv::OSWindow* window = application->GetMainWindow();
    ASSERT_NE(window, nullptr);
    const HWND first = window->m_hWnd;
    // A normal place of 200, 150, 400 by 300, unlike the skin's, is set before maximising, so a
    // later restore can only land there if the stored placement carried it.
    ASSERT_TRUE(MoveWindow(first, 200, 150, 400, 300, TRUE));
    // Maximised first, then minimised: the placement then records that a restore returns to
    // maximised, which the second window must follow.
    ShowWindow(first, SW_SHOWMAXIMIZED);
    ShowWindow(first, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(first));
    // Destroying the window is what stores its placement; afterwards the application holds no main
    // window, so a second one can be made.
    window->DestroyWindow();
    delete window;
    ASSERT_EQ(application->GetMainWindow(), nullptr);

    ASSERT_EQ(application->CreateMainWindow(Orv::kRendererGdiPlus), S_OK);
    window = application->GetMainWindow();
    ASSERT_NE(window, nullptr);
    const HWND again = window->m_hWnd;
    EXPECT_FALSE(IsIconic(again));
    EXPECT_TRUE(IsZoomed(again));
    ShowWindow(again, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(again));
    RECT rect{};
    GetWindowRect(again, &rect);
    // Left and top are folded into one number so a single failure shows both: 200 and 150 give
    // 200150.
    EXPECT_EQ(rect.left * 1000 + rect.top, 200 * 1000 + 150);
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 300);
}

TEST_F(MainWindow, ExitRequestClosesTheWindowStoringItsPlaceThenQuits)
{
    ASSERT_EQ(application->CreateMainWindow(Orv::kRendererGdiPlus), S_OK);
    // The request is only posted; OnIdle delivers it, and the exit flag is set by then while the
    // WM_CLOSE and WM_QUIT it led to still wait in the queue.
    GetApplicationNotificationCenter()->PostNotification(
        Orv::CreateNotification(Orv::NID_APP_EXIT_REQ));
    application->OnIdle(false);
    EXPECT_TRUE(application->IsExitRequested());
    MSG message;
    bool closed = false;
    bool quit = false;
    // Each message but WM_QUIT is dispatched, so the close runs and stores the placement; the loop
    // stops at WM_QUIT after checking WM_CLOSE came first.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_CLOSE) {
            EXPECT_FALSE(quit) << "WM_QUIT before WM_CLOSE";
            closed = true;
        }
        if (message.message == WM_QUIT) {
            quit = true;
            break;
        }
        DispatchMessageW(&message);
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(quit);
    EXPECT_EQ(application->GetMainWindow(), nullptr);
    EXPECT_EQ(host->m_pMainWnd, nullptr);
    BYTE* data = nullptr;
    UINT bytes = 0;
    ASSERT_TRUE(
        host->GetProfileBinary(Orv::MFCFrameworkHost::GetWindowClassName(), u"WP", &data, &bytes));
    // 44 bytes, the size of the whole WINDOWPLACEMENT that WindowGeometryTest's Placement builds;
    // the buffer is the caller's to free with delete[].
    EXPECT_EQ(bytes, 44u);
    delete[] data;
}

// Closed, the window leaves the screen before its placement is written: with a large registry
// the write takes seconds, which the user would otherwise watch the closed window stay for.
TEST_F(MainWindow, ClosedItIsGoneBeforeItsPlacementIsWritten)
{
    // A folder per process id keeps parallel runs apart, and remove_all first clears one left by
    // an earlier run with the same id.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("main-window-close-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    auto& registry = Platform::Registry::MachineRegistry::Instance();
    ASSERT_EQ(registry.Open(root), "");
    ASSERT_EQ(application->CreateMainWindow(Orv::kRendererGdiPlus), S_OK);
    Orv::OSWindow* window = application->GetMainWindow();
    ASSERT_NE(window, nullptr);
    const HWND shown = window->m_hWnd;
    ASSERT_TRUE(IsWindow(shown));
    // Whether the window was still there at each change the close made to the registry.
    std::vector<bool> thereAtChange;
    // The callback runs at each registry change made during the close and records whether the
    // window handle is still valid at that moment.
    registry.DeferWrites([&] { thereAtChange.push_back(IsWindow(shown) != FALSE); });
    window->DestroyWindow();
    delete window;
    // The callback is cleared before Flush, so only the changes the close made are recorded.
    registry.DeferWrites(nullptr);
    EXPECT_EQ(registry.Flush(), Platform::Registry::Result::Ok);
    ASSERT_FALSE(thereAtChange.empty()) << "the placement was written";
    // Every recorded change came after the window was gone.
    EXPECT_EQ(thereAtChange, std::vector<bool>(thereAtChange.size(), false));
    BYTE* data = nullptr;
    UINT bytes = 0;
    ASSERT_TRUE(
        host->GetProfileBinary(Orv::MFCFrameworkHost::GetWindowClassName(), u"WP", &data, &bytes));
    EXPECT_EQ(bytes, 44u);
    delete[] data;
    // The registry is opened again with the empty path SetUp used, before its folder is deleted.
    registry.Open({});
    std::filesystem::remove_all(root);
}

}  // namespace
