// A message box's text broken between words to fit the box. This layer's strings break only at
// the text's own line breaks, so a long message (a start-up failure with its hint) would run past
// the box's edge and lose its end.

#include "MessageBoxText.h"

namespace Gdiplus {

namespace {

bool Fits(GpGraphics* graphics, const GpFont* font, const std::u16string& line, REAL width)
{
    if (line.empty()) {
        return true;
    }
    const GpRectF unbounded{0, 0, 0, 0};
    GpRectF box{};
    if (GdipMeasureString(graphics, line.c_str(), static_cast<int>(line.size()), font, &unbounded,
                          nullptr, &box, nullptr, nullptr) != Ok) {
        return true;  // nothing to go by: keep the line as it is
    }
    return box.Width <= width;
}

void WrapParagraph(GpGraphics* graphics, const GpFont* font, std::u16string_view paragraph,
                   REAL width, std::u16string& out)
{
    std::u16string line;
    size_t at = 0;
    while (at < paragraph.size()) {
        size_t end = paragraph.find(u' ', at);
        if (end == std::u16string_view::npos) {
            end = paragraph.size();
        }
        const std::u16string_view word = paragraph.substr(at, end - at);
        std::u16string candidate = line;
        if (!candidate.empty()) {
            candidate += u' ';
        }
        candidate += word;
        if (line.empty() || Fits(graphics, font, candidate, width)) {
            line = std::move(candidate);
        } else {
            out += line;
            out += u'\n';
            line = std::u16string(word);
        }
        at = end + 1;
    }
    out += line;
}

}  // namespace

std::u16string WrapMessageText(GpGraphics* graphics, const GpFont* font, std::u16string_view text,
                               REAL width)
{
    std::u16string out;
    size_t at = 0;
    for (;;) {
        size_t end = text.find_first_of(u"\r\n", at);
        const bool last = end == std::u16string_view::npos;
        if (last) {
            end = text.size();
        }
        WrapParagraph(graphics, font, text.substr(at, end - at), width, out);
        if (last) {
            return out;
        }
        out += u'\n';
        // A carriage return and line feed together are one break.
        at =
            end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
    }
}

}  // namespace Gdiplus
