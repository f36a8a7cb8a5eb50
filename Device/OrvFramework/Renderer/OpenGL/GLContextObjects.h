#pragma once
// Texture names belong to the context they were made in: the renderer's contexts share nothing,
// and each numbers its textures from 1, so a name deleted in another context deletes that
// context's texture of the same number. A texture released while another context, or none, is
// current waits here for its own, deleted when that context is current again (the end of a frame
// of its renderer, a string its glyphs begin) or dropped with the context, which frees it.
//
// Contexts are told apart by an id given at first sight, not by their handle, which a context
// made after one deleted may take again. A texture made while no WGL context was current (an EGL
// context of a test) has id 0: it is deleted while no WGL context is current and some GL context
// is.

#include <windows.h>

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

#include "wgl/Wgl.h"

namespace Orv::GLContextObjects {

using ContextId = uint64_t;

// The id of the WGL context current on this thread; 0 for none (or a context of another window
// system).
ContextId Current();

// Deletes the texture now when its context is current; otherwise keeps it for that context, or
// drops it when that context is gone.
void ReleaseTexture(ContextId context, GLuint name);

// Deletes every texture kept for the current context. Nothing without a current GL context.
void DeleteWaiting();

// The context is being deleted, and its textures with it: what is kept for it is dropped, and
// its handle, if a later context takes it, names another context.
void Forget(HGLRC context);

// Textures kept for a context not current when they were released.
size_t WaitingCount();

}  // namespace Orv::GLContextObjects
