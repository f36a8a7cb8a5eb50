/*
 * Keeps the menu row's check box and hot-key label out of hit testing after the skin is applied
 * and again after the row is created. It also writes the hot-key text into the label and lets the
 * label borrow the client part of the row's current look. Parts are looked up by name on each
 * call, so parts replaced by a re-skin are found.
 */
#include "Controls/MenuListBoxItem.h"

#include "ControlBase/Look.h"

namespace Orv {

namespace {

constexpr const char16_t* kHotKeyLabelName = u"hotKeyLabel";

}  // namespace

LMenuListBoxItem::LMenuListBoxItem(const RCPtr<LControl>& parent, const WideString& name)
    : LCheckedListBoxItem(parent, name)
{
}

LMenuListBoxItem::~LMenuListBoxItem() = default;

void LMenuListBoxItem::KeepPartsOutOfHitTests()
{
    // Runs after both ApplyDescriptor and OnCreated, since either can bring new part controls; a
    // missing part is skipped.
    for (const RCPtr<LControl>& part : {GetCheckBox(), GetHotKeyLabel()}) {
        if (part) {
            part->SetExcludedFromHitTest(true);
        }
    }
}

ORVRESULT LMenuListBoxItem::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    const ORVRESULT result = LCheckedListBoxItem::ApplyDescriptor(descriptor);
    KeepPartsOutOfHitTests();
    return result;
}

ORVRESULT LMenuListBoxItem::OnCreated()
{
    const ORVRESULT result = LCheckedListBoxItem::OnCreated();
    KeepPartsOutOfHitTests();
    return result;
}

RCPtr<LControl> LMenuListBoxItem::GetHotKeyLabel() const
{
    return FindChild(kHotKeyLabelName);
}

ORVRESULT LMenuListBoxItem::SetHotKeyText(const WideString& text)
{
    const RCPtr<LControl> label = GetHotKeyLabel();
    if (!label) {
        return 1;
    }
    label->SetText(text);
    return S_OK;
}

ORVRESULT LMenuListBoxItem::FollowRowLook()
{
    const RCPtr<LControl> label = GetHotKeyLabel();
    const RCPtr<LLook>& look = GetLook(-1);
    // Also answers 1 when the label has no looks to receive the part.
    if (!label || !look || !look->GetClientPart() || label->GetLooks().GetCount() == 0) {
        return 1;
    }
    // With no visible look the index is -1, and look 0 then receives the part.
    const int32_t labelLook = label->FirstVisibleLookIndex();
    const ORVRESULT result =
        label->SetLookVisualPart(look->GetClientPart(), LLook::kClientPartIndex, LLook::kInPlace,
                                 labelLook < 0 ? 0 : labelLook);
    return ORV_FAILED(result) ? result : S_OK;
}

}  // namespace Orv
