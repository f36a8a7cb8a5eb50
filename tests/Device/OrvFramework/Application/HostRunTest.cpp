// The application layer's runs on a headless desktop: a modal root window's result, the MFC
// host's idle handler and the teardown after a message loop that ended by an exception, and the
// dialogs it opens (their renderer and their place in the work area).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include <windows.h>

#include "Application/ApplicationBaseWin.h"
#include "Application/MFCFrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/OSWindow.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/WindowOSServices.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "Notification/NotificationIdTexts.h"
#include "Registry/MachineRegistry.h"
#include "SkinTestSupport.h"
#include "TestApplication.h"
#include "VersionBlock.h"
#include "Win32Test/MessageBox.h"
#include "Win32Test/SleepClock.h"
#include "Win32Test/VersionInfo.h"
#include "Win32Test/Windowing.h"
#include "gdiplus.h"

namespace {

using Orv::RCPtr;
using Orv::WideString;

using RunApp = Orv::Test::TestApplication;

// The factory and the loop every application the host creates gets.
RCPtr<Orv::LControlFactory> theFactory;
// Called in place of the message loop of each application the host creates. A test sets it before
// host->Run, and TearDown clears it.
std::function<void(RunApp&)> theLoop;

// A host whose applications are test applications built on theFactory; the factory the host passes
// in is ignored.
class Host : public Orv::MFCFrameworkHost
{
protected:
    // Keeps the string table and command line the host passes in, but swaps in theFactory as the
    // factory.
    RCPtr<Orv::LApplicationBaseWin> CreateApplication(const RCPtr<Orv::LControlFactory>&,
                                                      const RCPtr<Orv::LStringTable>& strings,
                                                      const WideString& commandLine) override
    {
        RCPtr<RunApp> application(new RunApp(theFactory, strings, commandLine));
        RunApp* own = application.Get();
        // Captures a raw pointer rather than an RCPtr, so the application does not hold itself
        // through its own loop. theLoop is read only when the loop runs, so a test may set it at
        // any point before Run.
        application->loop = [own] { theLoop(*own); };
        return RCPtr<Orv::LApplicationBaseWin>(application.Get());
    }
};

// One skin whose mainControl is a panel; SetUp then gives it a fixed layout.
const char kSkin[] = R"(<Skins>
  <Skin Name="default">
    <SubControl Class="Framework.Panel" Name="mainControl"/>
  </Skin>
</Skins>)";

