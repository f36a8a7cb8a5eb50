// Reads the text regedit writes. Every line is checked; the first problem ends the read with an
// error naming its line.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "RegFileFormat.h"
#include "Registry/RegFile.h"

namespace Platform::Registry {
namespace {

using Text = std::u16string_view;

struct Failure
{
    std::string message;
};

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t';
}

Text Trim(Text text)
{
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// 1 to 8 hex digits.
std::optional<uint32_t> ParseHex32(Text text)
{
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char16_t c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

bool StartsWith(Text text, Text prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// A quoted text starting at text[0] == '"', with \\ and \" escapes. Consumes it from text. The
// result lies in text or, when it had escapes, in scratch.
Text ParseQuoted(Text& text, const char* what, std::u16string& scratch)
{
    // Most texts hold no escape: taken where they lie.
    size_t special = 1;
    while (special < text.size() && text[special] != u'"' && text[special] != u'\\') {
        ++special;
    }
    if (special < text.size() && text[special] == u'"') {
        const Text out = text.substr(1, special - 1);
        text.remove_prefix(special + 1);
        return out;
    }
    std::u16string& out = scratch;
    out.clear();
    size_t i = 1;
    for (;; ++i) {
        if (i >= text.size()) {
            throw Failure{std::string(what) + " has no closing quote"};
        }
        const char16_t c = text[i];
        if (c == u'"') {
            break;
        }
        if (c == u'\\') {
            if (i + 1 >= text.size() || (text[i + 1] != u'\\' && text[i + 1] != u'"')) {
                throw Failure{std::string(what) +
                              " has a backslash that escapes neither '\\' nor '\"'"};
            }
            ++i;
        }
        out += text[i];
    }
    text.remove_prefix(i + 1);
    return out;
}

// Bytes of one or two hex digits separated by commas, spaces and tabs allowed around each, into
// bytes (cleared first).
void ParseHexBytes(Text text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    text = Trim(text);
    if (text.empty()) {
        return;
    }
    // The form the writer makes, "xx,xx,xx", is read at once; anything else goes the long way.
    if (text.size() % 3 == 2 && text.size() / 3 < RegFormat::kMaxValueBytes) {
        bytes.resize(text.size() / 3 + 1);
        bool plain = true;
        for (size_t i = 0, k = 0; plain && i < text.size(); i += 3, ++k) {
            const int high = HexDigit(text[i]);
            const int low = HexDigit(text[i + 1]);
            plain = high >= 0 && low >= 0 && (i + 2 == text.size() || text[i + 2] == u',');
            bytes[k] = static_cast<uint8_t>(high << 4 | low);
        }
        if (plain) {
            return;
        }
        bytes.clear();
    }
    size_t i = 0;
    for (;;) {
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        const size_t start = i;
        while (i < text.size() && text[i] != u',' && !IsSpace(text[i])) {
            ++i;
        }
        const size_t digits = i - start;
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        if (digits == 0 || digits > 2 || (i < text.size() && text[i] != u',')) {
            throw Failure{"hex data must be bytes of one or two hex digits separated by commas"};
        }
        int value = 0;
        for (size_t k = start; k < start + digits; ++k) {
            const int digit = HexDigit(text[k]);
            if (digit < 0) {
                throw Failure{"hex data holds a character that is not a hex digit"};
            }
            value = value << 4 | digit;
        }
        if (bytes.size() >= RegFormat::kMaxValueBytes) {
            throw Failure{"a value holds more than 1 MiB of data"};
        }
        bytes.push_back(static_cast<uint8_t>(value));
        if (i == text.size()) {
            return;
        }
        ++i;  // the comma
    }
}

void CheckKeyPath(Text path)
{
    if (path.empty()) {
        throw Failure{"a key line names no key"};
    }
    if (path.front() == u'-') {
        throw Failure{"key deletions ('[-...]') are not supported"};
    }
    size_t start = 0;
    bool first = true;
    for (;;) {
        const size_t end = path.find(u'\\', start);
        const Text part = path.substr(start, end == Text::npos ? Text::npos : end - start);
        if (part.empty()) {
            throw Failure{"a key path has an empty key name"};
        }
        if (part.size() > RegFormat::kMaxKeyNameChars) {
            throw Failure{"a key name is longer than 255 characters"};
        }
        for (char16_t c : part) {
            if (c < 0x20) {
                throw Failure{"a key name holds a control character"};
            }
        }
        if (first) {
            bool known = false;
            for (Text hive : RegFormat::kHives) {
                known = known || part == hive;
            }
            if (!known) {
                throw Failure{"unknown hive '" + Utf16ToUtf8(part) +
                              "' (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER)"};
            }
            first = false;
        }
        if (end == Text::npos) {
            return;
        }
        start = end + 1;
    }
}

// A string value's bytes with their terminator, into data.
void StringData(Text text, std::vector<uint8_t>& data)
{
    data.resize(text.size() * 2 + 2);
    if constexpr (std::endian::native == std::endian::little) {
        if (!text.empty()) {
            std::memcpy(data.data(), text.data(), text.size() * 2);
        }
    } else {
        for (size_t i = 0; i < text.size(); ++i) {
            data[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
            data[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
        }
    }
    data[data.size() - 2] = 0;
    data.back() = 0;
}

// The file's text: where it lies for UTF-16LE on a little-endian machine, else decoded into
// decoded.
Text Decode(const RegFileBuffer& file, std::u16string& decoded)
{
    if (file.size > RegFormat::kMaxFileBytes) {
        throw Failure{"the file is larger than 64 MiB"};
    }
    if (file.capacity * 2 < file.size) {
        throw Failure{"the file's buffer is shorter than its size"};
    }
    // Any object may be read through unsigned char.
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.units.get());
    const size_t size = file.size;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        if (size % 2 != 0) {
            throw Failure{"the UTF-16 file has an odd number of bytes"};
        }
        if constexpr (std::endian::native == std::endian::little) {
            return Text(file.units.get() + 1, size / 2 - 1);
        }
        decoded.resize(size / 2 - 1);
        for (size_t i = 0; i < decoded.size(); ++i) {
            decoded[i] = static_cast<char16_t>(bytes[2 + 2 * i] | bytes[3 + 2 * i] << 8);
        }
        return decoded;
    }
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        throw Failure{"big-endian UTF-16 files are not supported"};
    }
    std::string_view narrow(reinterpret_cast<const char*>(bytes), size);
    if (narrow.substr(0, 3) == "\xEF\xBB\xBF") {
        narrow.remove_prefix(3);
    }
    if (!Utf8ToUtf16(narrow, &decoded)) {
        throw Failure{"the file is neither UTF-16LE with a byte-order mark nor valid UTF-8"};
    }
    return decoded;
}

// Lines as CR, LF or CR LF end them; the text after the last break is a line too, even empty.
class Lines
{
public:
    explicit Lines(Text text) : text_(text) {}

    bool Next(Text* line)
    {
        if (done_) {
            return false;
        }
        ++number_;
        const size_t i = LineEnd(at_);
        *line = text_.substr(at_, i - at_);
        if (i == text_.size()) {
            done_ = true;
        } else {
            at_ = i + (text_[i] == u'\r' && i + 1 < text_.size() && text_[i + 1] == u'\n' ? 2 : 1);
        }
        return true;
    }

    size_t Number() const { return number_; }  // of the line Next gave last

private:
    // Where the line from `from` ends: at the first CR or LF, or at the end of the text. Units
    // above CR are skipped eight at a time where the processor allows: this scan is most of the
    // read of a large file.
    size_t LineEnd(size_t from) const
    {
        size_t i = from;
        for (;;) {
#if defined(__SSE2__)
            const __m128i limit = _mm_set1_epi16(u'\r');
            const __m128i zero = _mm_setzero_si128();
            while (i + 8 <= text_.size()) {
                const __m128i units =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + i));
                // A unit at most CR saturates to zero.
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, limit), zero)) != 0) {
                    break;  // one of these eight may end the line (or be a tab)
                }
                i += 8;
            }
