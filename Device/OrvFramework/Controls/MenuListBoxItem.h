#pragma once
// LMenuListBoxItem: a row of a pop-up menu ("Framework.MenuItem"). A list row with two parts the
// menu writes: "checkBox", whose look shows whether the item is checked, and "hotKeyLabel", which
// shows the text of the item's hot key. Either may be missing from a skin; the row then shows
// what it has. The row holds no item data: the menu rewrites it whenever it binds another item.
//
// Lifetime: as every list row, a child of its menu for the menu's whole life. UI thread only.

#include <cstdint>

#include "Controls/ListBoxItem.h"

namespace Orv {

class LMenuListBoxItem : public LListBoxItem
{
public:
    // The check-box looks the menu selects.
    static constexpr uint32_t kCheckLookNone = 0;
    static constexpr uint32_t kCheckLookChecked = 7;
    static constexpr uint32_t kCheckLookCheckedHover = 8;

    LMenuListBoxItem(const RCPtr<LControl>& parent, const WideString& name);
    ~LMenuListBoxItem() override;

    // --- Overrides, in the base's slot order: the parts never take the pointer, so the row is
    // hovered, pressed and released wherever the pointer lies on it.
    ORVRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    ORVRESULT OnCreated() override;

    // The parts, null when the skin gives the row none.
    RCPtr<LControl> GetCheckBox() const;
    RCPtr<LControl> GetHotKeyLabel() const;

    // The check box shows that look alone (look 0 when it has no such look). 0; 1 without a check
    // box.
    ORVRESULT SelectCheckBoxLook(uint32_t look);
    // 0; 1 without a hot-key label.
    ORVRESULT SetHotKeyText(const WideString& text);
    // The hot-key label is painted with the client part of the row's current look, so that it
    // follows the row's colouring. 0; 1 without label or look.
    ORVRESULT FollowRowLook();
};

}  // namespace Orv