class HostRun : public ::testing::Test
{
protected:
    // Headless windowing, a virtual clock and a 1280x1024 screen are set before anything creates a
    // window. The screen's work area stops at 984, so 40 pixels at the bottom fall outside it.
    void SetUp() override
    {
        Win32Test::ResetWindowing();
        Win32Test::UseHeadless();
        Win32Test::UseVirtualSleepClock();
        Win32Test::SetScreen(RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984});
        Platform::Registry::MachineRegistry::Instance().Open({});
        Win32Test::SetVersionBlock(VersionTest::Block({VersionTest::Translation{
            0x0409, 0x04B0, {{u"CompanyName", u"Tervolt"}, {u"ProductName", u"Quorvel"}}}}));
        // Message boxes are recorded into messageBoxes instead of shown; the exception test counts
        // them.
        Win32Test::SetMessageBoxRecorder(&messageBoxes);
        Gdiplus::GdiplusStartupInput input;
        // GDI+ has to be up before the host or any renderer exists. TearDown shuts it down only
        // after everything that uses it is released.
        ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr), Gdiplus::Ok);
        host = std::make_unique<Host>();
        host->SetRegistryKey(u"Tervolt");
        theFactory = RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        ASSERT_EQ(SkinTest::ParseSkin(*theFactory, kSkin), S_OK);
        // The cast assumes the descriptor's layout is a LayoutValues. It gives mainControl an
        // absolute position of 120,80 and a size of 400x300.
        auto& layout = static_cast<Orv::LayoutValues&>(
            *theFactory->FindSubControlDescriptor(u"mainControl")->layout);
        layout.xPosition.abs = 120;
        layout.yPosition.abs = 80;
        layout.xSize.abs = 400;
        layout.ySize.abs = 300;
    }

    // Closes windows and drains messages while the factory and GDI+ are still alive, then clears
    // the globals and the host before GDI+ goes.
    void TearDown() override
    {
        if (application) {
            Orv::Test::CloseWindowsAndShutDown(*application);
        }
        application = nullptr;
        Orv::Test::DrainMessages();
        theLoop = nullptr;
        theFactory = nullptr;
        host.reset();
        Gdiplus::GdiplusShutdown(gdiplusToken);
        Win32Test::SetMessageBoxRecorder(nullptr);
        Win32Test::ResetVersionBlock();
        Win32Test::ResetWindowing();
        Win32Test::ResetSleepClock();
    }

    // An application of the test's own, without the host's run.
    void Start()
    {
        // Built directly rather than by the host, with no string table and the command line
        // "q.exe".
        application = RCPtr<RunApp>(new RunApp(theFactory, nullptr, WideString(u"q.exe")));
        ASSERT_EQ(application->RunApplicationStartup(), S_OK);
    }

    // Creates a fresh mainControl and places it. It returns null if creation fails, which callers
    // assert on.
    RCPtr<Orv::LControl> Panel(double x, double y, double width, double height)
    {
        RCPtr<Orv::LControl> control = application->CreateControl(u"mainControl");
        if (control) {
            control->SetRect(Orv::PointD{x, y}, Orv::PointD{width, height});
        }
        return control;
    }

    ULONG_PTR gdiplusToken = 0;
    Win32Test::MessageBoxRecorder messageBoxes;
    std::unique_ptr<Host> host;
    RCPtr<RunApp> application;
};

TEST_F(HostRun, AModalRootWindowAnswersTheCodeItsRunEndedWith)
{
    Start();
    ASSERT_EQ(application->CreateMainWindow(Orv::kRendererGdiPlus), S_OK);
    const RCPtr<Orv::LControl> control = Panel(20, 20, 200, 100);
    ASSERT_TRUE(control);
    int passes = 0;
    bool ended = false;
    // Counts idle passes. From the third pass on, once the dialog is listed as the second root
    // window, it ends its modal run with code 7, which RunModalRootWindow must return.
    application->onIdle = [&] {
        ++passes;
        // The dialog is the second root window; it ends from its own queue after a few passes.
        if (!ended && passes >= 3 && application->GetRootWindowCount() == 2) {
            ended = application->GetRootWindow(1)->EndModal(7) == S_OK;
        }
    };
    const Orv::ORVRESULT result = application->RunModalRootWindow(control, true);
    // Cleared before the captured locals go out of scope.
    application->onIdle = nullptr;
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(application->GetRootWindowCount(), 1) << "the dialog is gone after its run";
}

// While the application is busy, OnIdle reports more work for counts 0 and 1 and none from 2 on.
// Once it is not busy, or after the exit request, it reports none even at count 0.
TEST_F(HostRun, IdleHandlerStopsAtCountTwoAndAfterTheExitRequest)
{
    bool ran = false;
    theLoop = [&](RunApp& application) {
        ran = true;
        ASSERT_EQ(host->GetApplication().Get(), &application);
        application.busy = false;
        EXPECT_FALSE(host->OnIdle(0)) << "no work left";
        application.busy = true;
        EXPECT_TRUE(host->OnIdle(0));
        EXPECT_TRUE(host->OnIdle(1));
        EXPECT_FALSE(host->OnIdle(2));
        EXPECT_FALSE(host->OnIdle(3));
        GetApplicationNotificationCenter()->PostNotification(
            Orv::CreateNotification(Orv::NID_APP_EXIT_REQ));
        // The exit flag is asserted only after this idle pass has run.
        application.OnIdle(false);
        ASSERT_TRUE(application.IsExitRequested());
        EXPECT_FALSE(host->OnIdle(0)) << "nothing idles after the exit request";
        application.busy = false;
    };
    host->Run();
    EXPECT_TRUE(ran);
    // After Run returns, the host holds no application.
    EXPECT_FALSE(host->GetApplication());
}

