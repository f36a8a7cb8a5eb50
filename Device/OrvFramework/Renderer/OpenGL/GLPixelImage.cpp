// Pixel records for texture uploads: views, owned blocks, alpha conversion and resampling.

#include "Renderer/OpenGL/GLPixelImage.h"

#include <GL/glu.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

namespace Orv {

namespace {

// Every block size is held to this so that rowLength and byte offsets fit int32_t; the checks
// compute in int64_t, where width times bytes per pixel and rowLength times height cannot wrap.
constexpr int64_t kMaxBlockBytes = std::numeric_limits<int32_t>::max();

// Rows padded to 4 bytes, as OpenGL's default alignment and gluScaleImage's output expect; -1
// when a row or the block would not fit in 31 bits.
int64_t PaddedRowLength(int64_t width, int64_t bytesPerPixel, int64_t height)
{
    // Rounds up to a multiple of 4: width 10 at 3 bytes per pixel gives (30 + 3) / 4 * 4 = 32,
    // width 5 at 1 byte gives 8.
    const int64_t row = (width * bytesPerPixel + 3) / 4 * 4;
    if (row > kMaxBlockBytes || row * height > kMaxBlockBytes) {
        return -1;
    }
    return row;
}

// The unpack alignment for rows of rowLength bytes: 1 when rows are whole pixels, else the
// smallest power of two above the leftover bytes.
GLint UnpackAlignment(int32_t rowLength, int32_t bytesPerPixel)
{
    // Example: rowLength 10 at 4 bytes per pixel leaves 2, so the loop goes 1, 2, 4 and answers 4;
    // rowLength 12 leaves 0 and answers 1.
    const int32_t rest = rowLength % bytesPerPixel;
    GLint alignment = 1;
    while (rest != 0 && alignment <= rest) {
        alignment *= 2;
    }
    return alignment;
}

void SetUnpackLayout(int32_t rowLength, int32_t bytesPerPixel)
{
    // GL_UNPACK_ROW_LENGTH counts pixels, so the byte stride is divided down and any leftover
    // bytes are left to the alignment.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength / bytesPerPixel);
    glPixelStorei(GL_UNPACK_ALIGNMENT, UnpackAlignment(rowLength, bytesPerPixel));
}

uint8_t* AllocateBlock(int64_t bytes)
{
    // At least one byte, so a zero-byte request still yields a block to own and free; nothrow
    // turns a failed allocation into null, which callers report as E_OUTOFMEMORY.
    return new (std::nothrow) uint8_t[static_cast<size_t>(bytes > 0 ? bytes : 1)];
}

}  // namespace

bool GLPixelImage::HasSoundGeometry() const
{
    if (width < 0 || height < 0 || bytesPerPixel <= 0 || rowLength < 0) {
        return false;
    }
    if (int64_t{rowLength} < int64_t{width} * bytesPerPixel ||
        int64_t{rowLength} * height > kMaxBlockBytes) {
        return false;
    }
    // A zero width or height may come with null pixels; any other image needs a block.
    return pixels != nullptr || width == 0 || height == 0;
}

void GLPixelImage::Clear()
{
    format = 0;
    type = 0;
    ownsPixels = false;
    pixels = nullptr;
    width = 0;
    height = 0;
    rowLength = 0;
    bytesPerPixel = 0;
}

void GLPixelImage::Free()
{
    // Only an owned block is deleted; a viewed one belongs to whoever made the view.
    if (ownsPixels) {
        delete[] static_cast<uint8_t*>(pixels);
    }
    Clear();
}

ORVRESULT GLPixelImage::SetView(const void* viewed, int32_t newRowLength, int32_t newBytesPerPixel,
                                int32_t newWidth, int32_t newHeight, GLenum newFormat,
                                GLenum newType)
{
    // Freed first, so every refusal below leaves the image empty rather than holding its old
    // block.
    Free();
    if (newWidth < 0 || newHeight < 0 || newBytesPerPixel <= 0 || newRowLength < 0) {
        return E_INVALIDARG;
    }
    if (int64_t{newRowLength} < int64_t{newWidth} * newBytesPerPixel) {
        return E_INVALIDARG;
    }
    if (int64_t{newRowLength} * newHeight > kMaxBlockBytes) {
        return E_INVALIDARG;
    }
    if (viewed == nullptr && newWidth > 0 && newHeight > 0) {
        return E_INVALIDARG;
    }
    format = newFormat;
    type = newType;
    // The record keeps a non-const pointer, but ownsPixels is false after Free, so this block is
    // never deleted here.
    pixels = const_cast<void*>(viewed);
    width = newWidth;
    height = newHeight;
    rowLength = newRowLength;
    bytesPerPixel = newBytesPerPixel;
    return S_OK;
}

void GLPixelImage::MoveFrom(GLPixelImage& other)
{
    // Without this, Free would delete the very block about to be taken over.
    if (&other == this) {
        return;
    }
    Free();
    format = other.format;
    type = other.type;
    ownsPixels = other.ownsPixels;
    pixels = other.pixels;
    width = other.width;
    height = other.height;
    rowLength = other.rowLength;
    bytesPerPixel = other.bytesPerPixel;
    // Clear, not Free: the block now belongs to this image and must not be deleted through other.
    other.Clear();
}

ORVRESULT GLPixelImage::ToAlpha()
{
    if (bytesPerPixel != 4 || !HasSoundGeometry()) {
        return E_INVALIDARG;
    }
    const int64_t alphaRow = PaddedRowLength(width, 1, height);
    if (alphaRow < 0) {
        return E_INVALIDARG;
    }
    uint8_t* alpha = AllocateBlock(alphaRow * height);
    if (alpha == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Zeroing gives the row padding and every skipped all-zero pixel their value 0.
    std::memset(alpha, 0, static_cast<size_t>(alphaRow * height));
    const auto* source = static_cast<const uint8_t*>(pixels);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = source + static_cast<ptrdiff_t>(y) * rowLength;
        uint8_t* out = alpha + static_cast<ptrdiff_t>(y) * alphaRow;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t argb = 0;
            // The four bytes are read as one native 32-bit word; the alpha byte plays no part
            // except that a word of all zeros stays 0.
            std::memcpy(&argb, row + static_cast<ptrdiff_t>(x) * 4, sizeof(argb));
            if (argb == 0) {
                continue;
            }
            const double red = (argb >> 16) & 0xFF;
            const double green = (argb >> 8) & 0xFF;
            const double blue = argb & 0xFF;
            double luminance = green * 0.59 + red * 0.3;
            luminance += blue * 0.11;
            // An opaque black pixel, 0xFF000000, has luminance 0 and gives 255.
            out[x] = static_cast<uint8_t>(255 - static_cast<int>(luminance));
        }
    }
    // Kept before Free, which zeroes the geometry along with the old block.
    const int32_t keptWidth = width;
    const int32_t keptHeight = height;
    Free();
    format = GL_ALPHA;
    type = GL_UNSIGNED_BYTE;
    ownsPixels = true;
    pixels = alpha;
    width = keptWidth;
    height = keptHeight;
    rowLength = static_cast<int32_t>(alphaRow);
    bytesPerPixel = 1;
    return S_OK;
}

