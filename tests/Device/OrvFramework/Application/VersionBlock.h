/*
 * Block assembles a whole version resource from a list of translations by nesting Node calls. Each
 * string becomes a text node, and each translation becomes a table node keyed by its language and
 * code page in hex. All of the pairs also go into one binary Translation value. Put16 and Pad4
 * keep every node little-endian and aligned as Node lays it out.
 */
#pragma once
// Builds VS_VERSIONINFO blocks for tests: string tables per translation and the translation
// list, laid out as Windows lays them out (length, value length, type, key, padding to 4 bytes,
// value, children on 4-byte boundaries).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VersionTest {

// One language and code page pair with its strings, written in this order.
struct Translation
{
    uint16_t language;
    uint16_t codePage;
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// Zero bytes up to the next multiple of four; nothing if already aligned.
inline void Pad4(std::vector<uint8_t>& bytes)
{
    while (bytes.size() % 4 != 0) {
        bytes.push_back(0);
    }
}

inline void Put16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// The six-byte header is filled in last. For example, Translation has 11 characters, so header and
// key with terminator make 6 + 24 = 30 bytes, padded to 32 before the value.
inline std::vector<uint8_t> Node(const std::u16string& key, const std::vector<uint8_t>& value,
                                 uint16_t valueLength, uint16_t type,
                                 const std::vector<std::vector<uint8_t>>& children)
{
    std::vector<uint8_t> node(6, 0);
    for (char16_t c : key) {
        Put16(node, c);
    }
    Put16(node, 0);
    Pad4(node);
    node.insert(node.end(), value.begin(), value.end());
    for (const auto& child : children) {
        Pad4(node);
        node.insert(node.end(), child.begin(), child.end());
    }
    // The length counts the whole node with its children, but not the padding a parent adds after
    // it.
    node[0] = static_cast<uint8_t>(node.size() & 0xFF);
    node[1] = static_cast<uint8_t>(node.size() >> 8);
    node[2] = static_cast<uint8_t>(valueLength & 0xFF);
    node[3] = static_cast<uint8_t>(valueLength >> 8);
    node[4] = static_cast<uint8_t>(type);
    node[5] = 0;
    return node;
}

// Four lowercase hex digits, most significant first: 0x04B0 gives 04b0.
inline std::u16string Hex4(uint16_t value)
{
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text;
    for (int shift = 12; shift >= 0; shift -= 4) {
        text.push_back(kDigits[(value >> shift) & 0xF]);
    }
    return text;
}

inline std::vector<uint8_t> Block(const std::vector<Translation>& translations)
{
    // 52 zero bytes, the size of VS_FIXEDFILEINFO, with only the signature and structure version
    // set.
    std::vector<uint8_t> fixed(52, 0);
    fixed[0] = 0xBD;  // VS_FIXEDFILEINFO signature 0xFEEF04BD
    fixed[1] = 0x04;
    fixed[2] = 0xEF;
    fixed[3] = 0xFE;
    fixed[5] = 0x01;  // structure version 1.0
    std::vector<std::vector<uint8_t>> tables;
    std::vector<uint8_t> list;
    for (const Translation& translation : translations) {
        std::vector<std::vector<uint8_t>> strings;
        for (const auto& [key, text] : translation.strings) {
            std::vector<uint8_t> value;
            for (char16_t c : text) {
                Put16(value, c);
            }
            Put16(value, 0);
            // A text's value length counts UTF-16 characters with the terminator: a five-letter
            // text gives 6 and takes 12 bytes.
            strings.push_back(Node(key, value, static_cast<uint16_t>(text.size() + 1), 1, {}));
        }
        // Language then code page, so 0x0409 with 0x04B0 gives the key 040904b0.
        tables.push_back(
            Node(Hex4(translation.language) + Hex4(translation.codePage), {}, 0, 1, strings));
        Put16(list, translation.language);
        Put16(list, translation.codePage);
    }
    // A binary value, so its length is in bytes: four per translation, none when the list is
    // empty.
    const std::vector<uint8_t> var =
        Node(u"Translation", list, static_cast<uint16_t>(list.size()), 0, {});
    return Node(u"VS_VERSION_INFO", fixed, 52, 0,
                {Node(u"StringFileInfo", {}, 0, 1, tables), Node(u"VarFileInfo", {}, 0, 1, {var})});
}

}  // namespace VersionTest
