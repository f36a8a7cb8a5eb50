// The list row: its look table, separators, and the hand-over of a press to the list in drop-down
// mode.

#include "Controls/ListBoxItem.h"

#include <algorithm>
#include <cstdint>

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/LayoutDescriptor.h"
#include "Utilities/Graphics/Geometry.h"

namespace Orv {

namespace {

// A coordinate moved by an offset that a skin may have made arbitrarily large: saturates at the
// 32-bit limits instead of wrapping.
int32_t Shifted(int32_t coordinate, double offset)
{
    const int64_t moved = static_cast<int64_t>(coordinate) + RoundToLong(offset);
    return static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
}

}  // namespace

LListBoxItem::LListBoxItem(const RCPtr<LControl>& parent, const WideString& name)
    : LControl(parent, name)
{
}

LListBoxItem::~LListBoxItem() = default;

uint32_t LListBoxItem::ComputeLookIndex()
{
    if (separator) {
        return kLookSeparator;
    }
    const bool selected = GetValuePosition() >= 0.5;
    if (!IsEnabled(true)) {
        return selected ? kLookSelectedDisabled : kLookDisabled;
    }
    const ControlConditions bits = ComputeConditions();
    const bool hovered = (bits & kConditionHoverOrForced) != 0;
    const bool captured = (bits & kConditionCapture) != 0;
    const bool pressing = captured && (bits & kConditionLeftDrag) != 0;
    uint32_t state = kLookHover;
    if (pressing) {
        // A press dragged off the row falls back to the hover look, not to normal.
        state = hovered ? kLookPressed : kLookHover;
    } else if (!hovered || captured) {
        state = kLookNormal;
    }
    return state + (marked ? kMarkedOffset : 0) + (selected ? kSelectedOffset : 0);
}

ORVRESULT LListBoxItem::UpdateLook()
{
    SelectLook(ComputeLookIndex());
    const RectD& box = GetRect();
    InvalidateRect(RectD{0, 0, box.width, box.height}, GetLayout() && GetLayout()->clipToParent);
    return S_OK;
}

void LListBoxItem::OnValueChanged()
{
    UpdateLook();
}

void LListBoxItem::OnConditionsChanged(const RCPtr<LConditionsParam>&)
{
    UpdateLook();
}

ORVRESULT LListBoxItem::OnCreated()
{
    return OnCreatedNotFocusable();
}

const WideString& LListBoxItem::GetToolTipText() const
{
    return GetClippedTextToolTip();
}

bool LListBoxItem::SetSeparator(bool flag)
{
    // The list writes the entry's text before the flag: a row that is a separator already must
    // drop the new text too, or it would show whenever the row stays a separator across entries.
    if (flag) {
        SetText(WideString());
    }
    if (flag == separator) {
        return separator;
    }
    separator = flag;
    UpdateLook();
    return separator;
}

ORVRESULT LListBoxItem::SetMarked(bool flag)
{
    if (flag == marked) {
        return 1;
    }
    marked = flag;
    UpdateLook();
    return S_OK;
}

ORVRESULT LListBoxItem::SetDropDownMode(bool dropDown)
{
    if (dropDown == dropDownMode) {
        return 1;
    }
    dropDownMode = dropDown;
    return S_OK;
}

ORVRESULT LListBoxItem::BeginCapture(int32_t button, int32_t x, int32_t y)
{
    const RCPtr<LControl> list = GetParent();
    if (!dropDownMode || !list) {
        return LControl::BeginCapture(button, x, y);
    }
    const PointD offset = GetPositionInParent();
    return list->BeginCapture(button, Shifted(x, offset.x), Shifted(y, offset.y));
}

}  // namespace Orv
