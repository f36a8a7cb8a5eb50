#include "Renderer/OpenGL/GLContextObjects.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace Orv::GLContextObjects {
namespace {

struct Waiting
{
    ContextId context;
    GLuint name;
};

// Renderers live on the UI thread, but a texture may be released by whichever thread lets go of
// it last.
struct Kept
{
    std::mutex lock;
    std::map<HGLRC, ContextId> live;  // the contexts seen and not forgotten
    ContextId lastId = 0;
    std::vector<Waiting> textures;
    std::atomic<size_t> count{0};  // of textures, read without the lock: most strings find none

    bool IsLive(ContextId id) const
    {
        return std::any_of(live.begin(), live.end(),
                           [id](const auto& entry) { return entry.second == id; });
    }
};

Kept& TheKept()
{
    static Kept kept;
    return kept;
}

// glGetString answers null without a current context, whichever window system made it.
bool AnyContextIsCurrent()
{
    return glGetString(GL_VERSION) != nullptr;
}

}  // namespace

ContextId Current()
{
    const HGLRC current = wglGetCurrentContext();
    if (current == nullptr) {
        return 0;
    }
    Kept& kept = TheKept();
    const std::lock_guard guard(kept.lock);
    const auto [entry, added] = kept.live.try_emplace(current, kept.lastId + 1);
    if (added) {
        ++kept.lastId;
    }
    return entry->second;
}

void ReleaseTexture(ContextId context, GLuint name)
{
    if (context == Current() && AnyContextIsCurrent()) {
        if (glIsTexture(name)) {
            glDeleteTextures(1, &name);
        }
        return;
    }
    Kept& kept = TheKept();
    const std::lock_guard guard(kept.lock);
    if (context != 0 && !kept.IsLive(context)) {
        return;  // its context is gone, and took its textures with it
    }
    kept.textures.push_back({context, name});
    kept.count.store(kept.textures.size(), std::memory_order_relaxed);
}

void DeleteWaiting()
{
    if (TheKept().count.load(std::memory_order_relaxed) == 0 || !AnyContextIsCurrent()) {
        return;
    }
    const ContextId current = Current();
    std::vector<GLuint> names;
    {
        Kept& kept = TheKept();
        const std::lock_guard guard(kept.lock);
        const auto mine = std::stable_partition(
            kept.textures.begin(), kept.textures.end(),
            [current](const Waiting& waiting) { return waiting.context != current; });
        for (auto it = mine; it != kept.textures.end(); ++it) {
            names.push_back(it->name);
        }
        kept.textures.erase(mine, kept.textures.end());
        kept.count.store(kept.textures.size(), std::memory_order_relaxed);
    }
    for (const GLuint name : names) {
        if (glIsTexture(name)) {
            glDeleteTextures(1, &name);
        }
    }
}

void Forget(HGLRC context)
{
    Kept& kept = TheKept();
    const std::lock_guard guard(kept.lock);
    const auto entry = kept.live.find(context);
    if (entry == kept.live.end()) {
        return;
    }
    const ContextId id = entry->second;
    kept.live.erase(entry);
    std::erase_if(kept.textures, [id](const Waiting& waiting) { return waiting.context == id; });
    kept.count.store(kept.textures.size(), std::memory_order_relaxed);
}

size_t WaitingCount()
{
    Kept& kept = TheKept();
    const std::lock_guard guard(kept.lock);
    return kept.textures.size();
}

}  // namespace Orv::GLContextObjects
