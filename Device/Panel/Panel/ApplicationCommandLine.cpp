// The control panel's own command-line switch: "renderer_gdi" after "-" or "/".
#include <string>

#include "Application.h"

namespace {

bool IsSwitchMark(char16_t c)
{
    return c == u'-' || c == u'/';
}

// Letter case does not matter for the switch; only ASCII letters can spell it, so only they are
// folded.
char16_t Lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

int32_t LApplication::ParseCommandLine(const Orv::WideString& text)
{
    std::u16string line;
    const char16_t* source = text.GetText();
    for (int32_t index = 0; index < text.GetLength(); ++index) {
        line.push_back(Lower(source[index]));
    }
    size_t position = 0;
    while (position < line.size()) {
        size_t mark = position;
        while (mark < line.size() && !IsSwitchMark(line[mark])) {
            ++mark;
        }
        if (mark == line.size()) {
            break;
        }
        size_t end = mark + 1;
        while (end < line.size() && !IsSwitchMark(line[end]) && line[end] != u' ') {
            ++end;
        }
        if (line.compare(mark + 1, end - mark - 1, u"renderer_gdi") == 0) {
            SetRendererType(1);
        }
        position = end;
    }
    return 0;
}
