// The OpenGL set-up's error texts from a string table (which a folder's FrameworkStrings.xml may
// replace): any format fills in at most one code and one system text and never leaves its
// 180-character buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Renderer/OpenGL/GLErrorText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string format;
    for (size_t i = 0; i + 1 < size; i += 2) {
        format += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    const std::u16string systemText = u"The specified procedure could not be found.\r\n";
    const std::u16string out = Orv::FormatGLErrorText(format, 127, systemText);
    if (out.size() > 179) {
        std::abort();
    }
    // Without a cut the text is the format grown by at most one code and one system text.
    if (out.size() < 179 && out.size() > format.size() + systemText.size() + 10) {
        std::abort();
    }
    if (Orv::FormatGLErrorText(format, 127, systemText, 0).size() != 0) {
        std::abort();
    }
    return 0;
}
