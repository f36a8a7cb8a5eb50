// Menu bar captions from string tables: any (ID, text) pairs give a caption list no longer than
// the last allowed index allows, holding only texts of the table, and never fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ControlBase/StringTable.h"
#include "Controls/MenuCaptions.h"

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
