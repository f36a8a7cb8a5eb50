// The wire between the library and the driver-interface process: frames split anywhere arrive
// whole and in order, each side takes only what the other sends it in the shape of its kind, and
// a bad frame stops the stream for good without reading past what was received.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Ulvane.h"
#include "UlvaneWire/ParamItems.h"
#include "UlvaneWire/Wire.h"

namespace {

using Ulvane::Value;
namespace Wire = Ulvane::Wire;

Value Int32(int32_t number)
{
    Value value;
    value.SetInt32(number);
    return value;
}

Value UInt32(uint32_t number)
{
    Value value;
    value.Set(Ulvane::kValueUInt32, &number, sizeof number);
    return value;
}

Value List(const std::vector<Value>& items)
{
    Value list;
    list.SetList(items);
    return list;
}

std::vector<uint8_t> LittleU32(uint32_t number)
{
    return {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
            static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
}

std::vector<uint8_t> RawFrame(const std::vector<Value>& items)
{
    const Value list = List(items);
    int32_t size = 0;
    const auto* block = static_cast<const uint8_t*>(list.GetData(size));
    std::vector<uint8_t> frame = LittleU32(static_cast<uint32_t>(size));
    frame.insert(frame.end(), block, block + size);
    return frame;
}

Value Push(int32_t id, const Value& value)
{
    Ulvane::ParamDescriptor descriptor;
    descriptor.id = id;
    return List({Ulvane::MakeValueItem(descriptor, value)});
}

// Each frame is a complete encoding, so the concatenated stream is three back-to-back frames, and
// the reader must find every boundary itself.
TEST(UlvaneWire, FramesFedAByteAtATimeArriveWholeAndInOrder)
{
    std::vector<uint8_t> stream;
    const std::vector<std::vector<uint8_t>> frames = {
        Wire::Encode(Wire::Kind::Answer, 7, {Int32(0), Int32(256)}),
        Wire::Encode(Wire::Kind::Push, 0, {Push(4, Int32(3))}),
        Wire::Encode(Wire::Kind::Answer, 8, {Int32(-7)}),
    };
    for (const auto& frame : frames) {
        // Encode answers an empty vector when it will not make a frame, as the size test below
        // relies on, so an empty frame here would make the rest of the test meaningless.
        ASSERT_FALSE(frame.empty());
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    Wire::MessageReader reader(Wire::Side::Library);
    std::vector<Wire::Message> read;
    // Feeding single bytes puts a split at every position of the stream, including inside each
    // four-byte length prefix.
    for (const uint8_t byte : stream) {
        // A buffer of the byte alone: the reader keeps its own copy.
        const std::vector<uint8_t> one = {byte};
        ASSERT_TRUE(reader.Feed(one.data(), one.size()));
        Wire::Message message;
        // Next is drained after every byte because one byte can complete a frame; it answers false
        // until a whole frame is buffered.
        while (reader.Next(message)) {
            read.push_back(message);
        }
    }
    // After the last byte of the third frame nothing may remain buffered, so no frame boundary was
    // misplaced.
    EXPECT_FALSE(reader.HoldsPart());
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].kind, Wire::Kind::Answer);
    EXPECT_EQ(read[0].serial, 7u);
    ASSERT_EQ(read[0].arguments.size(), 2u);
    EXPECT_EQ(read[0].arguments[1].GetInt32(), 256);
    EXPECT_EQ(read[1].kind, Wire::Kind::Push);
    EXPECT_EQ(read[1].serial, 0u);
    EXPECT_EQ(read[2].serial, 8u);
    EXPECT_EQ(read[2].arguments[0].GetInt32(), -7);
}

TEST(UlvaneWire, AMessageUpToTheLimitPassesAndOneAboveItIsNotMade)
{
    // A blob whose frame comes out at exactly the limit, then one byte more.
    const uint32_t overhead = 4 * Ulvane::kListItemHeaderSize + 3 * 4;  // kind, serial, id
    // The frame holds four items (kind, serial, blob, id), each with a header, and three of them
    // carry four bytes, so the blob takes exactly what is left of kMaxMessageBytes.
    std::vector<uint8_t> bytes(Wire::kMaxMessageBytes - overhead, 0x5A);
    Value blob;
    blob.SetBlob(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const std::vector<uint8_t> largest = Wire::Encode(Wire::Kind::Write, 1, {blob, Int32(-8)});
    // The whole frame is the length prefix plus a body of exactly the limit, so the limit itself
    // must pass.
    ASSERT_EQ(largest.size(), Wire::kLengthBytes + Wire::kMaxMessageBytes);
    Wire::MessageReader reader(Wire::Side::Process);
    ASSERT_TRUE(reader.Feed(largest.data(), largest.size()));
    Wire::Message message;
    ASSERT_TRUE(reader.Next(message));
    EXPECT_EQ(message.arguments[0].GetSize(), bytes.size());

    // One byte more makes the body kMaxMessageBytes + 1, and Encode refuses it by answering an
    // empty frame instead of producing one the reader would fault.
    bytes.push_back(0);
    blob.SetBlob(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_TRUE(Wire::Encode(Wire::Kind::Write, 1, {blob, Int32(-8)}).empty());
}

// Each stream is what one side receives; every one of them stops the reader with the fault.
TEST(UlvaneWire, EachSideRefusesWhatItIsNotSent)
{
    // A case names the side the reader acts for, the exact bytes it receives, and the fault it
    // must end in.
    struct Case
    {
        const char* name;
        Wire::Side side;
        std::vector<uint8_t> bytes;
        Wire::Fault fault;
    };
    const std::vector<uint8_t> itemShorterThanHeader = {16, 0, 0, 0, 4, 0, 0, 0, 1, 0,
                                                        0,  0, 7, 0, 0, 0, 1, 0, 0, 0};
    // The first three streams are bare length prefixes, so Oversized is judged from the length
    // alone before any body arrives, and a length of zero counts as Oversized too; the answer and
    // request cases show that each side knows only the kinds it receives.
    const Case cases[] = {
        {"a length above the limit", Wire::Side::Process, LittleU32(Wire::kMaxMessageBytes + 1),
         Wire::Fault::Oversized},
        {"the largest length there is", Wire::Side::Library, LittleU32(0xFFFFFFFF),
         Wire::Fault::Oversized},
        {"a length of nothing", Wire::Side::Library, LittleU32(0), Wire::Fault::Oversized},
        {"an item shorter than its header", Wire::Side::Process, itemShorterThanHeader,
         Wire::Fault::Malformed},
        {"no serial", Wire::Side::Process, RawFrame({UInt32(1)}), Wire::Fault::Malformed},
        {"a kind of another type", Wire::Side::Process, RawFrame({Int32(1), UInt32(1)}),
         Wire::Fault::Malformed},
        {"a kind nobody sends", Wire::Side::Process, RawFrame({UInt32(99), UInt32(1)}),
         Wire::Fault::UnknownKind},
        {"an answer sent to the process", Wire::Side::Process,
         Wire::Encode(Wire::Kind::Answer, 1, {Int32(0)}), Wire::Fault::UnknownKind},
        {"a request sent to the library", Wire::Side::Library,
         Wire::Encode(Wire::Kind::Read, 1, {Int32(2)}), Wire::Fault::UnknownKind},
        {"a read without its id", Wire::Side::Process, RawFrame({UInt32(2), UInt32(1)}),
         Wire::Fault::Malformed},
        {"a read of a text id", Wire::Side::Process,
         RawFrame({UInt32(2), UInt32(1), List({Int32(2)})}), Wire::Fault::Malformed},
        {"a write without its value", Wire::Side::Process,
         RawFrame({UInt32(3), UInt32(1), Int32(2)}), Wire::Fault::Malformed},
        {"a device list with arguments", Wire::Side::Process,
         RawFrame({UInt32(1), UInt32(1), Int32(2)}), Wire::Fault::Malformed},
        {"an answer without its result", Wire::Side::Library, RawFrame({UInt32(64), UInt32(1)}),
         Wire::Fault::Malformed},
        {"an answer of a positive result", Wire::Side::Library,
         Wire::Encode(Wire::Kind::Answer, 1, {Int32(1)}), Wire::Fault::Malformed},
        {"an answer of a result of another type", Wire::Side::Library,
         RawFrame({UInt32(64), UInt32(1), UInt32(0)}), Wire::Fault::Malformed},
        {"a push of something else than values", Wire::Side::Library,
         RawFrame({UInt32(65), UInt32(0), List({Int32(7)})}), Wire::Fault::Malformed},
        {"a push of a value without its id", Wire::Side::Library,
         RawFrame({UInt32(65), UInt32(0), List({List({Int32(7), Int32(1)})})}),
         Wire::Fault::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire::MessageReader reader(c.side);
        // Exactly the bytes received, so that a read past them is the sanitizer's to see.
        const auto held = std::make_unique<uint8_t[]>(c.bytes.size());
        std::memcpy(held.get(), c.bytes.data(), c.bytes.size());
        // Feed's answer is not checked, since the fault may be found while feeding or at Next;
        // GetFault is what the case checks.
        reader.Feed(held.get(), c.bytes.size());
        Wire::Message message;
        EXPECT_FALSE(reader.Next(message));
        EXPECT_EQ(reader.GetFault(), c.fault);
        // A faulted reader keeps no partial bytes, so nothing from the bad stream lingers.
        EXPECT_FALSE(reader.HoldsPart());
        // Nothing is taken after a fault, not even a good frame.
        const auto good = Wire::Encode(Wire::Kind::Ids, 2, {});
        // Once faulted, Feed refuses any further bytes, however well formed.
        EXPECT_FALSE(reader.Feed(good.data(), good.size()));
        EXPECT_FALSE(reader.Next(message));
    }
}

TEST(UlvaneWire, AFrameCutShortIsHeldAsAPartAndNeverTaken)
{
    const auto frame = Wire::Encode(Wire::Kind::Write, 3, {Int32(256), Int32(2)});
    // Every cut from one byte to one short of the whole frame is tried, including cuts inside the
    // length prefix.
    for (size_t cut = 1; cut < frame.size(); ++cut) {
        Wire::MessageReader reader(Wire::Side::Process);
        ASSERT_TRUE(reader.Feed(frame.data(), cut));
        Wire::Message message;
        EXPECT_FALSE(reader.Next(message)) << cut;
        EXPECT_TRUE(reader.HoldsPart()) << cut;
        // A frame cut short is only incomplete, not faulty: the fault stays None and the bytes
        // stay held.
        EXPECT_EQ(reader.GetFault(), Wire::Fault::None) << cut;
    }
}

// Only the requester knows which request an answer is for: a successful answer carries that
// request's values, an error answer its result alone (or with whatever the process adds).
TEST(UlvaneWire, ASuccessfulAnswerHasTheShapeOfItsRequest)
{
    // A case pairs the request kind with the arguments of its answer, whose first element is the
    // result, and says whether they fit.
    struct Case
    {
        const char* name;
        Wire::Kind request;
        std::vector<Value> answer;
        bool fits;
    };
    // The record blob is exactly kUlvaneDeviceInfoSize bytes; the short record is one byte less,
    // so only an exact size fits an Info answer.
    Value record;
    const std::vector<uint8_t> recordBytes(kUlvaneDeviceInfoSize, 0x5A);
    record.SetBlob(recordBytes.data(), kUlvaneDeviceInfoSize);
    Value shortRecord;
    shortRecord.SetBlob(recordBytes.data(), kUlvaneDeviceInfoSize - 1);
    Value text;
    text.SetText("QRV:A");
    // A zero result requires the request's success shape, while a negative result fits either
    // alone or with an empty value; an answer with no result never fits.
    const Case cases[] = {
        {"a list of ids", Wire::Kind::Devices, {Int32(0), text, text}, true},
        {"a list of none", Wire::Kind::Devices, {Int32(0)}, true},
        {"a read and its value", Wire::Kind::Read, {Int32(0), Int32(256)}, true},
        {"a read without its value", Wire::Kind::Read, {Int32(0)}, false},
        {"a read with two values", Wire::Kind::Read, {Int32(0), Int32(1), Int32(2)}, false},
        {"a write", Wire::Kind::Write, {Int32(0)}, true},
        {"a write with a value after it", Wire::Kind::Write, {Int32(0), Int32(5)}, false},
        {"a record", Wire::Kind::Info, {Int32(0), record}, true},
        {"a record cut short", Wire::Kind::Info, {Int32(0), shortRecord}, false},
        {"a record that is a text", Wire::Kind::Info, {Int32(0), text}, false},
        {"a record missing", Wire::Kind::Info, {Int32(0)}, false},
        {"parameter ids", Wire::Kind::Ids, {Int32(0), Int32(2), Int32(4)}, true},
        {"a parameter id that is unsigned", Wire::Kind::Ids, {Int32(0), UInt32(4)}, false},
        {"a read refused, its empty value", Wire::Kind::Read, {Int32(-3), Value()}, true},
        {"a record refused alone", Wire::Kind::Info, {Int32(-3)}, true},
        {"a result that is unsigned", Wire::Kind::Write, {UInt32(0)}, false},
        {"no result", Wire::Kind::Devices, {}, false},
    };
    for (const Case& c : cases) {
        // AnswerFits takes the request kind as a separate input, since the answer frame alone does
        // not identify its request.
        EXPECT_EQ(Wire::AnswerFits(c.request, c.answer), c.fits) << c.name;
    }
}

}  // namespace
