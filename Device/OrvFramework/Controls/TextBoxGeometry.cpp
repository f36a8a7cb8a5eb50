// Where the text box's characters lie: the text origin, caret geometry, character rectangles and
// the character under a point. Widths come from the application's measurement renderer with the
// control's font; the lines are those the look's text block laid out.

#include <algorithm>
#include <cmath>
#include <vector>

#include "ControlBase/Look.h"
#include "Controls/TextBox.h"
#include "ObjectBase/StringArray.h"
#include "Renderer/Renderer.h"
#include "Renderer/Text/FontText.h"
#include "Renderer/Text/MeasurementRendererSource.h"
#include "Utilities/Graphics/Font.h"

namespace Orv {

namespace {

constexpr float kFloatLimit = 8388608.0f;  // 2^23: beyond it a float pixel is no longer exact

float ClampFloat(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<float>(std::clamp<double>(value, -kFloatLimit, kFloatLimit));
}

}  // namespace

double LTextBox::MeasureWidth(const WideString& text) const
{
    if (text.IsEmpty() || !GetFont()) {
        return 0;
    }
    const RCPtr<LMeasurementRenderer> renderer = GetMeasurementRenderer();
    return renderer ? renderer->MeasureText(text, GetFont()).width : 0;
}

int32_t LTextBox::FontLineHeight() const
{
    return GetFont() ? GetFont()->GetLineHeight() : 0;
}

RectD LTextBox::TextRect() const
{
    const RCPtr<LLook>& look = GetLook(-1);
    if (!look || !look->GetTextBlock()) {
        const RectD& box = GetRect();
        return RectD{0, 0, box.width, box.height};
    }
    const PointT<LongCoord> at = look->GetTextPosition();
    return RectD{static_cast<double>(at.x), static_cast<double>(at.y),
                 static_cast<double>(look->GetTextBlock()->GetBoxWidth()),
                 static_cast<double>(look->GetTextBlock()->GetBoxHeight())};
}

PointD LTextBox::TextOrigin()
{
    const RectD text = TextRect();
    PointD origin{text.x, text.y};
    const RCPtr<LLook>& look = GetLook(-1);
    // The empty text has its laid-out line too: a centred box's caret starts in the middle.
    if (look && look->GetTextBlock() && look->GetTextBlock()->GetLineCount() > 0) {
        const RectT<float> line = look->GetTextBlock()->GetLineRect(0);
        origin.x += line.x;
        origin.y += line.y;
    }
    return origin;
}

std::vector<LTextBox::LineSpan> LTextBox::LineIndex()
{
    const WideString& characters = GetText();
    const int32_t length = Length();
    const PointD origin = TextOrigin();
    std::vector<LineSpan> index;
    const RCPtr<LLook>& look = GetLook(-1);
    const RCPtr<LFontText> block = look ? look->GetTextBlock() : RCPtr<LFontText>();
    // A block laid out from another text (a look that has not taken the text yet) says nothing
    // about this one: the text is one line then.
    if (!block || block->GetText() != characters || block->GetLineCount() <= 1) {
        index.push_back(LineSpan{0, length, origin.x, origin.y});
        return index;
    }
    const RectD text = TextRect();
    const StringArray& lines = block->GetLines();
    const int32_t count = block->GetLineCount();
    int32_t at = 0;
    for (int32_t line = 0; line < count; ++line) {
        const WideString& piece = lines.GetAt(static_cast<uint32_t>(line));
        // The lines are the text's own pieces in order, split at line feeds (dropped) and wrapped
        // after blanks (dropped): each is found where the previous one ended, past what the
        // layout dropped. An empty line is an empty paragraph, after the next line feed.
        int32_t start = at;
        if (piece.IsEmpty()) {
            if (line > 0) {
                const int32_t feed = characters.Find(WideString(u"\n"), at);
                start = feed >= 0 ? feed + 1 : at;
            }
        } else {
            const int32_t found = characters.Find(piece, at);
            start = found >= 0 ? found : at;
        }
        start = std::min(start, length);
        const int32_t pieceLength = std::min(piece.GetLength(), length - start);
        const RectT<float> rect = block->GetLineRect(line);
        index.push_back(LineSpan{start, pieceLength, text.x + rect.x, text.y + rect.y});
        at = start + pieceLength;
    }
    return index;
}

size_t LTextBox::LineOf(const std::vector<LineSpan>& lines, int32_t index)
{
    // The last line starting at or before the index: a caret at a line's end belongs to it.
    size_t line = 0;
    while (line + 1 < lines.size() && lines[line + 1].start <= index &&
           index > lines[line].start + lines[line].length) {
        ++line;
    }
    return line;
}

void LTextBox::UpdateCaretGeometry()
{
    const std::vector<LineSpan> lines = LineIndex();
    const LineSpan& line = lines[LineOf(lines, caret)];
    const int32_t before = std::clamp(caret - line.start, 0, line.length);
    caretX = ClampFloat(line.left + MeasureWidth(GetText().Mid(line.start, before)) - 1);
    caretY = ClampFloat(line.top);
    caretWidth = 1;
    caretHeight = static_cast<float>(FontLineHeight());
}

RectT<float> LTextBox::GetCharRect(int32_t index)
{
    if (index < 0 || index > Length()) {
        return RectT<float>{0, 0, 0, 0};
    }
    const std::vector<LineSpan> lines = LineIndex();
    const LineSpan& line = lines[LineOf(lines, index)];
    const WideString piece = GetText().Mid(line.start, line.length);
    const int32_t inLine = std::clamp(index - line.start, 0, line.length);
    const double left = MeasureWidth(piece.Left(inLine));
    const int32_t next = std::min(NextBoundary(index) - line.start, line.length);
    const double right = next > inLine ? MeasureWidth(piece.Left(next)) : left;
    return RectT<float>{ClampFloat(line.left + left), ClampFloat(line.top),
                        ClampFloat(right - left), static_cast<float>(FontLineHeight())};
}

RectT<float> LTextBox::GetRangeRect(int32_t first, int32_t last)
{
    const RectT<float> low = GetCharRect(std::min(first, last));
    const RectT<float> high = GetCharRect(std::clamp(std::max(first, last), 0, Length()));
    const double right = high.x;
    return RectT<float>{low.x, low.y, ClampFloat(right - low.x), low.height};
}

int32_t LTextBox::CharIndexFromPoint(const PointD& point)
{
    const RectD text = TextRect();
    const PointD& offset = GetScrollOffset();
    const double x = std::clamp(point.x, text.x, text.x + std::max(0.0, text.width)) + offset.x;
    const double y = std::clamp(point.y, text.y, text.y + std::max(0.0, text.height)) + offset.y;
    if (Length() == 0) {
        return 0;
    }
    const std::vector<LineSpan> lines = LineIndex();
    // Lines are laid out one line height apart from the first line's top; a font that reports
    // no line height answers line 0 rather than dividing by it.
    const double lineHeight = FontLineHeight();
    size_t lineNumber = 0;
    if (lineHeight > 0 && y >= lines[0].top + lineHeight) {
        const double below = std::floor((y - (lines[0].top + lineHeight)) / lineHeight) + 1;
        lineNumber = static_cast<size_t>(std::min(below, static_cast<double>(lines.size() - 1)));
    }
    const LineSpan& line = lines[lineNumber];
    return line.start + IndexInLine(line, x);
}

int32_t LTextBox::IndexInLine(const LineSpan& line, double x)
{
    const int32_t length = line.length;
    if (length == 0 || x < line.left) {
        return 0;
    }
    const WideString characters = GetText().Mid(line.start, line.length);
    // A pair is one character: the boundaries are those of the whole text, moved to the line.
    const auto snap = [&](int32_t i) { return SnapToBoundary(line.start + i) - line.start; };
    const auto next = [&](int32_t i) {
        return std::min(NextBoundary(line.start + i) - line.start, length);
    };
    const auto previous = [&](int32_t i) {
        return std::max(PreviousBoundary(line.start + i) - line.start, 0);
    };
    // Halving search that measures only the left half of the range still open, so the whole
    // search measures about as many characters as the line holds (a prefix per probe would
    // measure the text over and over).
    int32_t low = 0;
    int32_t high = length;
    double left = line.left;  // where character `low` begins
    while (next(low) < high) {
        int32_t middle = snap(low + (high - low) / 2);
        if (middle <= low) {
            middle = next(low);
        }
        const double width = MeasureWidth(characters.Mid(low, middle - low));
        if (x < left + width) {
            high = middle;
        } else {
            low = middle;
            left += width;
        }
    }
    // Widths measured in pieces differ from the whole by the glyphs' side bearings: the
    // character found is placed as the caret is, by the width of the text before it.
    double start = line.left + MeasureWidth(characters.Left(low));
    if (x < start && low > 0) {
        low = previous(low);
        start = line.left + MeasureWidth(characters.Left(low));
    }
    int32_t after = next(low);
    double end = line.left + MeasureWidth(characters.Left(after));
    // The pieces' error is a bearing or two: at most a step or so to the right.
    while (x >= end && after < length) {
        low = after;
        start = end;
        after = next(low);
        end = line.left + MeasureWidth(characters.Left(after));
    }
    if (x >= end) {
        return after;
    }
    return x >= (start + end) / 2 ? after : low;
}

}  // namespace Orv
