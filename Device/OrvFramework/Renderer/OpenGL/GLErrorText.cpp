/*
 * Fills an error-text format by hand, replacing only the first "%d" with the decimal code and the
 * first "%s" with the system text, then cuts the result to the buffer's room. It also fetches the
 * system's message for a Windows error code.
 */
#include "Renderer/OpenGL/GLErrorText.h"

#include <windows.h>

namespace Orv {

std::u16string FormatGLErrorText(std::u16string_view format, DWORD code,
                                 std::u16string_view systemText, size_t capacity)
{
    // A capacity of 0 gives a limit of 0, so the result stays empty.
    const size_t limit = capacity > 0 ? capacity - 1 : 0;
    std::u16string out;
    bool codeDone = false;
    bool textDone = false;
    for (size_t i = 0; i < format.size() && out.size() < limit; ++i) {
        // A lone trailing "%", or a second "%d" or "%s", is copied as it stands.
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u'd' && !codeDone) {
                for (const char c : std::to_string(code)) {
                    out.push_back(static_cast<char16_t>(c));
                }
                codeDone = true;
                ++i;
                continue;
            }
            if (format[i + 1] == u's' && !textDone) {
                out.append(systemText);
                textDone = true;
                ++i;
                continue;
            }
        }
        out.push_back(format[i]);
    }
    // Appending the system text can overshoot: at limit 179, a 50-character text added at 170
    // gives 220, cut back to 179.
    if (out.size() > limit) {
        out.resize(limit);
    }
    // A cut inside a surrogate pair would leave half a character.
    if (out.size() == limit && !out.empty() && out.back() >= 0xD800 && out.back() < 0xDC00) {
        out.pop_back();
    }
    return out;
}

std::u16string SystemErrorText(DWORD code)
{
    LPWSTR text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::u16string out;
    if (length > 0 && text != nullptr) {
        out.assign(text, length);
    }
    // Frees the buffer that FormatMessageW allocated because of FORMAT_MESSAGE_ALLOCATE_BUFFER.
    LocalFree(text);
    return out;
}

}  // namespace Orv
