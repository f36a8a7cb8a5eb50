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
#include <vector>

#include "ObjectBase/StringT.h"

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

// Caps on what a file may claim or make the reader do, far above any real font: a table may
// list 65,535 records all naming one 65,535-byte string, and every face of a collection may name
// the same tables.
inline constexpr uint32_t kMaxCollectionFaces = 256;
inline constexpr uint32_t kMaxFaceTables = 1024;
// Name records read per table and per file; the records past them are not read.
inline constexpr uint32_t kMaxNameRecords = 4096;
inline constexpr uint32_t kMaxFileNameRecords = 16384;
// Characters read of one name (Mac Roman bytes, or UTF-16 units); the rest are not read.
inline constexpr uint32_t kMaxNameUnits = 256;
// Bytes of names read per file; past them the file gives no more pairs.
inline constexpr uint32_t kMaxFileNameBytes = 16384;
// Different pairs one file may give.
inline constexpr uint32_t kMaxFilePairs = 1024;

// Appends the pairs each face's name table gives, in file order, each pair once per file: per
// table, the first family and the first subfamily found since the last pair make the next pair.
// A face or name table that several entries of a collection share is read once. A face whose
// tables do not hold together (a read outside the file, a count past its cap) adds nothing; the
// other faces of a collection still do. False when the file's own header cannot be read.
bool ReadFontNamePairs(IFontFileBytes& bytes, std::vector<FontNamePair>& pairs);

// The character a Mac Roman byte stands for.
char16_t MacRomanToUnicode(uint8_t byte);

}  // namespace Orv
