// A dialog run modally by the application on the headless desktop: the run answers the result
// the dialog closed with once the dialog's window has run its queue, and the host window is gone
// after it; the window manager's close box closes a dialog with 2, unless a receiver keeps it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "Application/ApplicationBaseWin.h"
#include "Application/ControlCreateFunction.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/WindowOSServices.h"
#include "DialogTestSupport.h"
#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"
#include "Registry/MachineRegistry.h"
#include "SkinTestSupport.h"
#include "TestApplication.h"
#include "VersionBlock.h"
#include "Win32Test/SleepClock.h"
#include "Win32Test/VersionInfo.h"
#include "Win32Test/Windowing.h"
#include "gdiplus.h"

namespace {

using DialogTest::DialogListener;
using DialogTest::TestDialog;
using Orv::RCPtr;
using Orv::WideString;
using Names = std::vector<std::string>;

// Main panel plus the dialog class registered in SetUp; the skin gives no layout, so SetUp writes
// it into both descriptors.
const char kSkin[] = R"(<Skins>
  <Skin Name="default">
    <SubControl Class="Framework.Panel" Name="mainControl"/>
    <SubControl Class="Test.Dialog" Name="dialogControl"/>
  </Skin>
</Skins>)";

// Posted on the dialog's root window so QueueProbe can tell whether queued notifications are
// delivered before the run ends.
constexpr char16_t kQueuedId[] = u"NID_TEST_DIALOG_QUEUED";

// Hears what is posted to a root window's queue, and whether its host was still in its modal run.
class QueueProbe : public Orv::LNotificationClient
{
public:
    // Records one entry per delivery; a sender that is not an LRootWindow, or has no OS services,
    // is recorded as not modal.
    int OnNotification(const RCPtr<Orv::LNotificationDistributor>& sender,
                       const RCPtr<Orv::LNotification>&) override
    {
        auto* window = dynamic_cast<Orv::LRootWindow*>(sender.Get());
        Orv::IWindowOSServices* services = window ? window->GetOSServices() : nullptr;
        heardWhileModal.push_back(services != nullptr && services->IsModal());
        return 0;
    }

    std::vector<bool> heardWhileModal;
};

class DialogRun : public testing::Test
{
protected:
    // Windowing is reset and made headless with a virtual sleep clock before anything opens a
    // window; GDI+ is started before the factory and windows, and TearDown shuts it down only
    // after they are gone.
    void SetUp() override
    {
        Win32Test::ResetWindowing();
        Win32Test::UseHeadless();
        Win32Test::UseVirtualSleepClock();
        // A 1280 by 1024 screen whose second rectangle is 40 pixels shorter.
        Win32Test::SetScreen(RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984});
        Platform::Registry::MachineRegistry::Instance().Open({});
        Win32Test::SetVersionBlock(VersionTest::Block({VersionTest::Translation{
            0x0409, 0x04B0, {{u"CompanyName", u"Tervolt"}, {u"ProductName", u"Quorvel"}}}}));
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr), Gdiplus::Ok);
        factory = RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        ASSERT_EQ(SkinTest::ParseSkin(*factory, kSkin), S_OK);
        ASSERT_EQ(factory->RegisterControlCreateFunction(u"Test.Dialog",
                                                         &Orv::ControlCreateFunction<TestDialog>),
                  S_OK);
        // Both descriptors get the same place, 120,80, and size, 400 by 300, written after parsing
        // because the skin sets none.
        for (const char16_t* name : {u"mainControl", u"dialogControl"}) {
            auto& layout =
                static_cast<Orv::LayoutValues&>(*factory->FindSubControlDescriptor(name)->layout);
            layout.xPosition.abs = 120;
            layout.yPosition.abs = 80;
            layout.xSize.abs = 400;
            layout.ySize.abs = 300;
        }
        application = RCPtr<Orv::Test::TestApplication>(
            new Orv::Test::TestApplication(factory, nullptr, WideString(u"q.exe")));
        ASSERT_EQ(application->RunApplicationStartup(), S_OK);
        // The main window makes the first root window, so the dialog's host becomes root window 1
        // and RunDialog's passes start once the count reaches 2.
        ASSERT_EQ(application->CreateMainWindow(Orv::kRendererGdiPlus), S_OK);
        dialog = RCPtr<TestDialog>(
            dynamic_cast<TestDialog*>(application->CreateControl(u"dialogControl").Get()));
        ASSERT_TRUE(dialog);
        dialog->SetRect(Orv::PointD{20, 20}, Orv::PointD{200, 100});
        listener = RCPtr<DialogListener>(new DialogListener());
        // The listener logs the dialog's closing and closed events; the first test unregisters it
        // to run without receivers.
        listener->Listen(dialog);
    }

    // Releases in reverse order: the listener and dialog references go first, onIdle is cleared so
    // no callback runs during shutdown, and messages are drained after the application goes. The
    // live count then checks that every control was released.
    void TearDown() override
    {
        if (listener) {
            listener->UnregisterAll();
        }
        listener = nullptr;
        dialog = nullptr;
        if (application) {
            application->onIdle = nullptr;
            Orv::Test::CloseWindowsAndShutDown(*application);
        }
        application = nullptr;
        Orv::Test::DrainMessages();
        factory = nullptr;
        Gdiplus::GdiplusShutdown(gdiplusToken);
        Win32Test::ResetVersionBlock();
        Win32Test::ResetWindowing();
        Win32Test::ResetSleepClock();
        EXPECT_EQ(Orv::LControl::GetLiveCount(), 0);
    }

    // Runs the dialog modally, calling step with the idle pass's number (from 1) while its window
    // is open. A run that nothing ends is ended with -99 after 200 passes, so a fault fails
    // rather than hangs.
    Orv::ORVRESULT RunDialog(const std::function<void(int pass, HWND window)>& step)
    {
        // Counts only passes where the dialog's window exists; passes before it opens do not reach
        // step.
        int passes = 0;
        application->onIdle = [this, &passes, &step] {
            if (application->GetRootWindowCount() != 2) {
                return;
            }
            const RCPtr<Orv::LRootWindow> window = application->GetRootWindow(1);
            // Stored on each pass so a test can check, after the run, that this handle no longer
            // names a window.
            dialogHandle = window->GetOSServices()->GetNativeHandle();
            ++passes;
            if (passes > 200) {
                window->GetOSServices()->EndModal(-99);
                return;
            }
            step(passes, dialogHandle);
        };
        // onIdle is cleared right after the run because the lambda holds references to passes and
        // step, which end with this call.
        const Orv::ORVRESULT result = application->RunModalRootWindow(dialog, true);
        application->onIdle = nullptr;
        return result;
    }

    ULONG_PTR gdiplusToken = 0;
    RCPtr<Orv::LControlFactory> factory;
    RCPtr<Orv::Test::TestApplication> application;
    RCPtr<TestDialog> dialog;
    RCPtr<DialogListener> listener;
    HWND dialogHandle = nullptr;
};

