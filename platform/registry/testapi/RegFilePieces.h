// A file given to the .reg reader a few bytes at a time, as a pipe or a slow disk gives it, telling
// its size or not: the reader must read the same wherever a piece ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "Registry/RegFile.h"

namespace Platform::Registry::Testing {

class PieceSource final : public RegFileSource
{
public:
    // A failAt other than 0: reads fail once that many bytes have been given.
    PieceSource(const std::vector<uint8_t>& bytes, size_t piece, bool toldSize, size_t failAt = 0)
        : bytes_(bytes), piece_(piece), toldSize_(toldSize), failAt_(failAt)
    {
    }

    std::optional<size_t> Size() const override
    {
        return toldSize_ ? std::optional<size_t>(bytes_.size()) : std::nullopt;
    }
    ptrdiff_t Read(char* into, size_t bytes) override
    {
        ++reads;
        mostAsked = std::max(mostAsked, bytes);
        if (failAt_ != 0 && at_ >= failAt_) {
            return -1;
        }
        const size_t n = std::min({bytes, piece_, bytes_.size() - at_});
        if (n > 0) {
            std::memcpy(into, bytes_.data() + at_, n);
        }
        at_ += n;
        return static_cast<ptrdiff_t>(n);
    }

    size_t reads = 0;
    size_t mostAsked = 0;  // the largest room the reader offered

private:
    const std::vector<uint8_t>& bytes_;
    size_t piece_;
    bool toldSize_;
    size_t failAt_;
    size_t at_ = 0;
};

// Whether two reads gave the same keys and values in the same order.
inline bool SameKeys(const std::vector<RegFileKey>& a, const std::vector<RegFileKey>& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.path == y.path && x.values == y.values;
           });
}

}  // namespace Platform::Registry::Testing
