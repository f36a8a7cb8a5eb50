// What tests look at in the machine registry beside its keys and values.
#pragma once

#include <cstdint>
#include <filesystem>

namespace Platform::Registry::Testing {

// How many times Registry.reg under root was written whole, by every process that shares it: the
// writers' count kept beside the file. 0 when it never was.
uint64_t FileWrites(const std::filesystem::path& root);

// How many times this process has read a registry file whole (to open, refresh or merge it).
uint64_t FilesRead();

}  // namespace Platform::Registry::Testing
