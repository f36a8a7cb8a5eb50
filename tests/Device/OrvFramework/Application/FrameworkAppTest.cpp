// The framework's application object: start-up and skin choice, the exit request over root
// windows, idle passes, the loop's failure handler and the root-window list.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/StringTable.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationIdTexts.h"
#include "RootWindowSupport.h"
#include "SkinTestSupport.h"
#include "System/FrameworkServices.h"
#include "Win32Test/SleepClock.h"

namespace {

using Orv::RCPtr;

// Records, across windows, which window's modal loop was ended in which order.
class OrderedServices : public RootWindowTest::RecordingServices
{
public:
    // Appends this host's id to the shared order list before passing the result on to the
    // recording base, so a test can read back which windows had their loops ended and in what
    // sequence. With no list set, it only records the result.
    Orv::ORVRESULT EndModal(int32_t result) override
    {
        if (order != nullptr) {
            order->push_back(id);
        }
        return RecordingServices::EndModal(result);
    }
    // The three hosts of a fixture share this list. If it is left null, EndModal records nothing
    // here.
    std::vector<int>* order = nullptr;
    int id = 0;
};

// Two skins, so the valid indices are 0 and 1. Only the first sets a font name and style, and the
// second's FontSize of 12 is what SetSkin(1) is expected to carry into the application font.
const char kTwoSkins[] = R"(<Skins>
  <Skin Name="default" FontName="Arial" FontSize="9" FontStyle="0">
    <SubControl Class="Framework.Panel" Name="mainControl"/>
  </Skin>
  <Skin Name="highDpi" FontSize="12">
    <SubControl Class="Framework.Panel" Name="mainControl"/>
  </Skin>
</Skins>)";

// The saved index and the message boxes are the test's.
class StartupApp : public Orv::Test::FrameworkTestApp
{
public:
    using FrameworkTestApp::FrameworkTestApp;
    // The start-up receives this as the stored skin choice, so each case can pick an index without
    // any settings storage.
    int32_t GetSavedSkinIndex() override { return savedIndex; }
    // Records each box as text|caption|flags and answers 1 without showing anything. With empty
    // texts, a box reads as "||flags".
    int32_t ShowMessageBox(const Orv::WideString& text, const Orv::WideString& caption,
                           uint32_t flags) override
    {
        boxes.push_back(Orv::NarrowString(text).GetText() + std::string("|") +
                        Orv::NarrowString(caption).GetText() + "|" + std::to_string(flags));
        return 1;
    }
    // Replaces the real loop, so Run returns at once, or throws to drive the application's failure
    // handling.
    void RunMessageLoop() override
    {
        if (throwFromLoop) {
            throw std::runtime_error("loop failed");
        }
    }

    int32_t savedIndex = 0;
    bool throwFromLoop = false;
    std::vector<std::string> boxes;
};

// Each call builds a fresh factory with both skins parsed. A parse failure is flagged by EXPECT
// rather than stopping the test, so the factory is still returned.
RCPtr<Orv::LControlFactory> TwoSkinFactory()
{
    RCPtr<Orv::LControlFactory> factory(new Orv::LControlFactory(u"Quorvel"));
    EXPECT_EQ(SkinTest::ParseSkin(*factory, kTwoSkins), S_OK);
    return factory;
}

// One row holds the stored index handed to the start-up and the index the factory should end on.
struct SkinCase
{
    const char* name;
    int32_t saved;
    int32_t chosen;
};

class StartupSkinChoice : public ::testing::TestWithParam<SkinCase>
{
};

// The factory index is first set to 7, which no skin has, so the check proves the start-up wrote
// its own choice rather than leaving the old value.
TEST_P(StartupSkinChoice, SavedIndexIsHeldToTheSkinsLoaded)
{
    const RCPtr<Orv::LControlFactory> factory = TwoSkinFactory();
    RCPtr<StartupApp> application(new StartupApp(factory));
    application->savedIndex = GetParam().saved;
    factory->currentSkinIndex = 7;
    ASSERT_EQ(application->RunApplicationStartup(), S_OK);
    EXPECT_EQ(factory->currentSkinIndex, GetParam().chosen);
}

// In-range indices pass through unchanged. With two skins, 5 is expected to land on 1, the last
// skin, and -3 on 0, the first.
INSTANTIATE_TEST_SUITE_P(Table, StartupSkinChoice,
                         ::testing::Values(SkinCase{"Zero", 0, 0}, SkinCase{"Second", 1, 1},
                                           SkinCase{"PastTheEnd", 5, 1},
                                           SkinCase{"Negative", -3, 0}),
                         [](const ::testing::TestParamInfo<SkinCase>& info) {
                             // The row's name becomes the last part of the test name, as in
                             // .../PastTheEnd.
                             return info.param.name;
                         });

