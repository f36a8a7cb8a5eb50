/*
 * Fills the hot-key text of each leaf item in a menu tree that has none, asking the given tables
 * in order through a file-local lookup. Items with submenus are queued instead, and they get no
 * text themselves.
 */
#include "Controls/MenuHotKeyTexts.h"

#include <vector>

#include "ControlBase/MenuDescriptor.h"

namespace Orv {

namespace {

// The first table that binds anything to the key wins, and its first bound key is rendered. The
// result is empty when no table binds the key.
WideString HotKeyTextOf(const WideString& key, const MenuHotKeySources& sources)
{
    for (const HotKeyTable* table : sources.tables) {
        if (table != nullptr && table->HasHotKeys(static_cast<const char16_t*>(key))) {
            return table->GetFirstHotKey(static_cast<const char16_t*>(key)).ToString();
        }
    }
    return WideString();
}

}  // namespace

void FillMenuHotKeyTexts(LMenuDescriptor& menu, const MenuHotKeySources& sources)
{
    // A work list rather than recursion: a tree handed in by code has no depth limit.
    std::vector<LMenuDescriptor*> pending{&menu};
    while (!pending.empty()) {
        LMenuDescriptor* level = pending.back();
        pending.pop_back();
        const Array<RCPtr<LMenuItemDescriptor>>& items = level->GetItems();
        for (uint32_t index = 0; index < items.GetCount(); ++index) {
            LMenuItemDescriptor* item = items.GetData()[index].Get();
            if (item == nullptr) {
                continue;
            }
            // An item with children is only a container here: its own furtherText is left alone,
            // and its children are visited later.
            if (item->GetItems().GetCount() > 0) {
                pending.push_back(item);
            } else if (item->furtherText.IsEmpty()) {
                item->furtherText = HotKeyTextOf(item->key, sources);
            }
        }
    }
}

}  // namespace Orv
