#pragma once
// LDropDownControl: the base of every control that opens a drop-down part when it is pressed
// (combo box, checked combo box, combo slider, combo menu). It owns the gesture: a left press
// opens the drop-down, a press that arrives while it is open closes it instead, and losing the
// keyboard focus closes it. What "open" means, which child shows and where, is the derived
// class's, through IsDropDownOpen and ShowDropDown.
//
// A left press runs, in this order: the focus request (SetFocus), "NID_MOUSE_DOWN", then the
// conditions update with the left-pressed edge. A press while open therefore closes the
// drop-down in SetFocus (the focus was inside it), arms suppressNextOpen in the mouse-down
// handler, and the pressed edge only disarms it. The press that opens the drop-down goes on in
// it: the derived class hands it over once the drop-down is placed (HandOverPress), so that a drag
// into the drop-down and a release over one of its entries choose that entry. UI thread only; the
// drop-down's owner may be told of the change synchronously, so the derived class holds itself
// across what it sends.

#include "ControlBase/Control.h"
#include "Notification/NotificationHandler.h"
#include "Utilities/Graphics/Geometry.h"

namespace Orv {

class LDropDownControl : public LControl
{
public:
    LDropDownControl(const RCPtr<LControl>& parent, const WideString& name);
    ~LDropDownControl() override;

    // --- Overrides, in the base's slot order
    // The base's result; an open drop-down closes and closedByFocus is set, otherwise cleared.
    ORVRESULT SetFocus(bool first) override;
    // On the rising edge of the left-pressed condition: keeps the press point, then opens the
    // drop-down unless a press that closed it is being swallowed.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    // The base's failure as it is; registers "NID_MOUSE_DOWN" from the control itself.
    ORVRESULT Initialize() override;

    // --- The drop-down's own slots, after the control's last one
    virtual bool IsDropDownOpen() = 0;
    virtual ORVRESULT ShowDropDown(bool open) = 0;

    // The focus left the control and everything inside it: the drop-down closes first.
    ORVRESULT ReleaseFocus() override;

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    bool IsClosedByFocus() const { return closedByFocus; }
    bool IsNextOpenSuppressed() const { return suppressNextOpen; }
    // Where the last left press was, in the control's coordinates.
    const PointD& GetLastPressPoint() const { return pressPoint; }

protected:
    // While the left press goes on, the drop-down part (placed already) takes the capture at the
    // press point moved into its coordinates, rounded to whole pixels.
    void HandOverPress(LControl& dropDown);

    // The look of the combo box family: 6 when the control or an ancestor is disabled; open: 4, or
    // 5 when hovered; closed: 0, 1 with the focus on or inside it, 2 hovered, 3 hovered and
    // focused.
    uint32_t DropDownLook();

    // The derived levels forward to their own tables first, then to this one and the control's.
    const RCPtr<LNotificationHandler<LDropDownControl>>& GetDropDownHandler() const
    {
        return handler;
    }

private:
    // "NID_MOUSE_DOWN" from the control itself: a press that follows a close by focus arms
    // suppressNextOpen. 0 (not consumed).
    int OnOwnMouseDown(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification);

    RCPtr<LNotificationHandler<LDropDownControl>> handler;
    bool closedByFocus = false;     // the last SetFocus closed an open drop-down
    bool suppressNextOpen = false;  // the next left press only disarms this
    PointD pressPoint{0, 0};        // pixels, the control's coordinates
};

}  // namespace Orv
