#pragma once
// The texts of the OpenGL set-up's error boxes and debug lines. Their formats come from the
// framework string table, which a "FrameworkStrings.xml" beside the program may replace, so they
// are never handed to printf: only the first "%d" (the error code) and the first "%s" (the
// system's text for it) are filled in, every other character stays as it is.

#include <cstddef>
#include <string>
#include <string_view>

#include "win32/Types.h"

namespace Orv {

// The format with the code and the text filled in, cut to capacity - 1 characters (the
// terminator's room of a buffer of `capacity`).
std::u16string FormatGLErrorText(std::u16string_view format, DWORD code,
                                 std::u16string_view systemText, size_t capacity = 180);

// The system's text for the error code (FormatMessageW); empty when it has none.
std::u16string SystemErrorText(DWORD code);

}  // namespace Orv