TEST_F(HostRun, ALoopEndedByAnExceptionLeavesNoWindowAndTheMainOneStoresItsPlace)
{
    HWND mainHandle = nullptr;
    HWND dialogHandle = nullptr;
    // The loop opens a second root window and then throws. Run's failure path must then destroy
    // both windows, clear m_pMainWnd, tell the user once and still save the main window's
    // placement.
    theLoop = [&](RunApp& application) {
        ASSERT_NE(host->m_pMainWnd, nullptr);
        mainHandle = host->m_pMainWnd->m_hWnd;
        RCPtr<Orv::LControl> control = application.CreateControl(u"mainControl");
        ASSERT_TRUE(control);
        control->SetRect(Orv::PointD{10, 10}, Orv::PointD{100, 60});
        const int32_t index = application.OpenRootWindow(control, false, false, false);
        // Index 1 is expected because the main window from the host's run holds index 0.
        ASSERT_EQ(index, 1);
        dialogHandle = application.GetRootWindow(index)->GetOSServices()->GetNativeHandle();
        throw std::runtime_error("out of the loop");
    };
    host->Run();
    ASSERT_NE(mainHandle, nullptr);
    ASSERT_NE(dialogHandle, nullptr);
    EXPECT_FALSE(IsWindow(dialogHandle));
    EXPECT_FALSE(IsWindow(mainHandle));
    EXPECT_EQ(CWnd::FromHandlePermanent(mainHandle), nullptr);
    EXPECT_EQ(host->m_pMainWnd, nullptr);
    EXPECT_FALSE(host->GetApplication());
    EXPECT_EQ(messageBoxes.calls.size(), 1u) << "the user is told";
    BYTE* data = nullptr;
    UINT bytes = 0;
    // The placement is read back as a binary profile entry named WP under the window class name.
    // The size check expects 44 bytes.
    ASSERT_TRUE(
        host->GetProfileBinary(Orv::MFCFrameworkHost::GetWindowClassName(), u"WP", &data, &bytes));
    EXPECT_EQ(bytes, 44u);
    delete[] data;
}

// With no root window listed, the dialog takes index 0 and must build a renderer of its own, since
// there is none to share.
TEST_F(HostRun, ADialogWithNoActiveRootWindowDrawsWithARendererOfItsOwn)
{
    Start();
    ASSERT_EQ(application->GetRootWindowCount(), 0);
    const int32_t index = application->OpenRootWindow(Panel(0, 0, 200, 100), false, false, false);
    ASSERT_EQ(index, 0);
    const RCPtr<Orv::LRootWindow> dialog = application->GetRootWindow(index);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->GetRenderer());
}

TEST_F(HostRun, ADialogIsMovedIntoTheWorkArea)
{
    // Each case places a 300x200 panel partly outside the 1280x984 work area, once past the bottom
    // right and once before the top left.
    struct Case
    {
        const char* what;
        double x, y;
    };
    const Case cases[] = {
        {"past the right and bottom", 1200, 950},
        {"before the left and top", -500, -400},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t index =
            application->OpenRootWindow(Panel(c.x, c.y, 300, 200), true, false, false);
        ASSERT_GE(index, 0);
        const HWND handle = application->GetRootWindow(index)->GetOSServices()->GetNativeHandle();
        RECT rect{};
        GetWindowRect(handle, &rect);
        EXPECT_GE(rect.left, 0);
        EXPECT_GE(rect.top, 0);
        EXPECT_LE(rect.right, 1280);
        EXPECT_LE(rect.bottom, 984);
        RECT client{};
        GetClientRect(handle, &client);
        // The client area keeps the panel's size, which shows the window was moved rather than
        // shrunk to fit.
        EXPECT_EQ(client.right, 300) << "moved, not resized";
        EXPECT_EQ(client.bottom, 200);
        // Closed before the next case, so each dialog is checked on its own.
        SendMessageW(handle, WM_CLOSE, 0, 0);
    }
}

}  // namespace
