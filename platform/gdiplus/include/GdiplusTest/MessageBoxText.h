#pragma once
// How a message box lays out its text, for the tests: the box's own painter uses the same.

#include <string>
#include <string_view>

#include "gdiplus/GdiplusText.h"

namespace GdiplusTest {

// The text with line breaks put between words so that every line fits `width` pixels in `font`
// (the text's own breaks kept); a word wider than the width keeps a line of its own.
std::u16string WrapMessageText(Gdiplus::GpGraphics* graphics, const Gdiplus::GpFont* font,
                               std::u16string_view text, Gdiplus::REAL width);

}  // namespace GdiplusTest
