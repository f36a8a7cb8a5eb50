#pragma once
// Font files made of just enough TrueType to carry names: an offset table with a dummy "cmap"
// record and a "name" table, or a "ttcf" collection of such faces. Big-endian, as on disk.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace FontFixture {

struct NameRecord
{
    uint16_t platform;
    uint16_t encoding;
    uint16_t language;
    uint16_t nameId;
    std::string bytes;  // as stored
};

inline void Put16(std::string& out, uint32_t value)
{
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

inline void Put32(std::string& out, uint32_t value)
{
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

inline std::string Utf16Be(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text) {
        Put16(out, c);
    }
    return out;
}

// Windows, Unicode BMP, US English.
inline NameRecord Win(uint16_t nameId, std::u16string_view text)
{
    return NameRecord{3, 1, 0x0409, nameId, Utf16Be(text)};
}

// Macintosh, Roman, English: the bytes as Mac Roman.
inline NameRecord Mac(uint16_t nameId, std::string_view bytes)
{
    return NameRecord{1, 0, 0, nameId, std::string(bytes)};
}

// A family and subfamily in Windows records.
inline std::vector<NameRecord> Names(std::u16string_view family, std::u16string_view subfamily)
{
    return {Win(1, family), Win(2, subfamily)};
}

inline std::string NameTable(const std::vector<NameRecord>& records)
{
    std::string table;
    Put16(table, 0);
    Put16(table, static_cast<uint32_t>(records.size()));
    Put16(table, static_cast<uint32_t>(6 + 12 * records.size()));
    std::string strings;
    for (const NameRecord& record : records) {
        Put16(table, record.platform);
        Put16(table, record.encoding);
        Put16(table, record.language);
        Put16(table, record.nameId);
        Put16(table, static_cast<uint32_t>(record.bytes.size()));
        Put16(table, static_cast<uint32_t>(strings.size()));
        strings += record.bytes;
    }
    return table + strings;
}

// One face placed at faceOffset of its file; table offsets count from the file's start.
inline std::string Face(const std::vector<NameRecord>& records, uint32_t faceOffset = 0,
                        const char* nameTag = "name")
{
    const std::string name = NameTable(records);
    const uint32_t directory = 12 + 2 * 16;
    std::string face;
    Put32(face, 0x00010000);
    Put16(face, 2);
    Put16(face, 32);
    Put16(face, 1);
    Put16(face, 0);
    face += "cmap";
    Put32(face, 0);
    Put32(face, faceOffset + directory);
    Put32(face, 4);
    face += std::string(nameTag, 4);
    Put32(face, 0);
    Put32(face, faceOffset + directory + 4);
    Put32(face, static_cast<uint32_t>(name.size()));
    Put32(face, 0);  // the dummy cmap
    return face + name;
}

// A "ttcf" collection of the faces; version 2 carries the 12 bytes of signature fields.
inline std::string Collection(const std::vector<std::vector<NameRecord>>& faces,
                              uint32_t version = 0x00010000)
{
    const uint32_t header =
        12 + 4 * static_cast<uint32_t>(faces.size()) + (version == 0x00020000 ? 12 : 0);
    std::string head;
    head += "ttcf";
    Put32(head, version);
    Put32(head, static_cast<uint32_t>(faces.size()));
    std::string body;
    for (const auto& records : faces) {
        const uint32_t offset = header + static_cast<uint32_t>(body.size());
        Put32(head, offset);
        body += Face(records, offset);
    }
    if (version == 0x00020000) {
        Put32(head, 0);
        Put32(head, 0);
        Put32(head, 0);
    }
    return head + body;
}

}  // namespace FontFixture
