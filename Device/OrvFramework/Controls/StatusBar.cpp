// The status bar: texts set at once or posted through the bar's own queue, coalesced to the
// latest by the next idle pass, shown by its label.

#include "Controls/StatusBar.h"

#include "ControlBase/RootWindow.h"
#include "Controls/Label.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "Notification/NotificationIdTexts.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/WrapperStringable.h"

namespace Orv {

namespace {

using TextPayload = LWrapperStringable<WideString>;

}  // namespace

LStatusBar::LStatusBar(const RCPtr<LControl>& parent, const WideString& name)
    : LControl(parent, name)
{
}

LStatusBar::~LStatusBar()
{
    defaultText = WideString();
    label = nullptr;
    handler = nullptr;
}

void LStatusBar::OnTick()
{
    ProcessQueue(false);
}

ORVRESULT LStatusBar::Initialize()
{
    const ORVRESULT base = LControl::Initialize();
    handler = RCPtr<LNotificationHandler<LStatusBar>>(new LNotificationHandler<LStatusBar>(this));
    // Coalescing: of several texts posted before the queue runs, only the latest is delivered.
    // A registration that fails is thrown, as every control's is.
    ORV_THROW_IF_FAILED(handler->AddHandler(&LStatusBar::OnSetStatusText,
                                            RCPtr<LNotificationDistributor>(this),
                                            NID_SET_STATUS_TEXT, kNotificationCoalesce));
    // The queue counts its hold on its own object as a back reference of the bar, which
    // DropBackReferences gives up through Detach.
    SetTargetDistributor(RCPtr<LNotificationDistributor>(this));
    RequestIdle();
    label = DynamicRCPtrCast<LLabel>(FindChild(u"label1"));
    if (!label) {
        // Every text goes to the label: without one the bar shows nothing, and says so here
        // rather than at the first text.
        return E_FAIL;
    }
    defaultText = label->GetLocalizedString(u"LABEL");
    return base;
}

ORVRESULT LStatusBar::ReadCreateParams()
{
    LControl::ReadCreateParams();
    SetNotFocusable(true);
    return S_OK;
}

ORVRESULT LStatusBar::OnCreated()
{
    return OnCreatedNotFocusable();
}

ORVRESULT LStatusBar::DropBackReferences()
{
    Detach();
    return LControl::DropBackReferences();
}

int LStatusBar::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>& notification)
{
    return NotificationForwarder(IsCreated(), sender, notification, handler,
                                 GetNotificationHandler());
}

ORVRESULT LStatusBar::Unregister(const RCPtr<LNotificationDistributor>& source,
                                 const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, handler, GetNotificationHandler());
}

ORVRESULT LStatusBar::SetStatusText(const WideString& text)
{
    // A handler reached from the drain or the repaint may let the bar's last holder go.
    const RCPtr<LControl> self = HoldSelf();
    ProcessQueue(false);
    ShowText(text);
    if (const RCPtr<LRootWindow> window = GetRootWindowRef()) {
        window->InvalidateAll();
    }
    return S_OK;
}

ORVRESULT LStatusBar::PostStatusText(const WideString& text)
{
    const RCPtr<LRefCountedObject> payload(TextPayload::Create(text));
    const RCPtr<LNotification> notification = CreateNotification(NID_SET_STATUS_TEXT, payload);
    if (!notification) {
        return E_FAIL;
    }
    return PostNotification(notification);
}

WideString LStatusBar::GetDefaultText() const
{
    return defaultText;
}

int LStatusBar::OnSetStatusText(const RCPtr<LNotificationDistributor>&,
                                const RCPtr<LNotification>& notification)
{
    if (const RCPtr<TextPayload> text = DynamicRCPtrCast<TextPayload>(notification->parameter)) {
        ShowText(text->GetValue());
    }
    return 1;
}

void LStatusBar::ShowText(const WideString& text)
{
    if (label) {
        label->SetText(text);
    }
}

}  // namespace Orv
