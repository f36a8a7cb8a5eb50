/*
 * Turns a RemoteRequest into a length-prefixed frame and reads one back with a bounds-checked
 * cursor. The frame holds fixed-width fields, then two counted UTF-16 texts, then a counted byte
 * block. EncodeRemoteRequest writes the length slot first and fills it last. A receiver reads four
 * bytes, checks them with ParseRemoteFrameLength, and hands exactly that many following bytes to
 * ParseRemoteRequest. Answers are a fixed 16-byte record, and every field is copied with memcpy in
 * the host's byte order, so both ends must share it.
 */
#include "RemoteRequest.h"

#include <cstring>

namespace Win32Internal {

namespace {

// Caps each text's length in UTF-16 units when reading; a larger count refuses the whole request.
constexpr size_t kMaxText = 1024;  // characters of a class name or title

class Writer
{
public:
    // Grows the vector before copying, so memcpy always lands in storage the vector owns.
    template <typename T>
    void Put(T value)
    {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof value);
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
    // A 32-bit unit count, then each unit as two bytes: "ab" becomes 4 + 2 × 2 = 8 bytes.
    void PutText(const std::u16string& text)
    {
        Put(static_cast<uint32_t>(text.size()));
        for (const char16_t c : text) {
            Put(static_cast<uint16_t>(c));
        }
    }
    std::vector<uint8_t> bytes;
};

class Reader
{
public:
    Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    template <typename T>
    bool Get(T* value)
    {
        // Compares against the bytes left instead of adding to at_, so at_ never passes size_ and
        // the sum cannot overflow.
        if (size_ - at_ < sizeof *value) {
            return false;
        }
        std::memcpy(value, bytes_ + at_, sizeof *value);
        at_ += sizeof *value;
        return true;
    }
    bool GetText(std::u16string* text)
    {
        uint32_t length = 0;
        // The count is checked against kMaxText and against the bytes left before resizing, so a
        // false count cannot force a large allocation; with 6 bytes left, a count of 4 is refused.
        if (!Get(&length) || length > kMaxText || (size_ - at_) / 2 < length) {
            return false;
        }
        text->resize(length);
        for (uint32_t i = 0; i < length; ++i) {
            uint16_t c = 0;
            // Cannot fail here: the check above proved that 2 × length bytes remain.
            Get(&c);
            (*text)[i] = static_cast<char16_t>(c);
        }
        return true;
    }
    bool GetData(std::vector<uint8_t>* data)
    {
        uint32_t length = 0;
        // Data has no cap of its own; its count only has to fit in the bytes left.
        if (!Get(&length) || size_ - at_ < length) {
            return false;
        }
        data->assign(bytes_ + at_, bytes_ + at_ + length);
        at_ += length;
        return true;
    }
    // True only when every byte was consumed, so trailing bytes refuse the frame.
    bool AtEnd() const { return at_ == size_; }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

std::vector<uint8_t> EncodeRemoteRequest(const RemoteRequest& request)
{
    Writer writer;
    // Placeholder; the final size is known only after everything else is appended.
    writer.Put(uint32_t{0});  // the length, set below
    writer.Put(static_cast<uint32_t>(request.operation));
    writer.Put(request.target);
    writer.Put(request.wParam);
    writer.Put(request.dwData);
    writer.Put(request.argument);
    writer.Put(static_cast<uint32_t>(request.hasTitle ? 1 : 0));
    writer.PutText(request.className);
    writer.PutText(request.title);
    writer.Put(static_cast<uint32_t>(request.data.size()));
    writer.bytes.insert(writer.bytes.end(), request.data.begin(), request.data.end());
    // The prefix does not count itself: a 60-byte frame announces 56.
    const auto length = static_cast<uint32_t>(writer.bytes.size() - sizeof(uint32_t));
    std::memcpy(writer.bytes.data(), &length, sizeof length);
    return writer.bytes;
}

std::optional<size_t> ParseRemoteFrameLength(const uint8_t* bytes)
{
    uint32_t length = 0;
    std::memcpy(&length, bytes, sizeof length);
    if (length > kMaxRemoteFrame) {
        return std::nullopt;
    }
    return length;
}

std::optional<RemoteRequest> ParseRemoteRequest(const uint8_t* bytes, size_t size)
{
    // size is the byte count after the prefix, as ParseRemoteFrameLength announced it.
    if (bytes == nullptr || size > kMaxRemoteFrame) {
        return std::nullopt;
    }
    Reader reader(bytes, size);
    RemoteRequest request;
    uint32_t operation = 0;
    uint32_t hasTitle = 0;
    // Reads fields in the order EncodeRemoteRequest writes them; operation must be 1 to 6,
    // hasTitle 0 or 1, and the bytes must end exactly where the data block does.
    if (!reader.Get(&operation) || operation < 1 || operation > 6 || !reader.Get(&request.target) ||
        !reader.Get(&request.wParam) || !reader.Get(&request.dwData) ||
        !reader.Get(&request.argument) || !reader.Get(&hasTitle) || hasTitle > 1 ||
        !reader.GetText(&request.className) || !reader.GetText(&request.title) ||
        !reader.GetData(&request.data) || !reader.AtEnd()) {
        return std::nullopt;
    }
    request.operation = static_cast<RemoteOperation>(operation);
    request.hasTitle = hasTitle == 1;
    return request;
}

void EncodeRemoteAnswer(const RemoteAnswer& answer, uint8_t* bytes)
{
    std::memcpy(bytes, &answer.result, sizeof answer.result);
    // result fills bytes 0 to 7 and window bytes 8 to 15; the caller supplies the
    // kRemoteAnswerSize buffer.
    std::memcpy(bytes + 8, &answer.window, sizeof answer.window);
}

RemoteAnswer ParseRemoteAnswer(const uint8_t* bytes)
{
    RemoteAnswer answer;
    std::memcpy(&answer.result, bytes, sizeof answer.result);
    std::memcpy(&answer.window, bytes + 8, sizeof answer.window);
    return answer;
}

}  // namespace Win32Internal
