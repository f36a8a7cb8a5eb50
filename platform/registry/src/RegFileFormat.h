// What the .reg reader and writer agree on.
#pragma once

#include <cstddef>
#include <string_view>

namespace Platform::Registry::RegFormat {

inline constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
// The most text a file holds: 64 MiB of UTF-8, or the same text in UTF-16LE, which takes up to
// twice the bytes, and its byte-order mark. The writer writes UTF-16LE whatever the file came in,
// so a UTF-8 file the reader takes is written back within the limit its reader keeps, and a write
// past that limit is refused rather than made.
inline constexpr size_t kMaxFileBytes = 64u << 20;
inline constexpr size_t kMaxUtf16FileBytes = 2 * kMaxFileBytes + 2;
// The limits the reader keeps and a store writes within: those above, unless a test scaled them
// down (Testing::ScaleFileLimit) to show at a megabyte what happens at 64.
size_t LargestUtf8File();
size_t LargestUtf16File();
inline constexpr size_t kMaxValueBytes = 1u << 20;
inline constexpr size_t kMaxKeyNameChars = 255;
inline constexpr size_t kMaxValueNameChars = 16383;
// Keys below a hive, as deep as Windows lets a registry tree go.
inline constexpr size_t kMaxKeyDepth = 512;

inline constexpr std::u16string_view kHives[] = {u"HKEY_LOCAL_MACHINE", u"HKEY_CURRENT_USER"};

}  // namespace Platform::Registry::RegFormat
