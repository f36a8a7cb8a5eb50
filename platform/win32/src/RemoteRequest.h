#pragma once
// The requests one process makes of another's published windows, as they travel on the socket,
// inside this layer only. A frame is its length (4 bytes) and then the request; the reader takes
// nothing it cannot check: a frame over 64 KiB, cut short, with an unknown operation or with
// lengths that do not add up to the frame is refused.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Win32Internal {

inline constexpr size_t kMaxRemoteFrame = 64 * 1024;

enum class RemoteOperation : uint32_t
{
    Find = 1,  // text: class name; title: window name or none
    LastActivePopup = 2,
    BringToTop = 3,
    IsIconic = 4,
    Show = 5,      // argument: the show command
    CopyData = 6,  // wParam, dwData, data
};

struct RemoteRequest
{
    RemoteOperation operation = RemoteOperation::Find;
    uint64_t target = 0;  // the owner's window handle
    uint64_t wParam = 0;
    uint64_t dwData = 0;
    uint32_t argument = 0;
    bool hasTitle = false;
    std::u16string className;
    std::u16string title;
    std::vector<uint8_t> data;
};

struct RemoteAnswer
{
    int64_t result = 0;
    uint64_t window = 0;
};

// The whole frame, length first.
std::vector<uint8_t> EncodeRemoteRequest(const RemoteRequest& request);
// The request after the length; nothing when the bytes are not one well-formed request.
std::optional<RemoteRequest> ParseRemoteRequest(const uint8_t* bytes, size_t size);
// The frame length announced by its first 4 bytes; nothing over kMaxRemoteFrame.
std::optional<size_t> ParseRemoteFrameLength(const uint8_t* bytes);

inline constexpr size_t kRemoteAnswerSize = 16;
void EncodeRemoteAnswer(const RemoteAnswer& answer, uint8_t* bytes);
RemoteAnswer ParseRemoteAnswer(const uint8_t* bytes);

}  // namespace Win32Internal
