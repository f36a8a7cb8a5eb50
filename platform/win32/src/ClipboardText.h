#pragma once
// Text of the clipboard's two text formats as it comes from other programs: any bytes, bounded
// by the block that holds them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Win32Internal {

// UTF-8 up to the first zero or the end; each malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16Lossy(const uint8_t* bytes, size_t size);
// UTF-16 units up to the first zero or the end; an odd last byte is dropped.
std::u16string Utf16FromBytes(const uint8_t* bytes, size_t size);

}  // namespace Win32Internal
