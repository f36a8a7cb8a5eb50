// Reads the text regedit writes. Every line is checked; the first problem ends the read with an
// error naming its line.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>

#include "RegFileFormat.h"
#include "Registry/RegFile.h"
#include "RegistryTestApi.h"

namespace Platform::Registry {
namespace {

using Text = std::u16string_view;

struct Failure
{
    std::string message;
    bool tooLarge = false;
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

// The first unit at or after from, before end, that is a or b; end when there is none. Scans of
// this kind are most of the read of a large file: eight units at a time where the processor
// allows.
size_t FindEither(const char16_t* text, size_t from, size_t end, char16_t a, char16_t b)
{
    size_t i = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(static_cast<short>(a));
    const __m128i second = _mm_set1_epi16(static_cast<short>(b));
    for (; i + 8 <= end; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi16(units, first), _mm_cmpeq_epi16(units, second)));
        if (found != 0) {
            return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(found))) / 2;
        }
    }
#endif
    for (; i < end; ++i) {
        if (text[i] == a || text[i] == b) {
            return i;
        }
    }
    return end;
}

// Whether text holds a unit below U+0020.
bool HasControlCharacter(Text text)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i highest = _mm_set1_epi16(0x1F);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        // A unit at most 0x1F saturates to zero.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, highest), zero)) != 0) {
            return true;
        }
    }
#endif
    for (; i < text.size(); ++i) {
        if (text[i] < 0x20) {
            return true;
        }
    }
    return false;
}

// The value of a hex digit, -1 for any other unit: a table, as a large file holds millions.
constexpr auto kHexDigits = [] {
    std::array<int8_t, 128> digits{};
    digits.fill(-1);
    for (int d = 0; d < 10; ++d) {
        digits[static_cast<size_t>('0' + d)] = static_cast<int8_t>(d);
    }
    for (int d = 0; d < 6; ++d) {
        digits[static_cast<size_t>('a' + d)] = static_cast<int8_t>(10 + d);
        digits[static_cast<size_t>('A' + d)] = static_cast<int8_t>(10 + d);
    }
    return digits;
}();

