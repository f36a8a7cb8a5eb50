// The messages between the library and the driver-interface process. Their bytes come from
// another process: a length is checked before anything is held for it, and a message is taken
// whole, in the shape of its kind, or the stream is at fault.
#include "UlvaneWire/Wire.h"

#include <cstring>

#include "Ulvane.h"
#include "UlvaneWire/ParamItems.h"

namespace Ulvane::Wire {

namespace {

uint32_t ReadLittle(const uint8_t* bytes)
{
    // Lowest byte first: the bytes 0x10, 0x01, 0x00, 0x00 give 16 + 256 = 272.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

Value UInt32Item(uint32_t number)
{
    Value item;
    item.Set(kValueUInt32, &number, sizeof number);
    return item;
}

bool IsInt32(const Value& value)
{
    return value.GetType() == kValueInt32;
}

// A ParamValues list whose every item is a whole [value, id, sub-index] record.
bool IsParamValues(const Value& list)
{
    // A value that is not a list, or any item that is not a whole [value, int32 id, sub-index]
    // record, makes the whole list refused; an empty list passes.
    std::vector<Value> items;
    if (!list.ReadList(items)) {
        return false;
    }
    for (const Value& item : items) {
        ParamDescriptor descriptor;
        Value value;
        if (!ReadValueItem(item, descriptor, value)) {
            return false;
        }
    }
    return true;
}

// The arguments of each kind as the receiving side accepts them.
bool HasShape(Kind kind, const std::vector<Value>& a)
{
    // Devices, Info and Ids carry nothing; Read one int32; Write two items with an int32 second;
    // Answer an int32 result of 0 or less first; Push one ParamValues list.
    switch (kind) {
        case Kind::Devices:
        case Kind::Info:
        case Kind::Ids:
            return a.empty();
        case Kind::Read:
            return a.size() == 1 && IsInt32(a[0]);
        case Kind::Write:
            return a.size() == 2 && IsInt32(a[1]);
        case Kind::Answer:
            // Results are 0 or negative: a positive one would reach the caller as success.
            return !a.empty() && IsInt32(a[0]) && a[0].GetInt32() <= 0;
        case Kind::Push:
            return a.size() == 1 && IsParamValues(a[0]);
    }
    // Reached only by a number cast to Kind that matches no case.
    return false;
}

bool IsSentTo(Side side, Kind kind)
{
    // Requests go to the process and Answer and Push to the library; Decode uses this to refuse a
    // kind the receiving side never gets.
    switch (kind) {
        case Kind::Devices:
        case Kind::Read:
        case Kind::Write:
        case Kind::Info:
        case Kind::Ids:
            return side == Side::Process;
        case Kind::Answer:
        case Kind::Push:
            return side == Side::Library;
    }
    return false;
}

}  // namespace

std::vector<uint8_t> Encode(Kind kind, uint32_t serial, const std::vector<Value>& arguments)
{
    std::vector<Value> items;
    // The kind and serial lead as uint32 items, followed by the arguments unchanged.
    items.reserve(arguments.size() + 2);
    items.push_back(UInt32Item(static_cast<uint32_t>(kind)));
    items.push_back(UInt32Item(serial));
    items.insert(items.end(), arguments.begin(), arguments.end());
    Value list;
    // A list too large for kMaxMessageBytes, or one that cannot be built, gives an empty frame
    // instead of a truncated one.
    if (!list.SetList(items) || list.GetSize() > kMaxMessageBytes) {
        return {};
    }
    int32_t size = 0;
    const auto* block = static_cast<const uint8_t*>(list.GetData(size));
    const auto length = static_cast<uint32_t>(size);
    std::vector<uint8_t> frame(kLengthBytes + length);
    // The prefix holds the block's length, lowest byte first as ReadLittle reads it, and does not
    // count itself.
    for (uint32_t i = 0; i < kLengthBytes; ++i) {
        frame[i] = static_cast<uint8_t>(length >> (8 * i));
    }
    std::memcpy(frame.data() + kLengthBytes, block, length);
    return frame;
}

Fault Decode(Side side, const uint8_t* block, uint32_t size, Message& message)
{
    Value list;
    std::vector<Value> items;
    // The size is bounded before any bytes are parsed, and the kind and serial must both be uint32
    // items.
    if (size == 0 || size > kMaxMessageBytes || !list.Set(kValueList, block, size) ||
        !list.ReadList(items) || items.size() < 2 || items[0].GetType() != kValueUInt32 ||
        items[1].GetType() != kValueUInt32) {
        return Fault::Malformed;
    }
    // The cast may give a number that is no kind; the switch sends it to UnknownKind.
    const auto kind = static_cast<Kind>(items[0].GetUInt32());
    switch (kind) {
        case Kind::Devices:
        case Kind::Read:
        case Kind::Write:
        case Kind::Info:
        case Kind::Ids:
        case Kind::Answer:
        case Kind::Push:
            break;
        default:
            return Fault::UnknownKind;
    }
    if (!IsSentTo(side, kind)) {
        return Fault::UnknownKind;
    }
    // The arguments are every item after the kind and the serial.
    std::vector<Value> arguments(items.begin() + 2, items.end());
    if (!HasShape(kind, arguments)) {
        return Fault::Malformed;
    }
    // The message is filled only on success; on any fault it is left as it was.
    message.kind = kind;
    message.serial = items[1].GetUInt32();
    message.arguments = std::move(arguments);
    return Fault::None;
}

bool AnswerFits(Kind request, const std::vector<Value>& answer)
{
    if (answer.empty() || !IsInt32(answer[0])) {
        return false;
    }
    // A failure result may carry anything after it; only a success is held to the shape of its
    // request.
    if (answer[0].GetInt32() < 0) {
        return true;
    }
    // Example: a success to Read must be [0, value], to Write [0], to Info [0, blob of
    // kUlvaneDeviceInfoSize bytes], to Ids [0, int32...].
    switch (request) {
        case Kind::Devices:
            return true;  // any ids, or none
        case Kind::Read:
            return answer.size() == 2;
        case Kind::Write:
            return answer.size() == 1;
        case Kind::Info: {
            int32_t size = 0;
            return answer.size() == 2 && answer[1].GetType() == kValueBlob &&
                   answer[1].GetBytes(size) != nullptr &&
                   static_cast<uint32_t>(size) == kUlvaneDeviceInfoSize;
        }
        case Kind::Ids:
            for (size_t i = 1; i < answer.size(); ++i) {
                if (!IsInt32(answer[i])) {
                    return false;
                }
            }
            return true;
        case Kind::Answer:
        // Answer and Push are never requests, so no answer fits them.
        case Kind::Push:
            break;
    }
    return false;
}

bool MessageReader::Feed(const uint8_t* data, size_t count)
{
    // A fault is kept: once set, Feed and Next refuse everything from then on.
    if (fault != Fault::None) {
        return false;
    }
    // What was taken goes before more is held, so a long stream keeps one message's worth.
    if (consumed != 0) {
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(consumed));
        consumed = 0;
    }
    held.insert(held.end(), data, data + count);
    // Only the first held message's length is checked here, as soon as its prefix is in; a zero or
    // too-large length faults before its body arrives.
    if (held.size() >= kLengthBytes) {
        const uint32_t length = ReadLittle(held.data());
        if (length == 0 || length > kMaxMessageBytes) {
            fault = Fault::Oversized;
            return false;
        }
    }
    return true;
}

bool MessageReader::Next(Message& message)
{
    // False comes both when more bytes are needed and on a fault; only the recorded fault tells
    // them apart.
    if (fault != Fault::None || held.size() - consumed < kLengthBytes) {
        return false;
    }
    const uint8_t* at = held.data() + consumed;
    const uint32_t length = ReadLittle(at);
    if (length == 0 || length > kMaxMessageBytes) {
        fault = Fault::Oversized;
        return false;
    }
    // The block is not whole yet: nothing is consumed, so the same prefix is read again after more
    // is fed.
    if (held.size() - consumed - kLengthBytes < length) {
        return false;
    }
    // A Decode fault stops the stream and leaves consumed where it was.
    fault = Decode(side, at + kLengthBytes, length, message);
    if (fault != Fault::None) {
        return false;
    }
    // The prefix and block are passed over; their bytes are erased at the next Feed.
    consumed += kLengthBytes + length;
    return true;
}

}  // namespace Ulvane::Wire
