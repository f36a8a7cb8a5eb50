// Arbitrary bytes as the texts the control panel takes from outside: as a device name or a
// registry text (UTF-8, shown leniently: legal UTF-16, no longer than one unit per byte) and as a
// command line (UTF-16, scanned for the renderer switch within its bounds). Exact-size copies,
// watched by AddressSanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CommandLineSwitch.h"
#include "UI/Common/LenientUtf8.h"

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const Orv::WideString shown = Orv::WideFromUtf8Lenient(text.get());
    const size_t bytes = std::strlen(text.get());
    Check(static_cast<size_t>(shown.GetLength()) <= bytes);
    for (int32_t index = 0; index < shown.GetLength(); ++index) {
        const char16_t unit = shown.GetText()[index];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            Check(index + 1 < shown.GetLength() && shown.GetText()[index + 1] >= 0xDC00 &&
                  shown.GetText()[index + 1] <= 0xDFFF);
            ++index;
        } else {
            Check(unit < 0xDC00 || unit > 0xDFFF);
        }
    }

    const size_t units = size / 2;
    std::unique_ptr<char16_t[]> line(new char16_t[units > 0 ? units : 1]);
    std::memcpy(line.get(), data, units * 2);
    const bool found = HasRendererGdiSwitch(std::u16string_view(line.get(), units));
    Check(!found || units >= 13);
    return 0;
}
