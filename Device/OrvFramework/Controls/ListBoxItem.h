#pragma once
// LListBoxItem: the row control of a list box ("Framework.ListBoxItem", "Framework.OverlayButton").
// It shows one entry's text and, through its table of 14 looks, whether the entry is selected
// (value >= 0.5), marked, hovered, pressed, disabled or a separator. The list box writes the
// entry's data into the row (text, value, enabled, marked, separator) whenever it binds another
// entry to it; the row itself holds none. Rows never take the focus; their tool tip is their text
// while it is clipped. In drop-down mode a press on a row gives the capture to the list, so the
// list sees the moves and the release.
//
// Lifetime: a row lives as a child of its list for the list's whole life. UI thread only.

#include <cstdint>

#include "ControlBase/Control.h"

namespace Orv {

class LListBoxItem : public LControl
{
public:
    // The looks of the table; marked rows use the ones kMarkedOffset further on, selected rows
    // the ones kSelectedOffset further on.
    static constexpr uint32_t kLookNormal = 0;
    static constexpr uint32_t kLookHover = 1;
    static constexpr uint32_t kLookPressed = 2;
    static constexpr uint32_t kMarkedOffset = 3;
    static constexpr uint32_t kLookDisabled = 6;
    static constexpr uint32_t kSelectedOffset = 7;
    static constexpr uint32_t kLookSelectedDisabled = 13;
    static constexpr uint32_t kLookSeparator = 13;

    LListBoxItem(const RCPtr<LControl>& parent, const WideString& name);
    ~LListBoxItem() override;

    // --- Overrides, in the base's slot order
    void OnValueChanged() override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& conditions) override;
    // Not focusable from creation on (and again after every re-skin). 0.
    ORVRESULT OnCreated() override;
    // The whole text while the look clips it, else the "TOOLTIP" string (empty when none).
    const WideString& GetToolTipText() const override;

    // --- The row's own slot, after the base's last one
    // The look of the current state: separator, disabled, pressed, hover or normal, each in its
    // selected and marked variant.
    virtual uint32_t ComputeLookIndex();

    // In drop-down mode the list takes the capture, at the point moved into its coordinates.
    ORVRESULT BeginCapture(int32_t button, int32_t x, int32_t y) override;

    // Selects the look of the current state and repaints the whole row. 0.
    ORVRESULT UpdateLook();
    // A separator row shows no text and look 13; a row that becomes one loses its text. The flag.
    bool SetSeparator(bool separator);
    bool IsSeparator() const { return separator; }
    // The entry's marked flag, written by the list: the look follows a change. 0 when it changed,
    // 1 when not.
    ORVRESULT SetMarked(bool marked);
    bool IsMarked() const { return marked; }
    // Whether the row belongs to a list in drop-down mode, written by the list. 0 when it
    // changed, 1 when not.
    ORVRESULT SetDropDownMode(bool dropDown);
    bool IsDropDownMode() const { return dropDownMode; }

private:
    bool marked = false;
    bool dropDownMode = false;
    bool separator = false;
};

}  // namespace Orv
