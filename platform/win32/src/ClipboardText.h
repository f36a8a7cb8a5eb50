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

// The length Utf8ToUtf16Lossy gives a text that arrives in pieces, known as it grows without
// converting it: each call is handed the whole text so far and looks only at what is new. A
// sequence cut by the end of what has come waits for the next piece, so the count is at most one
// unit behind the conversion of what has come; the reader converts the whole text once it ends.
class Utf16LengthOfUtf8
{
public:
    // Units of the complete sequences so far.
    size_t Feed(const uint8_t* bytes, size_t size);

private:
    size_t at_ = 0;  // where the first sequence not yet counted begins
    size_t units_ = 0;
    bool ended_ = false;  // a zero was seen
};

}  // namespace Win32Internal
