// Closing a dialog: the cancellable notification, the end of the modal run, the closed
// notification and the dialog's own step, once per window.

#include "ControlBase/Dialog.h"

#include <ostream>

#include "ControlBase/RootWindow.h"
#include "Notification/Notification.h"
#include "Notification/NotificationIdTexts.h"
#include "Utilities/Debug/DebugOutput.h"

namespace Orv {

LDialog::LDialog(const RCPtr<LControl>& parent, const WideString& name) : LControl(parent, name) {}

LDialog::~LDialog() = default;

void LDialog::CloseDialog(int32_t closeResult)
{
    // A receiver may let the last holder go: the sequence ends on a live dialog.
    const RCPtr<LControl> self = HoldSelf();
    if (endRecorded) {
        return;
    }
    result = closeResult;
    const RCPtr<LCancelArgs> args = SendClosing();
    if (args->cancel) {
        return;
    }
    // A closing receiver closed the dialog itself: that close stands, and was told once.
    if (endRecorded) {
        return;
    }
    // Held: the window may lose its last other holder before this returns.
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (!window) {
        ReportNoEnd(closeResult, "it has no root window");
        return;
    }
    if (window->EndModal(closeResult) < 0) {
        ReportNoEnd(closeResult, "its root window has no host window");
        return;
    }
    // A receiver's nested attempt may have written another result before it was cancelled.
    result = closeResult;
    endRecorded = true;
    SendNotification(CreateNotification(NID_DIALOG_CLOSED));
    OnDialogClosed();
}

RCPtr<LCancelArgs> LDialog::SendClosing()
{
    const RCPtr<LCancelArgs> args(new LCancelArgs());
    SendNotification(CreateNotification(NID_DIALOG_CLOSING, args));
    return args;
}

ORVRESULT LDialog::Close()
{
    endRecorded = false;
    return LControl::Close();
}

void LDialog::OnDialogClosed() {}

void LDialog::ReportNoEnd(int32_t closeResult, const char* why) const
{
    *GetDebugLogTarget().narrowOutput << "Dialog \"" << GetName().ToNarrow().GetText()
                                      << "\": closing with result " << closeResult
                                      << " ends nothing: " << why << '\n'
                                      << std::flush;
}

}  // namespace Orv
