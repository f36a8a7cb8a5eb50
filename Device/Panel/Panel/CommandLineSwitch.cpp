/*
 * Finds the switch by lower-casing a copy of the line, then walking it token by token. Each token
 * starts at a "-" or "/" and runs to the next mark, blank or end of line.
 */
#include "CommandLineSwitch.h"

#include <string>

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

bool HasRendererGdiSwitch(std::u16string_view commandLine)
{
    std::u16string line;
    line.reserve(commandLine.size());
    for (const char16_t c : commandLine) {
        line.push_back(Lower(c));
    }
    size_t position = 0;
    while (position < line.size()) {
        size_t mark = position;
        while (mark < line.size() && !IsSwitchMark(line[mark])) {
            ++mark;
        }
        if (mark == line.size()) {
            return false;
        }
        size_t end = mark + 1;
        while (end < line.size() && !IsSwitchMark(line[end]) && line[end] != u' ') {
            ++end;
        }
        // The token must match exactly: "/renderer_gdix" fails, while "-renderer_gdi/x" matches.
        if (line.compare(mark + 1, end - mark - 1, u"renderer_gdi") == 0) {
            return true;
        }
        // The search resumes at the ending mark, so "-a-renderer_gdi" finds the second token.
        position = end;
    }
    return false;
}
