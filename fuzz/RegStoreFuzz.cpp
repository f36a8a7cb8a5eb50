// Arbitrary bytes as Registry.reg, loaded as a process loads it at its start: never a crash; a file
// the reader refuses is set aside with a reason (one too large to read is left), and a file it
// accepts gives, for every key and value it holds, the last value the file gives that name (names
// compared without case).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Registry/MachineRegistry.h"
#include "Registry/RegFile.h"

namespace {

using namespace Platform::Registry;
namespace fs = std::filesystem;

const fs::path& Root()
{
    static const fs::path root =
        fs::temp_directory_path() / ("fuzz-reg-store-" + std::to_string(::getpid()));
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    std::error_code ignored;
    fs::remove_all(Root(), ignored);
    fs::create_directories(Root());
    std::ofstream(Root() / "Registry.reg", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    RegFileError error;
    const auto keys = ReadRegFile(bytes, &error);
    MachineRegistry registry;
    const std::string problem = registry.Open(Root());
    if (!keys) {
        // A refused file is set aside and said; one refused for its size alone is only said.
        if (problem.empty() || fs::exists(Root() / "Registry.reg.bad") == error.tooLarge) {
            std::abort();
        }
        return 0;
    }
    if (!problem.empty()) {
        std::abort();
    }
    // The last word of the file for each key and folded value name.
    std::map<std::pair<std::u16string, std::u16string>, std::pair<std::u16string, Value>> last;
    for (const RegFileKey& key : *keys) {
        for (const auto& [name, value] : key.values) {
            last[{FoldName(key.path), FoldName(name)}] = {name, value};
        }
    }
    for (const RegFileKey& key : *keys) {
        const size_t separator = key.path.find(u'\\');
        const Hive hive = key.path.substr(0, separator) == u"HKEY_LOCAL_MACHINE"
                              ? Hive::LocalMachine
                              : Hive::CurrentUser;
        const std::u16string path =
            separator == std::u16string::npos ? u"" : key.path.substr(separator + 1);
        if (!registry.KeyExists(hive, path)) {
            std::abort();
        }
        for (const auto& [name, ignoredValue] : key.values) {
            Value read;
            if (registry.GetValue(hive, path, name, View::Native, &read) != Result::Ok ||
                read != last[{FoldName(key.path), FoldName(name)}].second) {
                std::abort();
            }
        }
    }
    return 0;
}
