// Display-list blocks: naming, recording and calling, with the block's bounds enforced.

#include "Renderer/OpenGL/GLDisplayList.h"

#include "Renderer/OpenGL/GLPixelImage.h"

namespace Orv {

LGLDisplayList::~LGLDisplayList()
{
    if (HasNames()) {
        glDeleteLists(static_cast<GLuint>(first), count);
    }
    first = -1;
}

ORVRESULT LGLDisplayList::BeginRecord(int32_t index)
{
    // Names outside the block may belong to another block: recording there would replace its
    // geometry.
    if (index < 0 || index >= count) {
        return E_INVALIDARG;
    }
    if (first == -1) {
        const GLuint generated = glGenLists(count);
        GLErrors::Drain();
        first = generated == 0 ? -1 : static_cast<int32_t>(generated);
    }
    if (!HasNames()) {
        return E_FAIL;
    }
    glNewList(static_cast<GLuint>(first + index), GL_COMPILE);
    GLErrors::Drain();
    return S_OK;
}

ORVRESULT LGLDisplayList::EndRecord()
{
    if (!HasNames()) {
        return E_FAIL;
    }
    glEndList();
    GLErrors::Drain();
    return S_OK;
}

ORVRESULT LGLDisplayList::Call(int32_t start, int32_t callCount) const
{
    if (first == -1) {
        return E_FAIL;
    }
    // A negative start or count reaches lists of other blocks below or above this one.
    if (start < 0 || callCount < 0 || int64_t{start} + callCount > count) {
        return E_INVALIDARG;
    }
    for (int32_t index = start; index < start + callCount; ++index) {
        const auto list = static_cast<GLuint>(first + index);
        if (!glIsList(list)) {
            return E_FAIL;
        }
        glCallList(list);
        GLErrors::Drain();
    }
    return S_OK;
}

}  // namespace Orv
