// Closing a dialog under a root window on a recording host: what its receivers decide, what the
// window records and when the host hears of it, a close that comes twice or from inside, the
// system close command, a dialog without a window, and receivers that let the dialog go.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "DialogTestSupport.h"
#include "RootWindowSupport.h"

namespace {

using namespace DialogTest;
using Orv::LCancelArgs;
using Orv::LControl;
using Orv::LDialog;
using Orv::LRootWindow;
using Orv::RCPtr;
using RootWindowTest::MakeWindow;
using RootWindowTest::RecordingServices;
using Names = std::vector<std::string>;
using Results = std::vector<int32_t>;

// Each test starts with a TestDialog as root of a window on the services host, with a listener
// logging its notifications. other and otherServices are for tests that need a second window.
class DialogClosing : public testing::Test
{
protected:
    void SetUp() override
    {
        // Case tables run several closings on one fixture.
        for (RecordingServices* host : {&services, &otherServices}) {
            host->calls.clear();
            host->endModalResults.clear();
        }
        app = RCPtr<RootWindowTest::TestApp>(new RootWindowTest::TestApp());
        window = MakeWindow(RCPtr<Orv::LRenderer>(), &services);
        dialog = RCPtr<TestDialog>(new TestDialog(nullptr, u"dialog"));
        ASSERT_EQ(window->SetRootControl(dialog), S_OK);
        listener = RCPtr<DialogListener>(new DialogListener());
        listener->Listen(dialog);
    }

    void TearDown() override
    {
        // The listener unregisters before the dialog is released.
        listener->UnregisterAll();
        listener = nullptr;
        dialog = nullptr;
        // Each window that was made drops its back references before release. other is often null.
        for (RCPtr<LRootWindow>* held : {&window, &other}) {
            if (*held) {
                EXPECT_EQ((*held)->DropBackReferences(), S_OK);
            }
            *held = nullptr;
        }
        app = nullptr;
        // Expects no control alive once the fixture lets go.
        EXPECT_EQ(LControl::GetLiveCount(), 0);
    }

    // The host hears of the end only from the window's queue pass; a second pass adds nothing.
    Results EndsAfterTwoPasses(const RCPtr<LRootWindow>& on, const RecordingServices& host)
    {
        EXPECT_TRUE(host.endModalResults.empty()) << "the end waits for the queue pass";
        on->ProcessNotifications(false);
        on->ProcessNotifications(false);
        return host.endModalResults;
    }

