// Arbitrary bytes through the .reg reader: never a crash; whatever it accepts is written and read
// back to the same keys and values, and written again to the same bytes. The same bytes given in
// pieces (their size taken from the input) read to the same keys or the same refusal: the reader
// holds a window of the file, and a piece may end anywhere.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Registry/RegFile.h"

namespace {

using namespace Platform::Registry;

class PieceSource final : public RegFileSource
{
public:
    PieceSource(const std::vector<uint8_t>& bytes, size_t piece, bool toldSize)
        : bytes_(bytes), piece_(piece), toldSize_(toldSize)
    {
    }
    std::optional<size_t> Size() const override
    {
        return toldSize_ ? std::optional<size_t>(bytes_.size()) : std::nullopt;
    }
    ptrdiff_t Read(char* into, size_t bytes) override
    {
        const size_t n = std::min({bytes, piece_, bytes_.size() - at_});
        if (n > 0) {
            std::memcpy(into, bytes_.data() + at_, n);
        }
        at_ += n;
        return static_cast<ptrdiff_t>(n);
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t piece_;
    bool toldSize_;
    size_t at_ = 0;
};

struct KeyList final : RegFileSink
{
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

bool Same(const std::vector<RegFileKey>& a, const std::vector<RegFileKey>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k].path != b[k].path || a[k].values != b[k].values) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    RegFileError error;
    const auto keys = ReadRegFile(bytes, &error);

    const size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 13;
    const bool toldSize = size == 0 || data[0] % 2 == 0;
    PieceSource source(bytes, piece, toldSize);
    KeyList pieces;
    RegFileError piecesError;
    const bool piecesRead = ReadRegFile(source, pieces, &piecesError);
    if (piecesRead != keys.has_value() || (piecesRead && !Same(pieces.keys, *keys))) {
        std::abort();
    }
    // Without its size a file is judged odd only at its end, after the lines before it.
    if (!piecesRead && toldSize &&
        (piecesError.message != error.message || piecesError.line != error.line)) {
        std::abort();
    }

    if (!keys) {
        if (error.message.empty()) {
            std::abort();  // a refusal always says why
        }
        return 0;
    }
    const std::vector<uint8_t> written = WriteRegFile(*keys);
    const auto again = ReadRegFile(written, &error);
    if (!again || !Same(*again, *keys)) {
        std::abort();
    }
    if (WriteRegFile(*again) != written) {
        std::abort();
    }
    return 0;
}
