// Arbitrary bytes as the stream one end of the wire receives, for each end (the library reading
// the driver-interface process, the process reading the library), fed in two pieces split where
// the first byte says. The readers never read outside what they were given (the address
// sanitizer watches); each message taken has the shape of its kind and encodes back to the very
// bytes it came from; an answer that fits a request holds what the library then reads of it; after
// a fault nothing more is taken.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Ulvane.h"
#include "UlvaneAbi.h"
#include "UlvaneWire/ParamItems.h"
#include "UlvaneWire/Wire.h"

namespace {

namespace Wire = Ulvane::Wire;

void Check(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

void CheckMessage(Wire::Side side, const Wire::Message& message, const uint8_t* frame,
                  size_t frameSize)
{
    const std::vector<uint8_t> again =
        Wire::Encode(message.kind, message.serial, message.arguments);
    Check(again.size() == frameSize && std::memcmp(again.data(), frame, frameSize) == 0);
    if (side == Wire::Side::Library && message.kind == Wire::Kind::Push) {
        std::vector<Ulvane::Value> items;
        Check(message.arguments[0].ReadList(items));
        for (const Ulvane::Value& item : items) {
            Ulvane::ParamDescriptor descriptor;
            Ulvane::Value value;
            Check(Ulvane::ReadValueItem(item, descriptor, value));
        }
    }
    if (side == Wire::Side::Library && message.kind == Wire::Kind::Answer) {
        // The library reads an answer that fits its request without looking again: a record's
        // bytes are all there, every parameter id an integer.
        const std::vector<Ulvane::Value>& answer = message.arguments;
        const bool succeeded = answer[0].GetInt32() >= 0;
        if (succeeded && Wire::AnswerFits(Wire::Kind::Info, answer)) {
            int32_t size = 0;
            const auto* bytes = static_cast<const uint8_t*>(answer[1].GetBytes(size));
            Check(bytes != nullptr && static_cast<uint32_t>(size) == kUlvaneDeviceInfoSize);
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < kUlvaneDeviceInfoSize; ++i) {
                sum = static_cast<uint8_t>(sum + bytes[i]);
            }
        }
        if (succeeded && Wire::AnswerFits(Wire::Kind::Ids, answer)) {
            for (size_t i = 1; i < answer.size(); ++i) {
                Check(answer[i].GetType() == Ulvane::kValueInt32);
            }
        }
        Check(Wire::AnswerFits(Wire::Kind::Devices, answer));
        Check(Wire::AnswerFits(Wire::Kind::Read, answer) == (!succeeded || answer.size() == 2));
    }
    if (side == Wire::Side::Process) {
        Check(message.kind != Wire::Kind::Answer && message.kind != Wire::Kind::Push);
    } else {
        Check(message.kind == Wire::Kind::Answer || message.kind == Wire::Kind::Push);
    }
}

void Read(Wire::Side side, const uint8_t* data, size_t size, size_t split)
{
    Wire::MessageReader reader(side);
    size_t offset = 0;  // where the next message's frame starts in data
    for (const auto& [from, to] : {std::pair{size_t{0}, split}, std::pair{split, size}}) {
        // Each piece in a block of its own size.
        const auto piece = std::make_unique<uint8_t[]>(to - from + 1);
        std::memcpy(piece.get(), data + from, to - from);
        const bool taken = reader.Feed(piece.get(), to - from);
        Wire::Message message;
        while (reader.Next(message)) {
            const uint32_t length = static_cast<uint32_t>(data[offset]) |
                                    static_cast<uint32_t>(data[offset + 1]) << 8 |
                                    static_cast<uint32_t>(data[offset + 2]) << 16 |
                                    static_cast<uint32_t>(data[offset + 3]) << 24;
            Check(length <= Wire::kMaxMessageBytes);
            CheckMessage(side, message, data + offset, Wire::kLengthBytes + length);
            offset += Wire::kLengthBytes + length;
        }
        if (!taken || reader.GetFault() != Wire::Fault::None) {
            Check(!reader.HoldsPart() && !reader.Next(message));
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const size_t split = data[0] % size;
    Read(Wire::Side::Library, data + 1, size - 1, split < size - 1 ? split : size - 1);
    Read(Wire::Side::Process, data + 1, size - 1, split < size - 1 ? split : size - 1);
    return 0;
}