    RecordingServices services;
    RecordingServices otherServices;
    RCPtr<RootWindowTest::TestApp> app;
    RCPtr<LRootWindow> window;
    RCPtr<LRootWindow> other;
    RCPtr<TestDialog> dialog;
    RCPtr<DialogListener> listener;
};

TEST_F(DialogClosing, TheClosingReceiversDecideAndTheDialogEndsOnce)
{
    struct Case
    {
        const char* what;
        std::function<void(DialogListener&, TestDialog&)> arrange;
        Names heard;
        Results ends;
        int closedSteps;
        int32_t result;
    };
    // Wraps a reaction so it runs only on the first closing notification. Each listener gets its
    // own counter.
    const auto firstOnly = [](std::function<void(LDialog&, LCancelArgs&)> reaction) {
        return [reaction](DialogListener& listener, TestDialog&) {
            listener.onClosing = [reaction, calls = 0](LDialog& d, LCancelArgs& a) mutable {
                if (calls++ == 0) {
                    reaction(d, a);
                }
            };
        };
    };
    // A close made inside a closing receiver runs a nested closing. If that nested closing is
    // cancelled, the outer result still ends the dialog. Closes made from the closed receiver or
    // from the dialog's own closed step are ignored.
    const Case cases[] = {
        {"nobody reacts", [](DialogListener&, TestDialog&) {}, {"closing 5", "closed"}, {5}, 1, 5},
        {"a receiver cancels",
         [](DialogListener& l, TestDialog&) {
             l.onClosing = [](LDialog&, LCancelArgs& a) { a.cancel = true; };
         },
         {"closing 5"},
         {},
         0,
         5},
        {"a closing receiver closes it with 9",
         firstOnly([](LDialog& d, LCancelArgs&) { d.CloseDialog(9); }),
         {"closing 5", "closing 9", "closed"},
         {9},
         1,
         9},
        {"a closing receiver's own close with 9 is cancelled",
         [](DialogListener& l, TestDialog&) {
             l.onClosing = [calls = 0](LDialog& d, LCancelArgs& a) mutable {
                 if (calls++ == 0) {
                     d.CloseDialog(9);
                 } else {
                     a.cancel = true;
                 }
             };
         },
         {"closing 5", "closing 9", "closed"},
         {5},
         1,
         5},
        {"a closed receiver closes it with 9",
         [](DialogListener& l, TestDialog&) { l.onClosed = [](LDialog& d) { d.CloseDialog(9); }; },
         {"closing 5", "closed"},
         {5},
         1,
         5},
        {"the dialog's own step closes it with 9",
         [](DialogListener&, TestDialog& d) {
             d.onClosedStep = [](TestDialog& self) { self.CloseDialog(9); };
         },
         {"closing 5", "closed"},
         {5},
         1,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh window, dialog and listener.
        TearDown();
        SetUp();
        c.arrange(*listener, *dialog);
        dialog->CloseDialog(5);
        EXPECT_EQ(listener->log, c.heard);
        EXPECT_EQ(dialog->closedSteps, c.closedSteps);
        EXPECT_EQ(dialog->GetResult(), c.result);
        EXPECT_EQ(EndsAfterTwoPasses(window, services), c.ends);
        // Closing ends the modal loop through the host but does not remove the dialog from the
        // window.
        EXPECT_EQ(window->GetRootControl().Get(), dialog.Get()) << "the dialog stays in place";
    }
}

TEST_F(DialogClosing, ASecondCloseBeforeTheQueuePassSendsNothing)
{
    // A second close, by CloseDialog or by the system close, before the queue pass adds no
    // notification and no second end.
    for (const bool systemClose : {false, true}) {
        SCOPED_TRACE(systemClose ? "the system close" : "CloseDialog");
        TearDown();
        SetUp();
        dialog->CloseDialog(3);
        if (systemClose) {
            window->RequestClose();
        } else {
            dialog->CloseDialog(4);
        }
        EXPECT_EQ(listener->log, (Names{"closing 3", "closed"}));
        EXPECT_EQ(dialog->GetResult(), 3);
        EXPECT_EQ(dialog->closedSteps, 1);
        EXPECT_EQ(EndsAfterTwoPasses(window, services), (Results{3}));
    }
}

TEST_F(DialogClosing, ACancelledAttemptLeavesTheNextOneFreeWithAPayloadOfItsOwn)
{
    // Cancels only the first closing.
    listener->onClosing = [calls = 0](LDialog&, LCancelArgs& a) mutable {
        a.cancel = calls++ == 0;
    };
    dialog->CloseDialog(1);
    // A queue pass after the cancelled attempt reports no end.
    window->ProcessNotifications(false);
    EXPECT_TRUE(services.endModalResults.empty());
    // The listener logs a payload that arrives cancelled already as a stale one.
    dialog->CloseDialog(8);
    EXPECT_EQ(listener->log, (Names{"closing 1", "closing 8", "closed"}));
    EXPECT_EQ(EndsAfterTwoPasses(window, services), (Results{8}));
}

TEST_F(DialogClosing, TheSystemCloseCommandGivesADialogTwoAndAnyOtherRootZero)
{
    // With a dialog as root, the system close uses result 2.
    window->RequestClose();
    EXPECT_EQ(listener->log, (Names{"closing 2", "closed"}));
    EXPECT_EQ(EndsAfterTwoPasses(window, services), (Results{2}));

    // The receivers may keep a dialog open against the system close.
    TearDown();
    SetUp();
    listener->onClosing = [](LDialog&, LCancelArgs& a) { a.cancel = true; };
    window->RequestClose();
    EXPECT_EQ(listener->log, (Names{"closing 2"}));
    EXPECT_EQ(EndsAfterTwoPasses(window, services), Results{});

    // A plain control as root: the system close ends with 0 and sends no dialog notifications.
    other = MakeWindow(RCPtr<Orv::LRenderer>(), &otherServices);
    const RCPtr<LControl> plain(new LControl(nullptr, u"plain"));
    other->SetRootControl(plain);
    other->RequestClose();
    EXPECT_EQ(EndsAfterTwoPasses(other, otherServices), (Results{0}));
}

TEST_F(DialogClosing, TheSystemCloseOfAWindowWithoutHostAsksNobody)
{
    other = MakeWindow(RCPtr<Orv::LRenderer>(), nullptr);
    // The dialog leaves the hosted window before going into the hostless one.
    ASSERT_EQ(window->SetRootControl(nullptr), S_OK);
    ASSERT_EQ(other->SetRootControl(dialog), S_OK);
    // With no host, no closing is even asked of the receivers, and the result stays 0.
    other->RequestClose();
    EXPECT_TRUE(listener->log.empty());
    EXPECT_EQ(dialog->GetResult(), 0);
}

TEST_F(DialogClosing, WithoutAHostedWindowNothingEndsAndTheDebugChannelSaysWhy)
{
    struct Case
    {
        const char* what;
        bool inHostlessWindow;
        const char* said;
    };
    const Case cases[] = {
        {"no root window", false,
         "Dialog \"dialog\": closing with result 4 ends nothing: it has "
         "no root window"},
        {"a root window without host", true,
         "Dialog \"dialog\": closing with result 4 ends nothing: its root window has no host "
         "window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(window->SetRootControl(nullptr), S_OK);
        if (c.inHostlessWindow) {
            other = MakeWindow(RCPtr<Orv::LRenderer>(), nullptr);
            ASSERT_EQ(other->SetRootControl(dialog), S_OK);
        }
        // Captures the debug channel only around this close.
        ControlTest::DebugCapture debug;
        dialog->CloseDialog(4);
        EXPECT_EQ(listener->log, (Names{"closing 4"}));
        // The closed step never ran: the closing stopped after the receivers were asked.
        EXPECT_EQ(dialog->closedSteps, 0);
        EXPECT_NE(debug.Text().find(c.said), std::string::npos) << debug.Text();
        if (other) {
            EXPECT_EQ(other->DropBackReferences(), S_OK);
            other = nullptr;
        }

        // Nothing was recorded: once in a hosted window the dialog closes.
        listener->log.clear();
        ASSERT_EQ(window->SetRootControl(dialog), S_OK);
        dialog->CloseDialog(6);
        EXPECT_EQ(listener->log, (Names{"closing 6", "closed"}));
        EXPECT_EQ(EndsAfterTwoPasses(window, services), (Results{6}));
    }
}

// After ending once in the first window, the dialog is moved and ends again, reported by the
// second host.
TEST_F(DialogClosing, ADialogThatLeftItsWindowClosesAgainInTheNext)
{
    dialog->CloseDialog(1);
    ASSERT_EQ(EndsAfterTwoPasses(window, services), (Results{1}));
    ASSERT_EQ(window->SetRootControl(nullptr), S_OK);
    other = MakeWindow(RCPtr<Orv::LRenderer>(), &otherServices);
    ASSERT_EQ(other->SetRootControl(dialog), S_OK);
    dialog->CloseDialog(2);
    EXPECT_EQ(listener->log, (Names{"closing 1", "closed", "closing 2", "closed"}));
    EXPECT_EQ(EndsAfterTwoPasses(other, otherServices), (Results{2}));
}

TEST_F(DialogClosing, AReceiverMayLetTheDialogGoFromInsideEitherNotification)
{
    struct Case
    {
        const char* what;
        bool inWindow;   // else the dialog is in no window
        bool onClosing;  // else from "NID_DIALOG_CLOSED"
        Names heard;
        Results ends;
        int closedSteps;
    };
    const Case cases[] = {
        {"the last holder of a dialog in no window, while closing",
         false,
         true,
         {"closing 1"},
         {},
         0},
        {"the window and the last holder, while closing", true, true, {"closing 1"}, {}, 0},
        {"the window and the last holder, once closed",
         true,
         false,
         {"closing 1", "closed"},
         {1},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (!c.inWindow) {
            ASSERT_EQ(window->SetRootControl(nullptr), S_OK);
        }
        // Counted here, since the dialog pointer may be gone when the checks run.
        int closedSteps = 0;
        dialog->onClosedStep = [&closedSteps](TestDialog&) { ++closedSteps; };
        // Takes the dialog out of the window and drops the fixture's reference: the last holder.
        const auto letGo = [this](LDialog&) {
            window->SetRootControl(nullptr);
            dialog = nullptr;
        };
        if (c.onClosing) {
            listener->onClosing = [letGo](LDialog& d, LCancelArgs&) { letGo(d); };
        } else {
            listener->onClosed = letGo;
        }
        // A raw pointer, because the member is nulled during the call.
        TestDialog* raw = dialog.Get();
        ControlTest::DebugCapture debug;
        raw->CloseDialog(1);
        // Letting go inside a notification ends the dialog's life only after CloseDialog has
        // returned.
        EXPECT_EQ(LControl::GetLiveCount(), 0) << "the dialog went once CloseDialog returned";
        EXPECT_EQ(listener->log, c.heard);
        EXPECT_EQ(closedSteps, c.closedSteps);
        // The window is checked even when the dialog was never in it, and then no end is recorded.
        EXPECT_EQ(EndsAfterTwoPasses(window, services), c.ends);
    }
}

}  // namespace
