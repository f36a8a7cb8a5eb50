// The MFC host's splash hooks: the product's folder "::" holds no splash image; an image that
// exists shows the splash until CloseSplash fills its bar and ends it; an image that does not
// load (cut short, spoilt, empty) shows nothing and holds nothing up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

#include "Application/MFCFrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/StringTable.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Win32Test/DebugOutputSink.h"
#include "Win32Test/ProgressBar.h"
#include "Win32Test/SleepClock.h"
#include "Win32Test/Threads.h"
#include "Win32Test/Windowing.h"
#include "gdiplus.h"

namespace {

using Orv::RCPtr;
using Orv::WideString;

// The product's host, with the splash image wherever the test puts it.
class SplashHost : public Orv::MFCFrameworkHost
{
public:
    // Returns the base host's product path when useProductPath is set; otherwise it returns the
    // path the test placed, which may be empty.
    WideString GetSplashPath() override
    {
        return useProductPath ? MFCFrameworkHost::GetSplashPath() : path;
    }
    WideString path;
    bool useProductPath = false;

protected:
    // Returns an empty application, because only the splash hooks are exercised here.
    RCPtr<Orv::LApplicationBaseWin> CreateApplication(const RCPtr<Orv::LControlFactory>&,
                                                      const RCPtr<Orv::LStringTable>&,
                                                      const WideString&) override
    {
        return RCPtr<Orv::LApplicationBaseWin>();
    }
};

// Reads the whole fixture image. A file that cannot be read gives an empty vector, which the size
// assertion in the failure test catches.
std::vector<char> FixtureBytes()
{
    std::ifstream file(ORV_FIXTURES_DIR "/splash/Splash.png", std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

class HostSplash : public testing::Test
{
protected:
    // The folder name carries the process id, so concurrent test processes do not share it. Taking
    // the debug output here empties it, so tests can expect nothing new.
    void SetUp() override
    {
        Win32Test::UseHeadless();
        Win32Test::ResetWindowing();
        Win32Test::SetScreen(RECT{0, 0, 1024, 768}, RECT{0, 0, 1024, 768});
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        folder_ = std::filesystem::temp_directory_path() /
                  ("quorvel-host-splash-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        Win32Test::TakeDebugOutput();
    }
    // The host goes first so its splash can end, then started threads are awaited. The bitmap
    // cache must be empty before GDI+ is shut down.
    void TearDown() override
    {
        host_.reset();
        EXPECT_TRUE(Win32Test::WaitForStartedThreads(5000));
        Win32Test::StopMessageLogs();
        EXPECT_EQ(Orv::GetBitmapCacheCount(), 0) << "the splash image stayed in the cache";
        Win32Test::ResetSleepClock();
        Win32Test::ResetWindowing();
        Gdiplus::GdiplusShutdown(token_);
        std::filesystem::remove_all(folder_);
    }
    // Writes the bytes as the splash image and points the host at it.
    void PlaceImage(const std::vector<char>& bytes)
    {
        // Each call overwrites the same Splash.png, so a loop can try several images in turn.
        const std::filesystem::path file = folder_ / "Splash.png";
        std::ofstream(file, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        host_->path = WideString(Orv::NarrowString(file.c_str()));
    }

    ULONG_PTR token_ = 0;
    std::filesystem::path folder_;
    // Created with the fixture object, before SetUp, so PlaceImage can set the host's path.
    std::unique_ptr<SplashHost> host_ = std::make_unique<SplashHost>();
};

TEST_F(HostSplash, TheProductsFolderHoldsNoSplashImage)
{
    host_->useProductPath = true;
    EXPECT_TRUE(host_->GetSplashPath().IsEmpty());
    // With no image, ShowSplash creates neither a splash nor a window, and CloseSplash must still
    // be harmless.
    host_->ShowSplash();
    EXPECT_EQ(host_->GetSplash(), nullptr);
    EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), nullptr);
    host_->CloseSplash();
}

TEST_F(HostSplash, AnImageShowsTheSplashUntilCloseFillsTheBarAndEndsIt)
{
    PlaceImage(FixtureBytes());
    Win32Test::StartMessageLog(nullptr);
    host_->ShowSplash();
    ASSERT_NE(host_->GetSplash(), nullptr);
    const HWND window = FindWindowW(u"SplashWnd", nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    RECT placed{};
    GetWindowRect(window, &placed);
    // Centred horizontally on the 1024-wide screen: (1024 - 240) / 2 = 392 for a splash 240 wide,
    // with a height of 160.
    EXPECT_EQ(placed.left, (1024 - 240) / 2);
    EXPECT_EQ(placed.right - placed.left, 240);
    EXPECT_EQ(placed.bottom - placed.top, 160);
    // A second show keeps the one splash.
    SplashScreen* first = host_->GetSplash();
    host_->ShowSplash();
    EXPECT_EQ(host_->GetSplash(), first);

    host_->CloseSplash();
    EXPECT_EQ(host_->GetSplash(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    const auto log = Win32Test::TakeMessages(nullptr);
    // The animation from 0 over 8 seconds was asked for, and the bar filled before the end.
    bool animated = false;
    bool filled = false;
    for (const Win32Test::Message& m : log) {
        // A step message with 3 marks the requested animation. A position of 100 sent to a window
        // other than the splash itself marks the bar as filled.
        animated = animated || (m.message == PBM_SETSTEP && m.wParam == 3);
        filled = filled || (m.window != window && m.message == PBM_SETPOS && m.wParam == 100);
    }
    EXPECT_TRUE(animated);
    EXPECT_TRUE(filled);
    // Nothing should have been written to the debug output.
    EXPECT_TRUE(Win32Test::TakeDebugOutput().empty());
}

TEST_F(HostSplash, AnImageThatDoesNotLoadShowsNothingAndHoldsNothingUp)
{
    const std::vector<char> whole = FixtureBytes();
    ASSERT_GT(whole.size(), 100u);
    std::vector<char> spoilt = whole;
    // Flips bits in every seventh byte from offset 40 on, leaving the start of the file untouched.
    for (size_t index = 40; index < spoilt.size(); index += 7) {
        spoilt[index] = static_cast<char>(spoilt[index] ^ 0x5A);
    }
    struct Case
    {
        const char* name;
        std::vector<char> bytes;
    };
    const Case cases[] = {
        {"cut short in its data",
         std::vector<char>(whole.begin(), whole.begin() + whole.size() / 2)},
        {"only the signature", std::vector<char>(whole.begin(), whole.begin() + 8)},
        {"spoilt data", spoilt},
        {"empty", {}},
        {"not a picture", std::vector<char>{'h', 'e', 'l', 'l', 'o'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceImage(c.bytes);
        const auto start = std::chrono::steady_clock::now();
        host_->ShowSplash();
        // Each image that fails to load must fail within two seconds, so it cannot hold up the
        // start-up.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
        EXPECT_EQ(host_->GetSplash(), nullptr);
        EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), nullptr);
        host_->CloseSplash();
        // A wait of zero: no thread started for this case may still be running.
        EXPECT_TRUE(Win32Test::WaitForStartedThreads(0));
    }
    EXPECT_TRUE(Win32Test::TakeDebugOutput().empty());
}

TEST_F(HostSplash, AHostThatGoesStopsASplashStillShowing)
{
    PlaceImage(FixtureBytes());
    host_->ShowSplash();
    const HWND window = FindWindowW(u"SplashWnd", nullptr);
    ASSERT_NE(window, nullptr);
    // Destroying the host while the splash shows must end the splash's thread and window without
    // any CloseSplash call.
    host_.reset();
    EXPECT_TRUE(Win32Test::WaitForStartedThreads(5000));
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
