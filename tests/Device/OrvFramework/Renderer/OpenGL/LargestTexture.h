#pragma once
// The largest texture a context answers, narrowed for one test: glGetIntegerv is wrapped in this
// program (LargestTexture.cpp) and answers GL_MAX_TEXTURE_SIZE as set here while a context is
// current, everything else as the library does. Mesa's contexts all take 16384, the framework's
// own upper bound, so a smaller one can be seen only this way.

#include <cstdint>

namespace GlyphTest {

// 0: the context's own answer.
void SetLargestTexture(int32_t largest);

class LargestTextureScope
{
public:
    explicit LargestTextureScope(int32_t largest) { SetLargestTexture(largest); }
    ~LargestTextureScope() { SetLargestTexture(0); }
    LargestTextureScope(const LargestTextureScope&) = delete;
    LargestTextureScope& operator=(const LargestTextureScope&) = delete;
};

}  // namespace GlyphTest
