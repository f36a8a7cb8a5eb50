// The checked list's row: its check box, the icon over the check box's looks, and the row's hover
// look while the pointer is on the check box.

#include "Controls/CheckedListBoxItem.h"

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/Look.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/Exception.h"

namespace Orv {

namespace {

// Looked up by name on each call rather than cached, so every check-box operation acts on
// whichever child carries this name at that moment.
constexpr const char16_t* kCheckBoxName = u"checkBox";

// Whether the look already shows exactly this icon over its client part, so that binding the
// same entry again neither rebuilds the part nor repaints.
bool ShowsIcon(const RCPtr<LLook>& look, const LBitmap* icon)
{
    // The comparison is by bitmap identity: a different bitmap object with the same pixels counts
    // as another icon and rebuilds the part.
    const ConstRCPtr<LVisualPart>& overlay = look->GetOverlay();
    // For a null icon the look already matches when it has no overlay at all.
    if (icon == nullptr) {
        return !overlay;
    }
    return overlay && overlay->GetBitmap().Get() == icon;
}

}  // namespace

LCheckedListBoxItem::LCheckedListBoxItem(const RCPtr<LControl>& parent, const WideString& name)
    : LListBoxItem(parent, name)
{
}

LCheckedListBoxItem::~LCheckedListBoxItem()
{
    handler = nullptr;
}

ORVRESULT LCheckedListBoxItem::Initialize()
{
    const ORVRESULT result = LListBoxItem::Initialize();
    // The handler is made only after the base Initialize, and even a row without a check box keeps
    // one for the forwarders below.
    handler = RCPtr<LNotificationHandler<LCheckedListBoxItem>>(
        new LNotificationHandler<LCheckedListBoxItem>(this));
    const RCPtr<LControl> box = GetCheckBox();
    if (!box) {
        return result;
    }
    // A failed registration is raised through ORV_THROW_FAILED_RESULT rather than returned, since
    // Initialize gives back the base result.
    const ORVRESULT added =
        handler->AddHandler(&LCheckedListBoxItem::OnCheckBoxHoverChange,
                            RCPtr<LNotificationDistributor>(box), u"NID_HOVER_CONDITION_CHANGE");
    if (ORV_FAILED(added)) {
        ORV_THROW_FAILED_RESULT(added);
    }
    // The box never takes the focus away from the list, and it shows the row's tool tip instead of
    // its own.
    box->SetNotFocusable(true);
    box->SetUsesParentToolTip(true);
    return result;
}

bool LCheckedListBoxItem::SelectRowLook(uint32_t lookIndex, bool exclusive)
{
    return ORV_SUCCEEDED(SetLookWeight(lookIndex, 1.0f, exclusive));
}

RCPtr<LControl> LCheckedListBoxItem::GetCheckBox() const
{
    return FindChild(kCheckBoxName);
}

void LCheckedListBoxItem::SetChecked(bool checked)
{
    if (const RCPtr<LControl> box = GetCheckBox()) {
        box->SetValue(checked ? 1.0 : 0.0);
    }
}

void LCheckedListBoxItem::SetCheckBoxVisible(bool visible)
{
    if (const RCPtr<LControl> box = GetCheckBox()) {
        box->SetVisible(visible);
    }
}

void ShowIconOnCheckBoxLooks(LControl& box, const ConstRCPtr<LBitmap>& icon)
{
    ConstRCPtr<LVisualPart> part;
    const RCPtrArray<LLook>& looks = box.GetLooks();
    // Counts down from the last look to index 0; with an unsigned index the post-decrement test
    // stops at zero without wrapping, and with no looks the body never runs.
    for (uint32_t index = looks.GetCount(); index-- > 0;) {
        const RCPtr<LLook>& look = looks.GetData()[index];
        if (!look || ShowsIcon(look, icon.Get())) {
            continue;
        }
        // The part is made lazily and once, and only when some look needs it; with a null icon it
        // stays null, and passing it takes the icon away.
        if (icon && !part) {
            part = LControl::CreateLookVisualPart(
                u"icon", RCPtr<LBitmap>(const_cast<LBitmap*>(icon.Get())), LVisualPart::kCenter,
                ConstRCPtr<LColorizer>(), 1.0f, RCPtr<LBitmap>());
        }
        // The last argument is the look's index, so each look gets the same part over its client
        // part.
        box.SetLookVisualPart(part, LLook::kClientPartIndex, LLook::kOverClient,
                              static_cast<int32_t>(index));
    }
}

void LCheckedListBoxItem::SetIcon(const ConstRCPtr<LBitmap>& icon)
{
    if (const RCPtr<LControl> box = GetCheckBox()) {
        ShowIconOnCheckBoxLooks(*box, icon);
    }
}

ORVRESULT LCheckedListBoxItem::SelectCheckBoxLook(uint32_t lookIndex, bool exclusive)
{
    const RCPtr<LControl> box = GetCheckBox();
    // Before creation, or with no check box, the answer is 1, which is neither S_OK nor a failure
    // code.
    if (!IsCreated() || !box) {
        return 1;
    }
    return exclusive ? box->SelectLook(lookIndex) : box->SetLookWeight(lookIndex, 1.0f, false);
}

int LCheckedListBoxItem::OnCheckBoxHoverChange(const RCPtr<LNotificationDistributor>&,
                                               const RCPtr<LNotification>& notification)
{
    auto* change =
        notification ? dynamic_cast<LConditionsParam*>(notification->parameter.Get()) : nullptr;
    // True only when hover was off before and on now; leaving the box, or a parameter of another
    // type, gives false and clears the forced hover.
    const bool entered = change != nullptr && (change->oldConditions & kConditionHover) == 0 &&
                         (change->newConditions & kConditionHover) != 0;
    SetForcedHover(entered);
    return 0;
}

int LCheckedListBoxItem::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                        const RCPtr<LNotification>& notification)
{
    return NotificationForwarder(IsCreated(), sender, notification, handler,
                                 GetNotificationHandler());
}

ORVRESULT LCheckedListBoxItem::Unregister(const RCPtr<LNotificationDistributor>& source,
                                          const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, handler, GetNotificationHandler());
}

}  // namespace Orv
