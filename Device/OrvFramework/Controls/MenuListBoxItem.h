#pragma once
// LMenuListBoxItem: a row of a pop-up menu ("Framework.MenuItem"). A checked list row whose check
// box shows, by the look the menu selects for it, whether the item is checked, with one more part
// the menu writes: "hotKeyLabel", which shows the text of the item's hot key. Either part may be
// missing from a skin; the row then shows what it has. The row holds no item data: the menu
// rewrites it whenever it binds another item.
//
// Lifetime: as every list row, a child of its menu for the menu's whole life. UI thread only.

#include <cstdint>

#include "Controls/CheckedListBoxItem.h"

namespace Orv {

class LMenuListBoxItem : public LCheckedListBoxItem
{
public:
    // The check-box looks the menu selects.
    static constexpr uint32_t kCheckLookNone = 0;
    static constexpr uint32_t kCheckLookChecked = 7;
    static constexpr uint32_t kCheckLookCheckedHover = 8;

    LMenuListBoxItem(const RCPtr<LControl>& parent, const WideString& name);
    ~LMenuListBoxItem() override;

    // --- Overrides, in the base's slot order: the parts never take the pointer, so the row is
    // hovered, pressed and released wherever the pointer lies on it (a click on the check mark
    // chooses the item rather than toggling a check box).
    ORVRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    ORVRESULT OnCreated() override;

    // The hot-key part, null when the skin gives the row none.
    RCPtr<LControl> GetHotKeyLabel() const;
    // 0; 1 without a hot-key label.
    ORVRESULT SetHotKeyText(const WideString& text);
    // The hot-key label is painted with the client part of the row's current look, so that it
    // follows the row's colouring. 0; 1 without label or look.
    ORVRESULT FollowRowLook();

private:
    void KeepPartsOutOfHitTests();
};

}  // namespace Orv
