#pragma once
// The family and subfamily names of a font file, read from its TrueType "name" tables: the
// offset table (one face) or a "ttcf" collection header (every face), then each face's "name"
// table records of platform 1 (Macintosh, language 0) and platform 3 (Windows, language 0x0409)
// with name id 1 (family) or 2 (subfamily).
//
// Every read is bounded by the file's size and every count is capped, so any bytes give a result
// or a refusal, never a read outside the file. Names of platform 1 are Mac Roman, of platform 3
// UTF-16 big-endian (an odd length drops its last byte).

#include <cstdint>
#include <functional>
#include <vector>

#include "Utilities/Storage/StringT.h"

namespace Orv {

// The bytes of one font file.
class IFontFileBytes
{
public:
    virtual ~IFontFileBytes() = default;
    virtual uint32_t GetSize() const = 0;
    // Exactly size bytes at offset (within GetSize); false when they cannot be read.
    virtual bool Read(uint32_t offset, void* out, uint32_t size) = 0;
};

struct FontNamePair
{
    WideString family;
    WideString subfamily;  // lower-cased
};

// Caps on what a file may claim, far above any real font.
inline constexpr uint32_t kMaxCollectionFaces = 256;
inline constexpr uint32_t kMaxFaceTables = 1024;

// Appends the pairs each face's name table gives, in file order: per table, the first family and
// the first subfamily found since the last pair make the next pair. A face whose tables do not
// hold together (a read outside the file, a count past its cap) adds nothing; the other faces of
// a collection still do. False when the file's own header cannot be read.
bool ReadFontNamePairs(IFontFileBytes& bytes, std::vector<FontNamePair>& pairs);

// The character a Mac Roman byte stands for.
char16_t MacRomanToUnicode(uint8_t byte);

}  // namespace Orv
