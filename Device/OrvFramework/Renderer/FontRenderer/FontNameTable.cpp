/*
 * Reads family and subfamily name pairs from a font file's bytes without trusting any of them.
 * ReadFontNamePairs finds the face offsets (one face at 0, or a collection's list). ReadFace walks
 * each face's table directory to its name table, ReadNameTable pairs the wanted records, and
 * DecodeName turns each name's bytes into UTF-16. One FileReading carries the per-file budgets and
 * the sets of tables and pairs already seen across all faces, so the caps hold for the whole file,
 * not per face. Every read goes through ReadAt, which refuses any span past GetSize.
 */
#include "Renderer/FontRenderer/FontNameTable.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Orv {
namespace {

// Mac Roman 0x80..0xFF.
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

constexpr uint32_t kTagCollection = 0x74746366;  // "ttcf"
constexpr uint16_t kPlatformMacintosh = 1;
constexpr uint16_t kPlatformWindows = 3;
constexpr uint16_t kLanguageMacEnglish = 0;
constexpr uint16_t kLanguageWindowsUsEnglish = 0x0409;
constexpr uint16_t kNameFamily = 1;
constexpr uint16_t kNameSubfamily = 2;
constexpr uint32_t kTableRecordSize = 16;
constexpr uint32_t kNameRecordSize = 12;

// Big-endian, as TrueType fields are: bytes 0x01 0x02 give 0x0102.
uint16_t Be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Reads within the file only: offsets and sizes are added in 64 bits, so no sum can wrap.
bool ReadAt(IFontFileBytes& bytes, uint64_t offset, void* out, uint32_t size)
{
    // Checked as offset within the size, then size within the remainder, so neither comparison can
    // overflow; once both pass, the offset fits the 32 bits Read takes.
    if (offset > bytes.GetSize() || size > bytes.GetSize() - offset) {
        return false;
    }
    return bytes.Read(static_cast<uint32_t>(offset), out, size);
}

// One file's reading: what it has left to spend, and what it has already read.
struct FileReading
{
    explicit FileReading(IFontFileBytes& bytes) : bytes(bytes) {}