#endif
            const size_t stop = std::min(i + 8, text_.size());
            for (; i < stop; ++i) {
                if (text_[i] == u'\n' || text_[i] == u'\r') {
                    return i;
                }
            }
            if (i == text_.size()) {
                return i;
            }
        }
    }

    Text text_;
    size_t at_ = 0;
    size_t number_ = 0;
    bool done_ = false;
};

class Reader
{
public:
    Reader(Text text, RegFileSink& sink) : lines_(text), sink_(sink) {}

    void Read()
    {
        bool header = false;
        bool inKey = false;
        Text raw;
        while (lines_.Next(&raw)) {
            const Text line = Trim(raw);
            if (line.empty() || line.front() == u';') {
                continue;
            }
            if (!header) {
                if (line != RegFormat::kHeader) {
                    throw Failure{
                        "the first line must be \"Windows Registry Editor Version 5.00\""};
                }
                header = true;
            } else if (line.front() == u'[') {
                if (line.back() != u']') {
                    throw Failure{"a key line must end with ']'"};
                }
                const Text path = line.substr(1, line.size() - 2);
                CheckKeyPath(path);
                sink_.TakeKey(path);
                inKey = true;
            } else if (line.front() == u'"' || line.front() == u'@') {
                if (!inKey) {
                    throw Failure{"a value comes before any key"};
                }
                Text name;
                const uint32_t type = ReadValue(line, &name);
                sink_.TakeValue(name, type, bytes_);
            } else {
                throw Failure{"a line must be a key in brackets, a value, or a comment"};
            }
        }
        if (!header) {
            wholeFile_ = true;
            throw Failure{"the file lacks the \"Windows Registry Editor Version 5.00\" line"};
        }
    }

