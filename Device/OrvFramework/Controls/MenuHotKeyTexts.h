#pragma once
// The hot-key texts a menu shows beside its items: for every leaf item without one, the first key
// bound to the item's key in the first table (in the order given) that binds it, in the form
// people read (KeyCode::ToString); empty when no table binds it. Submenus are walked too. Which
// tables a menu asks, and in which order, depends on where its commands go (LPopupMenu).

#include "System/HotKeyTable.h"

namespace Orv {

class LMenuDescriptor;

struct MenuHotKeySources
{
    // Searched in this order; a null entry is skipped.
    const HotKeyTable* tables[3] = {nullptr, nullptr, nullptr};
};

void FillMenuHotKeyTexts(LMenuDescriptor& menu, const MenuHotKeySources& sources);

}  // namespace Orv
