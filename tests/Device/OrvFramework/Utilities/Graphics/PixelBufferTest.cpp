// 8-bit pixel buffers: geometry accepted and refused, copies honour the row length, addresses
// stay inside rows, and a height change keeps the rows that stay.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "Utilities/Graphics/PixelBuffer.h"

namespace {

using Bytes = Orv::LPixelBuffer<unsigned char>;
using Orv::RCPtr;

struct GeometryCase
{
    const char* name;
    int32_t width;
    int32_t height;
    int32_t rowLength;
    bool withSource;
    // Row lengths without a source round up to a multiple of 16: 5 becomes 16 and 17 becomes 32,
    // an empty buffer keeps 0, and a width of 7 with no rows still gets 16.
    int32_t expectedRowLength;  // -1: refused
};

TEST(PixelBufferTest, GeometryIsCheckedAndRowsRoundedWithoutSource)
{
    // The refused cases are rows shorter than the width, negative sizes, 65536 × 65536 bytes (2³²
    // bytes, past 31 bits), and INT_MAX, which has no multiple of 16 within an int.
    const GeometryCase cases[] = {
        {"rounded up to 16", 5, 3, 0, false, 16},
        {"16 stays", 16, 3, 0, false, 16},
        {"17 rounds to 32", 17, 1, 0, false, 32},
        {"a given row length is kept", 5, 3, 40, false, 40},
        {"empty", 0, 0, 0, false, 0},
        {"no rows", 7, 0, 0, false, 16},
        {"source rows as given", 5, 2, 9, true, 9},
        {"source rows exactly the width", 5, 2, 5, true, 5},
        {"empty source", 0, 0, 0, true, 0},
        {"rows shorter than the width", 8, 2, 7, true, -1},
        {"rows shorter without source", 8, 2, 4, false, -1},
        {"negative width", -1, 2, 0, false, -1},
        {"negative height", 2, -1, 0, false, -1},
        {"negative row length", 2, 2, -16, false, -1},
        {"a block past 31 bits", 65536, 65536, 65536, false, -1},
        {"a width that rounds past 31 bits", INT_MAX, 2, 0, false, -1},
    };
    // 64 bytes covers every accepted case with a source; the largest is 2 rows of 9 bytes.
    std::vector<unsigned char> source(64, 0x5A);
    for (const GeometryCase& c : cases) {
        const RCPtr<Bytes> buffer =
            Bytes::Create(c.width, c.height, c.rowLength, c.withSource ? source.data() : nullptr);
        if (c.expectedRowLength < 0) {
            EXPECT_TRUE(buffer.IsNull()) << c.name;
            continue;
        }
        ASSERT_FALSE(buffer.IsNull()) << c.name;
        EXPECT_EQ(buffer->GetWidth(), c.width) << c.name;
        EXPECT_EQ(buffer->GetHeight(), c.height) << c.name;
        EXPECT_EQ(buffer->GetRowLength(), c.expectedRowLength) << c.name;
    }
}

TEST(PixelBufferTest, SourceIsCopiedWithItsRowLengthAndNewBuffersAreZero)
{
    // Exactly the bytes the buffer reads: one more would show under the address sanitizer.
    std::vector<unsigned char> source(3 * 6);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<unsigned char>(i + 1);
    }
    // 3 rows of 6 bytes make 18 bytes, and source[i] is i + 1. So (0, 1) sits at offset 6 and
    // holds 7, and (5, 2) sits at offset 17 and holds 18.
    const RCPtr<Bytes> copied = Bytes::Create(4, 3, 6, source.data());
    source.assign(source.size(), 0);  // a copy, not a view
    ASSERT_FALSE(copied.IsNull());
    EXPECT_EQ(*copied->GetPixelAddress(0, 0), 1);
    EXPECT_EQ(*copied->GetPixelAddress(3, 0), 4);
    EXPECT_EQ(*copied->GetPixelAddress(0, 1), 7);
    EXPECT_EQ(*copied->GetPixelAddress(5, 2), 18) << "the padding of a row is part of it";

