#pragma once
// A dialog class of the tests' own (the framework registers none), which counts its own closing
// step, and a listener of the dialog's two notifications whose reaction a test sets.

#include <functional>
#include <string>
#include <vector>

#include "ControlBase/CancelArgs.h"
#include "ControlBase/Dialog.h"
#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationIdTexts.h"

namespace DialogTest {

class TestDialog : public Orv::LDialog
{
public:
    TestDialog(const Orv::RCPtr<Orv::LControl>& parent, const Orv::WideString& name)
        : Orv::LDialog(parent, name)
    {
    }

    int closedSteps = 0;
    std::function<void(TestDialog&)> onClosedStep;

protected:
    void OnDialogClosed() override
    {
        ++closedSteps;
        if (onClosedStep) {
            onClosedStep(*this);
        }
    }
};

// Logs "closing <result>" (the dialog's result member as the receiver sees it) and "closed",
// each only when the dialog itself sent it with the payload the id calls for.
class DialogListener : public Orv::LNotificationClient
{
public:
    int OnNotification(const Orv::RCPtr<Orv::LNotificationDistributor>& sender,
                       const Orv::RCPtr<Orv::LNotification>& notification) override
    {
        auto* dialog = dynamic_cast<Orv::LDialog*>(sender.Get());
        if (dialog == nullptr) {
            log.push_back("from something else");
            return 0;
        }
        if (notification->id == Orv::InternNotificationId(Orv::NID_DIALOG_CLOSING)) {
            auto* args = dynamic_cast<Orv::LCancelArgs*>(notification->parameter.Get());
            if (args == nullptr || args->cancel) {
                log.push_back("closing without a fresh payload");
                return 0;
            }
            log.push_back("closing " + std::to_string(dialog->GetResult()));
            if (onClosing) {
                onClosing(*dialog, *args);
            }
        } else if (notification->id == Orv::InternNotificationId(Orv::NID_DIALOG_CLOSED)) {
            log.push_back(notification->parameter ? "closed with a payload" : "closed");
            if (onClosed) {
                onClosed(*dialog);
            }
        }
        return 0;
    }

    // Registers for both ids with the dialog.
    void Listen(const Orv::RCPtr<Orv::LDialog>& dialog)
    {
        Register(dialog, Orv::NID_DIALOG_CLOSING);
        Register(dialog, Orv::NID_DIALOG_CLOSED);
    }

    std::vector<std::string> log;
    std::function<void(Orv::LDialog&, Orv::LCancelArgs&)> onClosing;
    std::function<void(Orv::LDialog&)> onClosed;
};

}  // namespace DialogTest
