#pragma once
// A 2-D OpenGL texture and its upload rules. Texture sizes are powers of two (NextTextureSize); an
// image that is not keeps its pixel size and goes into the top-left corner of the texture, and
// Draw addresses only that corner. An image that has to be resampled (a clamped or mipmapped
// texture, a size the driver refused, an image larger than the largest texture) fills the whole
// texture instead, and Draw maps the image's pixels onto all of it.
//
// Needs a current OpenGL context; the texture name belongs to that context. UI thread only.
// Owned through RCPtr by the renderer's bitmap cache or, as the base of a cached font, by the
// glyph renderer; the destructor deletes the name while a context that knows it is current.

// As on Windows, gl.h comes after windows.h, whose APIENTRY it takes.
#include <windows.h>

#include <GL/gl.h>

#include <cstdint>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Renderer/OpenGL/GLPixelImage.h"
#include "Utilities/Graphics/Bitmap.h"

namespace Orv {

// The smallest power of two not below n, at most 16384; 0 for n <= 0.
int32_t NextTextureSize(int32_t n);

class LGLTexture : public virtual LRefCountedObject
{
public:
    // Upload flags.
    static constexpr uint32_t kNearest = 1;  // else linear filtering
    static constexpr uint32_t kClamp = 2;    // else repeat
    static constexpr uint32_t kMipmaps = 4;
    static constexpr GLuint kNoName = ~GLuint{0};

    LGLTexture() = default;
    ~LGLTexture() override;
    LGLTexture(const LGLTexture&) = delete;
    LGLTexture& operator=(const LGLTexture&) = delete;

    // A texture holding the whole root image behind the bitmap (a sub-bitmap gives its parent's
    // image), linear and repeating. A bitmap whose pixels cannot be read leaves the texture
    // without a name.
    static RCPtr<LGLTexture> CreateFromBitmap(const ConstRCPtr<LBitmap>& bitmap);

    // Uploads the image (which it may rescale or turn into alpha in place) with the internal
    // format, the flags above and a scale (image pixels per drawn pixel, above 0). E_INVALIDARG
    // for an image that cannot be read or a bad scale (nothing changes); E_FAIL or E_OUTOFMEMORY
    // when resampling fails (the texture is allocated but holds nothing). OpenGL errors are
    // drained, never reported.
    ORVRESULT Upload(GLPixelImage& image, GLint internalFormat, uint32_t flags, float scale);

    // Halves the texture size until OpenGL's proxy accepts it for the internal format, upload
    // format and type, and answers the shrink factor (1: accepted as it was). The texture must be
    // bound. A 1-pixel side ends the search.
    int32_t ProbeSize(GLint internalFormat, GLenum format, GLenum type);

    // Draws source pixels of the uploaded image (left, top, right, bottom) into the destination
    // rectangle as one textured quad, in the current colour and matrices.
    void Draw(float sourceLeft, float sourceTop, float sourceRight, float sourceBottom,
              float destLeft, float destTop, float destRight, float destBottom) const;

    GLenum GetTarget() const { return target; }
    GLuint GetName() const { return name; }
    float GetTextureWidth() const { return textureWidth; }
    float GetTextureHeight() const { return textureHeight; }
    float GetImageWidth() const { return imageWidth; }
    float GetImageHeight() const { return imageHeight; }
    float GetScaledWidth() const { return scaledWidth; }
    float GetScaledHeight() const { return scaledHeight; }
    const ConstRCPtr<LBitmap>& GetSourceBitmap() const { return sourceBitmap; }
    // Whether the image was resampled to fill the whole texture.
    bool FillsTexture() const { return fillsTexture; }

protected:
    GLenum target = GL_TEXTURE_2D;
    GLuint name = kNoName;
    uint64_t context = 0;  // the id of the context the name was made in (GLContextObjects)
    float textureWidth = 0;
    float textureHeight = 0;
    float imageWidth = 0;
    float imageHeight = 0;
    float scaledWidth = 0;
    float scaledHeight = 0;
    ConstRCPtr<LBitmap> sourceBitmap;
    bool fillsTexture = false;
};

}  // namespace Orv
