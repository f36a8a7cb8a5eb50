#include "LargestTexture.h"

#include <windows.h>

#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdlib>

namespace {

int32_t narrowed = 0;

}  // namespace

namespace GlyphTest {

void SetLargestTexture(int32_t largest)
{
    narrowed = largest;
}

}  // namespace GlyphTest

// The framework's calls bind to this definition; the library's comes next in the lookup order.
extern "C" void glGetIntegerv(GLenum name, GLint* data)
{
    using Query = void (*)(GLenum, GLint*);
    static const auto library = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    if (library == nullptr) {
        std::abort();
    }
    library(name, data);
    if (name == GL_MAX_TEXTURE_SIZE && narrowed > 0 && glGetString(GL_VERSION) != nullptr) {
        *data = narrowed;
    }
}
