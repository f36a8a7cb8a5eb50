#pragma once
// A block of consecutive OpenGL display lists, named on first recording. Recording and calling
// fail quietly (E_FAIL, E_INVALIDARG) and leave OpenGL errors drained: a block that could not be
// named simply draws nothing when called, and its owner draws directly instead.
//
// Needs a current OpenGL context; the names belong to that context. UI thread only. Owned through
// RCPtr by the renderer's display-list caches; the destructor deletes the lists.

#include <GL/gl.h>

#include <cstdint>

#include "ObjectBase/OrvResult.h"
#include "ObjectBase/RefCountedObject.h"

namespace Orv {

class LGLDisplayList : public virtual LRefCountedObject
{
public:
    explicit LGLDisplayList(int32_t count) : count(count) {}
    ~LGLDisplayList() override;
    LGLDisplayList(const LGLDisplayList&) = delete;
    LGLDisplayList& operator=(const LGLDisplayList&) = delete;

    // Starts compiling list `index` of the block (names generated on first use). E_INVALIDARG
    // for an index outside the block; E_FAIL when no names could be generated.
    ORVRESULT BeginRecord(int32_t index);
    // Ends the recording. E_FAIL when the block has no names.
    ORVRESULT EndRecord();
    // Calls `callCount` lists from `start` on. E_FAIL without names or when a list is missing;
    // E_INVALIDARG when the range is negative or leaves the block (nothing is called then).
    ORVRESULT Call(int32_t start, int32_t callCount) const;

    // -1 until names are generated.
    int32_t GetFirstName() const { return first; }
    int32_t GetCount() const { return count; }

private:
    bool HasNames() const { return first != -1 && glIsList(static_cast<GLuint>(first)); }

    int32_t first = -1;
    int32_t count = 0;
};

}  // namespace Orv