    IFontFileBytes& bytes;
    // Both budgets only shrink over the file's faces; once the records run out, every later name
    // table reads no records.
    uint32_t recordsLeft = kMaxFileNameRecords;
    uint32_t stringBytesLeft = kMaxFileNameBytes;
    // Offsets of name tables already read, so faces pointing at one table read it once.
    std::set<uint32_t> tablesRead;
    // Pairs already given, held as plain strings so the set can order them; its size is what
    // kMaxFilePairs caps.
    std::set<std::pair<std::u16string, std::u16string>> pairsSeen;
    std::vector<uint8_t> records;
    std::vector<uint8_t> raw;
    std::u16string text;
};

// The name's characters, into the reading's buffer (reserved once for the longest name).
void DecodeName(FileReading& reading, uint16_t platform, uint32_t length)
{
    std::u16string& text = reading.text;
    text.clear();
    const uint8_t* raw = reading.raw.data();
    if (platform == kPlatformMacintosh) {
        // A Mac Roman name ends at its length or at its first zero byte, whichever comes first.
        for (uint32_t i = 0; i < length && raw[i] != 0; ++i) {
            text.push_back(MacRomanToUnicode(raw[i]));
        }
        return;
    }
    // Two bytes per unit, high byte first; an odd length stops before the lone last byte, so
    // length 7 gives units from bytes 0-1, 2-3 and 4-5.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        const auto unit = static_cast<char16_t>((raw[i] << 8) | raw[i + 1]);
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
}

// The name table at tableOffset: false when it reaches outside the file. Its records past the
// caps are not read, and a name is read up to kMaxNameUnits characters.
bool ReadNameTable(FileReading& reading, uint32_t tableOffset, std::vector<FontNamePair>& pairs)
{
    uint8_t header[6];
    if (!ReadAt(reading.bytes, tableOffset, header, sizeof(header))) {
        return false;
    }
    // The claimed record count is cut to the table cap and to what the file has left: 5000 claimed
    // with 16384 left reads 4096 and leaves 12288.
    const uint32_t count =
        std::min<uint32_t>({Be16(header + 2), kMaxNameRecords, reading.recordsLeft});
    reading.recordsLeft -= count;
    // The string area starts at the table plus the header's offset field; each record's own offset
    // is added to it below, in 64 bits.
    const uint64_t stringStart = static_cast<uint64_t>(tableOffset) + Be16(header + 4);
    reading.records.resize(size_t{count} * kNameRecordSize);
    if (count != 0 && !ReadAt(reading.bytes, tableOffset + 6ull, reading.records.data(),
                              count * kNameRecordSize)) {
        return false;
    }
    WideString family;
    WideString subfamily;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = reading.records.data() + size_t{i} * kNameRecordSize;
        const uint16_t platform = Be16(record);
        const uint16_t language = Be16(record + 4);
        const uint16_t nameId = Be16(record + 6);
        const uint16_t offset = Be16(record + 10);
        // Records of other platforms or languages are passed over without spending any of the byte
        // budget.
        const bool wanted = (platform == kPlatformMacintosh && language == kLanguageMacEnglish) ||
                            (platform == kPlatformWindows && language == kLanguageWindowsUsEnglish);
        if (!wanted || (nameId != kNameFamily && nameId != kNameSubfamily)) {
            continue;
        }
        // Only the first family and the first subfamily since the last pair are kept.
        if ((nameId == kNameFamily && !family.IsEmpty()) ||
            (nameId == kNameSubfamily && !subfamily.IsEmpty())) {
            continue;
        }
        // Mac Roman takes one byte a character and Windows two, so the cap is 256 or 512 bytes: a
        // Windows length of 600 is read as 512.
        const uint32_t unitBytes = platform == kPlatformMacintosh ? 1 : 2;
        const uint32_t length = std::min<uint32_t>(Be16(record + 8), kMaxNameUnits * unitBytes);
        // An empty record spends nothing and leaves its slot free for a later record of the same
        // id.
        if (length == 0) {
            continue;
        }
        // A name longer than the file has left ends all name reading for the file: both budgets
        // drop to 0, so later tables read 0 records.
        if (length > reading.stringBytesLeft) {
            reading.stringBytesLeft = 0;
            reading.recordsLeft = 0;
            return true;  // the file has spent what a file may: what it gave so far stands
        }
        reading.stringBytesLeft -= length;
        if (!ReadAt(reading.bytes, stringStart + offset, reading.raw.data(), length)) {
            return false;
        }
        DecodeName(reading, platform, length);
        // A name that decodes to nothing, because its first character is zero, has still spent its
        // bytes but fills no slot.
        if (reading.text.empty()) {
            continue;
        }
        if (nameId == kNameFamily) {
            family.Assign(reading.text.data(), static_cast<int32_t>(reading.text.size()));
        } else {
            subfamily.Assign(reading.text.data(), static_cast<int32_t>(reading.text.size()));
            subfamily = subfamily.ToLower();
        }
        // A pair is made as soon as both slots are filled, in either order; a family left without
        // a subfamily at the end of the table is dropped.
        if (!family.IsEmpty() && !subfamily.IsEmpty()) {
            pairs.push_back(FontNamePair{family, subfamily});
            family.Clear();
            subfamily.Clear();
        }
    }
    return true;
}

