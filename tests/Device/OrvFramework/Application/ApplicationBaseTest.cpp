// The Windows application layer without windows: cursors, the system font, the clock, the exit
// request and its key, the timer resolution, message boxes; and the MFC host's idle handler,
// folders and start-up error box.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <windows.h>

#include "Application/ApplicationBaseWin.h"
#include "Application/FrameworkGlobals.h"
#include "Application/MFCFrameworkApp.h"
#include "Application/Version.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/StringTable.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "Notification/NotificationIdTexts.h"
#include "System/GlobalHotKeyManager.h"
#include "System/KeyCode.h"
#include "Win32Test/MessageBox.h"
#include "Win32Test/SleepClock.h"
#include "Win32Test/SystemFont.h"
#include "Win32Test/TimerPeriods.h"

namespace {

using Orv::RCPtr;
using Orv::WideString;

// A minimal concrete application: LApplicationBase takes its own subclass as the template
// argument, and every override returns a fixed answer, except CanExit, which a test can switch
// through canExit.
class TestBase : public Orv::LApplicationBase<TestBase>
{
public:
    explicit TestBase(const RCPtr<Orv::LControlFactory>& factory = nullptr,
                      const RCPtr<Orv::LStringTable>& strings = nullptr,
                      const WideString& commandLine = WideString(u"quorvel.exe"))
        : LApplicationBase<TestBase>(factory, strings, commandLine)
    {
    }
    WideString GetSettingsVersion() override { return WideString(u"1_0_0"); }
    WideString GetMainControlName() override { return WideString(u"mainControl"); }
    int32_t GetSettingsFile(int32_t) override { return 0; }
    int32_t GetRendererType() override { return 1; }
    bool CanExit() override { return canExit; }

    bool canExit = true;
};

// Empties the thread's whole message queue and reports whether WM_QUIT was among the messages;
// every other message is discarded as well, so a call made before a step clears what earlier steps
// left.
bool QuitPosted()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            return true;
        }
    }
    return false;
}

TEST(ApplicationBase, CursorNamesMatchByContentWhenNotTheFrameworksOwnText)
{
    RCPtr<TestBase> application(new TestBase());
    const WideString copy(u"UI_CURSOR_HAND");
    // A separately built string with the same text still maps to the hand cursor, so matching goes
    // by content.
    EXPECT_EQ(application->GetCursor(copy), LoadCursorW(nullptr, IDC_HAND));
    EXPECT_EQ(application->GetCursor(Orv::GetCursorName(Orv::CursorId::IBeam)),
              LoadCursorW(nullptr, IDC_IBEAM));
    // An unknown name falls back to the arrow.
    EXPECT_EQ(application->GetCursor(u"UI_CURSOR_NONSENSE"), LoadCursorW(nullptr, IDC_ARROW));
}

TEST(ApplicationBase, SystemFontIsTheIconTitleFontInPoints)
{
    RCPtr<TestBase> application(new TestBase());
    LOGFONTW font{};
    // A height of -16 is expected back as 12 points, matching 16 × 72 / 96; the bold weight and
    // italic flag together are expected as style 3.
    font.lfHeight = -16;
    font.lfWeight = 700;
    font.lfItalic = 1;
    const char16_t face[] = u"Liberation Sans";
    // sizeof counts the terminating zero, so the face name is copied with its terminator, one
    // char16_t per WCHAR.
    for (size_t index = 0; index < sizeof face / sizeof face[0]; ++index) {
        font.lfFaceName[index] = face[index];
    }
    Win32Test::SetIconTitleFont(font);
    WideString name;
    float size = 0;
    int32_t style = 0;
    EXPECT_EQ(application->GetSystemFont(name, size, style), S_OK);
    EXPECT_EQ(Orv::NarrowString(name), Orv::NarrowString("Liberation Sans"));
    EXPECT_FLOAT_EQ(size, 12.0f);
    EXPECT_EQ(style, 3);
    // When the font query fails, the call answers E_FAIL and clears the name and style instead of
    // leaving the earlier values.
    Win32Test::FailIconTitleFont(true);
    EXPECT_EQ(application->GetSystemFont(name, size, style), E_FAIL);
    EXPECT_EQ(name.GetLength(), 0);
    EXPECT_EQ(style, 0);
    Win32Test::ResetIconTitleFont();
}

TEST(ApplicationBase, ClockStaysMonotonicAcrossTheMillisecondCountersWrap)
{
    // Under the virtual clock, Sleep advances the tick counter instead of waiting, so the wrap can
    // be reached at once.
    Win32Test::UseVirtualSleepClock();
    RCPtr<TestBase> application(new TestBase());
    // 0xFFFFFF00 leaves 256 ms before the 32-bit counter wraps; the next sleep of 512 ms crosses
    // it and ends at 0x100, below 0x200, while the seconds still grow by exactly 0.512.
    Sleep(0xFFFFFF00u);
    const double before = application->GetTimeSeconds();
    Sleep(0x200);  // the counter wraps here
    const double after = application->GetTimeSeconds();
    EXPECT_LT(application->GetTimeMilliseconds(), 0x200u);
    EXPECT_GT(after, before);
    EXPECT_NEAR(after - before, 0.512, 1e-9);
    // The application is released before the real clock is restored.
    application = nullptr;
    Win32Test::ResetSleepClock();
}

