// Arbitrary bytes as a frame another process sends to a published window: the reader takes only
// what it can check, reads nothing outside the frame (an exact-size copy, watched by
// AddressSanitizer), and what it accepts encodes back to the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "RemoteRequest.h"

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) {
        return 0;
    }
    const std::optional<size_t> length = Win32Internal::ParseRemoteFrameLength(data);
    if (!length) {
        return 0;
    }
    Check(*length <= Win32Internal::kMaxRemoteFrame);
    const size_t body = size - 4;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[body > 0 ? body : 1]);
    if (body > 0) {
        std::memcpy(copy.get(), data + 4, body);
    }
    // The owner reads exactly the announced length; a frame cut short never reaches the parser.
    if (*length != body) {
        return 0;
    }
    const std::optional<Win32Internal::RemoteRequest> request =
        Win32Internal::ParseRemoteRequest(copy.get(), body);
    if (request) {
        const std::vector<uint8_t> again = Win32Internal::EncodeRemoteRequest(*request);
        Check(again.size() == size && std::memcmp(again.data(), data, size) == 0);
    }
    return 0;
}