    const RCPtr<Bytes> zeroed = Bytes::Create(20, 4, 0, nullptr);
    for (int32_t y = 0; y < 4; ++y) {
        // The width of 20 rounds to a row length of 32, so x runs over the padding too, and the
        // padding must be zero as well.
        for (int32_t x = 0; x < 32; ++x) {
            ASSERT_EQ(*zeroed->GetPixelAddress(x, y), 0) << x << ", " << y;
        }
    }
}

struct AddressCase
{
    const char* name;
    int32_t x;
    int32_t y;
    int32_t offset;  // from (0, 0); -1: null
};

TEST(PixelBufferTest, AddressesOutsideTheRowsAreNull)
{
    // The row length is 8, so x is valid from 0 to 7 even though the width is 5; y is valid from 0
    // to 2.
    const RCPtr<Bytes> buffer = Bytes::Create(5, 3, 8, nullptr);
    const AddressCase cases[] = {
        {"origin", 0, 0, 0},
        {"last pixel", 4, 2, 2 * 8 + 4},
        {"padding of a row", 7, 1, 8 + 7},
        {"past the row", 8, 0, -1},
        {"left of the row", -1, 1, -1},
        {"above", 0, -1, -1},
        {"below", 0, 3, -1},
        {"far away", INT_MAX, INT_MAX, -1},
    };
    const unsigned char* start = buffer->GetPixelAddress(0, 0);
    const Bytes& constBuffer = *buffer;
    for (const AddressCase& c : cases) {
        const unsigned char* at = buffer->GetPixelAddress(c.x, c.y);
        // The const and non-const overloads must give the same address, or the same null.
        EXPECT_EQ(constBuffer.GetPixelAddress(c.x, c.y), at) << c.name;
        if (c.offset < 0) {
            EXPECT_EQ(at, nullptr) << c.name;
        } else {
            EXPECT_EQ(at, start + c.offset) << c.name;
        }
    }
}

TEST(PixelBufferTest, SetHeightKeepsRowsAndZeroesNewOnes)
{
    const RCPtr<Bytes> buffer = Bytes::Create(16, 2, 16, nullptr);
    *buffer->GetPixelAddress(3, 0) = 0x11;
    *buffer->GetPixelAddress(15, 1) = 0x22;
    // Growing from 2 to 64 rows keeps the two written rows and zeroes rows 2 to 63.
    ASSERT_EQ(buffer->SetHeight(64), S_OK);
    EXPECT_EQ(buffer->GetHeight(), 64);
    EXPECT_EQ(*buffer->GetPixelAddress(3, 0), 0x11);
    EXPECT_EQ(*buffer->GetPixelAddress(15, 1), 0x22);
    for (int32_t y = 2; y < 64; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            ASSERT_EQ(*buffer->GetPixelAddress(x, y), 0) << x << ", " << y;
        }
    }
    // Shrinking, then growing again: the rows that came back are zero, not what was there.
    *buffer->GetPixelAddress(0, 1) = 0x33;
    ASSERT_EQ(buffer->SetHeight(1), S_OK);
    // After shrinking to one row, row 1 no longer has an address.
    EXPECT_EQ(buffer->GetPixelAddress(0, 1), nullptr);
    ASSERT_EQ(buffer->SetHeight(2), S_OK);
    EXPECT_EQ(*buffer->GetPixelAddress(0, 1), 0);
    EXPECT_EQ(*buffer->GetPixelAddress(3, 0), 0x11);

    EXPECT_EQ(buffer->SetHeight(-1), E_INVALIDARG);
    // A negative height and INT_MAX rows of 16 bytes are both refused, and the height stays 2.
    EXPECT_EQ(buffer->SetHeight(INT_MAX), E_INVALIDARG);
    EXPECT_EQ(buffer->GetHeight(), 2) << "a refused height changes nothing";

    const RCPtr<Bytes> noRows = Bytes::Create(0, 0, 0, nullptr);
    // A buffer with a row length of 0 cannot grow (E_FAIL), while asking for its current height of
    // 0 succeeds.
    EXPECT_EQ(noRows->SetHeight(4), E_FAIL);
    EXPECT_EQ(noRows->SetHeight(0), S_OK);
}

}  // namespace