int HexDigit(char16_t c)
{
    return c < kHexDigits.size() ? kHexDigits[c] : -1;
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
    const size_t special = FindEither(text.data(), 1, text.size(), u'"', u'\\');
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
    size_t depth = 0;  // keys below the hive
    for (;;) {
        const size_t end = path.find(u'\\', start);
        const Text part = path.substr(start, end == Text::npos ? Text::npos : end - start);
        if (part.empty()) {
            throw Failure{"a key path has an empty key name"};
        }
        if (part.size() > RegFormat::kMaxKeyNameChars) {
            throw Failure{"a key name is longer than 255 characters"};
        }
        if (HasControlCharacter(part)) {
            throw Failure{"a key name holds a control character"};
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
        } else if (++depth > RegFormat::kMaxKeyDepth) {
            throw Failure{"a key path is more than 512 keys deep"};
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

// A failure of the file as a whole (its size, its encoding), reported without a line.
struct FileFailure
{
    std::string message;
    bool tooLarge = false;
};

std::atomic<size_t> largestUtf8{RegFormat::kMaxFileBytes};

std::string Amount(size_t bytes)
{
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                   : std::to_string(bytes) + " bytes";
}

FileFailure TooLargeUtf8()
{
    return {"the file is larger than " + Amount(RegFormat::LargestUtf8File()), true};
}

FileFailure TooLargeUtf16()
{
    return {"the UTF-16 file is larger than " + Amount(RegFormat::LargestUtf16File() - 2), true};
}

// The file's lines as CR, LF or CR LF end them; the text after the last break is a line too, even
// empty. The file is read a window at a time: a line given stays valid until the next is asked
// for. A UTF-16LE file (the writer's form) is read where it lies in the window; a UTF-8 file is
// read whole and decoded first.
class Lines
{
public:
    explicit Lines(RegFileSource& source) : source_(source) {}

    // Reads the file's start and picks its encoding.
    void Start()
    {
        const std::optional<size_t> size = source_.Size();
        if (size.has_value() && *size > RegFormat::LargestUtf16File()) {
            throw TooLargeUtf16();
        }
        // A file of unknown size starts small: its window grows with each read it needs.
        Reserve(size.has_value() ? std::min(*size / 2 + 2, kWindowUnits) : kFirstUnits);
        while (bytes_ < 3 && !eof_) {
            Fill();
        }
        const auto* start = reinterpret_cast<const unsigned char*>(units_.get());
        if (bytes_ >= 2 && start[0] == 0xFF && start[1] == 0xFE) {
            if ((size.has_value() && *size % 2 != 0) || (eof_ && bytes_ % 2 != 0)) {
                throw FileFailure{"the UTF-16 file has an odd number of bytes"};
            }
            SwapNewUnits(0);
            at_ = 1;
            scanned_ = 1;
            return;
        }
        if (bytes_ >= 2 && start[0] == 0xFE && start[1] == 0xFF) {
            throw FileFailure{"big-endian UTF-16 files are not supported"};
        }
        if ((size.has_value() && *size > RegFormat::LargestUtf8File()) ||
            total_ > RegFormat::LargestUtf8File()) {
            throw TooLargeUtf8();
        }
        DecodeUtf8();
    }

    bool Next(Text* line)
    {
        if (done_) {
            return false;
        }
        ++number_;
        for (;;) {
            const size_t end = FindEither(units_.get(), scanned_, units(), u'\r', u'\n');
            if (end == units()) {
                if (eof_) {
                    *line = Text(units_.get() + at_, end - at_);
                    done_ = true;
                    return true;
                }
                scanned_ = end;
                More();
                continue;
            }
            if (units_[end] == u'\r' && end + 1 == units() && !eof_) {
                scanned_ = end;  // a LF may follow in the next piece
                More();
                continue;
            }
            *line = Text(units_.get() + at_, end - at_);
            at_ = end +
                  (units_[end] == u'\r' && end + 1 < units() && units_[end + 1] == u'\n' ? 2 : 1);
            scanned_ = at_;
            return true;
        }
    }

    size_t Number() const { return number_; }  // of the line Next gave last

private:
    // A window of this many units holds most lines many times over; a longer line grows it.
    static constexpr size_t kWindowUnits = size_t{1} << 18;
    static constexpr size_t kFirstUnits = size_t{1} << 12;
    static constexpr size_t kMostUnits = RegFormat::kMaxUtf16FileBytes / 2 + 2;
    static constexpr size_t kUtf8FirstBytes = size_t{4} << 10;

    size_t units() const { return bytes_ / 2; }

    void Reserve(size_t capacity)
    {
        std::unique_ptr<char16_t[]> larger(new char16_t[capacity]);
        if (bytes_ > 0) {
            std::memcpy(larger.get(), units_.get(), bytes_);
        }
        units_ = std::move(larger);
        capacity_ = capacity;
    }

    // Moves the unread part to the window's start (growing it when that part fills it) and
    // reads more behind it.
    void More()
    {
        if (at_ > 0) {
            std::memmove(units_.get(), units_.get() + at_, bytes_ - at_ * 2);
            bytes_ -= at_ * 2;
            scanned_ -= at_;
            at_ = 0;
        }
        // A window that has not reached its size doubles at each read; past it, at least half
        // the window is free for each read: a long line costs a few reads, not one per unit. No
        // line is longer than the largest file.
        if ((bytes_ > capacity_ || capacity_ < kWindowUnits) && capacity_ < kMostUnits) {
            Reserve(std::min(capacity_ * 2, kMostUnits));
        }
        const size_t before = units();
        Fill();
        SwapNewUnits(before);
    }

    // Reads once into the free part of the window; the end of the file sets eof_.
    void Fill()
    {
        const size_t room = capacity_ * 2 - bytes_;
        const ptrdiff_t n = source_.Read(reinterpret_cast<char*>(units_.get()) + bytes_, room);
        if (n < 0) {
            throw FileFailure{"the file could not be read"};
        }
        if (n == 0) {
            eof_ = true;
            if (utf16_ && bytes_ % 2 != 0) {
                throw FileFailure{"the UTF-16 file has an odd number of bytes"};
            }
            return;
        }
        bytes_ += static_cast<size_t>(n);
        total_ += static_cast<size_t>(n);
        if (total_ > RegFormat::LargestUtf16File()) {
            throw TooLargeUtf16();
        }
    }

    // Units read on a big-endian machine are put in its order; from is the first new one.
    void SwapNewUnits([[maybe_unused]] size_t from)
    {
        utf16_ = true;
        if constexpr (std::endian::native == std::endian::big) {
            for (size_t i = std::max(from, swapped_); i < units(); ++i) {
                units_[i] = static_cast<char16_t>(units_[i] << 8 | units_[i] >> 8);
            }
            swapped_ = units();
        }
    }

    // The whole file is read (at most the size limit and a byte: past it is refused), decoded
    // and then served from the window.
    void DecodeUtf8()
    {
        std::string narrow(reinterpret_cast<const char*>(units_.get()), bytes_);
        // Read into the room beyond what it holds, the room doubled when full: a source that
        // gives a few bytes at a time costs what it gives.
        const size_t largest = RegFormat::LargestUtf8File();
        size_t filled = narrow.size();
        while (!eof_) {
            if (filled == narrow.size()) {
                narrow.resize(std::min(std::max(narrow.size() * 2, kUtf8FirstBytes), largest + 1));
            }
            const ptrdiff_t n = source_.Read(narrow.data() + filled, narrow.size() - filled);
            if (n < 0) {
                throw FileFailure{"the file could not be read"};
            }
            filled += static_cast<size_t>(n);
            total_ += static_cast<size_t>(n);
            if (total_ > largest) {
                throw TooLargeUtf8();
            }
            eof_ = n == 0;
        }
        narrow.resize(filled);
        std::string_view text(narrow);
        if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            text.remove_prefix(3);
        }
        std::u16string decoded;
        if (!Utf8ToUtf16(text, &decoded)) {
            throw FileFailure{
                "the file is neither UTF-16LE with a byte-order mark nor valid UTF-8"};
        }
        bytes_ = 0;
        Reserve(decoded.size() + 1);
        std::copy(decoded.begin(), decoded.end(), units_.get());
        bytes_ = decoded.size() * 2;
    }

    RegFileSource& source_;
    std::unique_ptr<char16_t[]> units_;
    size_t capacity_ = 0;  // in units
    size_t bytes_ = 0;     // read into the window; a UTF-16 unit may be half there
    size_t at_ = 0;        // the first unit not given in a line
    size_t scanned_ = 0;   // units from at_ to here hold no line end
    size_t total_ = 0;     // bytes of the file read
    size_t swapped_ = 0;
    size_t number_ = 0;
    bool utf16_ = false;
    bool eof_ = false;
    bool done_ = false;
};

class Reader
{
public:
    Reader(RegFileSource& source, RegFileSink& sink) : lines_(source), sink_(sink) {}

    void Read()
    {
        try {
            lines_.Start();
            ReadLines();
        } catch (const FileFailure& failure) {
            wholeFile_ = true;
            throw Failure{failure.message, failure.tooLarge};
        }
    }

    size_t Line() const { return wholeFile_ ? 0 : lines_.Number(); }

private:
    void ReadLines()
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
            if (HasControlCharacter(name)) {
                throw Failure{"a value name holds a control character"};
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
            if (!line.empty() && line.back() == u'\\' && name.data() != nameScratch_.data()) {
                // The lines that continue the value move the window the name lies in.
                nameScratch_.assign(name);
                *nameOut = nameScratch_;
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

size_t MaxRegFileBytes()
{
    return RegFormat::LargestUtf16File();
}

size_t RegFormat::LargestUtf8File()
{
    return largestUtf8.load(std::memory_order_relaxed);
}

size_t RegFormat::LargestUtf16File()
{
    return 2 * LargestUtf8File() + 2;
}

size_t Testing::ScaleFileLimit(size_t utf8Bytes)
{
    return largestUtf8.exchange(utf8Bytes == 0 ? RegFormat::kMaxFileBytes : utf8Bytes);
}

std::string RegFileError::Describe() const
{
    return line == 0 ? message : "line " + std::to_string(line) + ": " + message;
}

bool ReadRegFile(RegFileSource& source, RegFileSink& sink, RegFileError* error)
{
    Reader reader(source, sink);
    try {
        reader.Read();
        return true;
    } catch (const Failure& failure) {
        *error = RegFileError{reader.Line(), failure.message, failure.tooLarge};
        return false;
    }
}

namespace {

// Bytes already in memory, given as a file would give them.
class MemorySource final : public RegFileSource
{
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    std::optional<size_t> Size() const override { return bytes_.size(); }
    ptrdiff_t Read(char* into, size_t bytes) override
    {
        const size_t n = std::min(bytes, bytes_.size() - at_);
        if (n > 0) {
            std::memcpy(into, bytes_.data() + at_, n);
        }
        at_ += n;
        return static_cast<ptrdiff_t>(n);
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

}  // namespace

bool ReadRegFile(const std::vector<uint8_t>& bytes, RegFileSink& sink, RegFileError* error)
{
    MemorySource source(bytes);
    return ReadRegFile(source, sink, error);
}

std::optional<std::vector<RegFileKey>> ReadRegFile(RegFileSource& source, RegFileError* error)
{
    KeyList list;
    if (!ReadRegFile(source, list, error)) {
        return std::nullopt;
    }
    return std::move(list.keys);
}

std::optional<std::vector<RegFileKey>> ReadRegFile(const std::vector<uint8_t>& bytes,
                                                   RegFileError* error)
{
    MemorySource source(bytes);
    return ReadRegFile(source, error);
}

}  // namespace Platform::Registry
