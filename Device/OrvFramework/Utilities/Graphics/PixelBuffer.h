#pragma once
// Read access to a rectangle of pixels for code that uploads or copies them (textures, glyphs),
// and LPixelBuffer, the counted pixel block that glyph bitmaps and glyph atlases live in.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ObjectBase/LBuffer.h"
#include "ObjectBase/OrvResult.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"

namespace Orv {

template <class T>
class IPixelBuffer
{
public:
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    // Bytes from one row to the next.
    virtual int32_t GetRowLength() const = 0;
    // The pixel at column x of row y; null outside the buffer.
    virtual const T* GetPixelAddress(int32_t x, int32_t y) const = 0;
    virtual T* GetPixelAddress(int32_t x, int32_t y) = 0;

protected:
    ~IPixelBuffer() = default;
};

// width x height pixels of T in rows of rowLength bytes, in one counted byte block of exactly
// height x rowLength bytes. Rows are at least a line of pixels and the block stays within 31 bits,
// so no address arithmetic here wraps; Create refuses any other geometry (null).
//
// UI thread only. Glyph bitmaps are handed from the font renderer to the glyph renderer through
// ConstRCPtr and never written after creation; an atlas is owned by its cached font.
template <class T>
class LPixelBuffer : public IPixelBuffer<T>, public virtual LRefCountedObject
{
public:
    // A buffer of width x height pixels. With source pixels it holds height x rowLength bytes
    // copied from them (the caller vouches for that many bytes); without, a rowLength of 0 becomes
    // the row of width pixels rounded up to 16 bytes, and the block is zero-filled. Null for a
    // negative size, rows shorter than the width, or a block beyond 31 bits. Allocation failure
    // throws std::bad_alloc.
    static RCPtr<LPixelBuffer> Create(int32_t width, int32_t height, int32_t rowLength,
                                      const T* source)
    {
        if (width < 0 || height < 0 || rowLength < 0) {
            return nullptr;
        }
        const int64_t line = int64_t{width} * static_cast<int64_t>(sizeof(T));
        if (source == nullptr && rowLength == 0) {
            rowLength = static_cast<int32_t>(std::min<int64_t>((line + 15) / 16 * 16, kMaxBytes));
        }
        const int64_t bytes = int64_t{rowLength} * height;
        if (line > rowLength || bytes > kMaxBytes) {
            return nullptr;
        }
        RCPtr<LIBuffer> block = LByteBuffer::Create(static_cast<uint32_t>(bytes), 0, true);
        if (source != nullptr && bytes != 0) {
            std::memcpy(block->GetData(), source, static_cast<size_t>(bytes));
        }
        return RCPtr<LPixelBuffer>(new LPixelBuffer(width, height, rowLength, block));
    }

    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    int32_t GetRowLength() const override { return rowLength; }

    const T* GetPixelAddress(int32_t x, int32_t y) const override
    {
        const int64_t at = Offset(x, y);
        return at < 0 ? nullptr
                      : reinterpret_cast<const T*>(static_cast<const uint8_t*>(pixels->GetData()) +
                                                   at);
    }
    T* GetPixelAddress(int32_t x, int32_t y) override
    {
        const int64_t at = Offset(x, y);
        return at < 0 ? nullptr
                      : reinterpret_cast<T*>(static_cast<uint8_t*>(pixels->GetData()) + at);
    }

    // Grows or shrinks to h rows, keeping the rows that stay and zero-filling the rows added.
    // E_FAIL when rows have no bytes (a row length of 0) but h is not 0; E_INVALIDARG for a
    // negative h or a block beyond 31 bits. Allocation failure throws std::bad_alloc and leaves
    // the buffer as it was.
    ORVRESULT SetHeight(int32_t h)
    {
        if (h < 0) {
            return E_INVALIDARG;
        }
        if (h != 0 && rowLength == 0) {
            return E_FAIL;
        }
        const int64_t bytes = int64_t{rowLength} * h;
        if (bytes > kMaxBytes) {
            return E_INVALIDARG;
        }
        const uint32_t oldBytes = pixels->GetSize();
        pixels->Resize(static_cast<uint32_t>(bytes));
        if (bytes > oldBytes) {
            pixels->Fill(0, oldBytes, -1);
        }
        height = h;
        return S_OK;
    }

private:
    static constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();

    LPixelBuffer(int32_t width, int32_t height, int32_t rowLength, const RCPtr<LIBuffer>& pixels)
        : width(width), height(height), rowLength(rowLength), pixels(pixels)
    {
    }

    // Byte offset of pixel (x, y), -1 when the pixel is not inside a row of the block.
    int64_t Offset(int32_t x, int32_t y) const
    {
        const int64_t column = int64_t{x} * static_cast<int64_t>(sizeof(T));
        if (x < 0 || y < 0 || y >= height || column + static_cast<int64_t>(sizeof(T)) > rowLength) {
            return -1;
        }
        return int64_t{y} * rowLength + column;
    }

    int32_t width;
    int32_t height;
    int32_t rowLength;  // bytes
    RCPtr<LIBuffer> pixels;
};

}  // namespace Orv
