#pragma once
// LStatusBar: the one-line status control ("Framework.StatusBar"). Its child label "label1" shows
// the current status text; a text is either set at once or posted through the bar's own queue
// and shown on the next idle pass, where of several posted texts only the latest arrives. The
// application's status line (LFrameworkApp::SetStatusText, ResetStatusText) goes to it. It never
// takes the keyboard focus.
//
// Lifetime: the bar's queue sends through the bar itself and its posting receiver holds the
// queue; both are back references of the bar, as are its registrations with itself. So when the
// last ordinary holder lets the bar go (its parent's child list, as a tree is torn down),
// DropBackReferences detaches the queue, pending texts unshown, and the bar goes.
//
// UI thread only, except PostStatusText, which only enqueues.

#include "ControlBase/Control.h"
#include "Notification/NotificationHandler.h"
#include "Notification/NotificationQueue.h"

namespace Orv {

class LLabel;

class LStatusBar : public LControl, public LNotificationQueue
{
public:
    LStatusBar(const RCPtr<LControl>& parent, const WideString& name);
    ~LStatusBar() override;

    // --- Overrides, in the base's slot order
    // Delivers the texts posted since the last pass.
    void OnTick() override;
    // The handler of the posted texts, the queue aimed at the bar, idle ticks for the bar's life,
    // the label and the default text. The base's result; E_FAIL without a "label1" label, which
    // every text operation then needs and skips.
    ORVRESULT Initialize() override;
    // The base's create parameters, then never focusable, whatever "NOT_FOCUSABLE" says. 0.
    ORVRESULT ReadCreateParams() override;
    // Never focusable again after a re-applied skin, which reads "NOT_FOCUSABLE" anew. 0.
    ORVRESULT OnCreated() override;

    // Detaches the queue (pending texts go unshown), then the control's back references.
    ORVRESULT DropBackReferences() override;

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    // Delivers what is still queued (so a posted text never overwrites this one later), gives the
    // label the text and repaints the whole window the bar is in. 0.
    ORVRESULT SetStatusText(const WideString& text);
    // Queues the text for the next idle pass: the queue's answer, E_FAIL before Initialize.
    ORVRESULT PostStatusText(const WideString& text);
    // The label's "LABEL" string as read at Initialize: the status line's resting text.
    WideString GetDefaultText() const;

    // The label the texts go to; null before Initialize and without a "label1" label.
    const RCPtr<LLabel>& GetLabel() const { return label; }

private:
    // "NID_SET_STATUS_TEXT" from the bar's queue: the wrapped text goes to the label, without
    // repainting the window. 1.
    int OnSetStatusText(const RCPtr<LNotificationDistributor>& sender,
                        const RCPtr<LNotification>& notification);
    // The label takes the text; nothing without a label.
    void ShowText(const WideString& text);

    RCPtr<LNotificationHandler<LStatusBar>> handler;
    RCPtr<LLabel> label;
    WideString defaultText;
};

}  // namespace Orv
