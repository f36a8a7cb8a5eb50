#pragma once
// The wire between the library and the driver-interface process (quorvel-host serve): a stream
// socket carrying messages, each a little-endian uint32 length followed by that many bytes, the
// block of a list value (UlvaneAbi.h). A message's items are [kind (uint32), serial (uint32),
// arguments...]:
//
//   library -> process                       process -> library
//   Devices  []            the device ids     Answer [result (int32), values...] to the request
//   Read     [id]          one parameter             of the same serial
//   Write    [value, id]   one parameter      Push   [ParamValues list], serial 0: values the
//   Info     []            the 256-byte record       device changed on its own, or read back
//   Ids      []            the parameter ids         after a write
//
// Answers: Devices [result, id...]; Read [result, value]; Write [result]; Info [result, blob of
// kUlvaneDeviceInfoSize bytes]; Ids [result, int32 id...]. A result is 0 or negative (Ulvane.h);
// an answer with a positive one is of the wrong shape. Every request is answered within
// kAnswerWithin or the connection is given up. A message cut short, longer than kMaxMessageBytes,
// not a list, of an unknown kind or of the wrong shape ends the connection it came on, and so does
// a message left unfinished for kAnswerWithin: the peer is not trusted to send the rest.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "UlvaneAbi.h"

namespace Ulvane::Wire {

inline constexpr uint32_t kLengthBytes = 4;
inline constexpr uint32_t kMaxMessageBytes = 64 * 1024;  // the list block, without its length
inline constexpr std::chrono::milliseconds kAnswerWithin{2000};

enum class Kind : uint32_t
{
    Devices = 1,
    Read = 2,
    Write = 3,
    Info = 4,
    Ids = 5,
    Answer = 64,
    Push = 65,
};

struct Message
{
    Kind kind = Kind::Answer;
    uint32_t serial = 0;
    std::vector<Value> arguments;
};

enum class Side
{
    Library,  // reads what the process sends: answers and pushes
    Process,  // reads what the library sends: requests
};

enum class Fault
{
    None,
    Oversized,  // a length above kMaxMessageBytes (or 0)
    Malformed,  // not a list, or a kind's arguments of the wrong shape
    UnknownKind,
};

// The frame of a message: its length and list block. Empty when the arguments do not fit.
std::vector<uint8_t> Encode(Kind kind, uint32_t serial, const std::vector<Value>& arguments);

// Checks one message's block as the side that receives it: the kind is one that side is sent and
// the arguments have the kind's shape.
Fault Decode(Side side, const uint8_t* block, uint32_t size, Message& message);

// Whether an answer that Decode took has the shape of the request it answers, which only the
// requester knows: a successful one has its request's values (the table above), an error one is
// its result alone to the caller and fits any request. One that does not fit is of the wrong
// shape and ends its connection as a malformed message does.
bool AnswerFits(Kind request, const std::vector<Value>& answer);

// Splits a byte stream into messages. Once a fault is found the reader takes nothing more.
class MessageReader
{
public:
    explicit MessageReader(Side side) : side(side) {}

    // Adds bytes received; false once the stream is at fault.
    bool Feed(const uint8_t* data, size_t count);
    // The next whole message, in order; false when none is complete (or at a fault).
    bool Next(Message& message);
    // Bytes of a message not yet complete are held.
    bool HoldsPart() const { return fault == Fault::None && held.size() > consumed; }
    Fault GetFault() const { return fault; }

private:
    const Side side;
    std::vector<uint8_t> held;
    size_t consumed = 0;
    Fault fault = Fault::None;
};

}  // namespace Ulvane::Wire
