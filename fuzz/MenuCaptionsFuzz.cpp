// Menu bar captions from string tables: any (ID, text) pairs give a caption list no longer than
// the last allowed index allows, holding only texts of the table, and never fault; the same pairs
// build a menu tree within its item cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ControlBase/MenuDescriptor.h"
#include "ControlBase/MenuTree.h"
#include "ControlBase/StringTable.h"
#include "Controls/MenuCaptions.h"

namespace {

size_t CountItems(const Orv::LMenuDescriptor& menu)
{
    size_t count = 0;
    for (uint32_t index = 0; index < menu.GetItems().GetCount(); ++index) {
        count += 1 + CountItems(*menu.GetItems().GetData()[index]);
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Lines of "ID=text" in bytes; IDs get the caption prefix half of the time so that the
    // numbers are reached.
    Orv::LStringTable::Map map;
    std::string line;
    bool prefixed = false;
    auto flush = [&] {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            std::string id = line.substr(0, equals);
            if (prefixed) {
                id = "MENU_LABEL." + id;
            }
            map[Orv::WideString(id.c_str())] = Orv::WideString(line.substr(equals + 1).c_str());
        }
        line.clear();
        prefixed = !prefixed;
    };
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            flush();
        } else if (data[i] != 0) {
            line += static_cast<char>(data[i]);
        }
    }
    flush();
    // The same entries as a menu built from strings: within its item cap, or empty past it.
    Orv::Array<Orv::Pair<Orv::WideString, Orv::WideString>> pairs;
    for (const auto& entry : map) {
        pairs.AddItem({entry.first, entry.second});
    }
    const Orv::RCPtr<Orv::LMenuDescriptor> menu = Orv::BuildMenuTree(pairs);
    if (!menu || CountItems(*menu) > Orv::kMaxMenuTreeItems) {
        std::abort();
    }
    const std::vector<Orv::WideString> captions = Orv::CollectMenuCaptions(Orv::LStringTable(map));
    if (captions.size() > static_cast<size_t>(Orv::kMaxMenuCaptionIndex) + 1) {
        std::abort();
    }
    for (const Orv::WideString& caption : captions) {
        bool known = caption.IsEmpty();
        for (const auto& entry : map) {
            known = known || entry.second == caption;
        }
        if (!known) {
            std::abort();
        }
    }
    return 0;
}