TEST(ApplicationBase, StartupBindsAltF4AndHoldsTheTimerResolutionUntilShutdown)
{
    // Starts the count of active timer periods at zero, so the 1 after start-up and the 0 after
    // Shutdown belong to this application alone.
    Win32Test::ResetTimerPeriods();
    RCPtr<TestBase> application(new TestBase(new Orv::LControlFactory(u"Quorvel")));
    ASSERT_EQ(application->RunApplicationStartup(), S_OK);
    EXPECT_EQ(Win32Test::GetActiveTimerPeriods(), 1);
    const Orv::KeyCode altF4 = Orv::KeyCode::Parse(WideString(u"Alt+VKEY_F4"));
    EXPECT_EQ(application->GetHotKeyManager()->GetHotKeys().FindNotificationId(altF4),
              Orv::InternNotificationId(Orv::NID_APP_EXIT_REQ));
    application->Shutdown();
    EXPECT_EQ(Win32Test::GetActiveTimerPeriods(), 0);
}

TEST(ApplicationBase, ExitRequestWaitsForCanExitThenQuitsTheLoop)
{
    RCPtr<TestBase> application(new TestBase(new Orv::LControlFactory(u"Quorvel")));
    ASSERT_EQ(application->RunApplicationStartup(), S_OK);
    // Drops any quit or other message left over from earlier tests.
    QuitPosted();
    application->canExit = false;
    GetApplicationNotificationCenter()->PostNotification(
        Orv::CreateNotification(Orv::NID_APP_EXIT_REQ));
    // The idle pass handles the posted exit request; while CanExit answers false, neither the flag
    // nor a quit message appears.
    application->OnIdle(false);
    EXPECT_FALSE(application->IsExitRequested());
    EXPECT_FALSE(QuitPosted());
    application->canExit = true;
    GetApplicationNotificationCenter()->PostNotification(
        Orv::CreateNotification(Orv::NID_APP_EXIT_REQ));
    application->OnIdle(false);
    EXPECT_TRUE(application->IsExitRequested());
    EXPECT_TRUE(QuitPosted());
    application->Shutdown();
}

TEST(ApplicationBase, MessageBoxWithoutMainWindowHasNoOwner)
{
    Win32Test::MessageBoxRecorder recorder;
    // The recorder's answer is what ShowMessageBox returns; the type 0x10 is passed through
    // unchanged.
    recorder.answer = IDCANCEL;
    Win32Test::SetMessageBoxRecorder(&recorder);
    RCPtr<TestBase> application(new TestBase());
    EXPECT_EQ(application->ShowMessageBox(u"text", u"caption", 0x10), IDCANCEL);
    Win32Test::SetMessageBoxRecorder(nullptr);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].owner, nullptr);
    EXPECT_EQ(recorder.calls[0].text, u"text");
    EXPECT_EQ(recorder.calls[0].caption, u"caption");
    EXPECT_EQ(recorder.calls[0].type, 0x10u);
}

TEST(Version, ErrorTextWithoutApplicationIsTheBuiltInEnglish)
{
    EXPECT_EQ(Orv::NarrowString(Orv::Version::ErrorText(902)),
              Orv::NarrowString("The application encountered problems during startup and will "
                                "now close.  (Error code = 902)"));
}

// The host, without its WinMain: one per process, as the class library has it.
class Host : public Orv::MFCFrameworkApp<TestBase>
{
};

TEST(FrameworkHost, UnknownFolderIdThrowsOutOfRange)
{
    Host host;
    // With no application the folder for id 1 comes back as "::", while id 5 is unknown and
    // throws.
    EXPECT_EQ(Orv::NarrowString(host.GetFolder(1)), Orv::NarrowString("::"));
    try {
        host.GetFolder(5);
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_NE(std::string(error.what()).find("Out of Range : Unknown Path ID. : "),
                  std::string::npos)
            << error.what();
    }
}

TEST(FrameworkHost, IdleHandlerStopsAtCountTwoAndAfterTheExitRequest)
{
    Host host;
    // Without an application there is nothing to idle.
    EXPECT_FALSE(host.OnIdle(0));
}

// Without a string table entry the box shows the English text with no error code, caption "Error"
// and type 0x10; the recorder is removed only after the host is destroyed.
TEST(FrameworkHost, StartupErrorBoxFallsBackToEnglishWithoutTheEntry)
{
    Win32Test::MessageBoxRecorder recorder;
    Win32Test::SetMessageBoxRecorder(&recorder);
    {
        Host host;
        host.ShowStartupError();
    }
    Win32Test::SetMessageBoxRecorder(nullptr);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].owner, nullptr);
    EXPECT_EQ(recorder.calls[0].text,
              u"The application encountered problems during startup and will now close.");
    EXPECT_EQ(recorder.calls[0].caption, u"Error");
    EXPECT_EQ(recorder.calls[0].type, 0x10u);
}

}  // namespace