// No skins are parsed here: the saved index 3 is expected to leave the current index at 0 while
// the start-up still succeeds.
TEST(FrameworkApp, WithoutSkinsTheStartupLeavesTheSkinAlone)
{
    RCPtr<Orv::LControlFactory> factory(new Orv::LControlFactory(u"Quorvel"));
    RCPtr<StartupApp> application(new StartupApp(factory));
    factory->currentSkinIndex = 0;
    application->savedIndex = 3;
    ASSERT_EQ(application->RunApplicationStartup(), S_OK);
    EXPECT_EQ(factory->currentSkinIndex, 0);
}

// The expected size of 12 comes from the highDpi skin's FontSize; EXPECT_FLOAT_EQ compares it with
// a float tolerance.
TEST(FrameworkApp, SetSkinTakesTheSkinsFontAsTheApplicationFont)
{
    const RCPtr<Orv::LControlFactory> factory = TwoSkinFactory();
    RCPtr<StartupApp> application(new StartupApp(factory));
    ASSERT_EQ(application->SetSkin(1), S_OK);
    const Orv::ConstRCPtr<Orv::LFont> font = application->GetDefaultFont();
    ASSERT_TRUE(font);
    EXPECT_FLOAT_EQ(font->GetSize(), 12.0f);
}

TEST(FrameworkApp, StartupWithoutFactoryFails)
{
    // Constructed with no factory, so the start-up is expected to report E_FAIL.
    RCPtr<StartupApp> application(new StartupApp());
    EXPECT_EQ(application->RunApplicationStartup(), E_FAIL);
}

// Three root windows on recording hosts, listed in order.
class FrameworkAppWindows : public ::testing::Test
{
protected:
    // Each window's host gets its index as id and the shared order list, so ended loops are logged
    // as 0, 1 and 2 by window. SetUp creates the windows but adds none to the application.
    void SetUp() override
    {
        application = RCPtr<StartupApp>(new StartupApp(TwoSkinFactory()));
        for (int index = 0; index < 3; ++index) {
            services[index].order = &order;
            services[index].id = index;
            windows.push_back(RootWindowTest::MakeWindow(nullptr, &services[index]));
        }
    }
    // Removes each window, even one never added, whose removal just fails. It also drops the
    // window's back references before the application is released.
    void TearDown() override
    {
        for (const auto& window : windows) {
            application->RemoveRootWindow(window);
            window->DropBackReferences();
        }
        windows.clear();
        application = nullptr;
    }
    void Deliver(const char16_t* id)
    {
        application->OnNotification(nullptr, Orv::CreateNotification(id));
    }

    std::vector<int> order;
    // A plain array, so each host keeps its address while a window points at it.
    OrderedServices services[3];
    std::vector<RCPtr<Orv::LRootWindow>> windows;
    RCPtr<StartupApp> application;
};

// Adding an existing window returns its first index without growing the list. Removing a window
// that was never added gives E_FAIL.
TEST_F(FrameworkAppWindows, AddingAWindowTwiceKeepsItsPlace)
{
    EXPECT_EQ(application->AddRootWindow(windows[0]), 0);
    EXPECT_EQ(application->AddRootWindow(windows[1]), 1);
    EXPECT_EQ(application->AddRootWindow(windows[0]), 0);
    EXPECT_EQ(application->GetRootWindowCount(), 2);
    EXPECT_EQ(application->RemoveRootWindow(windows[2]), E_FAIL);
}

