// Textures: power-of-two sizes, uploads with filter, wrap and mipmap choices, drawing a quad.

#include "Renderer/OpenGL/GLTexture.h"

#include <cmath>

#include "Renderer/OpenGL/GLContextObjects.h"

#include "Utilities/Graphics/Bitmap.h"

namespace Orv {

namespace {

// The largest texture side asked for; drivers that take less are found by ProbeSize.
constexpr int32_t kMaxTextureSize = 0x4000;

GLint MinFilter(uint32_t flags)
{
    const bool nearest = (flags & LGLTexture::kNearest) != 0;
    const bool mipmaps = (flags & LGLTexture::kMipmaps) != 0;
    if (nearest) {
        return mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    }
    return mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
}

}  // namespace

int32_t NextTextureSize(int32_t n)
{
    int32_t size = 1;
    while (size < n && size < kMaxTextureSize) {
        size *= 2;
    }
    // Only n <= 0 lies below half of the size found, which halves 1 to 0.
    return n <= 0 ? 0 : size;
}

LGLTexture::~LGLTexture()
{
    if (name != kNoName) {
        GLContextObjects::ReleaseTexture(context, name);
    }
    name = kNoName;
    textureWidth = textureHeight = imageWidth = imageHeight = scaledWidth = scaledHeight = 0;
    sourceBitmap = nullptr;
}

RCPtr<LGLTexture> LGLTexture::CreateFromBitmap(const ConstRCPtr<LBitmap>& bitmap)
{
    RCPtr<LGLTexture> texture(new LGLTexture);
    texture->sourceBitmap = bitmap;
    if (bitmap.IsNull()) {
        return texture;
    }
    const RCPtr<LBitmapData> data = bitmap->GetPixelData();
    if (data.IsNull()) {
        return texture;
    }
    const LBitmapData& pixels = *data;
    GLPixelImage view;
    if (view.SetView(pixels.GetPixelAddress(0, 0), pixels.GetRowLength(), 4, pixels.GetWidth(),
                     pixels.GetHeight(), GL_BGRA, GL_UNSIGNED_BYTE) < 0) {
        return texture;
    }
    texture->Upload(view, GL_RGBA8, 0, 1.0f);
    view.Free();
    return texture;
}

ORVRESULT LGLTexture::Upload(GLPixelImage& image, GLint internalFormat, uint32_t flags, float scale)
{
    if (!image.HasSoundGeometry() || !(scale > 0.0f) || !std::isfinite(scale)) {
        return E_INVALIDARG;
    }
    // A name of another context is not this context's to fill: it goes to its own, and the
    // texture takes a name here.
    const uint64_t current = GLContextObjects::Current();
    if (name != kNoName && (context != current || !glIsTexture(name))) {
        GLContextObjects::ReleaseTexture(context, name);
        name = kNoName;
    }
    if (name == kNoName) {
        glGenTextures(1, &name);
        context = current;
    }
    glBindTexture(target, name);

    const bool alpha = internalFormat == GL_ALPHA8 || internalFormat == GL_ALPHA4;
    // Pixels that are already 8-bit alpha go up as they are.
    const bool convertToAlpha = alpha && !(image.format == GL_ALPHA && image.bytesPerPixel == 1);
    const GLenum uploadFormat = alpha ? GL_ALPHA : image.format;
    const GLenum uploadType = alpha ? GL_UNSIGNED_BYTE : image.type;

    imageWidth = static_cast<float>(image.width);
    imageHeight = static_cast<float>(image.height);
    scaledWidth = imageWidth / scale;
    scaledHeight = imageHeight / scale;
    int32_t width = NextTextureSize(image.width);
    int32_t height = NextTextureSize(image.height);
    textureWidth = static_cast<float>(width);
    textureHeight = static_cast<float>(height);
    fillsTexture = false;

    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, MinFilter(flags));
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER,
                    (flags & kNearest) != 0 ? GL_NEAREST : GL_LINEAR);
    const GLint wrap = (flags & kClamp) != 0 ? GL_CLAMP : GL_REPEAT;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    GLErrors::Drain();

    const int32_t factor = ProbeSize(internalFormat, uploadFormat, uploadType);
    width = static_cast<int32_t>(textureWidth);
    height = static_cast<int32_t>(textureHeight);

    glTexImage2D(target, 0, internalFormat, width, height, 0, uploadFormat, uploadType, nullptr);
    GLErrors::Drain();

    // The corner placement only works when the image fits the texture and nothing else resamples
    // it: an image wider than the largest texture failed the sub-image upload and drew nothing,
    // and gluBuild2DMipmaps scales to a power of two of its own choosing.
    const bool sameSize = width == image.width && height == image.height;
    const bool mustFill = factor > 1 || (flags & (kClamp | kMipmaps)) != 0 || image.width > width ||
                          image.height > height;
    if (mustFill && !sameSize) {
        const ORVRESULT scaled = image.Rescale(width, height);
        if (scaled < 0) {
            return scaled;
        }
        fillsTexture = true;
    } else {
        fillsTexture = sameSize;
    }
    if (convertToAlpha) {
        const ORVRESULT converted = image.ToAlpha();
        if (converted < 0) {
            return converted;
        }
    }
    image.UploadTo(target, internalFormat, (flags & kMipmaps) != 0);
    return S_OK;
}

int32_t LGLTexture::ProbeSize(GLint internalFormat, GLenum format, GLenum type)
{
    glBindTexture(target, name);
    GLErrors::Drain();
    int32_t factor = 1;
    auto width = static_cast<GLsizei>(textureWidth);
    auto height = static_cast<GLsizei>(textureHeight);
    while (width > 1 && height > 1) {
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type,
                     nullptr);
        // A proxy that cannot be allocated reports no error, only a size of 0: both count.
        const bool failed = glGetError() != GL_NO_ERROR;
        GLint acceptedWidth = 0;
        GLint acceptedHeight = 0;
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &acceptedWidth);
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &acceptedHeight);
        if (!failed && acceptedWidth == width && acceptedHeight == height) {
            break;
        }
        width /= 2;
        height /= 2;
        factor *= 2;
        if (width <= 1) {
            break;
        }
    }
    textureWidth = static_cast<float>(width);
    textureHeight = static_cast<float>(height);
    GLErrors::Drain();
    return factor;
}

void LGLTexture::Draw(float sourceLeft, float sourceTop, float sourceRight, float sourceBottom,
                      float destLeft, float destTop, float destRight, float destBottom) const
{
    // Source pixels address the corner the image occupies, or the whole texture it was
    // resampled to fill.
    const float spanWidth = fillsTexture ? imageWidth : textureWidth;
    const float spanHeight = fillsTexture ? imageHeight : textureHeight;
    if (!(spanWidth > 0.0f) || !(spanHeight > 0.0f)) {
        return;
    }
    const float s0 = sourceLeft / spanWidth;
    const float s1 = sourceRight / spanWidth;
    const float t0 = sourceTop / spanHeight;
    const float t1 = sourceBottom / spanHeight;
    glEnable(target);
    glBindTexture(target, name);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(destLeft, destTop);
    glTexCoord2f(s0, t1);
    glVertex2f(destLeft, destBottom);
    glTexCoord2f(s1, t1);
    glVertex2f(destRight, destBottom);
    glTexCoord2f(s1, t0);
    glVertex2f(destRight, destTop);
    glEnd();
    glDisable(target);
}

}  // namespace Orv
