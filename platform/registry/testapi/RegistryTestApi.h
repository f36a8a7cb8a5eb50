// What tests look at in the machine registry beside its keys and values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "Registry/MachineRegistry.h"

namespace Platform::Registry::Testing {

// How many times Registry.reg under root was written whole, by every process that shares it: the
// writers' count kept beside the file. 0 when it never was.
uint64_t FileWrites(const std::filesystem::path& root);

// How many times this process has read a registry file whole (to open, refresh or merge it).
uint64_t FilesRead();

// Slots passed over, in every file this process has read, looking for a value's name in the index
// of a key with many values.
uint64_t ValueIndexProbes();

// Value names compared with the one looked for, in every lookup of a value by name of this
// process (files read included).
uint64_t ValueNameComparisons();

// Steps taken along keys' subkeys, in every enumeration of this process, to reach the index asked.
uint64_t SubkeyEnumerationSteps();

// Scales the file size limit of the reader and the store down to utf8Bytes of UTF-8 (and twice
// that and a byte-order mark of UTF-16), for the tests of what happens at the limit; 0 sets the
// real one again. Returns the limit it replaced.
size_t ScaleFileLimit(size_t utf8Bytes);

// How many changes of this registry wait for the file to hold them.
size_t UnwrittenChanges(const MachineRegistry& registry);

}  // namespace Platform::Registry::Testing