TEST_F(DialogRun, WithoutReceiversTheRunAnswersTheResultOnceTheWindowsQueueHasRun)
{
    // Without receivers, CloseDialog has nobody to ask; the probe below is the only listener.
    listener->UnregisterAll();
    const RCPtr<QueueProbe> probe(new QueueProbe());
    bool windowStayedThroughClose = false;
    const Orv::ORVRESULT result = RunDialog([&](int pass, HWND window) {
        if (pass != 3) {
            return;
        }
        const RCPtr<Orv::LRootWindow> root = application->GetRootWindow(1);
        // Registering before posting makes sure the delivery is heard; the close follows in the
        // same pass, so the queued notification is still pending when the end is recorded.
        probe->Register(root, kQueuedId);
        root->PostNotification(Orv::CreateNotification(kQueuedId));
        dialog->CloseDialog(5);
        windowStayedThroughClose = IsWindow(window) != FALSE;
    });
    // Run answers 5 and the probe heard one delivery while still modal; the window outlived
    // CloseDialog but not the run, and the count fell back to 1 with closedSteps 1.
    EXPECT_EQ(result, 5);
    EXPECT_TRUE(windowStayedThroughClose) << "CloseDialog only records the end";
    EXPECT_EQ(probe->heardWhileModal, std::vector<bool>{true})
        << "what was queued before the close is delivered, within the run";
    EXPECT_FALSE(IsWindow(dialogHandle)) << "the host window is destroyed after the run";
    EXPECT_EQ(application->GetRootWindowCount(), 1);
    EXPECT_FALSE(dialog->GetRootWindowRef()) << "the dialog left its window";
    EXPECT_EQ(dialog->closedSteps, 1);
    probe->UnregisterAll();
}

TEST_F(DialogRun, TheCloseBoxClosesADialogWithTwoUnlessAReceiverKeepsIt)
{
    // One close-box scenario with its expected run result and the listener's log.
    struct Case
    {
        const char* what;
        int closeBoxClicks;     // in one pass
        bool firstIsCancelled;  // a later pass then closes with 4
        Orv::ORVRESULT result;
        Names heard;
    };
    const Case cases[] = {
        {"one click", 1, false, 2, {"closing 2", "closed"}},
        {"two clicks in one pass", 2, false, 2, {"closing 2", "closed"}},
        {"a receiver cancels the click", 1, true, 4, {"closing 2", "closing 4", "closed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh application and dialog: TearDown undoes the fixture's setup or
        // the previous case's, then SetUp builds anew.
        TearDown();
        SetUp();
        // The mutable flag cancels only the first closing and clears itself, so later closings go
        // through. In the cancelled case, the click's "closing 2" is kept, a later CloseDialog(4)
        // logs "closing 4", then "closed", and the run answers 4.
        listener->onClosing = [cancel = c.firstIsCancelled](Orv::LDialog&,
                                                            Orv::LCancelArgs& args) mutable {
            args.cancel = cancel;
            cancel = false;
        };
        int cancelledAt = 0;
        // Two clicks in one pass still log one "closing 2", so the second click does not start a
        // second close.
        const Orv::ORVRESULT result = RunDialog([&](int pass, HWND window) {
            if (pass == 2) {
                for (int click = 0; click < c.closeBoxClicks; ++click) {
                    Win32Test::ClickCloseBox(window);
                }
            } else if (c.firstIsCancelled && pass > 2 && cancelledAt == 0) {
                // The click was handled before this pass: the run goes on.
                cancelledAt = pass;
                // cancelledAt makes this happen once, at the first pass after the clicks.
                dialog->CloseDialog(4);
            }
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(listener->log, c.heard);
        EXPECT_FALSE(IsWindow(dialogHandle));
        EXPECT_EQ(application->GetRootWindowCount(), 1);
    }
}

}  // namespace
