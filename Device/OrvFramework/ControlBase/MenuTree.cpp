/*
 * Turns flat (id, text) string-table pairs into a tree of menu descriptors. BuildMenuTree splits
 * each id at its dots and files the entry under the top level or under a named parent's level. It
 * keeps an entry only when it arrives at its level's next free index, then hands all levels to
 * BuildMenuLevel. BuildMenuLevel fills one descriptor through FillLevel, which recurses into the
 * submenus named by keys ending in a dot. Every level of one build shares a stack of open submenu
 * names and one item budget; when the budget runs out, the whole menu is cleared.
 */
#include "ControlBase/MenuTree.h"

#include <algorithm>

#include "ControlBase/SkinAttributes.h"

namespace Orv {

namespace {

// Checks the length first, so an empty text returns false without reading a character.
bool EndsWithDot(const WideString& text)
{
    const int32_t length = text.GetLength();
    return length > 0 && text.GetText()[length - 1] == u'.';
}

// Reads the first character without a length check; BuildMenuTree calls it only after making sure
// parts[0] is not empty.
bool StartsWithDigit(const WideString& text)
{
    return text.GetText()[0] >= u'0' && text.GetText()[0] <= u'9';
}

// The parts of an id between its dots, empty parts kept.
std::vector<WideString> SplitAtDots(const WideString& id)
{
    std::vector<WideString> parts;
    const char16_t* text = id.GetText();
    const int32_t length = id.GetLength();
    int32_t start = 0;
    // The loop runs to at == length inclusive so the last part is emitted too: "FILE.2.Save" gives
    // "FILE", "2", "Save", "3.FILE." gives "3", "FILE", "" and "" gives one empty part.
    for (int32_t at = 0; at <= length; ++at) {
        if (at == length || text[at] == u'.') {
            parts.push_back(id.Mid(start, at - start));
            start = at + 1;
        }
    }
    return parts;
}

void AppendItem(LMenuDescriptor& menu, const RCPtr<LMenuItemDescriptor>& item,
                const WideString& statusText)
{
    // A status text that is empty leaves the item's own status text as it is; the item always goes
    // to the end of the menu.
    if (!statusText.IsEmpty()) {
        item->statusText = statusText;
    }
    menu.InsertItem(menu.GetItems().GetCount(), item);
}

}  // namespace

RCPtr<LMenuDescriptor> BuildMenuTree(const Array<Pair<WideString, WideString>>& pairs)
{
    MenuLevelEntries top;
    MenuLevels levels;
    for (uint32_t index = 0; index < pairs.GetCount(); ++index) {
        const WideString& id = pairs.GetData()[index].first;
        const WideString& text = pairs.GetData()[index].second;
        const std::vector<WideString> parts = SplitAtDots(id);
        // An id without a dot has one part and is skipped.
        if (parts.size() < 2) {
            continue;
        }
        WideString parent;
        int32_t position = -1;
        // An id starting with a dot leaves position at -1, so the entry is dropped at the position
        // check below.
        if (!parts[0].IsEmpty()) {
            // A leading digit means a top-level "index.KEY"; anything else is "PARENT.index.KEY".
            if (StartsWithDigit(parts[0])) {
                position = ParseInteger(parts[0]);
            } else {
                parent = parts[0];
                position = ParseInteger(parts[1]);
            }
        }
        // For "FILE.2.Save" the parent is FILE, the position 2 and the key "Save". For "3.FILE."
        // the key is "FILE", and the dot added below makes it "FILE.". An id such as "FILE.2" has
        // no key part and gets an empty key.
        const size_t keyPart = parent.IsEmpty() ? 1 : 2;
        WideString key = keyPart < parts.size() ? parts[keyPart] : WideString();
        // SplitAtDots loses the trailing dot, so it is put back on the key; FillLevel reads it as
        // a reference to a submenu.
        if (EndsWithDot(id)) {
            key.AppendChar(u'.');
        }
        // Indexing the map creates an empty level for a new parent name, even when the entry
        // itself is then dropped.
        MenuLevelEntries& level = parent.IsEmpty() ? top : levels[parent];
        // Only the next free position: out of order, repeated and negative indexes drop out.
        if (position >= 0 && static_cast<size_t>(position) == level.size()) {
            level.emplace_back(key, text);
        }
    }
    // Passes a null menu, so BuildMenuLevel creates the descriptor and starts with an empty path.
    return BuildMenuLevel(top, levels, RCPtr<LMenuDescriptor>());
}

namespace {

// What one tree's levels share while it is built.
struct TreeBuild
{
    // The levels of the whole tree, looked up by submenu name.
    const MenuLevels& levels;
    // The names of the submenus currently being built, outermost first; pushed and popped around
    // each recursion.
    std::vector<WideString>& path;
    // The items the tree may still take, shared by every level.
    size_t itemsLeft;
};

// Appends the level's items to `menu`; false as soon as the tree would pass its item cap.
bool FillLevel(TreeBuild& build, const MenuLevelEntries& entries, LMenuDescriptor& menu)
{
    for (const auto& [key, text] : entries) {
        // Each entry, separators included, takes one item from the budget before it is built.
        if (build.itemsLeft == 0) {
            return false;
        }
        --build.itemsLeft;
        WideString label = text;
        WideString statusText;
        // Splits at the first bar only: "Open|Opens a file" gives the label "Open" and the status
        // text "Opens a file". A text without a bar keeps the whole text as its label and has no
        // status text.
        const int32_t bar = text.Find(u"|");
        if (bar >= 0) {
            label = text.Left(bar);
            statusText = text.Mid(bar + 1);
        }
        if (EndsWithDot(key)) {
            // Strips the trailing dots to get the name of the level to look up.
            const WideString name = key.TrimRight(u".");
            const auto level = build.levels.find(name);
            // A submenu inside itself would never end; one past the depth limit is not built.
            if (level == build.levels.end() ||
                std::find(build.path.begin(), build.path.end(), name) != build.path.end() ||
                build.path.size() >= static_cast<size_t>(kMaxMenuDepth)) {
                // The slot is given back because a submenu that is skipped adds no item.
                ++build.itemsLeft;
                continue;
            }
            // The header is itself a descriptor, enabled and unchecked and without a key, so the
            // submenu's items are filled straight into it.
            RCPtr<LMenuItemDescriptor> header =
                LMenuItemDescriptor::Create(label, WideString(), 1, 0);
            // Only the ancestors block a name: the name is popped again, so sibling items may use
            // the same submenu more than once.
            build.path.push_back(name);
            const bool filled = FillLevel(build, level->second, *header);
            build.path.pop_back();
            if (!filled) {
                // Clearing the header unlinks the items it already holds before the failure
                // travels up; BuildMenuLevel then clears the outer menu.
                header->Clear();
                return false;
            }
            AppendItem(menu, header, statusText);
        } else if (key == u"-") {
            // A separator ignores the entry's text and status text.
            menu.InsertItem(menu.GetItems().GetCount(), LMenuItemDescriptor::CreateSeparator());
        } else {
            // A plain command item: its key is the command it stands for.
            AppendItem(menu, LMenuItemDescriptor::Create(label, key, 1, 0), statusText);
        }
    }
    return true;
}

}  // namespace

RCPtr<LMenuDescriptor> BuildMenuLevel(const MenuLevelEntries& entries, const MenuLevels& levels,
                                      RCPtr<LMenuDescriptor> menu, std::vector<WideString>* path)
{
    // Gives a call that has no path a local, empty one.
    std::vector<WideString> outermost;
    if (path == nullptr) {
        path = &outermost;
    }
    // A reused menu is cleared first so none of its old items survive the rebuild.
    if (menu) {
        menu->Clear();
    } else {
        menu = LMenuDescriptor::Create();
    }
    // Each call starts with a full budget of kMaxMenuTreeItems, shared by every nested level that
    // this call fills.
    TreeBuild build{levels, *path, kMaxMenuTreeItems};
    if (!FillLevel(build, entries, *menu)) {
        // A part of a menu would show commands out of their places: all or nothing.
        menu->Clear();
    }
    return menu;
}

}  // namespace Orv
