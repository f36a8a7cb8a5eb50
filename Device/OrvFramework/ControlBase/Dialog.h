#pragma once
// LDialog: a root control shown in a window of its own, usually run modally by the application
// (LFrameworkApp::RunModalRootWindow). Closing is two-phase and cancellable: "NID_DIALOG_CLOSING"
// carries an LCancelArgs that any receiver may cancel; unless one does, the end of the modal run
// is recorded on the root window (applied by its next ProcessNotifications, after its queue) and
// "NID_DIALOG_CLOSED" follows. Both are sent synchronously through the dialog's own distributor,
// the dialog as sender. The system close command of the dialog's window closes it with
// kSystemCloseResult (LRootWindow::RequestClose).
//
// A dialog ends once: after its end has been recorded, CloseDialog does nothing (a closing
// receiver closing it again, a second close before the queue pass) until the dialog leaves its
// window. A cancelled attempt records nothing, so a later one still runs.
//
// Lifetime: receivers may drop every reference to the dialog, or take it out of its window, from
// inside either notification; CloseDialog holds the dialog until it returns. UI thread only.

#include <cstdint>

#include "ControlBase/CancelArgs.h"
#include "ControlBase/Control.h"

namespace Orv {

class LDialog : public LControl
{
public:
    // What the system close command of a dialog's window ends its run with.
    static constexpr int32_t kSystemCloseResult = 2;

    LDialog(const RCPtr<LControl>& parent, const WideString& name);
    ~LDialog() override;

    // Stores the result, asks the receivers of "NID_DIALOG_CLOSING", and unless one cancels,
    // records the end of the modal run with the result on the root window of the top-level
    // control, sends "NID_DIALOG_CLOSED" and runs OnDialogClosed. Without a root window (or one
    // without a host) nothing is recorded or sent after the closing notification, and the debug
    // channel says why.
    void CloseDialog(int32_t closeResult);
    // "NID_DIALOG_CLOSING" with a new payload, through the dialog's distributor; every receiver
    // has run when it returns. The payload, as the receivers left it.
    RCPtr<LCancelArgs> SendClosing();

    // The result of the latest closing attempt (0 before the first).
    int32_t GetResult() const { return result; }

    // Leaving the window ends what was recorded on it: the dialog may close again in another.
    ORVRESULT Close() override;

protected:
    // The dialog's own step once it is closed and told so; the dialog is held while it runs.
    // Nothing here.
    virtual void OnDialogClosed();

private:
    void ReportNoEnd(int32_t closeResult, const char* why) const;

    int32_t result = 0;
    bool endRecorded = false;
};

}  // namespace Orv
