#pragma once
// The pixels on their way to OpenGL: a record of format, type and geometry over a block that the
// image either owns (allocated here, freed when the image is freed or its pixels replaced) or
// only views (owned by someone else, such as a locked bitmap). Not reference counted and not
// copyable; MoveFrom hands the block over.
//
// Every size that reaches memory is checked first: a view, a rescaled block and an alpha block
// whose byte count would not fit in 31 bits are refused (E_INVALIDARG) and leave the image empty
// or unchanged as each operation says, so no row arithmetic ever wraps.
//
// Needs a current OpenGL context for Rescale and UploadTo. UI thread only.

#include <GL/gl.h>

#include <cstdint>

#include "ObjectBase/OrvResult.h"

namespace Orv {

struct GLPixelImage
{
    GLPixelImage() = default;
    ~GLPixelImage() { Free(); }
    GLPixelImage(const GLPixelImage&) = delete;
    GLPixelImage& operator=(const GLPixelImage&) = delete;

    // Every field 0; owned pixels are not freed (the caller has taken them over).
    void Clear();
    // Frees owned pixels, then clears.
    void Free();
    // Views pixels owned by someone else, after freeing owned ones. rowLength is in bytes and at
    // least width x bytesPerPixel. Refused, leaving the image empty: a negative or zero-sized
    // geometry with pixels, missing pixels for a non-empty image, rows shorter than the width, or
    // rowLength x height beyond 31 bits.
    ORVRESULT SetView(const void* viewed, int32_t rowLength, int32_t bytesPerPixel, int32_t width,
                      int32_t height, GLenum format, GLenum type);
    // Takes over every field of `other` (its block too, when it owns one); `other` is cleared.
    void MoveFrom(GLPixelImage& other);
    // 32-bit 0xAARRGGBB pixels become an owned 8-bit GL_ALPHA image of the same size with rows
    // padded to 4 bytes: 0 stays 0, any other pixel gives 255 minus its luminance, so dark is
    // opaque and light transparent. Refused (E_INVALIDARG, unchanged) unless 4 bytes per pixel.
    ORVRESULT ToAlpha();
    // Resamples to newWidth x newHeight through gluScaleImage into an owned block of rows padded
    // to 4 bytes; format and type stay. Unchanged on refusal or when GLU fails (E_FAIL).
    ORVRESULT Rescale(int32_t newWidth, int32_t newHeight);
    // Into level 0 of the bound texture at (0, 0), or as a full mipmap chain. An empty image
    // uploads nothing. OpenGL errors are drained, never reported.
    void UploadTo(GLenum target, GLint internalFormat, bool mipmaps) const;

    bool IsEmpty() const { return pixels == nullptr || width <= 0 || height <= 0; }
    // The fields describe a block that can be read: sizes not negative, rows at least a line of
    // pixels, the block within 31 bits, and pixels behind a non-empty image. The fields are open
    // to the texture code, so every operation that reads the block checks this first.
    bool HasSoundGeometry() const;

    GLenum format = 0;
    GLenum type = 0;
    bool ownsPixels = false;
    void* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowLength = 0;  // bytes from one row to the next
    int32_t bytesPerPixel = 0;
};

namespace GLErrors {
// Reads glGetError until it reports nothing. Bounded: a lost context may keep reporting.
inline void Drain()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}
}  // namespace GLErrors

}  // namespace Orv