// One face's offset table and its "name" table: false when they do not hold together. A name
// table another face of the file shares was read with that face.
bool ReadFace(FileReading& reading, uint32_t faceOffset, std::vector<FontNamePair>& pairs)
{
    uint8_t offsetTable[12];
    if (!ReadAt(reading.bytes, faceOffset, offsetTable, sizeof(offsetTable))) {
        return false;
    }
    const uint16_t tables = Be16(offsetTable + 4);
    // A face claiming more than kMaxFaceTables entries is refused whole rather than read in part.
    if (tables > kMaxFaceTables) {
        return false;
    }
    for (uint32_t i = 0; i < tables; ++i) {
        uint8_t record[kTableRecordSize];
        if (!ReadAt(reading.bytes, faceOffset + 12ull + uint64_t{i} * kTableRecordSize, record,
                    sizeof(record))) {
            return false;
        }
        if (record[0] == 0) {
            return true;  // a tag that reads as empty text ends the directory
        }
        bool isName = true;
        // The tag is matched letter by letter against "name", ignoring ASCII case.
        for (int c = 0; c < 4; ++c) {
            const auto lower = static_cast<char>(
                record[c] >= 'A' && record[c] <= 'Z' ? record[c] + ('a' - 'A') : record[c]);
            isName = isName && lower == "name"[c];
        }
        if (isName) {
            const uint32_t tableOffset = Be32(record + 8);
            // A table another face already read gives nothing more, and this face still counts as
            // read.
            if (!reading.tablesRead.insert(tableOffset).second) {
                return true;
            }
            // Only the first directory entry that matches is followed; the entries after it are
            // not looked at.
            return ReadNameTable(reading, tableOffset, pairs);
        }
    }
    return true;
}

}  // namespace

char16_t MacRomanToUnicode(uint8_t byte)
{
    // Bytes below 0x80 map to themselves; the rest index the table from 0x80, so byte 0x80 takes
    // entry 0.
    return byte < 0x80 ? static_cast<char16_t>(byte) : kMacRomanHigh[byte - 0x80];
}

bool ReadFontNamePairs(IFontFileBytes& bytes, std::vector<FontNamePair>& pairs)
{
    uint8_t header[12];
    if (!ReadAt(bytes, 0, header, sizeof(header))) {
        return false;
    }
    std::vector<uint32_t> faces;
    // A collection holds its face count at byte 8 and its face offsets from byte 12, four bytes
    // each; any other file is one face at offset 0.
    if (Be32(header) == kTagCollection) {
        const uint32_t count = Be32(header + 8);
        // A count past kMaxCollectionFaces refuses the whole file before the offset array is
        // allocated.
        if (count > kMaxCollectionFaces) {
            return false;
        }
        std::vector<uint8_t> offsets(size_t{count} * 4);
        if (count != 0 && !ReadAt(bytes, 12, offsets.data(), count * 4)) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            faces.push_back(Be32(offsets.data() + size_t{i} * 4));
        }
    } else {
        faces.push_back(0);
    }
    FileReading reading(bytes);
    // raw must hold the longest capped name, 512 bytes of UTF-16, so ReadNameTable's reads into it
    // stay inside it.
    reading.raw.resize(size_t{kMaxNameUnits} * 2);
    reading.text.reserve(kMaxNameUnits);
    std::set<uint32_t> facesRead;
    std::vector<FontNamePair> facePairs;
    for (uint32_t face : faces) {
        // Entries of a collection may share one face: it is read once.
        if (!facesRead.insert(face).second) {
            continue;
        }
        facePairs.clear();
        // A failing face is dropped with every pair it gathered before the failure, since
        // facePairs is cleared for the next face; the file still returns true.
        if (!ReadFace(reading, face, facePairs)) {
            continue;
        }
        for (FontNamePair& pair : facePairs) {
            // Checked before each insert, so at most kMaxFilePairs distinct pairs are appended and
            // the rest of the file is not read.
            if (reading.pairsSeen.size() >= kMaxFilePairs) {
                return true;
            }
            auto key = std::make_pair(
                std::u16string(pair.family.GetText(), static_cast<size_t>(pair.family.GetLength())),
                std::u16string(pair.subfamily.GetText(),
                               static_cast<size_t>(pair.subfamily.GetLength())));
            // A pair repeated within the file, such as the same names on both platforms, is
            // appended once, where it first appears.
            if (reading.pairsSeen.insert(std::move(key)).second) {
                pairs.push_back(std::move(pair));
            }
        }
    }
    return true;
}

}  // namespace Orv
