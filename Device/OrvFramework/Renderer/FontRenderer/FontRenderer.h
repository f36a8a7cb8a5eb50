#pragma once
// What measures and rasterises text for a renderer: the FreeType font renderer, which feeds the
// OpenGL glyph renderer. The OpenGL renderer holds one from its construction on; the measuring and
// rasterising operations arrive with the FreeType font renderer itself.

#include "ObjectBase/RefCountedObject.h"

namespace Orv {

class LFontRenderer : public virtual LRefCountedObject
{
public:
    ~LFontRenderer() override = default;
};

}  // namespace Orv
