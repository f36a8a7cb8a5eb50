#pragma once
// How a message box lays out its text (its painter, and the tests of this layer).

#include <string>
#include <string_view>

#include "gdiplus/GdiplusText.h"

namespace Gdiplus {

// The text with line breaks put between words so that every line fits `width` pixels in `font`
// (the text's own breaks kept); a word wider than the width keeps a line of its own.
std::u16string WrapMessageText(GpGraphics* graphics, const GpFont* font, std::u16string_view text,
                               REAL width);

}  // namespace Gdiplus