ORVRESULT GLPixelImage::Rescale(int32_t newWidth, int32_t newHeight)
{
    // An empty image has no block for GLU to read, so it is refused like a bad size.
    if (newWidth <= 0 || newHeight <= 0 || IsEmpty() || !HasSoundGeometry()) {
        return E_INVALIDARG;
    }
    const int64_t newRow = PaddedRowLength(newWidth, bytesPerPixel, newHeight);
    if (newRow < 0) {
        return E_INVALIDARG;
    }
    uint8_t* scaled = AllocateBlock(newRow * newHeight);
    if (scaled == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The unpack state tells GLU how the source rows lie; pack alignment 4 matches the padded rows
    // of the new block.
    SetUnpackLayout(rowLength, bytesPerPixel);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const GLint status =
        gluScaleImage(format, width, height, type, pixels, newWidth, newHeight, type, scaled);
    GLErrors::Drain();
    // gluScaleImage answers 0 on success and a GLU error code otherwise; only the new block is
    // freed, so the image stays as it was.
    if (status != 0) {
        delete[] scaled;
        return E_FAIL;
    }
    const GLenum keptFormat = format;
    const GLenum keptType = type;
    const int32_t keptBytesPerPixel = bytesPerPixel;
    Free();
    format = keptFormat;
    type = keptType;
    ownsPixels = true;
    pixels = scaled;
    width = newWidth;
    height = newHeight;
    rowLength = static_cast<int32_t>(newRow);
    bytesPerPixel = keptBytesPerPixel;
    return S_OK;
}

void GLPixelImage::UploadTo(GLenum target, GLint internalFormat, bool mipmaps) const
{
    // An image whose fields fail the geometry check is skipped as silently as an empty one.
    if (IsEmpty() || !HasSoundGeometry()) {
        return;
    }
    SetUnpackLayout(rowLength, bytesPerPixel);
    if (mipmaps) {
        // gluBuild2DMipmaps builds every level from these pixels, scaling them first when a side
        // is not a power of two.
        gluBuild2DMipmaps(target, internalFormat, width, height, format, type, pixels);
    } else {
        // Level 0 of the texture must already be at least width by height, as glTexSubImage2D only
        // replaces texels.
        glTexSubImage2D(target, 0, 0, 0, width, height, format, type, pixels);
    }
    GLErrors::Drain();
}

}  // namespace Orv
