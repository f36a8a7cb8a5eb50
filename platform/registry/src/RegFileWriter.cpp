// Writes the text regedit writes: strings quoted, dwords as dword:, everything else as hex bytes
// wrapped at 80 columns. A string that would not read back the same (no terminator, an inner
// terminator, a line break) is written as hex(1) so its bytes survive exactly.
#include <algorithm>
#include <bit>
#include <cstring>

#include "RegFileFormat.h"
#include "Registry/RegFile.h"

namespace Platform::Registry {
namespace {

constexpr char16_t kDigits[] = u"0123456789abcdef";

char16_t UnitAt(std::span<const uint8_t> data, size_t i)
{
    return static_cast<char16_t>(data[i] | data[i + 1] << 8);
}

// Whether a value's bytes read back the same written as a quoted string.
bool IsQuotable(const RegFileValueView& value)
{
    const auto data = value.data;
    if (value.type != kRegSz || data.size() < 2 || data.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i + 2 < data.size(); i += 2) {
        const char16_t c = UnitAt(data, i);
        if (c == 0 || c == u'\r' || c == u'\n') {
            return false;
        }
    }
    return data[data.size() - 2] == 0 && data.back() == 0;
}

}  // namespace

RegFileTextWriter::RegFileTextWriter(std::vector<uint8_t>& bytes) : bytes_(bytes)
{
    bytes_.clear();
    uint8_t* mark = Room(1);
    mark[0] = 0xFF;
    mark[1] = 0xFE;
    Put(RegFormat::kHeader);
    LineEnd();
    LineEnd();
}

void RegFileTextWriter::Key(std::u16string_view path)
{
    if (inKey_) {
        LineEnd();
    }
    inKey_ = true;
    Put(u'[');
    Put(path);
    Put(u']');
    LineEnd();
}

void RegFileTextWriter::Value(const RegFileValueView& value)
{
    if (value.name.empty()) {
        Put(u'@');
    } else {
        PutQuoted(value.name);
    }
    Put(u'=');
    if (IsQuotable(value)) {
        PutStringData(value.data);
    } else if (value.type == kRegDword && value.data.size() == 4) {
        Put(u"dword:");
        for (int i = 3; i >= 0; --i) {
            Put(kDigits[value.data[static_cast<size_t>(i)] >> 4]);
            Put(kDigits[value.data[static_cast<size_t>(i)] & 0xF]);
        }
    } else {
        PutHex(value);
    }
    LineEnd();
}

void RegFileTextWriter::End()
{
    if (inKey_) {
        LineEnd();
        inKey_ = false;
    }
    bytes_.resize(size_);
}

// The room for units more at the end, the bytes grown by half again when full: their growth is
// cleared once and copied a few times over a whole file, not once per unit.
uint8_t* RegFileTextWriter::Room(size_t units)
{
    const size_t needed = size_ + units * 2;
    if (needed > bytes_.size()) {
        bytes_.resize(std::max(needed, bytes_.size() + bytes_.size() / 2 + 4096));
    }
    uint8_t* at = bytes_.data() + size_;
    size_ = needed;
    return at;
}

void RegFileTextWriter::Put(char16_t unit)
{
    uint8_t* at = Room(1);
    at[0] = static_cast<uint8_t>(unit & 0xFF);
    at[1] = static_cast<uint8_t>(unit >> 8);
}

void RegFileTextWriter::Put(std::u16string_view units)
{
    if (units.empty()) {
        return;
    }
    uint8_t* at = Room(units.size());
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, units.data(), units.size() * 2);
    } else {
        for (size_t i = 0; i < units.size(); ++i) {
            at[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
            at[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
        }
    }
}

void RegFileTextWriter::PutQuoted(std::u16string_view text)
{
    Put(u'"');
    // Runs without a character to escape go in at once.
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' || text[i] == u'"') {
            Put(text.substr(from, i - from));
            Put(u'\\');
            from = i;
        }
    }
    Put(text.substr(from));
    Put(u'"');
}

// A string value's units without their terminator, quoted: read from its bytes as they lie.
void RegFileTextWriter::PutStringData(std::span<const uint8_t> data)
{
    Put(u'"');
    const size_t units = data.size() / 2 - 1;
    size_t from = 0;
    const auto run = [&](size_t end) {
        if (end == from) {
            return;
        }
        uint8_t* at = Room(end - from);
        std::memcpy(at, data.data() + from * 2, (end - from) * 2);  // little-endian in both
    };
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = UnitAt(data, i * 2);
        if (c == u'\\' || c == u'"') {
            run(i);
            Put(u'\\');
            from = i;
        }
    }
    run(units);
    Put(u'"');
}

void RegFileTextWriter::PutHex(const RegFileValueView& value)
{
    if (value.type == kRegBinary) {
        Put(u"hex:");
    } else {
        Put(u"hex(");
        bool started = false;
        for (int shift = 28; shift >= 0; shift -= 4) {
            const uint32_t digit = (value.type >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                Put(kDigits[digit]);
                started = true;
            }
        }
        Put(u"):");
    }
    size_t column = (size_ - lineStart_) / 2;
    const auto data = value.data;
    for (size_t i = 0; i < data.size(); ++i) {
        Put(kDigits[data[i] >> 4]);
        Put(kDigits[data[i] & 0xF]);
        column += 2;
        if (i + 1 < data.size()) {
            Put(u',');
            ++column;
            if (column > 76) {
                Put(u"\\");
                LineEnd();
                Put(u"  ");
                column = 2;
            }
        }
    }
}

void RegFileTextWriter::LineEnd()
{
    Put(u"\r\n");
    lineStart_ = size_;
}

std::vector<uint8_t> WriteRegFile(const std::vector<RegFileKey>& keys)
{
    std::vector<uint8_t> bytes;
    RegFileTextWriter writer(bytes);
    for (const RegFileKey& key : keys) {
        writer.Key(key.path);
        for (const auto& [name, value] : key.values) {
            writer.Value(RegFileValueView{name, value.type, value.data});
        }
    }
    writer.End();
    return bytes;
}

std::vector<uint8_t> WriteRegFile(const std::vector<RegFileKeyView>& keys)
{
    std::vector<uint8_t> bytes;
    RegFileTextWriter writer(bytes);
    for (const RegFileKeyView& key : keys) {
        writer.Key(key.path);
        for (const RegFileValueView& value : key.values) {
            writer.Value(value);
        }
    }
    writer.End();
    return bytes;
}

}  // namespace Platform::Registry
