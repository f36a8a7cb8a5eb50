// The combo box's drop-down: where the list opens (below or above, within the window less a
// margin), how high, which row is current, and the hand-over of the press that opened it.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlHost.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/RootWindow.h"
#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"
#include "Notification/Notification.h"

namespace Orv {

namespace {

// Coordinates and sizes are doubles; the placement works in whole pixels.
int64_t WholePixels(double value)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    return static_cast<int64_t>(std::llround(std::clamp(value, -9.0e15, 9.0e15)));
}

}  // namespace

bool LComboBox::IsDropDownOpen()
{
    if (!list) {
        return false;
    }
    const RCPtr<LLayoutDescriptor>& layout = list->GetLayout();
    const RectD& box = list->GetRect();
    return (!layout || layout->isVisible) && box.width > 0 && box.height > 0;
}

ORVRESULT LComboBox::ShowDropDown(bool open)
{
    // The owner's "NID_DROPDOWN_OPENING" handler may close the combo box.
    const RCPtr<LControl> self = HoldSelf();
    const RCPtr<LListBox> held = list;
    if (!held) {
        return E_FAIL;
    }
    if (open && GetParent()) {
        SendNotification(CreateNotification(u"NID_DROPDOWN_OPENING"));
        PlaceList();
        MakeTextRowCurrent();
    }
    held->SetVisible(open);
    if (open) {
        // Only a list in hover-selection mode follows the handed-over press to a row.
        if (held->IsDropDownMode()) {
            HandOverPress(*held);
        }
        held->SetFocus(true);
    }
    return S_OK;
}

void LComboBox::PlaceList()
{
    const RCPtr<LListBox> held = list;
    const RCPtr<LLayoutDescriptor> copy = held->GetLayout();
    if (!copy) {
        return;
    }
    const RCPtr<LControlDescriptor>& descriptor = held->GetDescriptor();
    const RCPtr<LLayoutDescriptor> skin = descriptor ? descriptor->layout : nullptr;

    const int64_t contentHeight =
        static_cast<int64_t>(held->GetRowHeight()) * static_cast<int64_t>(held->GetItemCount());
    int64_t spaceAbove = 0;
    int64_t spaceBelow = 0;
    MeasureRoomForList(spaceAbove, spaceBelow);
    const double listMax = copy->yMaxSize.abs;
    const double skinMax = skin ? skin->yMaxSize.abs : 0.0;

    bool below = true;
    bool decided = false;
    if (listMax != 0 && skinMax > 0) {
        if (static_cast<double>(spaceBelow) >= skinMax) {
            below = decided = true;
        } else if (static_cast<double>(spaceAbove) >= skinMax) {
            below = false;
            decided = true;
        }
    }
    if (!decided) {
        below = spaceBelow >= contentHeight || spaceBelow >= spaceAbove;
    }
    const int64_t available = below ? spaceBelow : spaceAbove;

    double maximum = 0;
    if (skinMax > 0) {
        maximum = std::min(static_cast<double>(available), skinMax);
    } else if (contentHeight > available) {
        maximum = static_cast<double>(available);
    }
    AxisSizeLimitSpec minimumLimit;
    AxisSizeLimitSpec maximumLimit;
    copy->GetAxisSizeLimits(1, minimumLimit, maximumLimit);
    maximumLimit.abs = maximum;
    held->SetAxisSizeLimits(1, minimumLimit, maximumLimit);

    AxisPositionSpec position;
    AxisSizeSpec size;
    held->GetLayout()->GetAxisPlacement(1, position, size);
    position.reference = kPositionToParent;
    position.referenceName = WideString();
    position.anchor = below ? 0.0f : 1.0f;
    position.rel = below ? 1.0f : 0.0f;
    position.abs = 0;
    position.docked = false;
    size.abs = static_cast<double>(std::min(contentHeight, available));
    // Whole rows before the first layout, as SnapHeightToRows leaves them: a layout at a part
    // row would make a row control the open list never shows.
    const double nonClient =
        held->GetLook(-1) ? std::trunc(held->GetRect().height - held->GetClientRect(-1).height)
                          : 0.0;
    const double rowHeight = std::max(held->GetRowHeight(), 1);
    size.abs =
        std::max(nonClient + rowHeight * std::trunc(size.abs / rowHeight), nonClient + rowHeight);
    held->SetAxisLayout(1, position, size);
    held->SnapHeightToRows();
}

void LComboBox::MeasureRoomForList(int64_t& spaceAbove, int64_t& spaceBelow)
{
    // Signed 64-bit throughout: a window shorter than the combo box and its margins leaves
    // negative room, which must lose every comparison rather than wrap into a huge one.
    const int64_t height = WholePixels(GetRect().height);
    const int64_t top = WholePixels(GetPositionInRoot().y);
    int64_t windowHeight = 0;
    if (const RCPtr<LRootWindow> window = GetRootWindowRef()) {
        windowHeight = window->GetWindowRect().height;
    }
    spaceAbove = std::max<int64_t>(top - kWindowMargin, 0);
    spaceBelow = std::max<int64_t>(windowHeight - (top + height) - kWindowMargin, 0);
}

void LComboBox::LimitListHeight()
{
    const RCPtr<LListBox> held = list;
    if (!held) {
        return;
    }
    // In drop-down mode the list grows with its entries, and before its first opening nothing
    // limits it: one row control per entry, each insertion laying out all of them. It grows no
    // taller than it can open to, the larger room beside the combo box within the skin's limit.
    int64_t spaceAbove = 0;
    int64_t spaceBelow = 0;
    MeasureRoomForList(spaceAbove, spaceBelow);
    int64_t tallest = std::max(spaceAbove, spaceBelow);
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (!window || window->GetWindowRect().height <= 0) {
        // No window laid out to open in yet (rows from the string table come at creation): no
        // window is taller than the work area, so no open list is either.
        IControlHost* application = GetControlHost();
        tallest = application != nullptr ? application->GetWorkArea().height : 0;
    }
    if (tallest <= 0) {
        held->SetDropDownHeightLimit(0);
        return;
    }
    const RCPtr<LControlDescriptor>& descriptor = held->GetDescriptor();
    if (descriptor && descriptor->layout && descriptor->layout->yMaxSize.abs > 0) {
        tallest = std::min(tallest, WholePixels(descriptor->layout->yMaxSize.abs));
    }
    // In whole rows, as the open list snaps its height: a part row would make one control more.
    const int64_t nonClient =
        std::max<int64_t>(WholePixels(held->GetRect().height - held->GetClientRect(-1).height), 0);
    const int64_t rowHeight = std::max(held->GetRowHeight(), 1);
    const int64_t rows = std::max<int64_t>((tallest - nonClient) / rowHeight, 1);
    held->SetDropDownHeightLimit(
        static_cast<int32_t>(std::min<int64_t>(rows * rowHeight, INT32_MAX)));
}

void LComboBox::MakeTextRowCurrent()
{
    const RCPtr<LListBox> held = list;
    const WideString& shown = GetText();
    // The first row showing the text is current; selecting and scrolling once, not per match,
    // keeps an opening linear however many rows match.
    int32_t current = 0;
    const int32_t count = held->GetItemCount();
    for (int32_t row = 0; row < count; ++row) {
        if (held->GetItemText(row) == shown) {
            current = row;
            break;
        }
    }
    held->SelectRange(current, -1, true);
    held->ScrollToItem(current);
}

}  // namespace Orv