// Window 0, added first, is the main window. By the time the idle pass returns, windows 2 and 1
// must be ended with result 0, while the main window's loop is left running.
TEST_F(FrameworkAppWindows, ExitRequestEndsTheModalLoopsOfAllButTheMainWindowLastFirst)
{
    for (const auto& window : windows) {
        application->AddRootWindow(window);
    }
    Deliver(Orv::NID_APP_EXIT_REQ);
    EXPECT_TRUE(application->IsExitRequested());
    application->OnIdle(false);
    EXPECT_TRUE(services[0].endModalResults.empty());
    ASSERT_EQ(services[1].endModalResults.size(), 1u);
    ASSERT_EQ(services[2].endModalResults.size(), 1u);
    EXPECT_EQ(services[2].endModalResults[0], 0);
    // The order 2, 1 shows the windows are ended from the end of the list backwards.
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

// With only the main window listed, there is no loop to end, so only the flag changes.
TEST_F(FrameworkAppWindows, ExitRequestWithOnlyTheMainWindowOnlySetsTheFlag)
{
    application->AddRootWindow(windows[0]);
    Deliver(Orv::NID_APP_EXIT_REQ);
    application->OnIdle(false);
    EXPECT_TRUE(application->IsExitRequested());
    EXPECT_TRUE(services[0].endModalResults.empty());
}

// Any id other than the exit request leaves the flag clear and ends no window.
TEST_F(FrameworkAppWindows, OtherNotificationsAreIgnored)
{
    application->AddRootWindow(windows[0]);
    application->AddRootWindow(windows[1]);
    Deliver(u"NID_SOMETHING_ELSE");
    application->OnIdle(false);
    EXPECT_FALSE(application->IsExitRequested());
    EXPECT_TRUE(services[1].endModalResults.empty());
}

// Setting and resetting the status text both fail, whether or not a root window is listed.
TEST_F(FrameworkAppWindows, StatusTextHasNoStatusBarToGoTo)
{
    EXPECT_EQ(application->SetStatusText(u"x", true), E_FAIL);
    application->AddRootWindow(windows[0]);
    EXPECT_EQ(application->SetStatusText(u"x", false), E_FAIL);
    EXPECT_EQ(application->ResetStatusText(true), E_FAIL);
}

TEST_F(FrameworkAppWindows, AnExceptionOutOfTheLoopShowsTheStartupErrorAndRequestsTheExit)
{
    application->AddRootWindow(windows[0]);
    // As the Windows layer's start-up registers it.
    application->Register(GetApplicationNotificationCenter(), Orv::NID_APP_EXIT_REQ);
    // Makes RunMessageLoop throw, so Run must catch it, show exactly one error box and leave the
    // exit flag set. The registration above lets an exit request on the application center reach
    // the application.
    application->throwFromLoop = true;
    application->Run();
    ASSERT_EQ(application->boxes.size(), 1u);
    // No string table: empty texts, MB_ICONERROR.
    EXPECT_EQ(application->boxes[0], "||16");
    EXPECT_TRUE(application->IsExitRequested());
}

// A loop that returns normally leaves no box and no exit request.
TEST_F(FrameworkAppWindows, ANormalLoopShowsNothing)
{
    application->AddRootWindow(windows[0]);
    application->Run();
    EXPECT_TRUE(application->boxes.empty());
    EXPECT_FALSE(application->IsExitRequested());
}

// The application becomes current on construction and stops being current when its last reference
// goes at the end of the inner scope. Nothing is current before it.
TEST(FrameworkApp, IsTheCurrentApplicationForItsLifetime)
{
    EXPECT_EQ(Orv::GetFrameworkApp(), nullptr);
    {
        RCPtr<StartupApp> application(new StartupApp());
        EXPECT_EQ(Orv::GetFrameworkApp(), application.Get());
    }
    EXPECT_EQ(Orv::GetFrameworkApp(), nullptr);
}

// The renderer and the controls take the clock and the framework texts from the services, not
// from the application: the application must be those services exactly while it is current.
TEST(FrameworkApp, ServesTheClockAndFrameworkTextsToTheLayersBelowForItsLifetime)
{
    // The virtual clock lets Sleep(4321) advance time without waiting, so the time readings below
    // can be compared exactly.
    Win32Test::UseVirtualSleepClock();
    const RCPtr<Orv::LStringTable> strings(new Orv::LStringTable(
        Orv::LStringTable::Map{{Orv::WideString(u"REMAINING"), Orv::WideString(u"left")}}));
    {
        // No factory, only the string table, because the test checks the services the application
        // serves rather than the start-up.
        RCPtr<StartupApp> application(new StartupApp(nullptr, strings));
        EXPECT_EQ(Orv::GetFrameworkServices(),
                  static_cast<Orv::IFrameworkServices*>(application.Get()));
        Sleep(4321);
        // Reading the time through the services, from the application directly and from
        // timeGetTime must all give the same value.
        EXPECT_EQ(Orv::FrameworkTimeMilliseconds(), application->GetTimeMilliseconds());
        EXPECT_EQ(Orv::FrameworkTimeMilliseconds(), timeGetTime());
        EXPECT_EQ(std::u16string(Orv::FrameworkText(u"REMAINING").GetText()), u"left");
        // A key that is not in the table gives an empty text, not the key itself.
        EXPECT_EQ(Orv::FrameworkText(u"HOURS_PLURAL").GetLength(), 0);
    }
    // Once the application is gone, no services are current and the texts fall back to empty.
    EXPECT_EQ(Orv::GetFrameworkServices(), nullptr);
    EXPECT_EQ(Orv::FrameworkText(u"REMAINING").GetLength(), 0);
    // Restores the real clock so later tests are not affected.
    Win32Test::ResetSleepClock();
}

}  // namespace