    size_t Line() const { return wholeFile_ ? 0 : lines_.Number(); }

private:
    // The value of a line: its type, its name (in the line or in nameScratch_) and its bytes (in
    // bytes_), held until the next value is read.
    uint32_t ReadValue(Text line, Text* nameOut)
    {
        Text name;
        if (line.front() == u'@') {
            line.remove_prefix(1);
        } else {
            name = ParseQuoted(line, "a value name", nameScratch_);
            if (name.size() > RegFormat::kMaxValueNameChars) {
                throw Failure{"a value name is longer than 16383 characters"};
            }
            for (char16_t c : name) {
                if (c < 0x20) {
                    throw Failure{"a value name holds a control character"};
                }
            }
        }
        line = Trim(line);
        if (line.empty() || line.front() != u'=') {
            throw Failure{"expected '=' after the value name"};
        }
        line = Trim(line.substr(1));
        *nameOut = name;
        uint32_t type = kRegNone;
        if (!line.empty() && line.front() == u'"') {
            const Text text = ParseQuoted(line, "a string value", scratch_);
            if (!Trim(line).empty()) {
                throw Failure{"text follows the closing quote of a string value"};
            }
            type = kRegSz;
            StringData(text, bytes_);
        } else if (StartsWith(line, u"dword:")) {
            const auto number = ParseHex32(line.substr(6));
            if (!number) {
                throw Failure{"a dword value needs 1 to 8 hex digits"};
            }
            type = kRegDword;
            bytes_.assign({static_cast<uint8_t>(*number), static_cast<uint8_t>(*number >> 8),
                           static_cast<uint8_t>(*number >> 16),
                           static_cast<uint8_t>(*number >> 24)});
        } else if (StartsWith(line, u"hex:") || StartsWith(line, u"hex(")) {
            type = kRegBinary;
            if (line[3] == u'(') {
                const size_t close = line.find(u"):");
                const auto parsed =
                    close == Text::npos ? std::nullopt : ParseHex32(line.substr(4, close - 4));
                if (!parsed) {
                    throw Failure{"a hex value's type must be 'hex(N):' with N in hex digits"};
                }
                type = *parsed;
                line.remove_prefix(close + 2);
            } else {
                line.remove_prefix(4);
            }
            ParseHexBytes(JoinContinuation(line), bytes_);
        } else if (line == u"-") {
            throw Failure{"value deletions ('=-') are not supported"};
        } else {
            throw Failure{"a value must be a quoted string, dword:, hex: or hex(N):"};
        }
        return type;
    }

    // Hex data may go on over lines that end with a backslash.
    // The result lies in first or, when it went on, in scratch_.
    Text JoinContinuation(Text first)
    {
        if (first.empty() || first.back() != u'\\') {
            return first;
        }
        std::u16string& data = scratch_;
        data.assign(first);
        while (!data.empty() && data.back() == u'\\') {
            data.pop_back();
            Text raw;
            if (!lines_.Next(&raw)) {
                throw Failure{"the file ends inside a value continued with '\\'"};
            }
            if (data.size() > 4 * RegFormat::kMaxValueBytes) {
                throw Failure{"a value holds more than 1 MiB of data"};
            }
            const Text next = Trim(raw);
            if (next.empty()) {
                throw Failure{"a value continued with '\\' is followed by an empty line"};
            }
            data += next;
        }
        return data;
    }

    Lines lines_;
    RegFileSink& sink_;
    std::u16string scratch_;      // a string value or hex data with escapes or continued lines
    std::u16string nameScratch_;  // a value name with escapes
    std::vector<uint8_t> bytes_;  // the last value's bytes
    bool wholeFile_ = false;
};

// Gathers the keys in file order, for the readers that want them all.
class KeyList final : public RegFileSink
{
public:
    void TakeKey(std::u16string_view path) override
    {
        keys.push_back(RegFileKey{std::u16string(path), {}});
    }
    void TakeValue(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) override
    {
        keys.back().values.emplace_back(
            std::u16string(name), Value{type, std::vector<uint8_t>(data.begin(), data.end())});
    }

    std::vector<RegFileKey> keys;
};

}  // namespace

std::string RegFileError::Describe() const
{
    return line == 0 ? message : "line " + std::to_string(line) + ": " + message;
}

bool ReadRegFile(const RegFileBuffer& file, RegFileSink& sink, RegFileError* error)
{
    std::u16string decoded;
    Text text;
    try {
        text = Decode(file, decoded);
    } catch (const Failure& failure) {
        *error = RegFileError{0, failure.message};
        return false;
    }
    Reader reader(text, sink);
    try {
        reader.Read();
        return true;
    } catch (const Failure& failure) {
        *error = RegFileError{reader.Line(), failure.message};
        return false;
    }
}

bool ReadRegFile(const std::vector<uint8_t>& bytes, RegFileSink& sink, RegFileError* error)
{
    if (bytes.size() > RegFormat::kMaxFileBytes) {
        *error = RegFileError{0, "the file is larger than 64 MiB"};
        return false;
    }
    RegFileBuffer file;
    char* into = file.Allocate(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(into, bytes.data(), bytes.size());
    }
    file.size = bytes.size();
    return ReadRegFile(file, sink, error);
}

std::optional<std::vector<RegFileKey>> ReadRegFile(const std::vector<uint8_t>& bytes,
                                                   RegFileError* error)
{
    KeyList list;
    if (!ReadRegFile(bytes, list, error)) {
        return std::nullopt;
    }
    return std::move(list.keys);
}

}  // namespace Platform::Registry
